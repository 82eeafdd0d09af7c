#pragma once
// The busy overlay laid over a host view while work runs: a white veil of a
// chosen opacity, a spinning indicator coloured "ActivityIndicatorColor",
// optional message lines beside and below the indicator, an optional clear
// cover that swallows the touches of a second view (the lock view), and an
// optional timeout after which the overlay calls back and removes itself.
//
// The static forms make and show a new overlay each time; one overlay per
// host view is TQCLoadingViewManager's job. Fades take 0.2 s on the clock.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/Timer.h"
#include "graphics/AttributedString.h"
#include "graphics/Font.h"
#include "ui/ActivityIndicator.h"
#include "ui/Label.h"
#include "ui/View.h"

namespace tq {

class TQCLoadingView : public ui::View {
public:
    using Ptr = std::shared_ptr<TQCLoadingView>;
    // A message line: plain text in defaultFont, or attributed text as it is.
    using Line = std::variant<std::string, gfx::AttributedString>;
    using TimeoutBlock = std::function<void(const Ptr& overlay)>;

    TQCLoadingView();
    explicit TQCLoadingView(const fnd::Rect& frame);
    ~TQCLoadingView() override;

    // ---- Making and showing
    // No lines and indicator style 0; arms a timeout when timeOut > 0.
    static Ptr loadingViewInView(const std::shared_ptr<ui::View>& host, float opacity = 1.0f,
                                 const std::shared_ptr<ui::View>& lockView = nullptr, double timeOut = 0,
                                 TimeoutBlock timeOutBlock = {}, bool animate = true);
    // The form that creates: an overlay with the host's bounds, stretching with
    // it, on top of the host's subviews; a clear cover on top of the lock view.
    static Ptr loadingViewInView(const std::shared_ptr<ui::View>& host, float opacity,
                                 const std::shared_ptr<ui::View>& lockView, const std::vector<Line>& lines,
                                 std::int64_t style, bool animate);

    // ---- Removing: the timer and the cover go at once, then the overlay
    // leaves its host (after a fade when animated).
    void removeView();
    void removeViewAnimated(bool animated);
    // Ends a running fade where it stands.
    void cancelAnimation();
    void removeMessageLabels();

    // ---- Properties
    bool animate() const { return animate_; }
    void setAnimate(bool animate) { animate_ = animate; }
    float opacity() const { return opacity_; }
    void setOpacity(float opacity) { opacity_ = opacity; }
    std::int64_t style() const { return style_; }
    void setStyle(std::int64_t style) { style_ = style; }
    const std::shared_ptr<ui::ActivityIndicator>& activityIndicatorView() const { return activityIndicator_; }
    void setActivityIndicatorView(std::shared_ptr<ui::ActivityIndicator> indicator);
    const std::vector<Line>& lines() const { return lines_; }
    // Rebuilds the labels and lays out at once.
    void setLines(const std::vector<Line>& lines);
    const std::optional<gfx::Font>& defaultFont() const { return defaultFont_; }
    void setDefaultFont(std::optional<gfx::Font> font) { defaultFont_ = std::move(font); }
    const std::shared_ptr<ui::View>& coverView() const { return coverView_; }
    const std::shared_ptr<fnd::Timer>& timeoutTimer() const { return timeoutTimer_; }
    const std::vector<std::shared_ptr<ui::Label>>& messageLabels() const { return messageLabels_; }

    // A new indicator of the overlay's style, coloured from the style sheet.
    std::shared_ptr<ui::ActivityIndicator> makeActivityIndicator() const;
    // Called once whenever the overlay leaves a host (the manager forgets it then).
    void setDidLeaveHostHandler(std::function<void(TQCLoadingView&)> handler) { didLeaveHost_ = std::move(handler); }

    void layoutSubviews() override;
    void willMoveToSuperview(ui::View* newSuperview) override;
    void didMoveToSuperview() override;

private:
    void setup();
    void armTimeout(double timeOut, TimeoutBlock block);

    bool animate_ = false;
    float opacity_ = 1.0f;
    std::int64_t style_ = 0;
    std::shared_ptr<ui::ActivityIndicator> activityIndicator_;
    std::vector<Line> lines_;
    std::optional<gfx::Font> defaultFont_;
    std::shared_ptr<ui::View> coverView_;
    std::shared_ptr<fnd::Timer> timeoutTimer_;
    std::vector<std::shared_ptr<ui::Label>> messageLabels_;
    std::function<void(TQCLoadingView&)> didLeaveHost_;
};

}  // namespace tq
