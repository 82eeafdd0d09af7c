/*
 * Steps a web view through its loads by hand, with finishLoad and failLoad supplying the outcome,
 * and checks what the delegate hears and which loads are recorded. The delegate turns each
 * callback into one string, so a whole sequence is compared at once.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/controllers/WebView.h"

namespace {

using Strings = std::vector<std::string>;

class RecordingWebDelegate : public ui::WebViewDelegate {
  public:
    unsigned implements() const override {
        return ShouldStartLoad | DidStartLoad | DidFinishLoad | DidFailLoad;
    }
    // The address decides the answer: one that contains "blocked" is refused. The navigation type
    // is logged as its enum number.
    bool shouldStartLoad(ui::WebView&, const ui::WebRequest& r, ui::WebNavigationType type) override {
        calls.push_back("should " + r.url.absoluteString() + " " + std::to_string(static_cast<int>(type)));
        return r.url.absoluteString().find("blocked") == std::string::npos;
    }
    void didStartLoad(ui::WebView&) override { calls.push_back("start"); }
    void didFinishLoad(ui::WebView&) override { calls.push_back("finish"); }
    void didFailLoad(ui::WebView&, const fnd::Error& e) override {
        calls.push_back("fail " + std::to_string(e.code()));
    }
    Strings calls;
};

// Dereferences the result directly, so the text must be a valid address.
fnd::Url url(const char* text) {
    return *fnd::Url::make(text);
}

TEST(WebViewTest, LoadsAskTheDelegateAndAReplacedLoadFailsAsCancelled) {
    ui::WebView web(fnd::Rect(0, 0, 320, 480));
    auto delegate = std::make_shared<RecordingWebDelegate>();
    web.setDelegate(delegate);

    ui::WebRequest request;
    request.url = url("https://example.test/app");
    request.headers["Authorization"] = "Bearer t";
    web.loadRequest(request);
    EXPECT_TRUE(web.isLoading());
    // The first load is still running. Once the delegate agrees, that load fails with -999, and
    // only then does the new one start.
    EXPECT_TRUE(web.navigate(url("https://example.test/next"), ui::WebNavigationType::LinkClicked));
    // A refusal leaves the running load alone, so the first finishLoad() below still completes
    // "next"; the second finds nothing loading and reports nothing.
    EXPECT_FALSE(web.navigate(url("https://example.test/blocked"), ui::WebNavigationType::FormSubmitted));
    web.finishLoad();
    web.finishLoad();
    // A reload asks the delegate again, as type 3, and is recorded as the third load.
    web.reload();
    web.failLoad(-1009);

    EXPECT_EQ(delegate->calls,
              (Strings{"should https://example.test/app 5", "start", "should https://example.test/next 0",
                       "fail -999", "start", "should https://example.test/blocked 1", "finish",
                       "should https://example.test/next 3", "start", "fail -1009"}));
    ASSERT_EQ(web.loads().size(), 3u) << "a refused load is not recorded";
    EXPECT_EQ(web.loads()[0].request.headers.at("Authorization"), "Bearer t");
    EXPECT_EQ(web.loads()[2].type, ui::WebNavigationType::Reload);
    EXPECT_EQ(web.currentRequest()->url.absoluteString(), "https://example.test/next");
    EXPECT_FALSE(web.isLoading());
}

TEST(WebViewTest, HtmlLoadsStandOnTheirBaseAddress) {
    ui::WebView web;
    web.loadHTML("<p>Quote</p>", std::nullopt);
    web.loadHTML("<p>Two</p>", url("https://example.test/base/"));
    ASSERT_EQ(web.loads().size(), 2u);
    EXPECT_EQ(web.loads()[0].request.url.absoluteString(), "about:blank");
    EXPECT_EQ(*web.loads()[1].html, "<p>Two</p>");
    web.stopLoading();
    EXPECT_FALSE(web.isLoading());
    // The stopped page can still be reloaded, with its HTML intact.
    web.reload();
    EXPECT_EQ(*web.loads().back().html, "<p>Two</p>") << "a reload shows the same page again";
}

}  // namespace
