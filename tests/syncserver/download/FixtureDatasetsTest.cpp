// The datasets the demo and the sync benchmark run on: they load, carry
// what they promise, and a device downloads them whole.
#include <gtest/gtest.h>

#include <map>

#include "syncserver/SyncServer.h"
#include "syncserver/TestDevice.h"

namespace syncserver {
namespace {

using testing::fixtureDataset;
using testing::TestDevice;

// Tallies only the elements with an "item" key, by the type in their headers; schemas, prepares
// and other kinds add nothing. A type that did not come has no entry, so at() in the tests below
// throws and fails the test instead of comparing with zero.
std::map<std::string, int> itemTypes(const fnd::Array& elements) {
    std::map<std::string, int> counts;
    for (const auto& element : elements) {
        if (element.contains("item")) ++counts[element["item"]["headers"]["type"].string()];
    }
    return counts;
}

TEST(FixtureDatasetsTest, DemoDatasetDownloadsWhole) {
    SyncServerOptions options;
    options.datasetFolder = fixtureDataset("demo");
    SyncServer server(options);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    const TestDevice device(server.port(), "demo", "demo-pw", "DEMO");
    const fnd::Array all = device.drain();
    // The device's count covers every streamed element, not only items, so the per-type counts
    // below need not add up to it.
    EXPECT_EQ(static_cast<std::int64_t>(all.size()), device.itemCount());
    const auto counts = itemTypes(all);
    EXPECT_EQ(counts.at("Order"), 2502);
    EXPECT_EQ(counts.at("Customer"), 800);
    EXPECT_EQ(counts.at("Visit"), 700);
    EXPECT_EQ(counts.at("AppDef"), 3);
    EXPECT_EQ(counts.at("Definition"), 4);
    // The lookup goes by client id; value() throws when the order is absent, which also fails the
    // test.
    EXPECT_EQ(server.item("Acme", "Order", "O1").value()["data"]["orderNo"].string(), "A-1");
    // The demo's user may change orders.
    const fnd::Value answer = fnd::Json::parse(
        device
            .submit(fnd::Json::parse(R"([{"headers": {"type": "Order", "clientId": "O1", "action": "Update"},
                                           "data": {"orderNo": "A-1", "total": 25}}])"))
            .body);
    // One item was submitted, so its verdict is the first entry of the answer.
    EXPECT_EQ(answer[0]["accepted"], fnd::Value(true));
}

TEST(FixtureDatasetsTest, BenchDatasetHasTwentyFieldsAndAChosenSize) {
    SyncServerOptions options;
    options.datasetFolder = fixtureDataset("bench");
    options.generateCount = 1200;
    SyncServer server(options);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    // Read straight from the server before any device exists, so a wrong size here points at
    // generating the records and not at the download.
    const auto records = server.items("Acme", "Record");
    ASSERT_EQ(records.size(), 1200u);
    EXPECT_EQ(records[0]["data"].count(), 20u);
    // Registered at the first status request.
    const TestDevice device(server.port(), "bench", "bench-pw", "B1");
    EXPECT_EQ(itemTypes(device.drain()).at("Record"), 1200);
}

}  // namespace
}  // namespace syncserver
