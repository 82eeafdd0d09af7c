#pragma once
// Keeps at most one busy overlay per host view, so that a screen shows and
// hides the overlay of a view by naming only the view.
//
// A record lasts while its overlay stays in its host: when the overlay
// leaves the host for any reason (its timeout, removeView, the manager's
// remove) the record goes with it, so the view can show a new overlay. Host
// views are held weakly; a record whose host is gone, or whose address now
// belongs to another view, is never answered. Main thread only.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "uikit/TQCLoadingView.h"

namespace tq {

class TQCLoadingViewManager {
public:
    static TQCLoadingViewManager& sharedInstance();

    // nil when the host already has an overlay; else a new fading overlay,
    // recorded.
    TQCLoadingView::Ptr loadingViewInView(const std::shared_ptr<ui::View>& host, float opacity = 1.0f,
                                          const std::shared_ptr<ui::View>& lockView = nullptr, double timeOut = 0,
                                          TQCLoadingView::TimeoutBlock timeOutBlock = {});
    // The host's existing overlay unchanged, else a new one with these lines.
    TQCLoadingView::Ptr loadingViewInView(const std::shared_ptr<ui::View>& host, float opacity,
                                          const std::shared_ptr<ui::View>& lockView,
                                          const std::vector<TQCLoadingView::Line>& lines, std::int64_t style,
                                          bool animate);

    void removeLoadingViewInView(const std::shared_ptr<ui::View>& host, bool animate = true);
    TQCLoadingView::Ptr loadingViewForView(const std::shared_ptr<ui::View>& host);
    // The overlay whose identity text ("%lu") is the given text.
    TQCLoadingView::Ptr loadingViewForHash(const std::string& hash) const;
    // Forgets the host's overlay without removing it from the screen.
    void removeLoadingViewForView(const std::shared_ptr<ui::View>& host);
    // Gives every recorded overlay a new indicator; the next layout starts it.
    void redrawLoadingViews();

    // Host identity text to overlay identity text, for the live records.
    fnd::Dictionary loadingViewsByView() const;
    std::vector<TQCLoadingView::Ptr> loadingViews() const;

    // The identity text of a view: its address as unsigned decimal.
    static std::string hashText(const ui::View* view);

    // Forgets every record. Never called by the library.
    static void resetForTesting();

private:
    TQCLoadingViewManager() = default;
    struct Record {
        std::weak_ptr<ui::View> host;
        const ui::View* hostAddress = nullptr;
        TQCLoadingView::Ptr overlay;
    };
    void dropStaleRecords();
    std::optional<std::size_t> recordIndexForHost(const std::shared_ptr<ui::View>& host);
    TQCLoadingView::Ptr record(const std::shared_ptr<ui::View>& host, const TQCLoadingView::Ptr& overlay);
    void forgetOverlay(const TQCLoadingView* overlay);

    std::vector<Record> records_;
};

}  // namespace tq
