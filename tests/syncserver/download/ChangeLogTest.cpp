// After the initial share a device receives the community's changes in
// order; changes made while the share is still being delivered are not
// lost; generated datasets; a restarted server that keeps its data, and
// refuses data whose seeding failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "foundation/Json.h"
#include "syncserver/SqliteDb.h"
#include "syncserver/SyncServer.h"
#include "syncserver/TestDataset.h"
#include "syncserver/TestDevice.h"

namespace syncserver {
namespace {

using testing::itemSummary;
using testing::streamElements;
using testing::TestDataset;
using testing::TestDevice;
using Summary = std::vector<std::string>;

constexpr const char* kGenerator = R"({"count": 300,
  "data": {"orderNo": "G-{n}", "qty": {"int": [1, 20]}, "total": {"decimal": [5, 500]},
           "region": {"oneOf": ["West", "East", "North"]}, "dueAt": {"date": ["2024-01-01T00:00:00Z", 3600]},
           "lines": [{"sku": "S-{n}", "quantity": {"int": [1, 5]}}], "fixed": true}})";

std::unique_ptr<SyncServer> startServer(SyncServerOptions options) {
    auto server = std::make_unique<SyncServer>(std::move(options));
    std::string error;
    EXPECT_TRUE(server->start(&error)) << error;
    return server;
}

SyncServerOptions optionsFor(const std::string& dataset) {
    SyncServerOptions options;
    options.datasetFolder = dataset;
    options.seed = 7;
    return options;
}

// Orders by client id as a device holds them after applying the elements in order.
std::map<std::string, fnd::Value> applied(const fnd::Array& elements,
                                          std::map<std::string, fnd::Value> held = {}) {
    for (const auto& element : elements) {
        if (element.contains("item") && element["item"]["headers"]["type"].string() == "Order")
            held[element["item"]["headers"]["clientId"].string()] = element["item"];
        if (element.contains("deleteItem")) held.erase(element["deleteItem"]["headers"]["clientId"].string());
    }
    return held;
}

std::map<std::string, fnd::Value> serverOrders(const SyncServer& server) {
    std::map<std::string, fnd::Value> out;
    for (auto& item : server.items("Acme", "Order")) out[item["headers"]["clientId"].string()] = item;
    return out;
}

fnd::Value orderWith(const std::string& clientId, const std::string& data) {
    return fnd::Json::parse(R"({"headers": {"type": "Order", "clientId": ")" + clientId + R"("}, "data": )" +
                            data + "}");
}

TEST(ChangeLogTest, ChangesMadeDuringTheFirstDownloadAreNotLost) {
    TestDataset dataset("minimal");
    dataset.write("communities/Acme/generate/Order.json", kGenerator);
    auto server = startServer(optionsFor(dataset.path()));
    const TestDevice device(server->port(), "alice", "alice-pw", "D1");
    const std::string part = "count=40&weight=250000";

    fnd::Array received = streamElements(device.getItems(part));
    ASSERT_EQ(received.size(), 40u);
    ASSERT_EQ(itemSummary(received).back().rfind("item Order-G", 0), 0u);  // inside the orders
    // Behind and ahead of the device's position: deletions, a new item, updates.
    ASSERT_TRUE(server->deleteItem("Acme", "Order", "Order-G2"));
    ASSERT_TRUE(server->deleteItem("Acme", "Order", "Order-G250"));
    ASSERT_TRUE(server->putItem("Acme", orderWith("S-1", R"({"orderNo": "S-1"})")));
    ASSERT_TRUE(server->putItem("Acme", orderWith("Order-1", R"({"orderNo": "A-1", "qty": 99})")));
    ASSERT_TRUE(server->putItem("Acme", orderWith("Order-G260", R"({"orderNo": "G-260", "qty": 98})")));
    // An item deleted behind the position and made again: the share must not
    // shift under the device.
    ASSERT_TRUE(server->putItem("Acme", orderWith("Order-G2", R"({"orderNo": "G-2", "qty": 97})")));
    for (int round = 0; round < 30; ++round) {
        const fnd::Array next = streamElements(device.getItems(part));
        if (next.empty()) break;
        received.insert(received.end(), next.begin(), next.end());
    }
    EXPECT_EQ(applied(received), serverOrders(*server));
    // The changes come last, in the order they were made; an item deleted
    // before its turn in the share is announced once, as a change.
    const Summary summary = itemSummary(received);
    EXPECT_EQ(std::count(summary.begin(), summary.end(), "delete Order-G250"), 1);
    EXPECT_EQ(std::count(summary.begin(), summary.end(), "item Order-G250"), 0);
    EXPECT_EQ(Summary(summary.end() - 6, summary.end()),
              (Summary{"delete Order-G2", "delete Order-G250", "item S-1", "item Order-1", "item Order-G260",
                       "item Order-G2"}));

    // A device that starts now receives the share as it stands: no deletions.
    const TestDevice late(server->port(), "alice", "alice-pw", "D2");
    const fnd::Array share = late.drain();
    EXPECT_EQ(static_cast<std::int64_t>(share.size()), late.itemCount());
    for (const auto& entry : itemSummary(share)) EXPECT_NE(entry.rfind("delete", 0), 0u) << entry;
    EXPECT_EQ(applied(share), serverOrders(*server));

    // Later changes reach both; the server-side put gave a new revision.
    const std::string revision =
        server->item("Acme", "Order", "S-1").value()["headers"]["revisionId"].string();
    ASSERT_TRUE(server->putItem("Acme", orderWith("S-1", R"({"orderNo": "S-1", "qty": 1})")));
    EXPECT_NE(server->item("Acme", "Order", "S-1").value()["headers"]["revisionId"].string(), revision);
    EXPECT_EQ(itemSummary(device.drain()), Summary{"item S-1"});
    EXPECT_EQ(itemSummary(late.drain()), Summary{"item S-1"});
    EXPECT_FALSE(
        server->putItem("Acme", fnd::Json::parse(R"({"headers": {"type": "Nope", "clientId": "X"}})")));

    // A Role item goes only to the holders of the role.
    ASSERT_TRUE(server->putItem(
        "Acme", fnd::Json::parse(R"({"headers": {"type": "Role", "clientId": "Role-Acme-Manager"},
                                      "data": {"name": "Manager"}})")));
    ASSERT_TRUE(server->putItem("Acme", orderWith("S-1", R"({"orderNo": "S-1", "qty": 2})")));
    EXPECT_EQ(itemSummary(device.drain()), Summary{"item S-1"});

    // A type reset on the server: emptied on every device, then sent anew.
    ASSERT_TRUE(server->truncateType("Acme", "AppDef"));
    EXPECT_EQ(itemSummary(device.drain()), (Summary{"truncate", "item AppDef-Orders", "item AppDef-Visits"}));
    EXPECT_FALSE(server->truncateType("Acme", "Nope"));
}

// A put without a server id gets one no item of its type holds: neither a
// seeded item (whose ids the type's counter never saw) nor a deleted one.
// Given a taken id, a device would replace that item's row with the new one.
TEST(ChangeLogTest, PutWithoutAnIdGetsOneNoItemHolds) {
    TestDataset dataset("minimal");
    auto server = startServer(optionsFor(dataset.path()));
    std::map<std::string, std::string> held;  // server id -> client id
    for (const auto& item : server->items("Acme", "Order"))
        held[item["headers"]["id"].string()] = item["headers"]["clientId"].string();
    ASSERT_TRUE(held.count("Order-1") && held.count("Order-9"));
    ASSERT_TRUE(server->deleteItem("Acme", "Order", "C-9"));  // its id stays taken

    for (int n = 1; n <= 12; ++n) {
        const std::string clientId = "New-" + std::to_string(n);
        ASSERT_TRUE(server->putItem("Acme", orderWith(clientId, R"({"orderNo": "N"})")));
        const std::string id = server->item("Acme", "Order", clientId).value()["headers"]["id"].string();
        EXPECT_EQ(id.rfind("Order-", 0), 0u) << id;
        EXPECT_TRUE(held.emplace(id, clientId).second)
            << clientId << " got " << id << ", held by " << held[id];
    }
    // The items already there kept theirs.
    EXPECT_EQ(server->item("Acme", "Order", "Order-1").value()["headers"]["id"].string(), "Order-1");
}

TEST(ChangeLogTest, GeneratedItemsFollowTheirDescriptionAndRepeat) {
    TestDataset dataset("minimal");
    dataset.write("communities/Acme/generate/Order.json", kGenerator);
    auto first = startServer(optionsFor(dataset.path()));
    const auto orders = first->items("Acme", "Order");
    ASSERT_EQ(orders.size(), 3u + 300u);
    std::set<std::string> regions;
    for (std::size_t i = 3; i < orders.size(); ++i) {
        const std::string n = std::to_string(i - 2);
        const fnd::Value& item = orders[i];
        SCOPED_TRACE(n);
        EXPECT_EQ(item["headers"]["id"].string(), "Order-G" + n);
        EXPECT_EQ(item["headers"]["clientId"].string(), "Order-G" + n);
        EXPECT_EQ(item["data"]["orderNo"].string(), "G-" + n);
        EXPECT_TRUE(item["data"]["qty"].isInteger());
        EXPECT_GE(item["data"]["qty"].integerValue(), 1);
        EXPECT_LE(item["data"]["qty"].integerValue(), 20);
        const double total = item["data"]["total"].doubleValue();
        EXPECT_GE(total, 5.0);
        EXPECT_LE(total, 500.0);
        EXPECT_DOUBLE_EQ(total * 100.0, std::round(total * 100.0));
        regions.insert(item["data"]["region"].string());
        EXPECT_EQ(item["data"]["lines"][0]["sku"].string(), "S-" + n);
        EXPECT_EQ(item["data"]["fixed"], fnd::Value(true));
        EXPECT_EQ(item["headers"]["revisionId"].string().size(), 36u);
    }
    EXPECT_EQ(regions, (std::set<std::string>{"West", "East", "North"}));
    EXPECT_EQ(orders[3]["data"]["dueAt"].string(), "2024-01-01T01:00:00Z");
    EXPECT_EQ(orders[4]["data"]["dueAt"].string(), "2024-01-01T02:00:00Z");

    // The same seed gives the same items (their load times aside); the count
    // can be set from outside.
    const auto again = startServer(optionsFor(dataset.path()))->items("Acme", "Order");
    ASSERT_EQ(again.size(), orders.size());
    for (std::size_t i = 0; i < orders.size(); ++i) {
        EXPECT_EQ(again[i]["data"], orders[i]["data"]);
        EXPECT_EQ(again[i]["headers"]["revisionId"], orders[i]["headers"]["revisionId"]);
    }
    SyncServerOptions small = optionsFor(dataset.path());
    small.generateCount = 10;
    EXPECT_EQ(startServer(std::move(small))->items("Acme", "Order").size(), 13u);

    dataset.write("communities/Acme/generate/Order.json", R"({"data": {}})");
    SyncServer broken(optionsFor(dataset.path()));
    std::string error;
    EXPECT_FALSE(broken.start(&error));
    EXPECT_NE(error.find("generate/Order.json"), std::string::npos) << error;
}

TEST(ChangeLogTest, RestartedServerKeepsItsDataWhenAsked) {
    TestDataset data;  // the server's data folder
    SyncServerOptions options = optionsFor(testing::fixtureDataset("minimal"));
    options.dataFolder = data.path() + "/state";
    options.keepData = true;
    auto server = startServer(options);
    const TestDevice device(server->port(), "alice", "alice-pw", "D1");
    device.drain();
    const fnd::Value answer =
        fnd::Json::parse(device
                             .submit(fnd::Json::parse(
                                 R"([{"headers": {"type": "Order", "clientId": "Order-2", "action": "Update"},
                                           "data": {"orderNo": "A-2", "qty": 42}}])"))
                             .body);
    ASSERT_EQ(answer[0]["accepted"], fnd::Value(true));
    const fnd::Value changed = server->item("Acme", "Order", "Order-2").value();

    options.port = server->port();
    server.reset();
    server = startServer(options);
    EXPECT_EQ(server->item("Acme", "Order", "Order-2"), changed);
    // The device's token and position survived: the change is still to come.
    EXPECT_EQ(itemSummary(device.drain()), Summary{"item Order-2"});
    EXPECT_EQ(itemSummary(streamElements(
                  device.poll(fnd::Json::parse(R"([{"clientId": "Order-2", "transactionId": "T-1"}])")))),
              Summary{"item Order-2"});

    // Without keepData the same folder is seeded afresh.
    options.keepData = false;
    server.reset();
    server = startServer(options);
    EXPECT_EQ(server->item("Acme", "Order", "Order-2").value()["data"]["qty"], fnd::Value(1));
}

// A seeding that fails part-way stores none of the dataset, neither in the
// state nor in its relational copy, and a server that keeps that data folder
// refuses it with the cause instead of serving what it holds.
TEST(ChangeLogTest, KeptDataOfAFailedSeedingIsRefusedWithItsCause) {
    TestDataset dataset("minimal");
    // Read after the users, the schemas and the community's items are stored.
    dataset.write("communities/Acme/generate/Order.json", R"({"data": {}})");
    TestDataset data;
    SyncServerOptions options = optionsFor(dataset.path());
    options.dataFolder = data.path() + "/state";
    options.keepData = true;
    std::string error;
    EXPECT_FALSE(SyncServer(options).start(&error));
    ASSERT_NE(error.find("generate/Order.json"), std::string::npos) << error;

    auto count = [](SqliteDb& db, const std::string& sql) {
        std::vector<Row> rows;
        EXPECT_TRUE(db.run(sql, {}, &rows)) << sql << ": " << db.lastError();
        return rows.empty() ? -1 : rows[0][0].integerValue();
    };
    {
        SqliteDb state(options.dataFolder + "/server.sqlite");
        for (const char* table : {"users", "communities", "schemas", "items"}) {
            EXPECT_EQ(count(state, std::string("SELECT count(*) FROM ") + table), 0) << table;
        }
    }
    std::size_t replicas = 0;
    for (const auto& entry : std::filesystem::directory_iterator(options.dataFolder)) {
        const std::string name = entry.path().filename().string();
        if (name.find("-replica-") == std::string::npos || entry.path().extension() != ".sqlite") continue;
        ++replicas;
        SqliteDb replica(entry.path().string());
        EXPECT_EQ(count(replica, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name <> 'TQM_lists'"), 0)
            << name;
        EXPECT_EQ(count(replica, "SELECT count(*) FROM TQM_lists"), 0) << name;
    }
    EXPECT_GT(replicas, 0u);  // the copy was written to before the seeding failed

    std::string refused;
    EXPECT_FALSE(SyncServer(options).start(&refused));
    EXPECT_NE(refused.find("never seeded whole"), std::string::npos) << refused;
    EXPECT_NE(refused.find("generate/Order.json"), std::string::npos) << refused;
}

}  // namespace
}  // namespace syncserver
