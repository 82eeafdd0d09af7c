/*
 * Runs the waiting screen of the first sync, with a slideshow that can go on without the network.
 * The constructor fetches the list of picture URLs, so the page count is known before
 * viewWillAppear sizes the scroll view and starts the timer. The timer and the page control both
 * go through changePage, a drag goes through followScroll, and both paths end in keepPagesAround,
 * which decides what is loaded and what is dropped. Pictures move from the network to a cache
 * file, to imageCache_ and to the image view of their page. Fetches block the calling thread, up
 * to the time-out.
 */
#include "login/TQCLoginSyncViewController.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "core/WebPageAddress.h"
#include "foundation/FileLocations.h"
#include "foundation/Files.h"
#include "foundation/Format.h"
#include "foundation/Md5.h"
#include "foundation/PercentEncoding.h"
#include "foundation/Text.h"
#include "foundation/Timer.h"
#include "foundation/Url.h"
#include "foundation/UserDefaults.h"
#include "net/HttpRequest.h"
#include "shell/TQCHelpManager.h"
#include "store/TQMDataManager.h"
#include "ui/ActivityIndicator.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/PageControl.h"
#include "ui/ProgressView.h"
#include "ui/View.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/Toolbar.h"
#include "uikit/TQCAnchoredLabel.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ToolbarTQKExtensions.h"
#include "uikit/ViewTQKExtensions.h"
#include "zelmore/TZCSyncController.h"

namespace tq {

namespace {

constexpr int kSyncStatusAnchorCentre = 4;

// GET with the screen's time-out; the body of a 2xx answer, else none (and
// the answer's text, when one came, for the log).
std::optional<fnd::Data> syncFetch(const std::string& url, std::string* answerText = nullptr) {
    auto request = net::HttpRequest::create(url);
    request->setTimeoutSeconds(TQCLoginSyncViewController::kDownloadTimeoutSeconds);
    const net::HttpResult result = request->startSync();
    // Handed out before the status is judged, so the caller can log what a 404 said.
    if (result.response && answerText) *answerText = result.response->text();
    if (!result.response || result.response->status < 200 || result.response->status > 299) return std::nullopt;
    return result.response->body;
}

// A list is an array of strings; anything else is no slideshow.
std::optional<std::vector<std::string>> syncImageList(const fnd::Value& parsed) {
    if (!parsed.isArray()) return std::nullopt;
    std::vector<std::string> urls;
    for (const auto& entry : parsed.array()) {
        // One entry of another type rejects the whole list instead of being left out: ["a", 3]
        // gives none, and the caller then has no pages.
        if (!entry.isString()) return std::nullopt;
        urls.push_back(entry.string());
    }
    return urls;
}

}  // namespace

TQCLoginSyncViewController::TQCLoginSyncViewController() {
    registerInterface();
    setInterface(kInterfaceName, TQMDataManager::TPKBundle());
    downloadRegistrationImages();
}

TQCLoginSyncViewController::~TQCLoginSyncViewController() {
    // The timer and the scroll view may outlive this object, so both are told to stop calling it.
    stopPageTurnTimer();
    if (auto scroll = scrollView_.lock()) scroll->setDelegate({});
}

// The outlets are kept as weak pointers, so each use has to lock them and cope with none. Call
// this once a shared_ptr owns the screen: before that weak_from_this is empty and the page
// control's handler would do nothing.
void TQCLoginSyncViewController::connectOutlets(const Outlets& o) {
    scrollView_ = o.scrollView;
    pageControl_ = o.pageControl;
    syncStatusLabel_ = o.syncStatusLabel;
    progressView_ = o.progressView;
    progressSpinner_ = o.progressSpinner;
    statusBackgroundView_ = o.statusBackgroundView;
    connectInfoToolbar(o.infoToolbar);
    const std::weak_ptr<ViewController> weakSelf = weak_from_this();
    if (o.pageControl)
        o.pageControl->addHandler(ui::ControlEventValueChanged, [weakSelf](ui::Control&) {
            // A strong pointer here would tie the screen to a handler that its own view tree
            // holds, and neither would be freed. The base class hands out the weak pointer, hence
            // the cast.
            if (auto screen = std::dynamic_pointer_cast<TQCLoginSyncViewController>(weakSelf.lock()))
                screen->changePage(true);
        });
}

void TQCLoginSyncViewController::infoButtonPressed() {
    infoPopover_.toggle(*this, infoBarButtonItem(), TQKInfoPopoverPresenter::hostDisabledOptions(),
                        TQKInfoPopoverPresenter::Presentation::AlwaysPopover);
}

std::string TQCLoginSyncViewController::cacheDirectory() { return fnd::FileLocations::cachesDir(); }

std::string TQCLoginSyncViewController::cachePathForImageUrl(const std::string& url) {
    // Names from outside URLs could collide with the list or with each other,
    // or leave the folder: the digest of the URL names the file instead.
    std::string name = fnd::md5Hex(url);
    if (const auto parsed = fnd::Url::make(url)) {
        const std::string last = parsed->lastPathComponent();
        const auto dot = last.rfind('.');
        if (dot != std::string::npos) {
            const std::string extension = last.substr(dot + 1);
            // A URL ending in photo.jpeg gives the digest plus .jpeg; an ending such as .tar-gz is
            // dropped, for its six characters and its dash, and the digest stands alone. So
            // nothing from the URL can add a slash to the path.
            bool plain = !extension.empty() && extension.size() <= 5;
            for (char c : extension) plain = plain && fnd::text::isAsciiAlphanumeric(c);
            if (plain) name += "." + extension;
        }
    }
    return cacheDirectory() + "/registrationImages/" + name;
}

void TQCLoginSyncViewController::downloadRegistrationImages() {
    images_.clear();
    const auto host = fnd::UserDefaults::standard().stringForKey("staticFileHost");
    if (!host || host->empty()) return;
    // The name is escaped below so that it stays one path segment: a/b becomes a%2Fb instead of
    // adding a folder level, and a ? or # cannot end the path early.
    const std::string community = TZCSyncController::sharedInstance().communityName().value_or("");
    const std::string url = fnd::formatPrintf("%@/tq/%@/registrationImages/images.json",
                                              {fnd::Value(*host), fnd::Value(fnd::percentEscape(community, "/?#%"))});
    const std::string listPath = cacheDirectory() + "/images.json";
    std::string answer;
    // Any 2xx answer settles the list, even when its body is no list of strings: images_ is then
    // empty and the cached list is not consulted.
    if (const auto body = syncFetch(url, &answer)) {
        fnd::Files::createDirectory(cacheDirectory(), true, fnd::Files::kPrivateFolderMode);
        const bool written = fnd::Files::writeAtomic(listPath, *body, fnd::Files::kPrivateMode);
        const fnd::Value parsed = TQMJsonSerialization::parseJsonString(fnd::Value(std::string(body->begin(), body->end())));
        images_ = syncImageList(parsed).value_or(std::vector<std::string>{});
        TQLog("Images downloaded. Success:%@ Array: %@", fnd::Value(written ? "YES" : "NO"), parsed);
        return;
    }
    if (const auto cached = fnd::Files::readBack(listPath, fnd::Files::kMaxReadBackBytes)) {
        const fnd::Value parsed =
            TQMJsonSerialization::parseJsonString(fnd::Value(std::string(cached->begin(), cached->end())));
        images_ = syncImageList(parsed).value_or(std::vector<std::string>{});
        TQLog("Download image json from  %@", listPath);
    }
    TQLog("Image load failed: %@", answer);
}

std::optional<gfx::Image> TQCLoginSyncViewController::getImageForUrl(const std::string& url) {
    if (auto it = imageCache_.find(url); it != imageCache_.end()) return it->second;
    if (!isWebPageAddress(url)) {
        TQLog("Slideshow picture skipped, not an http(s) URL: %@", url);
        return std::nullopt;
    }
    const std::string path = cachePathForImageUrl(url);
    std::optional<fnd::Data> bytes;
    // Shared by the two branches below. The bytes are shown even if storing them fails; the URL is
    // then not marked as downloaded, so after its page is unloaded the picture is fetched again
    // while the server is reachable.
    const auto download = [&] {
        bytes = syncFetch(url);
        if (!bytes) return;
        fnd::Files::createDirectory(cacheDirectory() + "/registrationImages", true, fnd::Files::kPrivateFolderMode);
        if (fnd::Files::writeAtomic(path, *bytes, fnd::Files::kPrivateMode)) downloaded_.insert(url);
    };
    // Pages let go of their decoded pictures, so the timer comes back to
    // pictures already fetched: those are read back from their file, not
    // fetched again on the main thread.
    if (downloaded_.count(url) != 0 || !TZCSyncController::sharedInstance().serverReachable()) {
        bytes = fnd::Files::readBack(path, fnd::Files::kMaxReadBackBytes);
        if (!bytes) download();
    } else {
        download();
    }
    if (!bytes) return std::nullopt;
    auto image = gfx::Image::decode(*bytes);
    if (image) imageCache_.emplace(url, *image);
    return image;
}

// ---- Status and progress

void TQCLoginSyncViewController::updateStatusText(const std::string& text) {
    // Kept even while there is no label: viewDidLoad puts the latest text into it.
    syncStatus_ = text;
    if (auto label = syncStatusLabel_.lock()) label->setText(text);
}

void TQCLoginSyncViewController::updateStatusBar(float progress, long) {
    // Runs before the test for 0, so even a report without progress swaps the spinner for the bar.
    // A progress of 1.2 is shown as 1.
    hideProgressSpinner();
    const float capped = std::min(progress, 1.0f);
    if (capped == 0) return;
    if (auto bar = progressView_.lock()) bar->setProgress(capped, true);
}

void TQCLoginSyncViewController::showProgressSpinner() {
    if (auto spinner = progressSpinner_.lock()) spinner->startAnimating();
    if (auto bar = progressView_.lock()) bar->setHidden(true);
}

void TQCLoginSyncViewController::hideProgressSpinner() {
    if (auto spinner = progressSpinner_.lock()) spinner->stopAnimating();
    if (auto bar = progressView_.lock()) bar->setHidden(false);
}

// ---- Life cycle

void TQCLoginSyncViewController::viewDidLoad() {
    LoginScreens::Progress::viewDidLoad();
    imageCache_.clear();
    if (auto scroll = scrollView_.lock()) {
        auto screen = std::dynamic_pointer_cast<TQCLoginSyncViewController>(shared_from_this());
        scroll->setDelegate(std::shared_ptr<ui::ScrollViewDelegate>(screen, this));
    }
    if (auto bar = progressView_.lock()) {
        bar->setProgress(0);
        bar->setHidden(true);
    }
    if (auto spinner = progressSpinner_.lock()) spinner->setHidesWhenStopped(true);
    if (auto label = syncStatusLabel_.lock()) {
        label->setAnchorSide(kSyncStatusAnchorCentre);
        label->setMaximumSize(label->frame().size);
        if (auto font = TQKStyleManager::fontForKey("LoginViewLabelFont")) label->setFont(*font);
        label->setText(syncStatus_);
    }
    if (auto bar = loadedToolBar()) ToolbarTQKExtensions::setTransparentBackground(*bar);
    if (auto panel = statusBackgroundView_.lock()) ViewTQKExtensions::setDarkBlurredTransparentBackground(*panel);
    showProgressSpinner();
}

void TQCLoginSyncViewController::viewWillAppear(bool animated) {
    LoginScreens::Progress::viewWillAppear(animated);
    ui::Application::shared().setIdleTimerDisabled(false);
    // Keeps the device awake during the wait; viewWillDisappear gives the idle timer back.
    ui::Application::shared().setIdleTimerDisabled(true);
    TQCHelpManager::sharedInstance().setCurrentLayout(std::string("InitialSync"));
    auto scroll = scrollView_.lock();
    if (auto control = pageControl_.lock()) {
        control->setNumberOfPages(static_cast<int>(pageCount()));
        // Set to 0 before the offset goes back to 0 below: if that move reports a scroll,
        // followScroll finds page control and offset in agreement and loads nothing.
        control->setCurrentPage(0);
    }
    if (scroll) {
        const fnd::Size screen = screenSize();
        // One screen width for each picture: 3 pictures on a 320 point wide screen make 960, with
        // page 2 starting at 640.
        scroll->setContentSize({screen.width * static_cast<double>(pageCount()), scroll->bounds().size.height});
        scroll->setPagingEnabled(true);
        scroll->setContentOffset({0, 0});
    }
    keepPagesAround(0, false);
    resetPageTurnTimer();
}

void TQCLoginSyncViewController::viewWillDisappear(bool animated) {
    LoginScreens::Progress::viewWillDisappear(animated);
    // The views stay owned by the view tree, so a screen shown again keeps
    // them; only the timer and the idle timer are given back.
    ui::Application::shared().setIdleTimerDisabled(false);
    stopPageTurnTimer();
}

void TQCLoginSyncViewController::viewDidDisappear(bool animated) {
    LoginScreens::Progress::viewDidDisappear(animated);
    // A tap on the page control during the transition can have started a new timer; a second stop
    // without one does nothing.
    stopPageTurnTimer();
}

// ---- Pages

void TQCLoginSyncViewController::loadPage(long page) {
    const long count = pageCount();
    if (count == 0) return;
    if (page < 0) page = count - 1;
    if (page >= count) page = 0;
    auto scroll = scrollView_.lock();
    if (!scroll) return;
    const auto picture = getImageForUrl(images_[static_cast<std::size_t>(page)]);
    auto& view = pageViews_[page];
    if (!view) {
        if (!picture) {
            // The lookup above has put in an empty entry. It must go, because keepPagesAround and
            // unloadPage use the stored view without testing it for null.
            pageViews_.erase(page);
            return;
        }
        const fnd::Size screen = screenSize();
        view = std::make_shared<ui::ImageView>(
            fnd::Rect{screen.width * static_cast<double>(page), 0, screen.width, scroll->bounds().size.height});
        view->setContentMode(ui::ContentMode::ScaleAspectFill);
        view->setClipsToBounds(true);
        scroll->addSubview(view);
    }
    view->setImage(picture);
}

void TQCLoginSyncViewController::unloadPage(long page) {
    const long count = pageCount();
    if (count == 0) return;
    page = ((page % count) + count) % count;
    auto it = pageViews_.find(page);
    if (it == pageViews_.end()) return;
    // The entry stays in the map with its view: keepPagesAround is iterating over that map while
    // it calls here, and loadPage fills the same view again later.
    it->second->setImage(std::nullopt);
    // The decoded picture goes with its page: a slideshow of many large
    // pictures holds only those of the pages kept.
    imageCache_.erase(images_[static_cast<std::size_t>(page)]);
}

void TQCLoginSyncViewController::keepPagesAround(long page, bool backward) {
    const long count = pageCount();
    if (count == 0) return;
    const auto wrapped = [count](long p) { return ((p % count) + count) % count; };
    // Of 5 pages, page 0 keeps 4, 0 and 1. With fewer than three pages some of these coincide,
    // which does no harm.
    const long kept[] = {wrapped(page - 1), wrapped(page), wrapped(page + 1)};
    for (const auto& [index, view] : pageViews_)
        if (view->image() && std::find(std::begin(kept), std::end(kept), index) == std::end(kept)) unloadPage(index);
    loadPage(page);
    loadPage(backward ? page - 1 : page + 1);
}

std::shared_ptr<ui::ImageView> TQCLoginSyncViewController::pageImageView(long page) const {
    auto it = pageViews_.find(page);
    return it == pageViews_.end() ? nullptr : it->second;
}

void TQCLoginSyncViewController::changePage(bool fromUser) {
    auto control = pageControl_.lock();
    auto scroll = scrollView_.lock();
    if (control && scroll) {
        const fnd::Size screen = screenSize();
        scroll->scrollRectToVisible({screen.width * control->currentPage(), 0, screen.width, screen.height}, true);
        // The page control already names the page, so the scroll's report
        // sees no change: the page and the next one are loaded here.
        keepPagesAround(control->currentPage(), false);
    }
    // Only a turn by the user restarts the full wait; the timer passes false, as it repeats by
    // itself and need not be replaced from inside its own callback.
    if (fromUser) resetPageTurnTimer();
}

void TQCLoginSyncViewController::resetPageTurnTimer() {
    stopPageTurnTimer();
    const std::weak_ptr<ViewController> weakSelf = weak_from_this();
    pageTurnTimer_ = fnd::Timer::scheduled(kPageTurnSeconds, true, [weakSelf](fnd::Timer&) {
        auto screen = std::dynamic_pointer_cast<TQCLoginSyncViewController>(weakSelf.lock());
        if (!screen) return;
        if (auto control = screen->pageControl_.lock()) {
            const int next = control->currentPage() + 1;
            // After the last page the show starts over: with 4 pages, 3 + 1 reaches 4 and gives 0.
            // An empty slideshow stays at 0.
            control->setCurrentPage(next >= control->numberOfPages() ? 0 : next);
        }
        screen->changePage(false);
    });
}

void TQCLoginSyncViewController::stopPageTurnTimer() {
    if (pageTurnTimer_) pageTurnTimer_->invalidate();
    pageTurnTimer_.reset();
}

bool TQCLoginSyncViewController::pageTurnTimerRunning() const { return pageTurnTimer_ && pageTurnTimer_->isValid(); }

void TQCLoginSyncViewController::didScroll(ui::ScrollView& scroll) {
    followScroll(scroll, scroll.bounds().size.width, true);
}

void TQCLoginSyncViewController::didEndDecelerating(ui::ScrollView& scroll) {
    followScroll(scroll, screenSize().width, false);
}

void TQCLoginSyncViewController::followScroll(ui::ScrollView& scroll, double width, bool scrolling) {
    auto control = pageControl_.lock();
    if (!control || width <= 0) return;
    const double x = scroll.contentOffset().x;
    // This floor and the cast below differ only left of the first page: at x = -10 and width 320,
    // shown is -1, which loads the last page, while the page control gets 0. At x = 330 both give
    // 1.
    const long shown = static_cast<long>(std::floor(x / width));
    const long current = control->currentPage();
    if (current != shown) keepPagesAround(shown, current > shown);
    control->setCurrentPage(static_cast<int>(x / width));
    // Holds the slideshow to horizontal movement. If this reports a scroll in turn, y is 0 by then
    // and the line is not taken again.
    if (scrolling && scroll.contentOffset().y != 0) scroll.setContentOffset({x, 0});
}

fnd::Size TQCLoginSyncViewController::screenSize() { return view()->bounds().size; }

fnd::Size TQCLoginSyncViewController::scrollViewSize() {
    auto scroll = scrollView();
    return scroll ? scroll->bounds().size : fnd::Size{};
}

// ---- Outlets

std::shared_ptr<ui::ScrollView> TQCLoginSyncViewController::scrollView() {
    // Called for its effect: loading the view connects the outlets, and before that the weak
    // pointer has nothing to give. The getters below do the same.
    view();
    return scrollView_.lock();
}
std::shared_ptr<ui::PageControl> TQCLoginSyncViewController::pageControl() {
    view();
    return pageControl_.lock();
}
std::shared_ptr<TQCAnchoredLabel> TQCLoginSyncViewController::syncStatusLabel() {
    view();
    return syncStatusLabel_.lock();
}
std::shared_ptr<ui::ProgressView> TQCLoginSyncViewController::progressView() {
    view();
    return progressView_.lock();
}
std::shared_ptr<ui::ActivityIndicator> TQCLoginSyncViewController::progressSpinner() {
    view();
    return progressSpinner_.lock();
}
std::shared_ptr<ui::View> TQCLoginSyncViewController::statusBackgroundView() {
    view();
    return statusBackgroundView_.lock();
}

}  // namespace tq
