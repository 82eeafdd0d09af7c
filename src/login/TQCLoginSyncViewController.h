#pragma once
// The screen shown while the device registers and the first sync downloads:
// a status text, a spinner or a progress bar, and a slideshow of pictures the
// community publishes for the wait.
//
// The slideshow list comes from the static-file host of the settings key
// "staticFileHost" (a base URL with scheme; without it there is no
// slideshow), at "<host>/tq/<community>/registrationImages/images.json": a
// JSON array of absolute picture URLs. The list is kept as "images.json" in
// the caches folder and each picture under "registrationImages/<MD5 of its
// URL>[.<extension>]" there, so a start without the network shows the last
// ones. Only http and https pictures are fetched; every fetch gives up after
// 5 seconds of the clock.
//
// Interface "TQCLoginSyncViewController" built in code in the framework
// bundle (frames in TQCLoginSyncInterface.cpp). Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "graphics/Image.h"
#include "login/LoginInfoToolbarOutlets.h"
#include "login/TQKInfoPopoverPresenter.h"
#include "shell/LoginScreens.h"
#include "ui/ScrollView.h"

namespace fnd {
class Timer;
}
namespace ui {
class ActivityIndicator;
class BarButtonItem;
class Button;
class ImageView;
class PageControl;
class ProgressView;
class Toolbar;
class View;
}  // namespace ui

namespace tq {

class TQCAnchoredLabel;

class TQCLoginSyncViewController : public LoginScreens::Progress,
      public ui::ScrollViewDelegate,
      public LoginInfoToolbarOutlets<TQCLoginSyncViewController> {
  public:
    static constexpr const char* kInterfaceName = "TQCLoginSyncViewController";
    static constexpr double kPageTurnSeconds = 15;
    static constexpr double kDownloadTimeoutSeconds = 5;

    struct Outlets {
        std::shared_ptr<ui::ScrollView> scrollView;
        std::shared_ptr<ui::PageControl> pageControl;
        std::shared_ptr<TQCAnchoredLabel> syncStatusLabel;
        std::shared_ptr<ui::ProgressView> progressView;
        std::shared_ptr<ui::ActivityIndicator> progressSpinner;
        std::shared_ptr<ui::View> statusBackgroundView;
        LoginInfoToolbar infoToolbar;
    };

    // Downloads the slideshow list on the calling thread (at most 5 s).
    TQCLoginSyncViewController();
    ~TQCLoginSyncViewController() override;
    static void registerInterface();
    void connectOutlets(const Outlets& outlets);

    // ---- Reports of the application delegate
    void updateStatusText(const std::string& text) override;
    // Shows the bar at the progress capped at 1; 0 leaves it as it is.
    void updateStatusBar(float progress, long totalItemCount) override;
    void showProgressSpinner() override;
    void hideProgressSpinner();

    // ---- Slideshow
    // Fetches the list, or falls back to the cached one.
    void downloadRegistrationImages();
    // Scrolls to the page control's page; a tap (a sender) restarts the wait.
    void changePage(bool fromUser);
    // Negative pages wrap to the last, pages past the end to the first.
    void loadPage(long page);
    // Wraps as loadPage does; the page's picture is no longer held.
    void unloadPage(long page);
    // The page shown: it and the next one (the one before when moving
    // backward) are loaded, and every page but those and its other neighbour
    // is unloaded. So whether the timer, the page control or a drag turns the
    // page, the pages around it show their pictures and at most three
    // decoded pictures are held, however many and however large the server's
    // list has.
    void keepPagesAround(long page, bool backward);
    // From memory, else the cached file when this screen already downloaded
    // and stored it, else the network while the server is reachable, else the
    // cached file, else the network. So each picture is fetched at most once
    // however often the slideshow comes back to it (a file gone missing is
    // fetched again). None for a URL that is not http(s).
    std::optional<gfx::Image> getImageForUrl(const std::string& url);
    void resetPageTurnTimer();
    // Opens or closes the information popover, on every device from the info
    // bar item, with the host's disabled options.
    void infoButtonPressed();
    const std::shared_ptr<TQCInfoViewController>& infoViewController() const {
        return infoPopover_.infoViewController();
    }
    static std::string cacheDirectory();
    // Where a picture of that URL is cached.
    static std::string cachePathForImageUrl(const std::string& url);

    void didScroll(ui::ScrollView& scrollView) override;
    void didEndDecelerating(ui::ScrollView& scrollView) override;

    fnd::Size screenSize();
    fnd::Size scrollViewSize();
    ui::StatusBarStyle preferredStatusBarStyle() const override { return ui::StatusBarStyle::LightContent; }

    const std::string& syncStatus() const { return syncStatus_; }
    const std::vector<std::string>& images() const { return images_; }
    // The image view of a page; none before a page first showed a picture.
    std::shared_ptr<ui::ImageView> pageImageView(long page) const;
    bool pageTurnTimerRunning() const;

    std::shared_ptr<ui::ScrollView> scrollView();
    std::shared_ptr<ui::PageControl> pageControl();
    std::shared_ptr<TQCAnchoredLabel> syncStatusLabel();
    std::shared_ptr<ui::ProgressView> progressView();
    std::shared_ptr<ui::ActivityIndicator> progressSpinner();
    std::shared_ptr<ui::View> statusBackgroundView();

  protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

  private:
    void stopPageTurnTimer();
    void followScroll(ui::ScrollView& scrollView, double pageWidth, bool scrolling);
    long pageCount() const { return static_cast<long>(images_.size()); }

    std::string syncStatus_;
    std::vector<std::string> images_;
    std::map<std::string, gfx::Image> imageCache_;
    // URLs fetched and stored in their cache file by this screen.
    std::set<std::string> downloaded_;
    std::map<long, std::shared_ptr<ui::ImageView>> pageViews_;
    std::shared_ptr<fnd::Timer> pageTurnTimer_;
    std::weak_ptr<ui::ScrollView> scrollView_;
    std::weak_ptr<ui::PageControl> pageControl_;
    std::weak_ptr<TQCAnchoredLabel> syncStatusLabel_;
    std::weak_ptr<ui::ProgressView> progressView_;
    std::weak_ptr<ui::ActivityIndicator> progressSpinner_;
    std::weak_ptr<ui::View> statusBackgroundView_;
    TQKInfoPopoverPresenter infoPopover_;
};

}  // namespace tq
