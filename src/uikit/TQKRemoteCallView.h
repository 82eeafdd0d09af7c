#pragma once
// A panel that runs one online function on the sync server and shows its
// outcome: an optional refresh button at the top, a column of result lines
// and one message line saying how fresh the data is or why there is none,
// with a grey spinner beside it while the server is still preparing data.
// Whoever places it gives it the function item and the evaluation context
// and supplies the lines through a delegate or a block (the block wins).
//
// The online result set comes from the "QueryAPI" slot of the function-runner
// registry (filled by the results library); without it a press starts
// nothing. Result-set call-backs hop to the main queue and are dropped once
// the view is gone. Everything else runs on the main thread. A query that
// ends without rows ends the wait (the button comes back, the spinner goes),
// also when it failed before the view became its delegate: the result set
// keeps that failure and its last state for it. A query answered before the
// view listened shows that answer: its last state (the message) and its
// rows (the lines).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/DateFormatter.h"
#include "foundation/Value.h"
#include "graphics/AttributedString.h"
#include "graphics/Font.h"
#include "graphics/TextStyle.h"
#include "results/TQMSearchResultsDelegate.h"
#include "ui/View.h"

namespace ui {
class ActivityIndicator;
class Button;
class Label;
}  // namespace ui

namespace tq {

class TQMContext;
class TQMItem;
namespace results {
class TQMSearchResultsOnline;
}

class TQKRemoteCallView;

// A result line: attributed text shown unchanged, plain text in the view's
// default font, or nothing (an empty label).
using TQKRemoteCallLine = std::variant<std::monostate, std::string, gfx::AttributedString>;

class TQKRemoteCallViewDelegate {
  public:
    virtual ~TQKRemoteCallViewDelegate() = default;
    // Optional: asked only when implementsLinesForResponse() answers true.
    virtual bool implementsLinesForResponse() const { return false; }
    // (the view, the server's response record or nil, the result set or
    // none, the function item)
    virtual std::vector<TQKRemoteCallLine> remoteCallViewLinesForResponse(
        TQKRemoteCallView& view, const fnd::Value& response,
        const std::shared_ptr<results::TQMSearchResults>& results, const std::shared_ptr<TQMItem>& function) {
        (void)view, (void)response, (void)results, (void)function;
        return {};
    }
};

class TQKRemoteCallView : public ui::View, public results::TQMSearchResultsDelegate {
  public:
    using GetLinesBlock = std::function<std::vector<TQKRemoteCallLine>(
        const fnd::Value& response, const std::shared_ptr<results::TQMSearchResults>& results,
        const std::shared_ptr<TQMItem>& function)>;

    static constexpr const char* kDateFormat = "MM/dd/yyyy hh:mma";
    static constexpr double kMargin = 10;
    static constexpr double kMessageFontSize = 14;

    TQKRemoteCallView();
    explicit TQKRemoteCallView(const fnd::Rect& frame);
    ~TQKRemoteCallView() override;

    void willMoveToSuperview(ui::View* newSuperview) override;
    void layoutSubviews() override;

    // Replaces the refresh button with one of this title.
    void setButtonTitle(const std::string& title);
    const std::string& buttonTitle() const { return buttonTitle_; }
    // Replaces the line labels.
    void setLines(std::vector<TQKRemoteCallLine> lines);
    const std::vector<TQKRemoteCallLine>& lines() const { return lines_; }
    // Asks for lines without a response and without results.
    void update();
    // Disables the button and starts the online query.
    void buttonPressed();
    // Starts the function's online query (nothing without a function or a
    // query maker) and follows it.
    void performOnlineCall();
    // The message line for a response record ("reason", "timestamp") and a
    // retry count.
    void updateMessageForResponse(const fnd::Value& response, std::int64_t retry);

    // TQMSearchResultsDelegate: both hop to the main queue.
    void searchResultsDidAddNewRows(results::TQMSearchResults& results) override;
    bool implementsDidChangeState() const override { return true; }
    void searchResultsDidChangeState(std::int64_t state, const fnd::Dictionary& data,
                                     std::int64_t retry) override;
    bool implementsHandleFetchError() const override { return true; }
    void handleFetchError(const fnd::Error& error) override;

    // Properties.
    const std::vector<std::shared_ptr<ui::Label>>& labels() const { return labels_; }
    const std::shared_ptr<ui::Button>& button() const { return button_; }
    const std::shared_ptr<ui::Label>& messageLabel() const { return messageLabel_; }
    const std::shared_ptr<ui::ActivityIndicator>& spinnerView() const { return spinnerView_; }
    const std::shared_ptr<results::TQMSearchResults>& currentResults() const { return currentResults_; }
    const gfx::Font& defaultFont() const { return defaultFont_; }
    void setDefaultFont(const gfx::Font& font) { defaultFont_ = font; }
    gfx::TextAlignment textAlignment() const { return textAlignment_; }
    void setTextAlignment(gfx::TextAlignment alignment) { textAlignment_ = alignment; }
    const std::shared_ptr<TQMItem>& systemFunction() const { return systemFunction_; }
    void setSystemFunction(std::shared_ptr<TQMItem> function) { systemFunction_ = std::move(function); }
    const std::shared_ptr<TQMContext>& context() const { return context_; }
    void setContext(std::shared_ptr<TQMContext> context) { context_ = std::move(context); }
    std::shared_ptr<TQKRemoteCallViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TQKRemoteCallViewDelegate>& delegate) { delegate_ = delegate; }
    void setGetLinesBlock(GetLinesBlock block) { getLinesBlock_ = std::move(block); }
    // The message line's text (attributed or plain), for readers and tests.
    std::string messageText() const;
    // A time as the messages write it.
    std::string formattedDate(double secondsSince1970) const;

  private:
    void setup();
    void refreshLines(const fnd::Value& response, const std::shared_ptr<results::TQMSearchResults>& results);
    std::weak_ptr<TQKRemoteCallView> weakSelf();

    std::vector<std::shared_ptr<ui::Label>> labels_;
    std::shared_ptr<ui::Button> button_;
    std::shared_ptr<ui::Label> messageLabel_;
    std::shared_ptr<ui::ActivityIndicator> spinnerView_;
    std::unique_ptr<fnd::DateFormatter> dateFormatter_;
    std::shared_ptr<results::TQMSearchResults> currentResults_;
    std::vector<TQKRemoteCallLine> lines_;
    std::string buttonTitle_;
    gfx::Font defaultFont_ = gfx::Font::system(14);
    gfx::TextAlignment textAlignment_ = gfx::TextAlignment::Left;
    std::shared_ptr<TQMItem> systemFunction_;
    std::shared_ptr<TQMContext> context_;
    std::weak_ptr<TQKRemoteCallViewDelegate> delegate_;
    GetLinesBlock getLinesBlock_;
};

}  // namespace tq
