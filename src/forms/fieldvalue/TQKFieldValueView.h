#pragma once
// A grid of one to three columns of label and value pairs. It knows nothing
// of items: it asks its delegate for a TQKFieldValueConfig per field at every
// layout, reload and keystroke, and reports typed text, picker buttons,
// focus changes and taps back.
//
// Layout (W the bounds width less the content insets, C = 1, 2 or 3 columns
// by drawer mode, CW = W / C): labels are measured with ":" and shown
// without; the label column LW is the widest label, at most 0.75 CW; values
// start at LW + 10 in their column and are CW - LW - 20 wide. The minimum
// row height H0 is the larger line height of the key and value fonts plus
// the pair and label insets, top and bottom. Outside edit mode a value may
// grow its row (bounded at 1000 points); in edit mode rows are H0 high and
// non-editable fields take no place. Labels and tap overlays are placed anew
// at every pass. A text value's first line sits on its label's baseline: the
// label centres its text in the H0-high row, so the text view's top inset
// follows the label's font rather than the platform's default.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "forms/fieldvalue/TQKFieldValueConfig.h"
#include "foundation/Geometry.h"
#include "graphics/Color.h"
#include "graphics/Font.h"
#include "ui/TextView.h"
#include "ui/View.h"

namespace tq {

class TQKFieldValueConfig;
class TQKFieldValueView;
class TQKInsetLabel;
class TQKTouchView;

class TQKFieldValueViewDelegate {
  public:
    virtual ~TQKFieldValueViewDelegate() = default;
    virtual std::size_t numberOfFieldsForFieldValueView(TQKFieldValueView& view) = 0;
    // Asked again at each layout, reload and keystroke; none for no field.
    virtual std::shared_ptr<TQKFieldValueConfig> configForFieldAtIndex(TQKFieldValueView& view,
                                                                       std::size_t index) = 0;
    // The whole new text of a text value.
    virtual void fieldViewDidChangeValue(TQKFieldValueView& view, const std::optional<std::string>& value,
                                         std::size_t index) = 0;
    // The button of a picker value was touched.
    virtual void pushControlForConfig(TQKFieldValueView& view, const std::shared_ptr<TQKFieldValueConfig>& config,
                                      ui::View& sender, std::size_t index) = 0;
    // Optional: a text value began (the view) or ended (none) editing.
    virtual bool implementsDidChangeFirstResponder() const { return false; }
    virtual void fieldViewDidChangeFirstResponder(TQKFieldValueView& view, const std::shared_ptr<ui::View>& responder) {
        (void)view, (void)responder;
    }
    // Optional: outside edit mode a field was tapped.
    virtual bool implementsFieldValueWasTapped() const { return false; }
    virtual void fieldViewFieldValueWasTapped(TQKFieldValueView& view, TQKTouchView& overlay,
                                              const std::shared_ptr<TQKFieldValueConfig>& config, std::size_t index) {
        (void)view, (void)overlay, (void)config, (void)index;
    }
};

class TQKFieldValueView : public ui::View, public ui::TextViewDelegate {
  public:
    static constexpr const char* kPlaceholder = "Please Enter Text";
    static constexpr float kValueHeightBound = 1000;

    explicit TQKFieldValueView(const fnd::Rect& frame);

    std::shared_ptr<TQKFieldValueViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TQKFieldValueViewDelegate> d) { delegate_ = std::move(d); }

    // Looks, read from the style sheet at creation.
    gfx::Font keyFont = gfx::Font::system(gfx::Font::smallSystemFontSize);
    gfx::Font valueFont = gfx::Font::system(gfx::Font::smallSystemFontSize);
    gfx::Font keyEditableFont = gfx::Font::system(gfx::Font::smallSystemFontSize);
    gfx::Font valueEditableFont = gfx::Font::system(gfx::Font::smallSystemFontSize);
    gfx::Color keyColor = gfx::Color::white(0), valueColor = gfx::Color::white(0);
    gfx::Color keyEditableColor = gfx::Color::white(0), valueEditableColor = gfx::Color::white(0);
    fnd::EdgeInsets labelInsets, pairInsets, contentInsets;
    gfx::Color valueUnderlineColor = gfx::Color::white(2.0 / 3.0);
    float valueUnderlineWidth = 1.0f;

    bool editing() const { return editing_; }
    // Drops every label and value view; the next layout builds them for the mode.
    void setEditing(bool editing);
    bool editDisabled() const { return editDisabled_; }
    void setEditDisabled(bool v) { editDisabled_ = v; }
    int drawerMode() const { return drawerMode_; }
    void setDrawerMode(int mode) { drawerMode_ = mode; }
    float heightNeeded() const { return heightNeeded_; }
    bool hasDoneInitialLayout() const { return hasDoneInitialLayout_; }

    const std::vector<std::shared_ptr<TQKInsetLabel>>& labels() const { return labels_; }
    std::shared_ptr<TQKInsetLabel> labelAtIndex(std::size_t index) const;
    const std::map<std::size_t, std::shared_ptr<ui::View>>& valueViewsByIndex() const { return valueViewsByIndex_; }
    const std::vector<std::shared_ptr<TQKTouchView>>& touchViews() const { return touchViews_; }

    // Puts the delegate's current value of the field into its kept value view.
    void reloadFieldValueAtIndex(std::size_t index);
    // Ends text editing, which gives up the keyboard focus.
    void endEditing();
    // Draws the value underline under the view when a colour is given.
    void underlineView(ui::View& view, const std::optional<gfx::Color>& color);

    void layoutSubviews() override;

    // Text view delegate.
    bool shouldChangeText(ui::TextView& view, fnd::Range range, const std::string& replacement) override;
    void didBeginEditing(ui::TextView& view) override;
    void didEndEditing(ui::TextView& view) override;

  private:
    bool fieldEditable(const TQKFieldValueConfig& config) const { return config.editable && !editDisabled_; }
    int columns() const;
    std::shared_ptr<ui::View> valueViewFor(const std::shared_ptr<TQKFieldValueConfig>& config, std::size_t index);
    std::optional<std::size_t> indexOfValueView(const ui::View& view) const;
    void applyLabelLook(TQKInsetLabel& label, const std::string& text, const gfx::Font& font) const;
    float minimumRowHeight() const;
    // The text insets of a text value whose first baseline meets that of a
    // label drawn in labelFont.
    fnd::EdgeInsets valueTextInsets(const gfx::Font& labelFont, const gfx::Font& valueFont) const;

    std::weak_ptr<TQKFieldValueViewDelegate> delegate_;
    bool editing_ = false;
    bool editDisabled_ = false;
    int drawerMode_ = 0;
    float heightNeeded_ = 0;
    bool hasDoneInitialLayout_ = false;
    std::vector<std::shared_ptr<TQKInsetLabel>> labels_;
    std::map<std::size_t, std::shared_ptr<ui::View>> valueViewsByIndex_;
    std::vector<std::shared_ptr<TQKTouchView>> touchViews_;
};

}  // namespace tq
