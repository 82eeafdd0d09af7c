// What arrives from the server and what the device sends keep each party's
// change: the device ends as the server's latest state with its own waiting
// changes on top, whichever path brings a copy, and nothing older replaces
// something newer. A back office writes on the loopback server while the
// device syncs; each test checks the device's store and the server's copy.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <map>
#include <utility>
#include <vector>

#include "LoopbackFixture.h"
#include "datamodel/TQMItem.h"
#include "foundation/ManualClock.h"
#include "zelmore/TZCGetItemsByFieldValueRequests.h"

namespace synctest {
namespace {

class ArrivalOrderLoopbackTest : public LoopbackFixture {
  protected:
    void SetUp() override {
        LoopbackFixture::SetUp();
        if (HasFatalFailure()) return;
        threads->requestSync();
        ASSERT_EQ(syncOnce().rfind("getItems {success", 0), 0u);
        ASSERT_TRUE(controller().zelmoreHasSynced());
        // As in an application: received lists of blocks become block items.
        shareStore();
        orderId = server->item("Acme", "Order", "Order-1") ? std::string("Order-1") : firstServerOrder();
    }
    std::string firstServerOrder() {
        return server->items("Acme", "Order").front()["headers"]["clientId"].stringValue();
    }
    std::shared_ptr<tq::TQMItem> stored(const std::string& id) { return store->itemOfType("Order", id); }
    std::optional<fnd::Value> onServer(const std::string& id) { return server->item("Acme", "Order", id); }
    // The back office writes the data fields given onto the server's copy.
    void officeWrites(const std::string& id, const fnd::Dictionary& fields) {
        auto held = onServer(id);
        ASSERT_TRUE(held) << id;
        fnd::Value item = *held;
        fnd::Value data = item["data"];
        for (const auto& [name, value] : fields) data.set(name, value);
        item.set("data", data);
        ASSERT_TRUE(server->putItem("Acme", item));
    }
    // A committed local change of one field.
    void edit(const std::string& id, const std::string& field, const fnd::Value& value) {
        auto item = stored(id);
        ASSERT_TRUE(item) << id;
        item->setValueForKey(field, value);
        ASSERT_TRUE(store->transactCreateOrUpdateWithItem(item));
    }
    std::size_t requestsTo(const std::string& path) {
        std::size_t n = 0;
        for (const auto& r : server->requests()) n += r.path == path;
        return n;
    }
    void sync() {
        threads->requestSync();
        const std::string line = syncOnce();
        ASSERT_EQ(line.rfind("getItems {success", 0), 0u) << line;
    }
    // The server's transactions of a client id: accepted ones by action.
    std::map<std::string, int> acceptedOnServer(const std::string& clientId) {
        std::map<std::string, int> out;
        for (const auto& t : server->transactions())
            if (t.clientId == clientId && t.accepted) ++out[t.action];
        return out;
    }
    // A new order made on the device.
    void create(const std::string& clientId, int qty) {
        auto item = store->itemInstanceForTypeName("Order");
        ASSERT_TRUE(item);
        item->header()->setClientId(clientId);
        item->setValueForKey("orderNo", fnd::Value(clientId));
        item->setValueForKey("qty", fnd::Value(qty));
        ASSERT_TRUE(store->transactCreateOrUpdateWithItem(item));
    }
    void deleteOnDevice(const std::string& clientId) {
        auto item = stored(clientId);
        ASSERT_TRUE(item) << clientId;
        ASSERT_TRUE(store->transactDeleteWithItem(item));
    }
    void accepted(const std::string& line) { ASSERT_NE(line.find("accept:1"), std::string::npos) << line; }

    // The accepted transactions of an order on the server.
    std::size_t acceptedOf(const std::string& id) {
        std::size_t n = 0;
        for (const auto& t : server->transactions()) n += t.clientId == id && t.accepted;
        return n;
    }
    // Both sides start from the lines given ({sku, quantity}) and qty 2.
    void startFrom(const std::vector<std::pair<const char*, int>>& lines) {
        ASSERT_NO_FATAL_FAILURE(officeWrites(orderId, {{"lines", linesOf(lines)}, {"qty", fnd::Value(2)}}));
        ASSERT_NO_FATAL_FAILURE(sync());
        ASSERT_EQ(skusOf(stored(orderId)->valueForKey("lines")).size(), lines.size());
    }
    static fnd::Value linesOf(const std::vector<std::pair<const char*, int>>& lines) {
        fnd::Array out;
        for (const auto& [sku, quantity] : lines)
            out.push_back(fnd::Value(fnd::Dictionary{{"sku", fnd::Value(sku)}, {"quantity", fnd::Value(quantity)}}));
        return fnd::Value(std::move(out));
    }
    // "sku:quantity" of each line in order, as items or as dictionaries.
    static std::vector<std::string> skusOf(const fnd::Value& lines) {
        std::vector<std::string> out;
        if (!lines.isArray()) return out;
        for (const auto& line : lines.array()) {
            if (auto block = line.objectAs<tq::TQMItem>())
                out.push_back(block->valueForKey("sku").stringValue() + ":" +
                              std::to_string(block->valueForKey("quantity").intValue()));
            else
                out.push_back(line["sku"].stringValue() + ":" + std::to_string(line["quantity"].intValue()));
        }
        return out;
    }
    // The user's change as a screen saves it: `change` edits a copy of what
    // it loaded.
    void userSaves(const std::function<void(tq::TQMItem&)>& change) {
        auto loaded = stored(orderId);
        ASSERT_TRUE(loaded);
        auto edited = loaded->copy();
        change(*edited);
        ASSERT_TRUE(store->transactChangesToItem(edited, tq::TQMDataManager::fieldsChanged(*loaded, *edited)));
    }

    std::string orderId;
};

// The back office deletes an order and puts it back (or changes it and
// deletes it) between two syncs: one stream carries the order, its deletion
// and the order again, and the last of them is what the device keeps.
TEST_F(ArrivalOrderLoopbackTest, TheLastOfAnItemsElementsInOneStreamWins) {
    struct Case {
        const char* name;
        bool putBackLast;
    };
    for (const Case c : {Case{"deleted, then put back", true}, Case{"changed, then deleted", false}}) {
        SCOPED_TRACE(c.name);
        auto held = onServer(orderId);
        ASSERT_TRUE(held);
        fnd::Value item = *held;
        fnd::Value data = item["data"];
        data.set("qty", 55);
        item.set("data", data);
        if (c.putBackLast) {
            ASSERT_TRUE(server->deleteItem("Acme", "Order", orderId));
            ASSERT_TRUE(server->putItem("Acme", item));
        } else {
            ASSERT_TRUE(server->putItem("Acme", item));
            ASSERT_TRUE(server->deleteItem("Acme", "Order", orderId));
        }
        ASSERT_NO_FATAL_FAILURE(sync());
        auto local = stored(orderId);
        ASSERT_EQ(static_cast<bool>(local), c.putBackLast);
        ASSERT_EQ(onServer(orderId).has_value(), c.putBackLast);
        if (!c.putBackLast) break;
        EXPECT_EQ(local->valueForKey("qty").intValue(), 55);
        EXPECT_EQ((*onServer(orderId))["data"]["qty"].intValue(), 55);
        // A quiet sync after it changes nothing.
        ASSERT_NO_FATAL_FAILURE(sync());
        EXPECT_TRUE(stored(orderId));
    }
}

// The quantity of each line of a list of blocks, by its sku.
std::map<std::string, int> quantitiesOf(const fnd::Value& lines) {
    std::map<std::string, int> out;
    if (!lines.isArray()) return out;
    for (const auto& line : lines.array()) {
        if (auto block = line.objectAs<tq::TQMItem>())
            out[block->valueForKey("sku").stringValue()] = static_cast<int>(block->valueForKey("quantity").intValue());
        else
            out[line["sku"].stringValue()] = static_cast<int>(line["quantity"].intValue());
    }
    return out;
}

// The user changes one field or one line and saves; the change waits. The
// back office changes another field or line, and the device's sync brings
// that in before the send. Each party's change stands on both sides.
TEST_F(ArrivalOrderLoopbackTest, AWaitingChangeGoesOutOnTheServersNewerCopy) {
    auto lineWith = [](int x1, int x2) {
        return fnd::Value(fnd::Array{fnd::Value(fnd::Dictionary{{"sku", fnd::Value("X1")}, {"quantity", fnd::Value(x1)}}),
                                     fnd::Value(fnd::Dictionary{{"sku", fnd::Value("X2")}, {"quantity", fnd::Value(x2)}})});
    };
    struct Case {
        const char* name;
        bool lines;  // the user's and the office's change are to lines, else to fields
    };
    for (const Case c : {Case{"fields", false}, Case{"lines", true}}) {
        SCOPED_TRACE(c.name);
        // Both sides start from the same lines, X1 2 and X2 1.
        ASSERT_NO_FATAL_FAILURE(officeWrites(orderId, {{"lines", lineWith(2, 1)}, {"qty", fnd::Value(2)}}));
        ASSERT_NO_FATAL_FAILURE(sync());
        ASSERT_EQ(quantitiesOf(stored(orderId)->valueForKey("lines")), (std::map<std::string, int>{{"X1", 2}, {"X2", 1}}));

        // The user's change, as a screen saves it: what differs from what it loaded.
        auto loaded = stored(orderId);
        ASSERT_TRUE(loaded);
        auto edited = loaded->copy();
        if (c.lines) {
            fnd::Array lines = edited->valueForKey("lines").array();
            auto x1 = lines.at(0).objectAs<tq::TQMItem>()->copy();
            x1->setValueForKey("quantity", fnd::Value(3));
            lines[0] = fnd::Value(x1);
            edited->setValueForKey("lines", fnd::Value(lines));
        } else {
            edited->setValueForKey("qty", fnd::Value(7));
        }
        ASSERT_TRUE(store->transactChangesToItem(edited, tq::TQMDataManager::fieldsChanged(*loaded, *edited)));

        // The office's change, brought in while the user's waits.
        if (c.lines) {
            ASSERT_NO_FATAL_FAILURE(officeWrites(orderId, {{"lines", lineWith(2, 5)}}));
        } else {
            ASSERT_NO_FATAL_FAILURE(officeWrites(orderId, {{"orderNo", fnd::Value("A-1 ring twice")}}));
        }
        ASSERT_NO_FATAL_FAILURE(sync());

        const std::string sent = submitTick();
        ASSERT_NE(sent.find("accept:1"), std::string::npos) << sent;
        const std::string polled = pollTick();
        EXPECT_EQ(polled.rfind("poll {success", 0), 0u) << polled;

        const fnd::Value server = *onServer(orderId);
        auto local = stored(orderId);
        ASSERT_TRUE(local);
        EXPECT_EQ(local->header()->syncStatus(), "3");
        if (c.lines) {
            const std::map<std::string, int> both{{"X1", 3}, {"X2", 5}};
            EXPECT_EQ(quantitiesOf(server["data"]["lines"]), both);
            EXPECT_EQ(quantitiesOf(local->valueForKey("lines")), both);
        } else {
            EXPECT_EQ(server["data"]["qty"].intValue(), 7);
            EXPECT_EQ(server["data"]["orderNo"].stringValue(), "A-1 ring twice");
            EXPECT_EQ(local->valueForKey("qty").intValue(), 7);
            EXPECT_EQ(local->valueForKey("orderNo").stringValue(), "A-1 ring twice");
            const std::map<std::string, int> untouched{{"X1", 2}, {"X2", 1}};
            EXPECT_EQ(quantitiesOf(server["data"]["lines"]), untouched);
            EXPECT_EQ(quantitiesOf(local->valueForKey("lines")), untouched);
        }
    }
}

// The user adds a line and changes the order number; the server applies the
// submit, and the office then sets qty 92 over it. The device takes a copy
// of the order before it knows what became of its change: the answer comes
// late, the answer is lost and the change goes again, or the user saved
// again while the first was on its way. The copy is the server's result of
// the change: the change is not applied onto it a second time, the line is
// there once and the office's value stands, on the device and the server,
// each change of the user taken once.
TEST_F(ArrivalOrderLoopbackTest, AChangeTheServerAppliedIsNotMergedOntoItsOwnResult) {
    enum class Answer { Late, Lost, LateAfterASecondSave };
    struct Case {
        const char* name;
        Answer answer;
    };
    const std::string submitPath = "/tz/api/transactions/submit";
    for (const Case c : {Case{"late", Answer::Late}, Case{"lost", Answer::Lost},
                         Case{"late, after a second save", Answer::LateAfterASecondSave}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startFrom({{"X1", 2}, {"X2", 1}}));
        const std::size_t acceptedBefore = acceptedOf(orderId);
        const std::string mine = std::string("A-1 ") + c.name;
        ASSERT_NO_FATAL_FAILURE(userSaves([&](tq::TQMItem& order) {
            fnd::Array lines = order.valueForKey("lines").array();
            lines.push_back(fnd::Value(tq::TQMItem::initWithType(
                "OrderLine", {{"sku", fnd::Value("ONLINE-ADDED")}, {"quantity", fnd::Value(1)}}, std::nullopt)));
            order.setValueForKey("lines", fnd::Value(std::move(lines)));
            order.setValueForKey("orderNo", fnd::Value(mine));
        }));

        syncserver::FaultRule fault;
        fault.path = submitPath;
        fault.action = c.answer == Answer::Lost ? syncserver::FaultAction::DropAfterBytes  // applied, then cut
                                                : syncserver::FaultAction::Stall;           // applied, then held
        fault.bytes = 0;
        server->addFault(fault);
        const std::size_t submits = requestsTo(submitPath);
        const std::size_t ended = countLines(kSubmitEndLines);
        threads->transactionsRunloopIteration();
        ASSERT_TRUE(waitFor([&] { return requestsTo(submitPath) > submits && acceptedOf(orderId) > acceptedBefore; }));
        std::string expectedNo = mine;
        if (c.answer == Answer::LateAfterASecondSave) {
            expectedNo = mine + ", again";
            ASSERT_NO_FATAL_FAILURE(
                userSaves([&](tq::TQMItem& order) { order.setValueForKey("orderNo", fnd::Value(expectedNo)); }));
        }
        if (c.answer == Answer::Lost) {
            const std::string failed = waitForLine(kSubmitEndLines, ended);
            ASSERT_EQ(failed.rfind("Submit Transactions {fail", 0), 0u) << failed;
        }
        ASSERT_NO_FATAL_FAILURE(officeWrites(orderId, {{"qty", fnd::Value(92)}}));
        // The device fetches the order before it knows.
        ASSERT_NO_FATAL_FAILURE(sync());
        server->clearFaults();
        if (c.answer != Answer::Lost) {
            server->releaseStalls();
            const std::string answered = waitForLine(kSubmitEndLines, ended);
            EXPECT_EQ(answered.rfind("Submit Transactions {success", 0), 0u) << answered;
            if (c.answer == Answer::LateAfterASecondSave) {
                ASSERT_NO_FATAL_FAILURE(sync());
            }
        }
        if (store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit) > 0) {
            const std::string sent = submitTick();
            EXPECT_NE(sent.find("accept:1"), std::string::npos) << sent;
        }
        const std::string polled = pollTick();
        EXPECT_EQ(polled.rfind("poll {success", 0), 0u) << polled;
        ASSERT_NO_FATAL_FAILURE(sync());

        const std::vector<std::string> lines{"X1:2", "X2:1", "ONLINE-ADDED:1"};
        const fnd::Value server = *onServer(orderId);
        auto local = stored(orderId);
        ASSERT_TRUE(local);
        EXPECT_EQ(skusOf(server["data"]["lines"]), lines);
        EXPECT_EQ(skusOf(local->valueForKey("lines")), lines);
        EXPECT_EQ(server["data"]["qty"].intValue(), 92);
        EXPECT_EQ(local->valueForKey("qty").intValue(), 92);
        EXPECT_EQ(server["data"]["orderNo"].stringValue(), expectedNo);
        EXPECT_EQ(local->valueForKey("orderNo").stringValue(), expectedNo);
        EXPECT_EQ(acceptedOf(orderId), acceptedBefore + (c.answer == Answer::LateAfterASecondSave ? 2 : 1));
        EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 0);
    }
}

// The user changes line X1 to 7 and the change waits; the office changes
// X2 to 9; a reply to a request brings the order (the whole type asked for
// again, or orders cached by a field's value), its lines as the server's
// JSON has them. The row takes the office's lines with the user's change
// on top, and the send that follows keeps both, once.
TEST_F(ArrivalOrderLoopbackTest, AReplysCopyTakesAWaitingLineChangeOnEveryLineItHolds) {
    struct Case {
        const char* name;
        bool wholeType;  // else cached by the value of qty
    };
    for (const Case c : {Case{"the whole type", true}, Case{"by field value", false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startFrom({{"X1", 2}, {"X2", 1}}));
        const std::size_t acceptedBefore = acceptedOf(orderId);
        ASSERT_NO_FATAL_FAILURE(userSaves([](tq::TQMItem& order) {
            fnd::Array lines = order.valueForKey("lines").array();
            auto x1 = lines.at(0).objectAs<tq::TQMItem>()->copy();
            x1->setValueForKey("quantity", fnd::Value(7));
            lines[0] = fnd::Value(x1);
            order.setValueForKey("lines", fnd::Value(std::move(lines)));
        }));
        ASSERT_NO_FATAL_FAILURE(officeWrites(orderId, {{"lines", linesOf({{"X1", 2}, {"X2", 9}})}}));

        std::optional<bool> outcome;
        auto done = [&](bool success) { outcome = success; };
        auto& requests = threads->getItemsByFieldValueRequests();
        if (c.wholeType)
            requests.requestEveryItemOfType(
                "main", "Order", tq::TZCGetItemsByFieldValueRequests::replaceTypeCallback("Order", done, store));
        else
            requests.requestGetItems("main", "Order", fnd::Dictionary{{"qty", fnd::Value(2)}}, std::nullopt, false,
                                     tq::TZCGetItemsByFieldValueRequests::precacheCallback(
                                         fnd::Dictionary{{"qty", fnd::Value(2)}}, done, store));
        requests.processAll();
        ASSERT_TRUE(fnd::testing::runUntil([&] { return outcome.has_value(); }, 10));
        ASSERT_TRUE(*outcome);
        const std::vector<std::string> both{"X1:7", "X2:9"};
        EXPECT_EQ(skusOf(stored(orderId)->valueForKey("lines")), both);

        const std::string sent = submitTick();
        EXPECT_NE(sent.find("accept:1"), std::string::npos) << sent;
        EXPECT_EQ(pollTick().rfind("poll {success", 0), 0u);
        EXPECT_EQ(skusOf((*onServer(orderId))["data"]["lines"]), both);
        EXPECT_EQ(skusOf(stored(orderId)->valueForKey("lines")), both);
        EXPECT_EQ(acceptedOf(orderId), acceptedBefore + 1);
    }
}

fnd::Value orderLine(const char* sku, int quantity) {
    return fnd::Value(fnd::Dictionary{{"sku", fnd::Value(sku)}, {"quantity", fnd::Value(quantity)}});
}

// The office adds a line and changes the order number; the user, whose
// device has not synced since, changes the qty, and the change goes out at
// the next transactions tick, before any getItems. It goes onto the server's
// copy of that moment: the office's line and number stand with the user's
// qty, on the server and on the device, and the change goes in once.
TEST_F(ArrivalOrderLoopbackTest, AChangeSentBeforeTheDeviceFetchedGoesOntoTheServersCopy) {
    ASSERT_NO_FATAL_FAILURE(officeWrites(orderId, {{"lines", fnd::Value(fnd::Array{orderLine("X1", 2)})}}));
    ASSERT_NO_FATAL_FAILURE(sync());
    ASSERT_EQ(quantitiesOf(stored(orderId)->valueForKey("lines")), (std::map<std::string, int>{{"X1", 2}}));
    const auto acceptedBefore = acceptedOnServer(orderId)["Update"];

    // Not fetched by the device.
    ASSERT_NO_FATAL_FAILURE(officeWrites(
        orderId, {{"lines", fnd::Value(fnd::Array{orderLine("X1", 2), orderLine("OFFICE", 4)})},
                  {"orderNo", fnd::Value("A-1 office")}}));
    ASSERT_NO_FATAL_FAILURE(edit(orderId, "qty", fnd::Value(91)));
    ASSERT_NO_FATAL_FAILURE(accepted(submitTick()));
    const std::string polled = pollTick();
    EXPECT_EQ(polled.rfind("poll {success", 0), 0u) << polled;

    const std::map<std::string, int> both{{"X1", 2}, {"OFFICE", 4}};
    const fnd::Value server = *onServer(orderId);
    EXPECT_EQ(server["data"]["qty"].intValue(), 91);
    EXPECT_EQ(server["data"]["orderNo"].stringValue(), "A-1 office");
    EXPECT_EQ(quantitiesOf(server["data"]["lines"]), both);
    auto local = stored(orderId);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->valueForKey("qty").intValue(), 91);
    EXPECT_EQ(local->valueForKey("orderNo").stringValue(), "A-1 office");
    EXPECT_EQ(quantitiesOf(local->valueForKey("lines")), both);
    EXPECT_EQ(acceptedOnServer(orderId)["Update"], acceptedBefore + 1);
    // Nothing is left to send: a quiet tick sends nothing more.
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 0);
}

// Two changes over server copies wait; the office has changed the second
// order, which the device has not synced since. The second change is not
// fetched for with the first: it was saved while the fetch for the first
// was under way (its answer comes late), or the server's answer left its
// copy out. The send that follows that fetch does not carry it; it goes
// after a fetch of its own, onto the server's copy: the office's number
// stands with the user's qty, each change once.
TEST_F(ArrivalOrderLoopbackTest, AChangeGoesOnlyOnceItsServerCopyWasFetched) {
    enum class Missed { SavedDuringTheFetch, LeftOutOfTheAnswer };
    const auto orders = server->items("Acme", "Order");
    ASSERT_GE(orders.size(), 3u);
    int round = 0;
    for (const Missed missed : {Missed::SavedDuringTheFetch, Missed::LeftOutOfTheAnswer}) {
        SCOPED_TRACE(missed == Missed::SavedDuringTheFetch ? "saved during the fetch" : "left out of the answer");
        const std::string second = orders[static_cast<std::size_t>(1 + round)]["headers"]["clientId"].stringValue();
        ASSERT_NE(second, orderId);
        const std::string officeNo = "B office " + std::to_string(++round);
        const std::size_t acceptedBefore = acceptedOf(second);
        ASSERT_NO_FATAL_FAILURE(edit(orderId, "qty", fnd::Value(90 + round)));

        const std::string pollPath = "/tz/api/transactions/poll";
        const std::size_t polls = requestsTo(pollPath);
        const std::size_t ended = countLines(kSubmitEndLines);
        if (missed == Missed::SavedDuringTheFetch) {
            syncserver::FaultRule fault;
            fault.path = pollPath;
            fault.action = syncserver::FaultAction::Stall;
            server->addFault(fault);
            threads->transactionsRunloopIteration();
            ASSERT_TRUE(waitFor([&] { return requestsTo(pollPath) > polls; }));
            ASSERT_NO_FATAL_FAILURE(officeWrites(second, {{"orderNo", fnd::Value(officeNo)}}));
            ASSERT_NO_FATAL_FAILURE(edit(second, "qty", fnd::Value(55)));
            server->clearFaults();
            server->releaseStalls();
        } else {
            ASSERT_NO_FATAL_FAILURE(officeWrites(second, {{"orderNo", fnd::Value(officeNo)}}));
            ASSERT_NO_FATAL_FAILURE(edit(second, "qty", fnd::Value(55)));
            server->omitFromPoll(second, true);
            threads->transactionsRunloopIteration();
        }
        const std::string sent = waitForLine(kSubmitEndLines, ended);
        EXPECT_EQ(sent.rfind("Submit Transactions {success", 0), 0u) << sent;
        EXPECT_EQ(acceptedOf(second), acceptedBefore);
        server->omitFromPoll(second, false);
        for (int tick = 0; tick < 5 && store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit) > 0; ++tick) {
            const std::string again = submitTick();
            ASSERT_EQ(again.rfind("Submit Transactions {success", 0), 0u) << again;
        }
        EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 0);
        pollTick();

        const fnd::Value held = *onServer(second);
        EXPECT_EQ(held["data"]["orderNo"].stringValue(), officeNo);
        EXPECT_EQ(held["data"]["qty"].intValue(), 55);
        EXPECT_EQ(stored(second)->valueForKey("orderNo").stringValue(), officeNo);
        EXPECT_EQ(stored(second)->valueForKey("qty").intValue(), 55);
        EXPECT_EQ((*onServer(orderId))["data"]["qty"].intValue(), 90 + round);
        EXPECT_EQ(acceptedOf(second), acceptedBefore + 1);
    }
}

// The user makes an order (accepted) and changes it before the server's copy
// with its id arrives; the office deletes the order. The change goes as the
// update it is: the server has no order to update and does not make the
// deleted one again, and the device drops it.
TEST_F(ArrivalOrderLoopbackTest, AChangeMadeBeforeTheServerIdCameIsAnUpdateNeverASecondCreate) {
    ASSERT_NO_FATAL_FAILURE(create("NEW-1", 1));
    ASSERT_NO_FATAL_FAILURE(accepted(submitTick()));
    ASSERT_TRUE(onServer("NEW-1"));
    ASSERT_NO_FATAL_FAILURE(edit("NEW-1", "qty", fnd::Value(2)));
    ASSERT_TRUE(server->deleteItem("Acme", "Order", "NEW-1"));

    const std::string sent = submitTick();
    EXPECT_NE(sent.find("reject:1"), std::string::npos) << sent;
    const auto submits = [&] {
        std::vector<syncserver::RequestRecord> out;
        for (const auto& r : server->requests())
            if (r.path == "/tz/api/transactions/submit") out.push_back(r);
        return out;
    }();
    ASSERT_FALSE(submits.empty());
    EXPECT_EQ(submits.back().json[0]["headers"]["action"].stringValue(), "Update");
    pollTick();

    EXPECT_FALSE(onServer("NEW-1"));
    EXPECT_FALSE(stored("NEW-1"));
    EXPECT_EQ(acceptedOnServer("NEW-1"), (std::map<std::string, int>{{"Create", 1}}));
}

// Device A deletes an order, the office puts it back, device B (here the
// same device, after a sync) deletes it again: the second deletion is one of
// its own, not the first's resend; the order is gone on both sides.
TEST_F(ArrivalOrderLoopbackTest, ADeletionAfterAPutBackIsNotTakenForTheEarlierOne) {
    const auto held = onServer(orderId);
    ASSERT_TRUE(held);
    ASSERT_NO_FATAL_FAILURE(deleteOnDevice(orderId));
    ASSERT_NO_FATAL_FAILURE(accepted(submitTick()));
    ASSERT_FALSE(onServer(orderId));

    ASSERT_TRUE(server->putItem("Acme", *held));
    ASSERT_NO_FATAL_FAILURE(sync());
    ASSERT_TRUE(stored(orderId));

    ASSERT_NO_FATAL_FAILURE(deleteOnDevice(orderId));
    ASSERT_NO_FATAL_FAILURE(accepted(submitTick()));
    EXPECT_FALSE(onServer(orderId));
    EXPECT_FALSE(stored(orderId));
    EXPECT_EQ(acceptedOnServer(orderId)["Delete"], 2);
    ASSERT_NO_FATAL_FAILURE(sync());
    EXPECT_FALSE(stored(orderId));
}

// The server's copy kept under a waiting change (its base) goes with the
// change's answer and with the item's deletion, in the same transaction.
TEST_F(ArrivalOrderLoopbackTest, AChangesBaseLivesOnlyWhileTheChangeWaits) {
    const std::string bases = "SELECT count(*) FROM TQM_unsentBases WHERE clientId = '" + orderId + "'";
    ASSERT_NO_FATAL_FAILURE(edit(orderId, "qty", fnd::Value(5)));
    EXPECT_EQ(countRows(bases), 1);
    ASSERT_NO_FATAL_FAILURE(accepted(submitTick()));
    EXPECT_EQ(countRows(bases), 0);
    pollTick();
    EXPECT_EQ((*onServer(orderId))["data"]["qty"].intValue(), 5);
    EXPECT_EQ(stored(orderId)->valueForKey("qty").intValue(), 5);

    ASSERT_NO_FATAL_FAILURE(edit(orderId, "qty", fnd::Value(6)));
    EXPECT_EQ(countRows(bases), 1);
    ASSERT_NO_FATAL_FAILURE(deleteOnDevice(orderId));
    EXPECT_EQ(countRows(bases), 0);
    ASSERT_NO_FATAL_FAILURE(accepted(submitTick()));
    EXPECT_FALSE(onServer(orderId));
    EXPECT_FALSE(stored(orderId));
    EXPECT_EQ(countRows("SELECT count(*) FROM TQM_unsentBases"), 0);
}

// A change of the order is sent and, while its answer is on its way, the
// user deletes the order. The answer finds a deletion waiting, which is no
// change to merge: no base is made again for the order; the deletion goes
// and nothing of the order stays on either side.
TEST_F(ArrivalOrderLoopbackTest, AnAnswerFindingADeletionWaitingMakesNoBase) {
    const std::string bases = "SELECT count(*) FROM TQM_unsentBases WHERE clientId = '" + orderId + "'";
    const std::size_t acceptedBefore = acceptedOf(orderId);
    ASSERT_NO_FATAL_FAILURE(edit(orderId, "qty", fnd::Value(5)));
    syncserver::FaultRule fault;
    fault.path = "/tz/api/transactions/submit";
    fault.action = syncserver::FaultAction::Stall;  // applied, then held
    fault.bytes = 0;
    server->addFault(fault);
    const std::size_t ended = countLines(kSubmitEndLines);
    threads->transactionsRunloopIteration();
    ASSERT_TRUE(waitFor([&] { return acceptedOf(orderId) > acceptedBefore; }));
    ASSERT_NO_FATAL_FAILURE(deleteOnDevice(orderId));
    EXPECT_EQ(countRows(bases), 0);

    server->clearFaults();
    server->releaseStalls();
    const std::string answered = waitForLine(kSubmitEndLines, ended);
    EXPECT_EQ(answered.rfind("Submit Transactions {success", 0), 0u) << answered;
    EXPECT_EQ(countRows(bases), 0);
    ASSERT_NO_FATAL_FAILURE(accepted(submitTick()));
    EXPECT_FALSE(onServer(orderId));
    EXPECT_FALSE(stored(orderId));
    EXPECT_EQ(countRows("SELECT count(*) FROM TQM_unsentBases"), 0);
    EXPECT_EQ(countRows("SELECT count(*) FROM TQM_sentChanges"), 0);
}

// The user adds a line and changes the order number; the server applies the
// submit but its answer is lost, and the process ends before the change goes
// again; the office then sets qty 92. After the start the note of the send,
// the change's base and its event are there. The server's copy already
// holds the change: none is fetched to merge the change onto, the change
// goes again as it was sent and the server answers it as the one it
// applied. The line is there once and the office's value stands, on both
// sides.
TEST_F(ArrivalOrderLoopbackTest, AfterARestartALostAnswersChangeGoesAgainAsSentWithoutAFetch) {
    ASSERT_NO_FATAL_FAILURE(startFrom({{"X1", 2}, {"X2", 1}}));
    const std::size_t acceptedBefore = acceptedOf(orderId);
    ASSERT_NO_FATAL_FAILURE(userSaves([](tq::TQMItem& order) {
        fnd::Array lines = order.valueForKey("lines").array();
        lines.push_back(fnd::Value(tq::TQMItem::initWithType(
            "OrderLine", {{"sku", fnd::Value("ONLINE-ADDED")}, {"quantity", fnd::Value(1)}}, std::nullopt)));
        order.setValueForKey("lines", fnd::Value(std::move(lines)));
        order.setValueForKey("orderNo", fnd::Value("A-1 mine"));
    }));
    const std::string submitPath = "/tz/api/transactions/submit";
    syncserver::FaultRule fault;
    fault.path = submitPath;
    fault.action = syncserver::FaultAction::DropAfterBytes;  // applied, then cut
    fault.bytes = 0;
    server->addFault(fault);
    const std::string failed = submitTick();
    ASSERT_EQ(failed.rfind("Submit Transactions {fail", 0), 0u) << failed;
    ASSERT_EQ(acceptedOf(orderId), acceptedBefore + 1);
    server->clearFaults();
    ASSERT_NO_FATAL_FAILURE(officeWrites(orderId, {{"qty", fnd::Value(92)}}));

    // The process ends and starts again: the store opened anew, new sync threads.
    threads->stopThreadsForTesting();
    store->closeDatabase();
    ASSERT_TRUE(store->openDatabaseWithName("Sync"));
    threads = std::make_shared<tq::TZCSyncThreads>(host);
    threads->setDataManager(store);
    tq::TZCSyncThreads::setShared(threads);
    const auto rowsOf = [&](const std::string& table) {
        return countRows("SELECT count(*) FROM " + table + " WHERE clientId = '" + orderId + "'");
    };
    EXPECT_EQ(rowsOf("TQM_sentChanges"), 1);
    EXPECT_EQ(rowsOf("TQM_unsentBases"), 1);

    // The server's copies asked for before a send (transaction "unknown").
    const auto fetches = [&] {
        std::size_t n = 0;
        for (const auto& r : server->requests())
            if (r.path == "/tz/api/transactions/poll" && r.json.isArray())
                for (const auto& asked : r.json.array()) n += asked["transactionId"].stringValue() == "unknown";
        return n;
    };
    const std::size_t fetchedBefore = fetches();
    ASSERT_NO_FATAL_FAILURE(accepted(submitTick()));
    EXPECT_EQ(fetches(), fetchedBefore);
    std::vector<std::string> sent;
    for (const auto& r : server->requests())
        if (r.path == submitPath) sent.push_back(fnd::Json::write(r.json[0]).value_or(""));
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 1], sent[sent.size() - 2]);
    EXPECT_EQ(pollTick().rfind("poll {success", 0), 0u);
    ASSERT_NO_FATAL_FAILURE(sync());

    const std::vector<std::string> lines{"X1:2", "X2:1", "ONLINE-ADDED:1"};
    const fnd::Value server = *onServer(orderId);
    auto local = stored(orderId);
    ASSERT_TRUE(local);
    EXPECT_EQ(skusOf(server["data"]["lines"]), lines);
    EXPECT_EQ(skusOf(local->valueForKey("lines")), lines);
    EXPECT_EQ(server["data"]["qty"].intValue(), 92);
    EXPECT_EQ(local->valueForKey("qty").intValue(), 92);
    EXPECT_EQ(server["data"]["orderNo"].stringValue(), "A-1 mine");
    EXPECT_EQ(local->valueForKey("orderNo").stringValue(), "A-1 mine");
    EXPECT_EQ(acceptedOf(orderId), acceptedBefore + 1);
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 0);
    EXPECT_EQ(rowsOf("TQM_sentChanges"), 0);
    EXPECT_EQ(rowsOf("TQM_unsentBases"), 0);
}

// The server's clock stands still: every copy it stamps is of one second.
class OneSecondLoopbackTest : public ArrivalOrderLoopbackTest {
  protected:
    std::shared_ptr<fnd::Clock> serverClock() const override {
        return std::make_shared<fnd::ManualClock>(
            fnd::Date(std::floor(fnd::SystemClock().now().timeIntervalSince1970()) + 5));
    }
};

// The device's change is accepted; its poll is slow, and meanwhile the back
// office changes the order in the same second and a getItems brings that.
// The poll's answer, asked before, does not put the device's value back.
TEST_F(OneSecondLoopbackTest, AnAnswerAskedBeforeANewerCopyOfTheSameSecondDoesNotReplaceIt) {
    ASSERT_NO_FATAL_FAILURE(edit(orderId, "qty", fnd::Value(111)));
    const std::string accepted = submitTick();
    ASSERT_NE(accepted.find("accept:1"), std::string::npos) << accepted;

    const std::string pollPath = "/tz/api/transactions/poll";
    syncserver::FaultRule stall;
    stall.path = pollPath;
    stall.action = syncserver::FaultAction::Stall;
    server->addFault(stall);
    const std::size_t polls = requestsTo(pollPath);
    const std::size_t before = countLines(kPollEndLines);
    threads->transactionsRunloopIteration();
    // Answered (with 111) and held.
    ASSERT_TRUE(waitFor([&] { return requestsTo(pollPath) > polls; }));

    ASSERT_NO_FATAL_FAILURE(officeWrites(orderId, {{"qty", fnd::Value(222)}}));
    ASSERT_NO_FATAL_FAILURE(sync());
    ASSERT_EQ(stored(orderId)->valueForKey("qty").intValue(), 222);

    server->releaseStalls();
    const std::string polled = waitForLine(kPollEndLines, before);
    EXPECT_EQ(polled.rfind("poll {success", 0), 0u) << polled;
    EXPECT_EQ(stored(orderId)->valueForKey("qty").intValue(), 222);
    EXPECT_EQ((*onServer(orderId))["data"]["qty"].intValue(), 222);

    // The user's next change goes out over the office's value.
    ASSERT_NO_FATAL_FAILURE(edit(orderId, "orderNo", fnd::Value("A-1b")));
    const std::string sent = submitTick();
    ASSERT_NE(sent.find("accept:1"), std::string::npos) << sent;
    EXPECT_EQ((*onServer(orderId))["data"]["qty"].intValue(), 222);
    EXPECT_EQ(stored(orderId)->valueForKey("qty").intValue(), 222);
}

// The back office deletes the order; the device's getItems, asked then,
// carries the deletion and is slow. Meanwhile the office puts the order back
// and the device takes that copy by another path (a push). The deletion,
// asked before that copy, does not remove it.
TEST_F(OneSecondLoopbackTest, ADeletionAskedBeforeANewerCopyDoesNotRemoveIt) {
    ASSERT_TRUE(server->deleteItem("Acme", "Order", orderId));
    const std::string getItemsPath = "/tz/api/sync/3.1/getItems";
    syncserver::FaultRule stall;
    stall.path = getItemsPath;
    stall.action = syncserver::FaultAction::Stall;
    server->addFault(stall);
    const std::size_t gets = requestsTo(getItemsPath);
    const std::size_t ended = endLines().size();
    threads->requestSync();
    threads->getItemsRunloopIteration();
    // Answered (with the deletion) and held.
    ASSERT_TRUE(waitFor([&] { return requestsTo(getItemsPath) > gets; }));

    auto back = stored(orderId);
    ASSERT_TRUE(back);
    back = back->copy();
    back->setValueForKey("qty", fnd::Value(111));
    fnd::Value item = back->toJSONSeralizableObject();
    ASSERT_TRUE(server->putItem("Acme", item));
    fnd::Array took;
    ASSERT_TRUE(store->saveReceivedItems({fnd::Value(back)}, took));
    ASSERT_EQ(stored(orderId)->valueForKey("qty").intValue(), 111);

    server->releaseStalls();
    ASSERT_TRUE(waitFor([&] { return endLines().size() > ended; }));
    fnd::testing::waitUntilIdle(10);
    fnd::testing::drainMainQueue();
    EXPECT_EQ(endLines().back().rfind("getItems {success", 0), 0u) << endLines().back();
    auto local = stored(orderId);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->valueForKey("qty").intValue(), 111);
    ASSERT_TRUE(onServer(orderId));
    EXPECT_EQ((*onServer(orderId))["data"]["qty"].intValue(), 111);
}

// The first getItems brings the office's change and its page waits to be
// written; the sync threads count the request done once its answer is being
// read, and a second getItems is asked before that page is written. The
// office changes the order again in the same second, and the second answer
// brings that: the first answer's late write is the same party's, older in
// the server's order, and the device ends on the server's latest.
TEST_F(OneSecondLoopbackTest, AnAnswerAskedWhileTheOneBeforeWaitsToBeWrittenEndsOnTheServersLatest) {
    // Holds the first page of received items before its write, on the
    // store's queue, until released; whatever happens, the guard lets it go.
    struct HeldWrite {
        std::promise<void> released;
        std::shared_future<void> release = released.get_future().share();
        std::atomic<bool> reached{false};
        std::atomic<bool> held{false};
        bool let = false;
        ~HeldWrite() {
            letGo();
            tq::TQMDataManager::setCopyWriteHookForTesting({});
        }
        void letGo() {
            if (!std::exchange(let, true)) released.set_value();
        }
    };
    HeldWrite hold;
    tq::TQMDataManager::setCopyWriteHookForTesting([&hold, release = hold.release](const std::string& writer) {
        if (writer != "received" || hold.held.exchange(true)) return;
        hold.reached = true;
        release.wait();
    });

    const std::string getItemsPath = "/tz/api/sync/3.1/getItems";
    const std::size_t ended = endLines().size();
    ASSERT_NO_FATAL_FAILURE(officeWrites(orderId, {{"qty", fnd::Value(301)}}));
    threads->requestSync();
    threads->getItemsRunloopIteration();
    ASSERT_TRUE(waitFor([&] { return hold.reached.load(); }));

    ASSERT_NO_FATAL_FAILURE(officeWrites(orderId, {{"qty", fnd::Value(302)}}));
    const std::size_t gets = requestsTo(getItemsPath);
    threads->requestSync();
    ASSERT_TRUE(threads->shouldSync());
    threads->getItemsRunloopIteration();
    // The second request has left (and taken its mark) before the first
    // answer's page is written.
    ASSERT_TRUE(waitFor([&] { return requestsTo(getItemsPath) > gets; }));

    hold.letGo();
    ASSERT_TRUE(waitFor([&] { return endLines().size() >= ended + 2; }));
    fnd::testing::waitUntilIdle(10);
    fnd::testing::drainMainQueue();
    for (std::size_t i = ended; i < endLines().size(); ++i)
        EXPECT_EQ(endLines()[i].rfind("getItems {success", 0), 0u) << endLines()[i];
    const auto latest = onServer(orderId);
    ASSERT_TRUE(latest);
    ASSERT_EQ((*latest)["data"]["qty"].intValue(), 302);
    auto local = stored(orderId);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->valueForKey("qty").intValue(), 302);
    EXPECT_EQ(local->valueForHeaderField("revisionId").stringValue(), (*latest)["headers"]["revisionId"].stringValue());
}

}  // namespace
}  // namespace synctest
