#pragma once
// Ready-made buttons of the kit: system-item buttons drawn by a small white
// toolbar, the standard alert button, the two-tap confirm button, and a
// spinner switch on any button through the loading-overlay manager.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Geometry.h"
#include "ui/Button.h"
#include "ui/controllers/BarButtonItem.h"
#include "uikit/TQCButton.h"

namespace tq {

class ButtonTQKExtensions {
public:
    using ButtonBlock = std::function<void(ui::Button& button)>;

    // The tag of the standard alert button.
    static constexpr int kStandardAlertButtonTag = 100099;

    static std::shared_ptr<TQCButton> stopButtonWithFrame(const fnd::Rect& frame);
    static std::shared_ptr<TQCButton> addButtonWithFrame(const fnd::Rect& frame,
                                                         const std::optional<std::string>& text = std::nullopt);
    // A white toolbar behind the button shows a flexible space, the system
    // item (tinted "appleTintColor"), a plain title item when the text is not
    // empty, and a flexible space; touches fall through to the button.
    static std::shared_ptr<TQCButton> systemItem(ui::SystemItem item, const fnd::Rect& frame,
                                                 const std::optional<std::string>& text);
    // As systemItem without text; pressing the bar item or the button runs the block.
    static std::shared_ptr<TQCButton> buttonWithSystemItem(ui::SystemItem item, const fnd::Rect& frame,
                                                           ButtonBlock pressed);
    // Tag 100099, standard red title in the light standard font.
    static std::shared_ptr<TQCButton> standardAlertButtonWithFrame(const fnd::Rect& frame, const std::string& title);
    // The first tap shows the confirm message and runs willConfirm; each
    // further tap runs didConfirm; a touch lifted outside starts over.
    static std::shared_ptr<ui::Button> confirmButtonWithTitle(const std::string& title,
                                                              const std::string& confirmMessage,
                                                              ButtonBlock willConfirm, ButtonBlock didConfirm);
    // A clear loading overlay over the button, or its removal.
    static void setSpin(const std::shared_ptr<ui::Button>& button, bool spin);
};

}  // namespace tq
