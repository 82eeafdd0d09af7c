// The sync server's base address and the query strings of online requests,
// read back by a real HTTP peer.
#include "../frame/StoreFixture.h"
#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "net/HttpRequest.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "support/LoopbackServer.h"
#include "syncserver/FormFields.h"

namespace {

using storetest::StoreFixture;

// Checks how a data manager forms the sync server's base address from two user defaults and how it
// encodes parameters into a query string. Each test starts with its own defaults file and writes
// host and port through setServer. Tests use a fresh manager because the address, once formed,
// stays with the manager. The last test joins both halves: it sends a built query to a loopback
// peer and parses the received target back into the original values.
class OnlineRequestTest : public StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        // Keeps settings from leaking between tests; the caching test relies on finding neither
        // host nor port at its start.
        fnd::UserDefaults::resetForTesting(dir.path() + "/online.defaults");
    }
    // Takes values rather than strings so that a port can be stored as a number or as text; both
    // must give the same kind of address.
    void setServer(const fnd::Value& host, const fnd::Value& port) {
        auto& defaults = fnd::UserDefaults::standard();
        defaults.setObject("zelmoreServerHost", host);
        defaults.setObject("zelmoreServerPort", port);
    }
};

TEST_F(OnlineRequestTest, TheServerAddressIsHttpsUnlessPlainHttpIsNamed) {
    struct Case {
        const char* host;
        fnd::Value port;
        const char* url;
    };
    // A host without a scheme gets https, and a scheme in capitals is recognised and written in
    // lower case. The number 8080 ends up as ":8080", just as text would.
    const Case cases[] = {
        {"api.test", fnd::Value(8080), "https://api.test:8080"},
        {"https://api.test", fnd::Value("443"), "https://api.test:443"},
        {"HTTPS://api.test", fnd::Value("443"), "https://api.test:443"},
        {"http://127.0.0.1", fnd::Value("80"), "http://127.0.0.1:80"},
        {"HTTP://127.0.0.1", fnd::Value("80"), "http://127.0.0.1:80"},
        // Holding "http" elsewhere does not make it plain.
        {"myhttp.test", fnd::Value("80"), "https://myhttp.test:80"},
    };
    for (const auto& c : cases) {
        // A manager reused across the cases would keep answering with the first case's address.
        tq::TQMDataManager fresh;
        setServer(fnd::Value(c.host), c.port);
        EXPECT_EQ(fresh.retrieveServerURL(), c.url) << c.host;
    }
}

TEST_F(OnlineRequestTest, TheAddressIsCachedOnceBothSettingsExist) {
    tq::TQMDataManager fresh;
    EXPECT_EQ(fresh.retrieveServerURL(), "");  // nothing set: nothing cached
    setServer(fnd::Value("api.test"), fnd::Value("8080"));
    EXPECT_EQ(fresh.retrieveServerURL(), "https://api.test:8080");
    // Later changes to the settings do not reach a manager that already has its address; it still
    // answers with api.test.
    setServer(fnd::Value("other.test"), fnd::Value("9"));
    EXPECT_EQ(fresh.retrieveServerURL(), "https://api.test:8080");
}

TEST_F(OnlineRequestTest, QueryStringsKeepTheirShapeForPlainValues) {
    tq::TQMDataManager fresh;
    EXPECT_EQ(fresh.constructURLStringWithParams({{"a", fnd::Value("1")}}), "a=1");
    EXPECT_EQ(fresh.constructURLStringWithParams({}), "");
    // Neither entry adds anything here: a bare number is left out, and so is a query filter
    // without conditions.
    EXPECT_EQ(fresh.constructURLStringWithParams(
                  {{"n", fnd::Value(3)}, {"q", fnd::Value(tq::TQMQueryFilter::queryFilter())}}),
              "");
    // Unlike the parameters above, a number is kept in this form, written as quoted text: 2
    // becomes "2".
    EXPECT_EQ(fresh.constructURLStringForDictionaryObject({{"k", fnd::Value("v")}, {"n", fnd::Value(2)}}),
              R"("k":"v","n":"2")");
    // Encoding works on bytes: the two-byte letter gives %C3%A9, a space becomes a plus, and the
    // tilde stays as it is.
    EXPECT_EQ(tq::TQMDataManager::urlencodeString("a b&\xC3\xA9~"), "a+b%26%C3%A9~");
    // The explicit length keeps the zero byte in the input, and the result stops there: five bytes
    // in, "ab" out.
    EXPECT_EQ(tq::TQMDataManager::urlencodeString(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(tq::TQMDataManager::TPKBundle(), fnd::Bundle::framework());
}

TEST_F(OnlineRequestTest, APeerReadsBackExactlyTheValuesAndFiltersSent) {
    nettest::LoopbackServer peer([](const nettest::RecordedRequest&) { return nettest::Reply{}; });
    setServer(fnd::Value("http://127.0.0.1"), fnd::Value(peer.port()));
    tq::TQMDataManager fresh;
    const std::string base = fresh.retrieveServerURL();
    EXPECT_EQ(base, "http://127.0.0.1:" + std::to_string(peer.port()));

    auto filters = tq::TQMQueryFilter::queryFilterAndFilters(
        {tq::TQMFilter::filterWithField("status", fnd::Value("open"), 8),
         tq::TQMFilter::filterWithField("region", fnd::Value(fnd::Array{fnd::Value("n"), fnd::Value("s\"e")}), 8)});
    // Each value holds characters that would break the query or the JSON if left bare: "x & y=z"
    // would split into two fields. The key given to the query filter is not sent; its conditions
    // arrive under "filters".
    const std::string query = fresh.constructURLStringWithParams(
        {{"q", fnd::Value("x & y=z")},
         {"scope", fnd::Value(fnd::Dictionary{{"k", fnd::Value("v\"w")}})},
         {"ignored", fnd::Value(filters)}});
    auto request = net::HttpRequest::create(base + "/items?" + query);
    // The call blocks until the reply, so the peer has recorded the request before it is
    // inspected.
    ASSERT_TRUE(request->startSync().response);

    ASSERT_EQ(peer.requests().size(), 1u);
    const std::string target = peer.requests()[0].target;
    const auto fields = syncserver::parseFormFields(target.substr(target.find('?') + 1));
    // Three fields mean that no value was split and that "ignored" did not appear as a field of
    // its own.
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(syncserver::fieldValue(fields, "q"), "x & y=z");
    // Compared as parsed JSON, so spacing and key order do not matter.
    EXPECT_EQ(fnd::Json::parse(*syncserver::fieldValue(fields, "scope")),
              fnd::Value(fnd::Dictionary{{"k", fnd::Value("v\"w")}}));
    // The array condition arrives as one string joined by a comma: "n" and s"e become n,s"e.
    EXPECT_EQ(fnd::Json::parse(*syncserver::fieldValue(fields, "filters")),
              fnd::Value(fnd::Dictionary{{"status", fnd::Value("open")}, {"region", fnd::Value("n,s\"e")}}));
}

}  // namespace
