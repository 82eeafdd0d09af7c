/*
 * Tracks which overlay covers which host view, in one list of records owned by a process-wide
 * instance. Both show methods look the host up first and hand a newly built overlay to record(),
 * which stores it and installs a handler that erases the record when the overlay leaves its host.
 * Lookups that take a host prune dead records before searching. Code that erases a record itself
 * clears that handler first, so the overlay's later departure does not call back into the manager.
 */
#include "uikit/TQCLoadingViewManager.h"

#include <algorithm>
#include <cstdint>

namespace tq {

TQCLoadingViewManager& TQCLoadingViewManager::sharedInstance() {
    static std::once_flag once;
    static TQCLoadingViewManager* instance = nullptr;
    // The instance is created on first use and is not deleted, so an overlay handler that runs
    // late still finds a live manager.
    std::call_once(once, [] { instance = new TQCLoadingViewManager(); });
    return *instance;
}

std::string TQCLoadingViewManager::hashText(const ui::View* view) {
    // The text is the decimal address: a view at 0x1000 gives "4096". It identifies a view just
    // while that view exists, since an address can be reused.
    return std::to_string(static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(view)));
}

void TQCLoadingViewManager::dropStaleRecords() {
    std::erase_if(records_, [](const Record& r) {
        auto host = r.host.lock();
        return !host || host.get() != r.hostAddress;
    });
}

std::optional<std::size_t> TQCLoadingViewManager::recordIndexForHost(const std::shared_ptr<ui::View>& host) {
    dropStaleRecords();
    if (!host) return std::nullopt;
    for (std::size_t i = 0; i < records_.size(); ++i)
        if (records_[i].host.lock() == host) return i;
    return std::nullopt;
}

TQCLoadingView::Ptr TQCLoadingViewManager::record(const std::shared_ptr<ui::View>& host,
                                                  const TQCLoadingView::Ptr& overlay) {
    if (!overlay) return overlay;
    // The raw address is kept beside the weak pointer so that dropStaleRecords() can compare the
    // two.
    records_.push_back({host, host.get(), overlay});
    // The handler captures nothing, so the overlay holds no reference to itself or to its record.
    overlay->setDidLeaveHostHandler([](TQCLoadingView& gone) { sharedInstance().forgetOverlay(&gone); });
    return overlay;
}

void TQCLoadingViewManager::forgetOverlay(const TQCLoadingView* overlay) {
    std::erase_if(records_, [overlay](const Record& r) { return r.overlay.get() == overlay; });
}

TQCLoadingView::Ptr TQCLoadingViewManager::loadingViewInView(const std::shared_ptr<ui::View>& host, float opacity,
                                                             const std::shared_ptr<ui::View>& lockView,
                                                             double timeOut,
                                                             TQCLoadingView::TimeoutBlock timeOutBlock) {
    // The lookup comes before the factory call, so a host that is already covered gets no second
    // overlay, and the time-out block is dropped unused.
    if (!host || recordIndexForHost(host)) return nullptr;
    return record(host, TQCLoadingView::loadingViewInView(host, opacity, lockView, timeOut, std::move(timeOutBlock),
                                                          true));
}

TQCLoadingView::Ptr TQCLoadingViewManager::loadingViewInView(const std::shared_ptr<ui::View>& host, float opacity,
                                                             const std::shared_ptr<ui::View>& lockView,
                                                             const std::vector<TQCLoadingView::Line>& lines,
                                                             std::int64_t style, bool animate) {
    if (!host) return nullptr;
    // For a covered host the opacity, lines, style and animate arguments are ignored.
    if (auto index = recordIndexForHost(host)) return records_[*index].overlay;
    return record(host, TQCLoadingView::loadingViewInView(host, opacity, lockView, lines, style, animate));
}

void TQCLoadingViewManager::removeLoadingViewInView(const std::shared_ptr<ui::View>& host, bool animate) {
    auto index = recordIndexForHost(host);
    if (!index) return;
    // This copy keeps the overlay alive past the erase, which destroys the record's own pointer
    // and makes the index meaningless.
    auto overlay = records_[*index].overlay;
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(*index));
    overlay->setDidLeaveHostHandler({});
    overlay->removeViewAnimated(animate);
}

TQCLoadingView::Ptr TQCLoadingViewManager::loadingViewForView(const std::shared_ptr<ui::View>& host) {
    auto index = recordIndexForHost(host);
    return index ? records_[*index].overlay : nullptr;
}

TQCLoadingView::Ptr TQCLoadingViewManager::loadingViewForHash(const std::string& hash) const {
    for (const auto& r : records_)
        if (hashText(r.overlay.get()) == hash) return r.overlay;
    return nullptr;
}

void TQCLoadingViewManager::removeLoadingViewForView(const std::shared_ptr<ui::View>& host) {
    auto index = recordIndexForHost(host);
    if (!index) return;
    // The overlay may stay on screen after this, so its handler goes while the record still gives
    // access to it.
    records_[*index].overlay->setDidLeaveHostHandler({});
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(*index));
}

void TQCLoadingViewManager::redrawLoadingViews() {
    dropStaleRecords();
    for (const auto& r : records_) r.overlay->setActivityIndicatorView(r.overlay->makeActivityIndicator());
}

fnd::Dictionary TQCLoadingViewManager::loadingViewsByView() const {
    fnd::Dictionary byView;
    for (const auto& r : records_) {
        auto host = r.host.lock();
        // A const method cannot prune, so the staleness test is repeated here for each record.
        if (host && host.get() == r.hostAddress) byView[hashText(r.hostAddress)] = fnd::Value(hashText(r.overlay.get()));
    }
    return byView;
}

std::vector<TQCLoadingView::Ptr> TQCLoadingViewManager::loadingViews() const {
    std::vector<TQCLoadingView::Ptr> overlays;
    for (const auto& r : records_) overlays.push_back(r.overlay);
    return overlays;
}

void TQCLoadingViewManager::resetForTesting() {
    auto& manager = sharedInstance();
    // Overlays held elsewhere outlive the records, hence the handlers are detached before the list
    // is emptied.
    for (auto& r : manager.records_) r.overlay->setDidLeaveHostHandler({});
    manager.records_.clear();
}

}  // namespace tq
