#pragma once
// The information popover: the internet delay and connection quality, a menu
// of entries in sections, and a footer with Log Out, Reset and, while the user
// works as another user, Switch User. A data source fills the menu and the
// labels; a delegate acts on choices and buttons. Both are held weakly; the
// presenting screen owns them (or hands them to `setRetainedCompanion`).
//
// Menu entries are stored in the base class under the key "index<section><row>"
// of the data source's index path. Rows list in the order their keys first got
// a text; an index path never configured leaves no gap.
//
// Its interface "TQCInfoViewController" in the framework bundle is built in
// code, 570 x 480 (numbers in points):
//   scroll view        fills the root, main view inside it likewise
//   delay label        (10, 6, 300, 20)
//   quality label      (10, 28, 300, 20)
//   table              (0, 52, 320, 400)
//   copyright label    (10, 456, 300, 20)
//   content area       (320, 0, 250, 480), hidden until a row shows a screen
// Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/IndexPath.h"
#include "foundation/ObserverToken.h"
#include "shell/TQCSplitPopoverViewController.h"
#include "ui/ScrollView.h"

namespace ui {
class Button;
class Label;
class View;
}  // namespace ui

namespace tq {

class TQCInfoViewController;

// Option flags of a menu entry.
enum TQCInfoOption : unsigned {
    kTQCInfoOptionEnabled = 1,
    kTQCInfoOptionCallsDelegate = 2,
    kTQCInfoOptionDisclosure = 4,
};

class TQCInfoViewControllerDataSource {
  public:
    // (second screen or none, text, option flags, extra width)
    using ConfigureBlock =
        std::function<void(const std::shared_ptr<ui::ViewController>& controller, const std::string& text,
                           unsigned flags, float width)>;
    using ConnectionInfoBlock = std::function<void(const std::string& delay, const std::string& quality)>;

    virtual ~TQCInfoViewControllerDataSource() = default;
    virtual int numberOfSectionsForInfoViewController(TQCInfoViewController& controller) = 0;
    virtual int numberOfOptionsInSection(int section, TQCInfoViewController& controller) = 0;
    // Calls the block with the entry of the path at once, later (again when
    // the entry changes, on the main thread), or never when there is none.
    virtual void infoViewControllerForIndexPath(TQCInfoViewController& controller, const fnd::IndexPath& path,
                                                ConfigureBlock configure) = 0;
    virtual void infoViewControllerConnectionInfo(TQCInfoViewController& controller,
                                                  ConnectionInfoBlock block) = 0;
};

class TQCInfoViewControllerDelegate {
  public:
    virtual ~TQCInfoViewControllerDelegate() = default;
    virtual void infoViewControllerDidSelectOptionText(TQCInfoViewController& controller, const std::string& text,
                                                       const fnd::IndexPath& path) = 0;
    virtual void infoViewControllerLogoutButtonPressed(TQCInfoViewController& controller, ui::Button& button) = 0;
    virtual void infoViewControllerResetButtonPressed(TQCInfoViewController& controller, ui::Button& button) = 0;
    virtual void infoViewControllerSwitchUserButtonPressed(TQCInfoViewController& controller,
                                                           ui::Button& button) = 0;
};

class TQCInfoViewController : public TQCSplitPopoverViewController {
  public:
    static constexpr const char* kInterfaceName = "TQCInfoViewController";
    static constexpr const char* kNetworkTestEndNotification = "ZelmoreNetworkTestEnd";
    static constexpr double kFooterHeight = 42;
    static constexpr double kFooterButtonHeight = 37;

    TQCInfoViewController();
    ~TQCInfoViewController() override;
    static void registerInterface();

    // "index<section><row>".
    static std::string keyForSection(int section, int row);

    // Asks the data source for every entry; nothing without one.
    void fetchMenuItems();
    // Puts the data source's two lines into the labels; nothing without one.
    void updateConnectionQuality();
    // Width with a second screen shown, else collapsed_width, by height.
    void setContentSizeForViewInPopover();
    // Answers every alert up with its cancel button and drops those waiting.
    static void dismissAllAlertViews();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    std::shared_ptr<TQCInfoViewControllerDataSource> datasource() const { return datasource_.lock(); }
    void setDatasource(std::weak_ptr<TQCInfoViewControllerDataSource> d) { datasource_ = std::move(d); }
    std::shared_ptr<TQCInfoViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TQCInfoViewControllerDelegate> d) { delegate_ = std::move(d); }
    // Keeps an object (the data source of a popover nobody else owns) alive
    // as long as the popover.
    void setRetainedCompanion(std::shared_ptr<void> companion) { companion_ = std::move(companion); }

    std::shared_ptr<ui::Label> internetDelayLabel() const { return internetDelayLabel_.lock(); }
    std::shared_ptr<ui::Label> connectionQualityLabel() const { return connectionQualityLabel_.lock(); }
    std::shared_ptr<ui::Label> copyrightLabel() const { return copyrightLabel_.lock(); }
    std::shared_ptr<ui::ScrollView> scrollView() const { return scrollView_.lock(); }
    std::shared_ptr<ui::View> mainView() const { return mainView_.lock(); }
    const std::shared_ptr<ui::Button>& logoutButton() const { return logoutButton_; }
    const std::shared_ptr<ui::Button>& deviceResetButton() const { return deviceResetButton_; }
    const std::shared_ptr<ui::Button>& switchUserButton() const { return switchUserButton_; }
    double max_width() const { return maxWidth_; }
    double collapsed_width() const { return collapsedWidth_; }
    double height() const { return height_; }

  private:
    struct Outlets {
        std::shared_ptr<ui::Label> internetDelayLabel, connectionQualityLabel, copyrightLabel;
        std::shared_ptr<ui::ScrollView> scrollView;
        std::shared_ptr<ui::View> mainView;
    };
    void connectOutlets(const Outlets& outlets, const std::shared_ptr<ui::TableView>& table,
                        const std::shared_ptr<ui::View>& content);
    void setup();
    void configureEntry(int section, int row, const std::shared_ptr<ui::ViewController>& controller,
                        const std::string& text, unsigned flags, float width);
    void buildFooter();

    std::weak_ptr<TQCInfoViewControllerDataSource> datasource_;
    std::weak_ptr<TQCInfoViewControllerDelegate> delegate_;
    std::shared_ptr<void> companion_;
    std::weak_ptr<ui::Label> internetDelayLabel_, connectionQualityLabel_, copyrightLabel_;
    std::weak_ptr<ui::ScrollView> scrollView_;
    std::weak_ptr<ui::View> mainView_;
    std::shared_ptr<ui::Button> logoutButton_, deviceResetButton_, switchUserButton_;
    std::vector<fnd::ObserverToken> observers_;
    double maxWidth_ = 0, collapsedWidth_ = 0, height_ = 0;
};

}  // namespace tq
