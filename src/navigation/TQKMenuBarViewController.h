#pragma once
// The bar across the top of the shell: back (with a long press for the
// history), hamburger, search, create, scan, export, discussion (with an
// unread badge) and info buttons, the breadcrumb bar and a connection-quality
// image. It owns no navigation: each tap becomes one call on the delegate;
// the shell shows or hides the action buttons for the screen on top.
//
// The "ZelmoreNetworkTestEnd" observer runs on the posting thread: it reads
// the sync client's ping there and only hands the image change to the main
// queue. appDefs is written by the shell on the main queue.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/ObserverToken.h"
#include "navigation/TQCMenuBarDelegate.h"
#include "navigation/TQKBreadCrumbView.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/ViewController.h"

namespace ui {
class BadgeButton;
class Button;
class ImageView;
class LongPressGesture;
}  // namespace ui

namespace tq {

class TQKNavigationEntry;

class TQKMenuBarViewController : public ui::ViewController,
                                 public ui::NavigationControllerDelegate,
                                 public BreadCrumbViewDelegate,
                                 public BreadCrumbViewDataSource {
  public:
    using AppDefs = TQCMenuBarDelegate::AppDefs;
    static constexpr const char* kInterfaceName = "TQKMenuBarViewController";
    static constexpr const char* kNetworkTestEndNotification = "ZelmoreNetworkTestEnd";
    static constexpr const char* kLoadingLabel = "Loading...";

    TQKMenuBarViewController();
    ~TQKMenuBarViewController() override;

    // --- outlets (connected by the interface builder)
    std::shared_ptr<ui::Button> backButton() const { return backButton_.lock(); }
    void setBackButton(const std::shared_ptr<ui::Button>& b) { backButton_ = b; }
    std::shared_ptr<ui::Button> hamburgerButton() const { return hamburgerButton_.lock(); }
    void setHamburgerButton(const std::shared_ptr<ui::Button>& b) { hamburgerButton_ = b; }
    std::shared_ptr<TQKBreadCrumbView> breadCrumbView() const { return breadCrumbView_.lock(); }
    void setBreadCrumbView(const std::shared_ptr<TQKBreadCrumbView>& v) { breadCrumbView_ = v; }
    std::shared_ptr<ui::Button> searchButton() const { return searchButton_.lock(); }
    void setSearchButton(const std::shared_ptr<ui::Button>& b) { searchButton_ = b; }
    std::shared_ptr<ui::Button> createButton() const { return createButton_.lock(); }
    void setCreateButton(const std::shared_ptr<ui::Button>& b) { createButton_ = b; }
    std::shared_ptr<ui::Button> scanButton() const { return scanButton_.lock(); }
    void setScanButton(const std::shared_ptr<ui::Button>& b) { scanButton_ = b; }
    std::shared_ptr<ui::Button> exportButton() const { return exportButton_.lock(); }
    void setExportButton(const std::shared_ptr<ui::Button>& b) { exportButton_ = b; }
    std::shared_ptr<ui::BadgeButton> discussionButton() const { return discussionButton_.lock(); }
    void setDiscussionButton(const std::shared_ptr<ui::BadgeButton>& b) { discussionButton_ = b; }
    std::shared_ptr<ui::ImageView> networkImageView() const { return networkImageView_.lock(); }
    void setNetworkImageView(const std::shared_ptr<ui::ImageView>& v) { networkImageView_ = v; }
    // The info button has no outlet; the builder keeps it for tests.
    std::shared_ptr<ui::Button> infoButton() const { return infoButton_.lock(); }
    void setInfoButton(const std::shared_ptr<ui::Button>& b) { infoButton_ = b; }

    std::optional<AppDefs> appDefs() const;
    void setAppDefs(std::optional<AppDefs> appDefs);
    // Held weakly: the shell owns the menu bar.
    std::shared_ptr<TQCMenuBarDelegate> menuBarDelegate() const { return delegate_.lock(); }
    void setMenuBarDelegate(std::weak_ptr<TQCMenuBarDelegate> delegate) { delegate_ = std::move(delegate); }
    // The main stack's screens that are navigation entries, bottom first.
    std::vector<TQKNavigationEntry*> navigationEntries() const;

    void viewDidLoad() override;

    // --- what the shell sets
    void setDiscussionsBadgeText(const std::optional<std::string>& text);
    void setCreatable(bool creatable);
    void setSearchable(bool searchable);
    void setScanable(bool scanable);
    void setExportable(bool exportable);
    void setDiscussable(bool discussable);
    void reloadData();
    // Reads the ping on the calling thread; sets the image on the main queue.
    void updateNetworkIndicator();
    // The image name for a ping ("" for none).
    static std::string connectionImageName(std::int32_t pingInMS);

    // --- actions
    void backButtonPressed(ui::Button& sender);
    void backButtonLongPressed(ui::LongPressGesture& gesture);
    void hamburgerButtonPressed(ui::Button& sender);
    void discussionButtonPressed(ui::Button& sender);
    void exportButtonPressed(ui::Button& sender);
    void scanButtonPressed(ui::Button& sender);
    void createButtonPressed(ui::Button& sender);
    void searchButtonPressed(ui::Button& sender);
    void infoButtonPressed(ui::Button& sender);

    // --- as a navigation controller's delegate (where a host makes it one):
    // the bar hides, animated, for the hamburger menu and shows otherwise.
    unsigned implements() const override { return WillShow; }
    void willShow(ui::NavigationController& nav, ui::ViewController& controller, bool animated) override;

    // --- breadcrumb: one crumb, the top screen's label
    void breadCrumbViewButtonPressed(TQKBreadCrumbView& view, long index, const std::string& label,
                                     ui::Button& button) override;
    long numberOfLabels(TQKBreadCrumbView& view) override;
    std::string labelForIndex(TQKBreadCrumbView& view, long index) override;

    static void registerInterface();

  private:
    std::weak_ptr<ui::Button> backButton_, hamburgerButton_, searchButton_, createButton_, scanButton_,
        exportButton_, infoButton_;
    std::weak_ptr<TQKBreadCrumbView> breadCrumbView_;
    std::weak_ptr<ui::BadgeButton> discussionButton_;
    std::weak_ptr<ui::ImageView> networkImageView_;
    std::optional<fnd::ObserverToken> networkObserver_;
    mutable std::mutex appDefsMutex_;
    std::optional<AppDefs> appDefs_;
    std::weak_ptr<TQCMenuBarDelegate> delegate_;
};

}  // namespace tq
