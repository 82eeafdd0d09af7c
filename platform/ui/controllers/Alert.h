#pragma once
// One model for the library's three kinds of alert: the alert view (a
// delegate hears the clicked index; the cancel button is index 0 when
// given), the alert controller (actions with styles and handlers; a sheet
// anchors like a popover) and the action sheet (buttons with handlers and a
// settable cancel index, shown from a rect or a bar item).
//
// Rules:
// - One alert is up at a time. An alert shown while another is up waits in
//   line and comes up when the one before it is answered or dismissed, so no
//   answer is lost. Showing an alert that is up or waiting again is ignored.
// - Answering (dismissWithClickedButton) takes the alert down at once and
//   runs the button's handler, then the delegate, on the main queue. An index
//   outside the buttons is ignored.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Geometry.h"

namespace ui {

class View;
class ViewController;
class BarButtonItem;
class Alert;

enum class AlertKind { AlertView = 0, AlertController = 1, ActionSheet = 2 };
enum class AlertControllerStyle { ActionSheet = 0, Alert = 1 };
enum class AlertActionStyle { Default = 0, Cancel = 1, Destructive = 2 };

class AlertDelegate {
  public:
    virtual ~AlertDelegate() = default;
    virtual void clickedButton(Alert& alert, int index) = 0;
};

class Alert : public std::enable_shared_from_this<Alert> {
  public:
    using Handler = std::function<void(Alert&, int index)>;

    // An alert view; the cancel button (when given) is index 0.
    static std::shared_ptr<Alert> alertView(std::string title, std::string message,
                                            std::optional<std::string> cancelButtonTitle,
                                            const std::vector<std::string>& otherButtonTitles,
                                            std::weak_ptr<AlertDelegate> delegate = {});
    static std::shared_ptr<Alert> alertController(std::string title, std::string message,
                                                  AlertControllerStyle style);
    static std::shared_ptr<Alert> actionSheet(std::string title);

    AlertKind kind() const { return kind_; }
    AlertControllerStyle controllerStyle() const { return style_; }
    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }

    // --- buttons, in index order
    int addButton(std::string title, AlertActionStyle style = AlertActionStyle::Default,
                  Handler handler = {});
    int buttonCount() const { return static_cast<int>(buttons_.size()); }
    std::vector<std::string> buttonTitles() const;
    std::vector<AlertActionStyle> buttonStyles() const;
    // -1 when none.
    int cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(int index) { cancelIndex_ = index; }
    void setDelegate(std::weak_ptr<AlertDelegate> delegate) { delegate_ = std::move(delegate); }

    // --- showing
    void show();
    void showFromRect(const fnd::Rect& rect, const std::shared_ptr<View>& view);
    void showFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item);
    // An alert controller is presented by a controller; a sheet anchors to
    // the controller's popover settings (source view and rect).
    void presentFrom(ViewController& presenter);
    bool isVisible() const;
    bool isWaiting() const;
    void dismissWithClickedButton(int index, bool animated = true);

    // --- anchor
    std::shared_ptr<View> anchorView() const { return anchorView_.lock(); }
    const fnd::Rect& anchorRect() const { return anchorRect_; }
    std::shared_ptr<BarButtonItem> anchorItem() const { return anchorItem_.lock(); }

    // The alert up now (at most one), and those waiting behind it.
    static std::vector<std::shared_ptr<Alert>> visibleAlerts();
    static std::vector<std::shared_ptr<Alert>> waitingAlerts();
    // Answers the alert up with `cancelIndex` and drops the waiting ones
    // unanswered (used when a user logs out).
    static void dismissAll(int cancelIndex);
    static void resetForTesting();

  private:
    struct Button {
        std::string title;
        AlertActionStyle style;
        Handler handler;
    };
    Alert(AlertKind kind, std::string title, std::string message);
    void enqueue();

    AlertKind kind_;
    AlertControllerStyle style_ = AlertControllerStyle::Alert;
    std::string title_;
    std::string message_;
    std::vector<Button> buttons_;
    int cancelIndex_ = -1;
    std::weak_ptr<AlertDelegate> delegate_;
    std::weak_ptr<View> anchorView_;
    fnd::Rect anchorRect_;
    std::weak_ptr<BarButtonItem> anchorItem_;
};

}  // namespace ui
