#pragma once
// A table cell that shows one label per line, stacked at a fixed line height
// (32 by default) inside content insets of (0, 10, 0, 10), after the cell's
// image when it shows one. Labels are reused from pass to pass; those of
// lines beyond the current count are hidden until the lines grow again.
//
// A cell made with a style and reuse identifier (as a table makes registered
// cells) skips the one-time setup and gets its defaults on the first layout
// pass, which also resets insets set before it; a line height set before it
// is kept. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "graphics/AttributedString.h"
#include "graphics/Font.h"
#include "ui/Label.h"
#include "ui/TableViewCell.h"

namespace tq {

class TQKMultiLineTableViewCell : public ui::TableViewCell {
  public:
    using Line = std::variant<std::string, gfx::AttributedString>;

    static constexpr float kDefaultLineHeight = 32;
    static constexpr fnd::EdgeInsets kDefaultContentInsets{0, 10, 0, 10};

    // Runs setup: default line height and insets at once.
    TQKMultiLineTableViewCell();
    explicit TQKMultiLineTableViewCell(const fnd::Rect& frame);
    // The table's form: no setup; the first layout pass sets the defaults.
    TQKMultiLineTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

    bool hasDoneInitialLayout() const { return hasDoneInitialLayout_; }
    const std::vector<std::shared_ptr<ui::Label>>& labelViews() const { return labelViews_; }
    const std::vector<Line>& lines() const { return lines_; }
    void setLines(std::vector<Line> lines) { lines_ = std::move(lines); }
    const std::optional<gfx::Font>& font() const { return font_; }
    // For labels created from now on; none keeps a label's default font.
    void setFont(std::optional<gfx::Font> font) { font_ = std::move(font); }
    float lineHeight() const { return lineHeight_; }
    void setLineHeight(float height) { lineHeight_ = height; }
    const fnd::EdgeInsets& contentInsets() const { return contentInsets_; }
    void setContentInsets(const fnd::EdgeInsets& insets) { contentInsets_ = insets; }

    // The label of a line: the one made earlier, else a new one appended.
    std::shared_ptr<ui::Label> labelForIndex(std::size_t index);

    void layoutSubviews() override;

  protected:
    void setup();
    virtual void initialLayout();

  private:
    bool hasDoneInitialLayout_ = false;
    std::vector<std::shared_ptr<ui::Label>> labelViews_;
    std::vector<Line> lines_;
    std::optional<gfx::Font> font_;
    float lineHeight_ = 0;
    fnd::EdgeInsets contentInsets_{};
};

}  // namespace tq
