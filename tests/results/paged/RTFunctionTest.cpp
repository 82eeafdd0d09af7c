// Real-time function results against a scripted data query endpoint on
// loopback: pages follow their seed rows, a short page (or one the server
// repeats) ends the result,
// a failed page is reported and asked for again after its back-off, offline
// is reported, and a backward page after far pages were forgotten says so.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "foundation/Json.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/ScopedManualClock.h"
#include "net/Reachability.h"
#include "results/ResultsTestSupport.h"
#include "results/TQMSearchResultsRTFunction.h"
#include "support/LoopbackServer.h"

using tq::results::TQMSearchResultsRTFunction;

namespace {

const char* kRTVisit = R"({"type":"Visit","category":"main","community":"north","fields":[
  {"name":"subject","dataType":"string","primary":true}]})";

// The function's rows ordered by "subject" then "h_id"; a page is the
// pageSize rows after (or, backward, before) the seed ("lastId", "lastKey").
class RTFunctionTest : public resultstest::ResultsStoreFixture {
  protected:
    RTFunctionTest() : ResultsStoreFixture(kRTVisit) {}

    void start(int rows) {
        for (int i = 0; i < rows; ++i) {
            char subject[16];
            std::snprintf(subject, sizeof subject, "s%03d", i);
            rows_.push_back(fnd::Value(fnd::Dictionary{{"h_id", fnd::Value("r" + std::to_string(i))},
                                                       {"subject", fnd::Value(subject)}}));
        }
        server_ = std::make_unique<nettest::LoopbackServer>([this](const nettest::RecordedRequest& r) {
            return answer(r);
        });
        auto& defaults = fnd::UserDefaults::standard();
        defaults.setObject("zelmoreServerHost", fnd::Value("http://127.0.0.1"));
        defaults.setObject("zelmoreServerPort", fnd::Value(std::to_string(server_->port())));
        defaults.setObject("zelmoreLoginToken", fnd::Value("rt-token"));
    }
    void TearDown() override {
        net::Reachability::resetForTesting();
        auto& defaults = fnd::UserDefaults::standard();
        for (const char* key : {"zelmoreServerHost", "zelmoreServerPort", "zelmoreLoginToken"})
            defaults.removeObjectForKey(key);
        ResultsStoreFixture::TearDown();
        server_.reset();
    }

    nettest::Reply answer(const nettest::RecordedRequest& request) {
        {
            std::lock_guard lock(mutex_);
            if (failNext_ > 0) {
                --failNext_;
                return nettest::Reply{502, {{"Content-Type", "text/html"}}, {"<html>bad gateway</html>"}};
            }
        }
        const fnd::Value body = fnd::Json::parse(request.body)[0];
        const auto at = request.target.find("pageSize=");
        const int pageSize = std::atoi(request.target.c_str() + at + 9);
        const bool backward = body["direction"].stringValue() == "backward";
        std::size_t from = 0, to = rows_.size();
        if (!body["lastKey"].isNil()) {
            std::size_t seed = 0;
            while (seed < rows_.size() && rows_[seed]["h_id"].stringValue() != body["lastKey"].stringValue()) ++seed;
            if (backward) {
                to = seed;
                from = to > static_cast<std::size_t>(pageSize) ? to - static_cast<std::size_t>(pageSize) : 0;
            } else {
                from = seed + 1;
                // A server that does not move on answers the page it was asked to move past.
                if (repeatPages_) from = from > static_cast<std::size_t>(pageSize) ? from - pageSize : 0;
            }
        }
        to = std::min(to, from + static_cast<std::size_t>(pageSize));
        fnd::Array page(rows_.begin() + static_cast<long>(from), rows_.begin() + static_cast<long>(to));
        return nettest::Reply{200, {{"Content-Type", "application/json"}}, {*fnd::Json::write(fnd::Value(page))}};
    }

    TQMSearchResultsRTFunction::Ptr function(int pageSize, const std::shared_ptr<resultstest::FetchRecorder>& recorder) {
        auto r = TQMSearchResultsRTFunction::initWithWithParams(
            fnd::Dictionary{{"region", fnd::Value("West")}, {"maxResults", fnd::Value("9")}}, "visitFeed", "Visit",
            std::string("subject"), true, pageSize, false, store);
        r->setDelegate(recorder);
        return r;
    }

    fnd::Value readRow(TQMSearchResultsRTFunction& r, int row, double seconds = 10,
                       const std::function<bool()>& stop = {}) {
        return resultstest::readRealTimeRow(r, row, seconds, stop);
    }

    std::vector<fnd::Value> bodies() {
        std::vector<fnd::Value> out;
        for (const auto& r : server_->requests()) out.push_back(fnd::Json::parse(r.body)[0]);
        return out;
    }

    std::vector<fnd::Value> rows_;
    std::unique_ptr<nettest::LoopbackServer> server_;
    std::mutex mutex_;
    int failNext_ = 0;
    std::atomic<bool> repeatPages_{false};
};

TEST_F(RTFunctionTest, PagesFollowTheirSeedRowsAndOnlyAShortPageEndsTheResult) {
    start(25);
    auto recorder = std::make_shared<resultstest::FetchRecorder>();
    auto r = function(10, recorder);
    EXPECT_EQ(r->count(), 10) << "one page of placeholders";
    for (int i = 0; i < 25; ++i) EXPECT_EQ(readRow(*r, i)["h_id"].stringValue(), "r" + std::to_string(i));
    ASSERT_TRUE(fnd::testing::runUntil([&] { return r->didReceiveLastPage(); }, 10));
    EXPECT_EQ(r->count(), 25);

    const auto sent = bodies();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0]["sortKey"].stringValue(), "subject");
    EXPECT_TRUE(sent[0]["lastId"].isNil());
    EXPECT_TRUE(sent[0]["maxResults"].isNil()) << "no page size in the body";
    EXPECT_EQ(sent[0]["region"].stringValue(), "West");
    EXPECT_EQ(sent[1]["lastId"].stringValue(), "s009");
    EXPECT_EQ(sent[1]["lastKey"].stringValue(), "r9");
    EXPECT_EQ(sent[2]["lastKey"].stringValue(), "r19");
    const auto first = server_->requests()[0];
    EXPECT_NE(first.target.find("/tz/api/data/query?"), std::string::npos);
    EXPECT_NE(first.target.find("function=visitFeed"), std::string::npos);
    EXPECT_NE(first.target.find("cached=false"), std::string::npos);
    EXPECT_EQ(first.header("Authorization"), "Bearer rt-token");
}

// A walk over the rows (as a collector reads them) ends at a short page, and
// also when the server answers a further page with the page it was asked to
// move past: it does not ask again for ever while the rows read grow.
TEST_F(RTFunctionTest, AWalkEndsAtAShortPageOrAPageTheServerRepeats) {
    struct Case {
        const char* name;
        bool repeats;
        std::size_t requests;
        int rows;
    };
    const Case cases[] = {{"moves on", false, 3, 25}, {"repeats the page", true, 2, 10}};
    start(25);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = server_->requests().size();
        repeatPages_ = c.repeats;
        auto r = function(10, std::make_shared<resultstest::FetchRecorder>());
        // Row by row while the result holds more (its count grows as the next
        // page is asked for, a moment after the row that asks for it).
        int read = 0;
        for (; read < 100; ++read) {
            const int row = read;
            const auto more = [&] { return r->didReceiveLastPage() ? r->count() > row : true; };
            if (!fnd::testing::runUntil([&] { return r->count() > row || r->didReceiveLastPage(); }, 10) || !more())
                break;
            if (readRow(*r, row, 10, [&] { return !more(); }).isNil()) break;
        }
        EXPECT_TRUE(r->didReceiveLastPage());
        EXPECT_EQ(read, c.rows);
        EXPECT_EQ(r->count(), c.rows);
        EXPECT_EQ(server_->requests().size() - before, c.requests);
    }
}

TEST_F(RTFunctionTest, AFailedPageKeepsThePlaceholdersAndArrivesAfterTheBackOff) {
    fnd::testing::ScopedManualClock clock;
    start(25);
    auto recorder = std::make_shared<resultstest::FetchRecorder>();
    auto r = function(10, recorder);
    for (int i = 0; i < 10; ++i) readRow(*r, i);
    ASSERT_TRUE(fnd::testing::runUntil([&] { return r->pageRecord(1) && r->pageRecord(1)->responded(); }, 10));
    // Page 2 fails once; the walk reaches it.
    {
        std::lock_guard lock(mutex_);
        failNext_ = 1;
    }
    for (int i = 10; i < 20; ++i) readRow(*r, i);
    EXPECT_TRUE(readRow(*r, 20, 10, [&] { return recorder->errorCount() > 0; }).isNil());
    ASSERT_EQ(recorder->errorCount(), 1u);
    EXPECT_FALSE(r->didReceiveLastPage());
    EXPECT_EQ(r->count(), 30) << "the placeholders stay";
    const auto sent = server_->requestCount();
    readRow(*r, 19, 0.3);
    readRow(*r, 20, 0.3);
    fnd::testing::waitUntilIdle(10);
    EXPECT_EQ(server_->requestCount(), sent) << "nothing inside the back-off";
    clock->advance(1.0);
    EXPECT_EQ(readRow(*r, 20)["h_id"].stringValue(), "r20");
    EXPECT_EQ(server_->requestCount(), sent + 1);
    ASSERT_TRUE(fnd::testing::runUntil([&] { return r->didReceiveLastPage(); }, 10));
    EXPECT_EQ(r->count(), 25);

    // Offline: reported, and nothing is sent.
    net::Reachability::configure(net::Reachability::kNotReachable);
    const auto before = recorder->errorCount();
    auto offline = function(10, recorder);
    ASSERT_TRUE(fnd::testing::runUntil([&] { return offline->pageRecord(0)->failures() > 0; }, 10));
    // Asked for again after the back-off: still offline, and the delegate hears why.
    clock->advance(1.0);
    readRow(*offline, 0, 10, [&] { return recorder->errorCount() > before; });
    ASSERT_GT(recorder->errorCount(), before);
    EXPECT_EQ(recorder->errors.last()->userInfo().at("reason").stringValue(), "NotReachable");
    EXPECT_EQ(server_->requestCount(), sent + 1);
}

TEST_F(RTFunctionTest, ABackwardPageAfterFarPagesWereForgottenSaysBackward) {
    start(12);
    auto recorder = std::make_shared<resultstest::FetchRecorder>();
    auto r = function(2, recorder);
    for (int i = 0; i < 12; ++i) readRow(*r, i);
    ASSERT_TRUE(r->pageRecord(0));
    EXPECT_FALSE(r->pageRecord(0)->responded()) << "page 0 is more than two pages away";
    for (int i = 11; i >= 0; --i) EXPECT_EQ(readRow(*r, i)["h_id"].stringValue(), "r" + std::to_string(i));
    bool backward = false;
    for (const auto& body : bodies())
        backward = backward || (body["direction"].stringValue() == "backward" && body["lastKey"].stringValue() == "r6");
    EXPECT_TRUE(backward) << "page 2 asked for before row 6";
}

}  // namespace
