// Manifest reconciliation spoken to over HTTP: the uploads' checks, the
// server's checksums by the device's rules, the exchange's statuses and the
// counts of a detail.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/Crc32.h"
#include "syncserver/TestServer.h"

namespace syncserver::testing {
namespace {

constexpr const char* kReconcilePath = "/tz/manifestReconciliation";

class ReconcileEndpointTest : public LoopbackServerTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startServer({}));
        token = loginToken(port(), "alice", "alice-pw", "D1");
        ASSERT_FALSE(token.empty());
    }
    // A multipart upload as the device sends it; answers the exchange id or
    // the response's status.
    TestResponse upload(const std::string& type, const std::string& manifest, const std::string& community = "Acme",
                        const std::string& loginToken = {}) {
        const std::string boundary = "reconcile-boundary";
        std::string body;
        auto field = [&](const std::string& name, const std::string& value) {
            body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
        };
        field("community", community);
        field("loginToken", loginToken.empty() ? token : loginToken);
        field("type", type);
        field("mode", "revisionId");
        body += "--" + boundary +
                "\r\nContent-Disposition: form-data; name=\"manifest\"; filename=\"m.json\"\r\nContent-Type: "
                "application/json\r\n\r\n" +
                manifest + "\r\n--" + boundary + "--\r\n";
        return request(port(), "POST", kReconcilePath,
                       {{"Content-Type", "multipart/form-data; boundary=" + boundary}}, body);
    }
    fnd::Value status(const std::string& id) {
        return fnd::Json::parse(request(port(), "GET", std::string(kReconcilePath) + "?manifestExchangeSessionId=" + id).body);
    }
    std::string exchangeId(const TestResponse& response) {
        return fnd::Json::parse(response.body)["manifestExchangeSessionId"].stringValue();
    }
    // The Order items' ids and revisions as the server holds them, in id order.
    std::vector<std::pair<std::string, std::string>> orders() {
        std::vector<std::pair<std::string, std::string>> rows;
        for (const auto& item : server_->items("Acme", "Order"))
            rows.emplace_back(item["headers"]["id"].stringValue(), item["headers"]["revisionId"].stringValue());
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    std::string token;
};

TEST_F(ReconcileEndpointTest, UploadsNeedTheTokenAndTheSessionsCommunity) {
    EXPECT_EQ(upload("summary", "{}", "Acme", "not-a-token").status, 401);
    EXPECT_EQ(upload("summary", "{}", "Other").status, 403);
    EXPECT_EQ(upload("inventory", "{}").status, 400);
    EXPECT_EQ(upload("summary", "not json").status, 400);
    EXPECT_EQ(request(port(), "POST", kReconcilePath, {{"Content-Type", "text/plain"}}, "x").status, 400);
    // "%XX" is read in the community, so the summary's "%20" form passes.
    EXPECT_EQ(upload("summary", "{}", "%41cme").status, 200);
    EXPECT_EQ(status("no-such-exchange")["status"].stringValue(), "NOT_FOUND");
    for (const auto& record : server_->requests())
        EXPECT_EQ(fnd::Json::write(record.toRedactedValue()).value_or("").find(token), std::string::npos);
}

TEST_F(ReconcileEndpointTest, TheSummaryIsComparedByTheDevicesChecksumRules) {
    std::uint64_t crc = 0;
    for (const auto& [id, revision] : orders()) crc = fnd::crc32(revision, fnd::crc32(id, crc));
    server_->setReconcileScript({1, {}, false, false});
    const std::string id = exchangeId(upload("summary", R"({ "Order":")" + std::to_string(crc) + R"(","Nothing":"0"})"));
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(status(id)["status"].stringValue(), "SUMMARY_PENDING");
    // A second upload of the session while the first runs is refused.
    EXPECT_EQ(status(exchangeId(upload("summary", "{}")))["status"].stringValue(), "SUMMARY_ALREADY_RUNNING");

    const fnd::Value answer = status(id);
    EXPECT_EQ(answer["status"].stringValue(), "SUMMARY_COMPLETE_DIFFERENCES");
    std::vector<std::string> needed;
    for (const auto& type : answer["detailNeeded"].array()) needed.push_back(type.stringValue());
    // Order matches; types the summary left out but the device receives are
    // needed; the types the device leaves out are never asked for.
    EXPECT_EQ(std::count(needed.begin(), needed.end(), "Order"), 0) << fnd::Json::write(answer).value_or("");
    EXPECT_EQ(std::count(needed.begin(), needed.end(), "Nothing"), 0);
    EXPECT_EQ(std::count(needed.begin(), needed.end(), "User"), 1);
    for (const char* ignored : {"Community", "SystemUser"})
        EXPECT_EQ(std::count(needed.begin(), needed.end(), ignored), 0) << ignored;

    server_->setReconcileScript({0, {"Order"}, false, false});
    const fnd::Value forced = status(exchangeId(upload("summary", R"({ "Order":")" + std::to_string(crc) + "\"}")));
    const std::string forcedList = fnd::Json::write(forced["detailNeeded"]).value_or("");
    EXPECT_NE(forcedList.find("\"Order\""), std::string::npos) << forcedList;
}

TEST_F(ReconcileEndpointTest, TheDetailCountsMissingStaleAndUnknownRows) {
    const auto rows = orders();
    ASSERT_GE(rows.size(), 3u);
    // The first row is missing, the second stale, the third pending (equal),
    // and one id the server never had.
    std::string list = "\"" + rows[1].first + ":stale\",\"" + rows[2].first + ":Pending\",\"X-1:r\",\"clientId:C-0:Pending\"";
    for (std::size_t i = 3; i < rows.size(); ++i) list += ",\"" + rows[i].first + ":" + rows[i].second + "\"";
    const fnd::Value answer = status(exchangeId(upload("detail", "{\"Order\" : [ " + list + "]}")));
    EXPECT_EQ(answer["status"].stringValue(), "DETAIL_COMPLETE");
    EXPECT_EQ(answer["detailFound"]["Order"].integerValue(), 3) << fnd::Json::write(answer).value_or("");

    const fnd::Value same = status(exchangeId(upload("detail", R"({"Visit" : [ ]})")));
    EXPECT_EQ(same["status"].stringValue(), "DETAIL_COMPLETE");
    EXPECT_TRUE(same["detailFound"].isNil());
}

TEST_F(ReconcileEndpointTest, ScriptsGiveAnUnknownStatusOrANonJsonAnswer) {
    server_->setReconcileScript({0, {}, true, false});
    EXPECT_EQ(status(exchangeId(upload("summary", "{}")))["status"].stringValue(), "RECONCILE_DEFERRED");
    server_->setReconcileScript({0, {}, false, true});
    const auto page = upload("summary", "{}");
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(fnd::Json::parse(page.body).isNil());
}

}  // namespace
}  // namespace syncserver::testing
