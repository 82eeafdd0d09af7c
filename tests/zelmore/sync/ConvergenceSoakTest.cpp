// A seeded soak of random steps: the device changes orders and adds lines,
// a back office and two other devices change, delete and put back the same
// orders on the loopback server, and the transport fails now and then (500s,
// dropped and cut replies, stalled polls; a submit applied and its answer
// lost is sent again, copies arriving before). After the settle the device
// holds exactly the server's orders, each as the server has it, its own
// lines once, and its own last change of each stands on both sides unless
// another party wrote the same field after it. Bounded in steps, not time:
// each seed runs in a few seconds, in the sanitizer build too.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "LoopbackFixture.h"
#include "datamodel/TQMItem.h"

namespace synctest {
namespace {

class ConvergenceSoakTest : public LoopbackFixture, public ::testing::WithParamInterface<unsigned> {
  protected:
    void SetUp() override {
        LoopbackFixture::SetUp();
        if (HasFatalFailure()) return;
        threads->requestSync();
        ASSERT_EQ(syncOnce().rfind("getItems {success", 0), 0u);
        ASSERT_TRUE(controller().zelmoreHasSynced());
        // As in an application: received lists of blocks become block items.
        shareStore();
        for (const char* device : {"device-2", "device-3"}) {
            auto token = otherDeviceToken(device);
            ASSERT_TRUE(token) << device;
            others.push_back(*token);
        }
    }

    // Another device of the manager, logged in with a manifest set up.
    std::optional<std::string> otherDeviceToken(const std::string& device) {
        auto token = net::HttpRequest::create(server->baseUrl() + "/tz/api/oauth2/token", "POST");
        token->addFormField("client_id", "TarvexQuorvelin");
        token->addFormField("grant_type", "password");
        token->addFormField("username", "boss");
        token->addFormField("password", "boss-pw");
        token->addFormField("scope", "community=Acme deviceId=" + device);
        auto answer = token->startSync();
        if (!answer.response || answer.response->status != 200) return std::nullopt;
        const std::string value = fnd::Json::parse(answer.response->text())["access_token"].stringValue();
        auto manifest = net::HttpRequest::create(server->baseUrl() + "/tz/api/sync/3.1/setupManifest", "POST");
        manifest->setHeader("Authorization", "Bearer " + value);
        auto set = manifest->startSync();
        if (!set.response || set.response->status != 200) return std::nullopt;
        return value;
    }
    // The other device submits the server's copy with one field changed.
    void otherDeviceWrites(const std::string& token, const std::string& id, const std::string& field,
                           const fnd::Value& value) {
        auto held = server->item("Acme", "Order", id);
        if (!held) return;
        fnd::Value item = *held;
        fnd::Value data = item["data"];
        data.set(field, value);
        item.set("data", data);
        fnd::Value headers = item["headers"];
        headers.set("action", "Update");
        item.set("headers", headers);
        auto submit = net::HttpRequest::create(server->baseUrl() + "/tz/api/transactions/submit", "POST");
        submit->setHeader("Authorization", "Bearer " + token);
        const std::string text = fnd::Json::write(fnd::Value(fnd::Array{item})).value_or("[]");
        submit->setJsonBody(fnd::Data(text.begin(), text.end()), false);
        submit->startSync();
    }
    void officeWrites(const std::string& id, const std::string& field, const fnd::Value& value) {
        auto held = server->item("Acme", "Order", id);
        if (!held) return;
        fnd::Value item = *held;
        fnd::Value data = item["data"];
        data.set(field, value);
        item.set("data", data);
        server->putItem("Acme", item);
    }
    void deviceWrites(const std::string& id, const std::string& field, const fnd::Value& value) {
        auto loaded = store->itemOfType("Order", id);
        if (!loaded) return;
        auto edited = loaded->copy();
        edited->setValueForKey(field, value);
        store->transactChangesToItem(edited, tq::TQMDataManager::fieldsChanged(*loaded, *edited));
    }
    // The device adds a line of its own to the order's lines (an order
    // without any takes its first).
    void deviceAddsLine(const std::string& id, const std::string& sku) {
        auto loaded = store->itemOfType("Order", id);
        if (!loaded) return;
        auto edited = loaded->copy();
        fnd::Array lines = edited->valueForKey("lines").isArray() ? edited->valueForKey("lines").array() : fnd::Array{};
        lines.push_back(fnd::Value(
            tq::TQMItem::initWithType("OrderLine", {{"sku", fnd::Value(sku)}, {"quantity", fnd::Value(1)}}, std::nullopt)));
        edited->setValueForKey("lines", fnd::Value(std::move(lines)));
        store->transactChangesToItem(edited, tq::TQMDataManager::fieldsChanged(*loaded, *edited));
    }
    // The skus of an order's lines, in order, as items or as dictionaries.
    static std::vector<std::string> skusOf(const fnd::Value& lines) {
        std::vector<std::string> out;
        if (!lines.isArray()) return out;
        for (const auto& line : lines.array()) {
            auto block = line.objectAs<tq::TQMItem>();
            out.push_back(block ? block->valueForKey("sku").stringValue() : line["sku"].stringValue());
        }
        return out;
    }
    void failNext(const std::string& path, std::mt19937& random) {
        syncserver::FaultRule fault;
        fault.path = path;
        switch (random() % 3) {
            case 0:
                fault.action = syncserver::FaultAction::Status;
                fault.status = 500;
                break;
            case 1:
                fault.action = syncserver::FaultAction::DropAfterBytes;  // applied, then cut
                fault.bytes = 0;
                break;
            default:
                fault.action = syncserver::FaultAction::Stream;
                fault.stream = syncserver::StreamFault::TruncateAfter;
                fault.element = random() % 3;
                break;
        }
        server->addFault(fault);
    }
    // One transactions tick; with changes to send or results to fetch, waits
    // for the line that ends its first request.
    void transactions() {
        const std::vector<std::string> ends = {"Submit Transactions {success", "Submit Transactions {fail",
                                               "poll {success", "poll {failed"};
        const bool due = store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit) > 0 ||
                         store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kReceive) > 0;
        const std::size_t before = countLines(ends);
        threads->transactionsRunloopIteration();
        if (due) waitForLine(ends, before);
        fnd::testing::waitUntilIdle(10);
    }

    std::vector<std::string> others;
};

TEST_P(ConvergenceSoakTest, TheDeviceEndsAsTheServerWithItsOwnChangesOnTop) {
    std::mt19937 random(GetParam());
    std::vector<std::string> ids;
    for (const auto& item : server->items("Acme", "Order")) ids.push_back(item["headers"]["clientId"].stringValue());
    ASSERT_FALSE(ids.empty());
    // By order: the value of "qty" the device wrote last, while no one else
    // wrote it after; checked on both sides at the end.
    std::map<std::string, int> deviceLast;
    int value = 100;
    for (int step = 0; step < 60; ++step) {
        const std::string& id = ids[random() % ids.size()];
        ++value;
        switch (random() % 10) {
            case 0:
            case 1:
                deviceWrites(id, "qty", fnd::Value(value));
                if (store->itemOfType("Order", id)) deviceLast[id] = value;
                break;
            case 9:
                // A line of the device's own: on the server at most once,
                // whatever answers were lost and copies came meanwhile.
                deviceAddsLine(id, "D-" + std::to_string(value));
                break;
            case 2:
                officeWrites(id, random() % 2 ? "dueAt" : "qty", random() % 2 ? fnd::Value(value) : fnd::Value("2025-01-01T00:00:00Z"));
                deviceLast.erase(id);
                break;
            case 3:
                otherDeviceWrites(others[random() % others.size()], id, "orderNo", fnd::Value("N-" + std::to_string(value)));
                break;
            case 4:
                if (auto held = server->item("Acme", "Order", id); held && random() % 2) {
                    // Deleted and put back between two syncs.
                    server->deleteItem("Acme", "Order", id);
                    server->putItem("Acme", *held);
                }
                break;
            case 5:
                failNext(random() % 2 ? "/tz/api/sync/3.1/getItems" : "/tz/api/transactions/poll", random);
                break;
            case 6:
                failNext("/tz/api/transactions/submit", random);
                break;
            case 7:
                threads->requestSync();
                syncOnce();
                break;
            default:
                transactions();
                break;
        }
    }
    // The settle: no faults, and every change sent, polled and synced.
    server->clearFaults();
    for (int round = 0; round < 12; ++round) {
        transactions();
        transactions();
        threads->requestSync();
        syncOnce();
        if (store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit) == 0 &&
            store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kReceive) == 0)
            break;
    }
    threads->requestSync();
    syncOnce();
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 0);

    EXPECT_EQ(storedIds("Order"), serverIds("Order"));
    EXPECT_EQ(countRows("SELECT count(*) FROM Acme_main_Order"), static_cast<long>(serverIds("Order").size()));
    for (const auto& held : server->items("Acme", "Order")) {
        const std::string id = held["headers"]["clientId"].stringValue();
        SCOPED_TRACE(id);
        auto local = store->itemOfType("Order", id);
        ASSERT_TRUE(local);
        EXPECT_EQ(local->valueForKey("qty").intValue(), held["data"]["qty"].intValue());
        EXPECT_EQ(local->valueForKey("orderNo").stringValue(), held["data"]["orderNo"].stringValue());
        EXPECT_EQ(local->header()->valueForKey("revisionId").stringValue(), held["headers"]["revisionId"].stringValue());
        const auto lines = skusOf(held["data"]["lines"]);
        EXPECT_EQ(skusOf(local->valueForKey("lines")), lines);
        for (const auto& sku : lines) {
            if (sku.rfind("D-", 0) == 0) {
                EXPECT_EQ(std::count(lines.begin(), lines.end(), sku), 1) << sku;
            }
        }
        if (const auto last = deviceLast.find(id); last != deviceLast.end()) {
            EXPECT_EQ(held["data"]["qty"].intValue(), last->second);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ConvergenceSoakTest, ::testing::Values(2u, 3u, 5u));

}  // namespace
}  // namespace synctest
