#pragma once
// How the library's screens are shown: modally in the library's own centred
// container (540 points wide, nine tenths of the screen's shorter side high)
// with optional header buttons, in full screen on a bare navigation stack,
// made by class name, embedded as a child filling a view, or in a popover
// sized to its table.
//
// The modal container always slides in (0.3 s on the clock); a completion
// given to a modal presentation runs once on the main queue when the slide
// has ended, whatever the animated flag says. The modal style only passes
// through: every style gives the same size.
#include <functional>
#include <memory>
#include <string>

#include "foundation/Geometry.h"
#include "foundation/NotificationCenter.h"
#include "graphics/Image.h"
#include "ui/TableView.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/ViewController.h"
#include "uikit/TQKModalViewController.h"

namespace tq {

class ViewControllerTQKExtensions {
public:
    using Completion = std::function<void()>;
    using ButtonHandler = ui::BarButtonItem::Handler;
    static constexpr unsigned kDefaultModalStyle = 1;
    static constexpr double kModalWidth = 540;

    // ---- Where presentations start
    // The root controller of the application's (key) window.
    static ui::ViewController* windowRootViewController();
    // The controller that owns the key window's first subview.
    static ui::ViewController* keyWindowFirstSubviewController();

    // ---- Sizes
    // (longer side, shorter side) of the main screen.
    static fnd::Size rotatedScreenSize();
    // (540, 0.9 x shorter side), 0.9 in single precision.
    static fnd::Size frameSizeForTQKModalStyle(unsigned style);
    // (0, 0, 540, that height in single precision).
    static fnd::Rect boundingRectForTQKModalStyle(unsigned style);

    // ---- Modal presentation in the container
    // The parent is the window root (its selected tab, then that tab's top
    // controller); the receiver plays no part, so the class and the instance
    // forms are one.
    static void presentViewControllerDefaultStyle(const std::shared_ptr<ui::ViewController>& controller,
                                                  bool animated, Completion completion = {});
    static void presentViewController(const std::shared_ptr<ui::ViewController>& controller, unsigned style,
                                      bool animated, Completion completion = {});
    // The parent is the controller behind the key window's first subview. A
    // header button is made only with a title and a handler.
    static void presentViewController(const std::shared_ptr<ui::ViewController>& controller, unsigned style,
                                      const std::string& leftTitle, ButtonHandler leftHandler,
                                      const std::string& rightTitle, ButtonHandler rightHandler, bool animated,
                                      Completion completion = {});
    // Dismisses the current container (the block runs once it has gone and
    // the manager names none), else what the window root presents.
    static void dismissViewControllerAnimated(bool animated, Completion completion = {});
    // Observes "TQKModalViewControllerDidDismiss" from any object.
    static fnd::ObserverToken addObserverForTQKModalDidDismissUsingBlock(
        std::function<void(const fnd::Notification&)> block);

    // ---- Full screen on a bare navigation stack
    static void presentFullScreenViewController(const std::shared_ptr<ui::ViewController>& controller,
                                                const std::shared_ptr<ui::ViewController>& root, bool slideIn);
    static void dismissFullScreenViewController(const std::shared_ptr<ui::ViewController>& controller, bool animated,
                                                Completion completion = {});

    // ---- Making and embedding
    // A new controller of the registered class whose view loads from the
    // named interface of the framework bundle; none (and a verbose log line)
    // for an unknown class or a factory that fails.
    static std::shared_ptr<ui::ViewController> viewControllerFromClassName(const std::string& className,
                                                                           const std::string& nibName);
    static void safeAddChildViewController(ui::ViewController& parent,
                                           const std::shared_ptr<ui::ViewController>& child, ui::View& targetView);
    static void safeRemoveChildViewController(const std::shared_ptr<ui::ViewController>& child);

    // ---- Inspection
    static gfx::Image renderToImageSize(ui::ViewController& controller, fnd::Size size);
    // Whether the controller's view lies in the bubble of a shown popover.
    static bool isInPopOverController(ui::ViewController& controller);

    // ---- Popover size from a table the controller feeds
    // Sums 10 per section and the row heights (single precision), plus the
    // table's header and footer; at most the maximum height (0: 1024), at
    // least 200; the width 0 reads as 320.
    static void setPopoverSizeFromTableView(ui::ViewController& controller, ui::TableView& table, float width,
                                            float maxHeight);
    static void setPopoverSizeFromTableView(ui::ViewController& controller, ui::TableView& table, float maxHeight);
    static void setPopoverSizeFromTableView(ui::ViewController& controller, ui::TableView& table);

private:
    // Steps shared by both modal presentations: the navigation controller
    // around the screen and the container holding it, sized and coloured.
    static std::shared_ptr<TQKModalViewController> makeContainer(
        const std::shared_ptr<ui::NavigationController>& nav, unsigned style, Completion completion);
    static void addContainer(ui::ViewController& parent, const std::shared_ptr<TQKModalViewController>& container);
};

}  // namespace tq
