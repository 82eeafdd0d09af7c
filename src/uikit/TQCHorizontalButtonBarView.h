#pragma once
// A tab-like bar of buttons for the host's screens: each button is added
// under a key of the owner's choosing with a block to run when it is touched
// up inside; one key can be highlighted, which gives its button its selected
// image, an orange title and an underline along the bar's bottom edge.
//
// Rules a caller keeps:
// - Keys keep the order of their first adding; adding under a key that has a
//   button replaces it in place (the old one leaves the bar).
// - Buttons are placed, and the highlight shown, by the next layout pass:
//   set highlightedKey, then setNeedsLayout.
// - Observer tokens put in observers() are removed from the default
//   notification centre when the bar goes away.
// Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tsl/ordered_map.h>

#include "foundation/ObserverToken.h"
#include "graphics/Color.h"
#include "graphics/Font.h"
#include "graphics/Image.h"
#include "ui/ImageView.h"
#include "ui/View.h"
#include "uikit/TQCButton.h"

namespace tq {

class TQCHorizontalButtonBarView : public ui::View {
public:
    using TouchHandler = std::function<void(TQCButton& button)>;

    static constexpr double kMargin = 10;
    static constexpr const char* kUnderlineImageName = "FinderView-selected-underline";
    static gfx::Color highlightTitleColor();

    TQCHorizontalButtonBarView();
    explicit TQCHorizontalButtonBarView(const fnd::Rect& frame);
    ~TQCHorizontalButtonBarView() override;

    // A button with the main bundle's image of that name (its "%@-Selected"
    // image when selected or highlighted) and a title; a nil title adds nothing.
    void addButtonWithImageTitle(const std::optional<std::string>& imageName, const std::optional<std::string>& title,
                                 TouchHandler handler, const std::string& key);
    // A button showing only the image (greyed when highlighted); a nil image
    // adds nothing.
    void addButtonWithImage(const std::optional<gfx::Image>& image, TouchHandler handler, const std::string& key);
    // A button exactly as large as its measured title; a nil title adds nothing.
    void addButtonWithTitle(const std::optional<std::string>& title, TouchHandler handler, const std::string& key);

    void layoutSubviews() override;

    // ---- Properties
    const std::optional<gfx::Font>& titleFont() const { return titleFont_; }
    void setTitleFont(std::optional<gfx::Font> font) { titleFont_ = std::move(font); }
    std::vector<fnd::ObserverToken>& observers() { return observers_; }
    const std::vector<std::string>& buttonKeys() const { return buttonKeys_; }
    std::shared_ptr<TQCButton> buttonForKey(const std::string& key) const;
    const std::map<std::string, gfx::Image>& imageViewsByKey() const { return imageViewsByKey_; }
    const std::shared_ptr<ui::ImageView>& underlineView() const { return underlineView_; }
    const std::optional<std::string>& highlightedKey() const { return highlightedKey_; }
    void setHighlightedKey(std::optional<std::string> key) { highlightedKey_ = std::move(key); }

private:
    void setup();
    // Records the key, replaces its earlier button and wires the handler.
    void install(const std::shared_ptr<TQCButton>& button, const std::optional<gfx::Image>& image,
                 TouchHandler handler, const std::string& key);

    std::optional<gfx::Font> titleFont_;
    std::vector<fnd::ObserverToken> observers_;
    std::vector<std::string> buttonKeys_;
    std::map<std::string, std::shared_ptr<TQCButton>> buttonViewsByKey_;
    std::map<std::string, gfx::Image> imageViewsByKey_;
    std::shared_ptr<ui::ImageView> underlineView_;
    std::optional<std::string> highlightedKey_;
};

}  // namespace tq
