// Every write path whose failure used to read as success, each made to fail
// as a full disk makes it fail (a statement that finds no room, a COMMIT that
// is refused, a settings, secrets or pasteboard folder that takes nothing),
// and what its caller must see then: a failure, and the only copy of the data
// still there.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "datamodel/TQMDefinition.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMRelationshipSchema.h"
#include "device/Pasteboard.h"
#include "device/UrlOpener.h"
#include "foundation/Bundle.h"
#include "foundation/SecretStore.h"
#include "foundation/UserDefaults.h"
#include "net/HttpRequest.h"
#include "statements/TQMQueryFilter.h"
#include "store/FullStore.h"
#include "store/TQMDataSharingController.h"
#include "zelmore/SequenceEntry.h"
#include "zelmore/TZCSubmitTransactionsRESTHandler.h"
#include "zelmore/TZCZelmoreApplicationDelegate.h"
#include "zelmore/sync/SyncTestSupport.h"

namespace synctest {
namespace {

using storetest::RefusingFolder;
using tq::TQMZelmoreEvent;

// Stored and compared as exact text: the schema case below expects this very string back, so a
// change of spacing here is a change of the expected row.
constexpr const char* kOrderSchema =
    R"({"type":"Order","category":"sales","community":"Acme","supportedOperations":["Create","Update","Save"],
        "fields":[{"name":"code","dataType":"string"}]})";

// Hears what the sync controller tells the host.
class HostDelegate : public tq::TZCZelmoreApplicationDelegate {
  public:
    std::vector<std::string> notCleared;
    void authenticateWithMessage(const std::string&, bool, bool, CredentialCallback) override {}
    void registeringWithMessage(const std::string&, bool, float) override {}
    void updateLoginStatusLabel(const std::string&, bool) override {}
    void selectCommunity() override {}
    void registered() override {}
    // Answers true so that the host counts as one that wants to hear of credentials left behind;
    // the logout case expects exactly one such report.
    bool implementsCredentialsNotCleared() const override { return true; }
    void credentialsNotCleared(const std::string& reason) override { notCleared.push_back(reason); }
};

// The submit handler with its request step open to the test.
class SubmitHandler : public tq::TZCSubmitTransactionsRESTHandler {
  public:
    using tq::TZCSubmitTransactionsRESTHandler::createRequest;
};

// The rows of the table below run inside the fixture, so its helpers are public.
class FailedWritesTest : public SyncFixture {
  public:
    using SyncFixture::dir;
    using SyncFixture::store;

    // Builds on the base fixture, then swaps its store for the process's own and moves settings
    // and secrets into separate folders. The order matters: the files are set before the store and
    // the controller are put to use, and the schema is stored before any case makes an Order.
    void SetUp() override {
        SyncFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so it has to be
        // looked for here before going on with a half-made fixture.
        if (HasFatalFailure()) return;
        // Settings and secrets each in a folder of their own, so that either
        // can refuse writes alone.
        fnd::UserDefaults::resetForTesting(defaultsFile());
        fnd::SecretStore::resetForTesting(secretsFile());
        // Shares are received into the process's store.
        store->closeDatabase();
        // From here the fixture, the store services and the threads all share one store, so a
        // refusal set on its queues meets every write path under test.
        store = tq::TQMDataManager::sharedInstance();
        tq::StoreServices::setShared(store);
        ASSERT_TRUE(store->openDatabaseWithName("Writes"));
        threads->setDataManager(store);
        const auto schema = tq::TQMItemSchema::initWithJSONString(kOrderSchema);
        ASSERT_TRUE(schema && store->processItemSchema(schema, kOrderSchema));
        // The same name that order() writes as "createdBy".
        fnd::UserDefaults::standard().setObject("zelmoreUserName", fnd::Value("alice"));
        controller().setAppDelegate(delegate);
    }
    // A case may end early on a failed ASSERT with its refusal still set. The store outlives the
    // test, so commits are allowed again (-1) before anything else is taken down, and the
    // process-wide helpers are reset before the base fixture goes.
    void TearDown() override {
        if (store) {
            storetest::failCommitsAfter(*store->writerQueue(), -1);
            storetest::failCommitsAfter(*store->zelmoreEventQueue(), -1);
        }
        controller().setAppDelegate(nullptr);
        dev::UrlOpener::shared().resetForTesting();
        dev::Pasteboard::resetForTesting();
        fnd::Bundle::resetForTesting();
        SyncFixture::TearDown();
    }

    // Settings and secrets may not share a folder: RefusingFolder shuts a whole folder, and
    // several cases need one store to refuse while the other still writes.
    std::string defaultsFile() const { return dir.path() + "/prefs/app.defaults"; }
    std::string secretsFile() const { return dir.path() + "/secrets/app.secrets"; }

    // Makes the item in memory and stores nothing; the case decides which write path it takes. The
    // code is derived from the client id, so "A1" carries "code-A1".
    std::shared_ptr<tq::TQMItem> order(const std::string& clientId) {
        auto item = store->itemInstanceForTypeName("Order");
        item->header()->setClientId(clientId);
        item->header()->setValueForKey("community", fnd::Value("Acme"));
        item->header()->setValueForKey("createdBy", fnd::Value("alice"));
        item->setValueForKey("code", fnd::Value("code-" + clientId));
        return item;
    }
    std::string readOne(const std::string& sql) {
        std::string answer = "<none>";
        store->writerQueue()->inDatabase([&](tq::SqlDatabase& db) {
            auto rows = db.executeQuery(sql);
            if (rows.next()) answer = rows.stringForColumn(0);
        });
        return answer;
    }
    // Counts the events still open, so one that has been completed no longer shows.
    long eventsOf(std::uint64_t type) { return static_cast<long>(store->incompleteEventsOfType(type).size()); }

    // A share made ready for this application, as the sending side leaves it.
    void receiveSharesAs(const std::string& appAxisId) {
        dev::Pasteboard::setFolder(dir.path() + "/pasteboards");
        fnd::Bundle::setMain(fnd::Bundle::make(
            dir.path() + "/Crm.app", fnd::Dictionary{{"CFBundleIdentifier", fnd::Value("com.example.crm.prod")}}));
        // send() addresses "crm", so a case has to register that same id here for the share to
        // find its receiver.
        dev::UrlOpener::shared().registerScheme(tq::TQMDataSharingController::retrieveUniqueAppURLString(appAxisId));
    }
    struct Sent {
        std::string url;
        // Starts as a failure, so a completion that never came would read as unsent.
        bool success = false;
        std::optional<fnd::Error> error;
    };
    // The completion writes into a local by reference, and the result is returned straight after
    // the call. This holds as long as the completion runs before the sending call returns.
    Sent send(const fnd::Array& items) {
        Sent sent;
        tq::TQMDataSharingController::sendDataToApplicationWithParamDict(
            {}, items, "crm", [&](const std::string& url, bool success, const std::optional<fnd::Error>& error) {
                sent = {url, success, error};
            });
        return sent;
    }
    struct Received {
        fnd::Array items;
        std::optional<fnd::Error> error;
    };
    // Relies on the completion in the same way as send(). An untouched result has no error and no
    // items, so a case that expects success must also check the item count.
    Received receive(const std::string& url) {
        Received received;
        tq::TQMDataSharingController::receivePasteboardDataURL(
            url, [&](const fnd::Dictionary&, const fnd::Array& items, const std::optional<fnd::Error>& error) {
                received = {items, error};
            });
        return received;
    }

    // An Order whose create waits to be sent, taken by a submit request.
    std::shared_ptr<SubmitHandler> submitted(const std::string& clientId) {
        // EXPECT is used because ASSERT cannot be used in a function that returns a value. The
        // create is stored first, as createRequest fills the handler with the changes waiting in
        // the store. The request is never sent; the handler with its one event is what the cases
        // go on with.
        EXPECT_TRUE(store->transactCreateOrUpdateWithItem(order(clientId)));
        auto handler = std::make_shared<SubmitHandler>();
        auto request = net::HttpRequest::create("http://127.0.0.1/");
        handler->createRequest(*request);
        EXPECT_EQ(handler->events().size(), 1u);
        return handler;
    }
    // Builds the server's answer for one item, keyed by the client id and repeating it inside. For
    // "A1" the transaction id is "T-A1".
    static tq::TZCSubmitTransactionsRESTHandler::Confirmations confirmation(const std::string& clientId,
                                                                           bool accepted) {
        fnd::Dictionary reply{{"clientId", fnd::Value(clientId)},
                              {"accepted", fnd::Value(accepted)},
                              {"transactionId", fnd::Value("T-" + clientId)}};
        // A reason goes along with a rejection and is absent from an accepted answer.
        if (!accepted) reply.insert_or_assign("deliveryReason", fnd::Value("Rejected"));
        return {{clientId, fnd::Value(std::move(reply))}};
    }

    std::shared_ptr<HostDelegate> delegate = std::make_shared<HostDelegate>();
};

using Sent = FailedWritesTest::Sent;
using Received = FailedWritesTest::Received;

// The name is the sentence a failure is read by and also the source of the test's name; the
// function gets the fixture, already set up.
struct WriteCase {
    const char* name;
    std::function<void(FailedWritesTest&)> run;
};

class FailedWrite : public FailedWritesTest, public ::testing::WithParamInterface<WriteCase> {};

// Each row sets up its data while writes work, makes one kind of write fail, checks what the
// caller is told, and where it matters lifts the failure to see what was kept. A new write path
// gets a row of its own here.
std::vector<WriteCase> allCases() {
    return {
        // ---- Shared items
        {"a share whose items or verify events cannot be stored stays on the pasteboard, reported",
         [](FailedWritesTest& f) {
             f.receiveSharesAs("crm");
             // The items and their verify events go in one writer transaction.
             const std::pair<const char*, std::shared_ptr<tq::SqlDatabaseQueue>> refusing[] = {
                 {"S1", f.store->writerQueue()}};
             for (const auto& [clientId, queue] : refusing) {
                 SCOPED_TRACE(clientId);
                 const Sent sent = f.send({fnd::Value(f.order(clientId))});
                 ASSERT_TRUE(sent.success);
                 // 0 refuses the very next commit, and -1 further down lifts the refusal. The
                 // share is sent before this, so receiving it is the step that fails.
                 ASSERT_TRUE(storetest::failCommitsAfter(*queue, 0));
                 const Received refused = f.receive(sent.url);
                 ASSERT_TRUE(refused.error);
                 EXPECT_EQ(refused.error->code(), 600);
                 EXPECT_TRUE(refused.items.empty());
                 // The share is still there to be taken once there is room.
                 ASSERT_TRUE(storetest::failCommitsAfter(*queue, -1));
                 // The same URL is taken a second time. This works only if the refused attempt
                 // left the share on the pasteboard.
                 const Received taken = f.receive(sent.url);
                 EXPECT_FALSE(taken.error);
                 EXPECT_EQ(taken.items.size(), 1u);
                 EXPECT_TRUE(f.store->itemOfType("Order", clientId));
             }
             // One share was received twice but stored once. A second event here would mean that
             // the refused attempt had left something behind.
             EXPECT_EQ(f.eventsOf(TQMZelmoreEvent::kVerify), 1);
         }},
        {"a share that cannot be put on the pasteboard is reported unsent", [](FailedWritesTest& f) {
            f.receiveSharesAs("crm");
            // The folder refuses until this object goes at the end of the case, so the send falls
            // wholly within it.
            RefusingFolder refusing(f.dir.path() + "/pasteboards");
            const Sent sent = f.send({fnd::Value(f.order("S3"))});
            EXPECT_FALSE(sent.success);
            ASSERT_TRUE(sent.error);
            EXPECT_EQ(sent.error->code(), 500);
        }},

        // ---- Received schemas
        {"a schema whose row cannot be written is reported unstored and the old one stays", [](FailedWritesTest& f) {
            const auto schema = tq::TQMItemSchema::initWithJSONString(kOrderSchema);
            std::string json = kOrderSchema;
            // Inserts before the last character, the closing brace, so the text stays valid JSON
            // and differs from the stored one by one added field.
            json.insert(json.size() - 1, R"(,"description":"changed")");
            // The condition "1" holds for every row, so no row of the table can be written; an
            // empty condition lifts it again.
            ASSERT_TRUE(storetest::refuseRows(*f.store->writerQueue(), "TQM_itemSchemas", "1"));
            EXPECT_FALSE(f.store->processItemSchema(schema, json));
            ASSERT_TRUE(storetest::refuseRows(*f.store->writerQueue(), "TQM_itemSchemas", ""));
            EXPECT_EQ(f.readOne("select itemschemajson from TQM_itemSchemas where typename = 'Order'"), kOrderSchema);
        }},

        // ---- Commits that fail
        {"a saved filter whose commit fails is reported unsaved", [](FailedWritesTest& f) {
            ASSERT_TRUE(storetest::failCommitsAfter(*f.store->writerQueue(), 0));
            EXPECT_FALSE(f.store->setQueryFilter(std::make_shared<tq::TQMQueryFilter>(), "orders"));
        }},
        {"a saved filter whose removal cannot commit is reported kept", [](FailedWritesTest& f) {
            // This save must succeed, or there would be nothing whose removal could fail.
            ASSERT_TRUE(f.store->setQueryFilter(std::make_shared<tq::TQMQueryFilter>(), "orders"));
            ASSERT_TRUE(storetest::failCommitsAfter(*f.store->writerQueue(), 0));
            EXPECT_FALSE(f.store->removeQueryFilterForKey("orders"));
            // Commits are allowed again before the filter is looked up, so the answer shows what
            // the store kept and not the effect of the refusal.
            ASSERT_TRUE(storetest::failCommitsAfter(*f.store->writerQueue(), -1));
            EXPECT_TRUE(f.store->queryFilterForKey("orders"));
        }},
        {"a relationship schema whose commit fails is reported unstored", [](FailedWritesTest& f) {
            const std::string json =
                R"({"name":"OrderToOrder","fromType":"Order","fromField":["code"],"toType":"Order","toField":["code"]})";
            ASSERT_TRUE(storetest::failCommitsAfter(*f.store->writerQueue(), 0));
            EXPECT_FALSE(f.store->processRelationshipSchema(tq::TQMRelationshipSchema::initWithJSONString(json), json));
        }},
        {"definitions whose commit fails are reported unstored", [](FailedWritesTest& f) {
            ASSERT_TRUE(storetest::failCommitsAfter(*f.store->writerQueue(), 0));
            EXPECT_FALSE(f.store->loadDefinitionsFromDictionary(
                fnd::Value(fnd::Dictionary{{"Order", fnd::Value(R"({"row1":"code"})")}}), "cellDef"));
        }},
        {"a type's table whose commit fails is reported unmade", [](FailedWritesTest& f) {
            const auto schema = tq::TQMItemSchema::initWithJSONString(
                R"({"type":"Invoice","category":"sales","community":"Acme","fields":[{"name":"code","dataType":"string"}]})");
            // A schema that did not parse would make the case pass for the wrong reason.
            ASSERT_TRUE(schema);
            ASSERT_TRUE(storetest::failCommitsAfter(*f.store->writerQueue(), 0));
            EXPECT_FALSE(f.store->createTablesForItemSchema(*schema));
        }},
        {"verify events of which one cannot be written are none of them opened", [](FailedWritesTest& f) {
            tq::TQMVerifyEventRows rows;
            // V0 to V299 go in as one call. Refusing V250 puts the failure deep in the batch, so a
            // count of 0 shows that the rows that could have been written were not kept either.
            for (int i = 0; i < 300; ++i)
                rows.push_back({fnd::Value("Order"), fnd::Value("V" + std::to_string(i)),
                                fnd::Value("S-V" + std::to_string(i)), fnd::Value("r1")});
            ASSERT_TRUE(storetest::refuseRows(*f.store->zelmoreEventQueue(), "zelmore_events", "NEW.clientId = 'V250'"));
            EXPECT_FALSE(f.store->openVerifyEvents(rows));
            EXPECT_EQ(f.eventsOf(TQMZelmoreEvent::kVerify), 0);
            // A page that finds no room at all fails the same way.
            ASSERT_TRUE(storetest::refuseRows(*f.store->zelmoreEventQueue(), "zelmore_events", ""));
            // The list grows to 4000 rows because a store that may not grow can still put a few
            // rows into pages it already has, and a small batch might then succeed.
            for (int i = 300; i < 4000; ++i)
                rows.push_back({fnd::Value("Order"), fnd::Value("V" + std::to_string(i)),
                                fnd::Value("S-V" + std::to_string(i)), fnd::Value("r1")});
            ASSERT_TRUE(storetest::limitStoreGrowth(*f.store, 0));
            EXPECT_FALSE(f.store->openVerifyEvents(rows));
            // The limit goes before the count is taken, so the count is made on a store that works
            // normally.
            ASSERT_TRUE(storetest::liftStoreLimit(*f.store));
            EXPECT_EQ(f.eventsOf(TQMZelmoreEvent::kVerify), 0);
        }},

        // ---- Client writes of an unknown type
        {"persisting an item of an unknown type is refused", [](FailedWritesTest& f) {
            // An item can be built for a type that has no schema, so the refusal has to come from
            // the store.
            auto ghost = tq::TQMItem::initWithDict(fnd::Dictionary{
                {"headers", fnd::Value(fnd::Dictionary{{"type", fnd::Value("Ghost")}, {"clientId", fnd::Value("G1")}})},
                {"data", fnd::Value(fnd::Dictionary{})}});
            ASSERT_TRUE(ghost);
            EXPECT_FALSE(f.store->persistItem(ghost));
            // The good item comes first in the array, so its absence afterwards shows that it was
            // not kept when the second one failed.
            EXPECT_FALSE(f.store->persistItemsFromArray({fnd::Value(f.order("P1")), fnd::Value(ghost)}));
            EXPECT_FALSE(f.store->itemOfType("Order", "P1")) << "the write is all or nothing";
        }},
        {"a named transaction holding an item of an unknown type does not commit", [](FailedWritesTest& f) {
            auto ghost = tq::TQMItem::initWithDict(fnd::Dictionary{
                {"headers", fnd::Value(fnd::Dictionary{{"type", fnd::Value("Ghost")}, {"clientId", fnd::Value("G2")}})},
                {"data", fnd::Value(fnd::Dictionary{})}});
            f.store->beginTransaction("edit");
            f.store->persistItemInTransaction(f.order("P2"), "edit");
            // Nothing is checked at this step; the unknown type has to show in the result of the
            // commit.
            f.store->persistItemInTransaction(ghost, "edit");
            EXPECT_FALSE(f.store->commitTransaction("edit"));
            // Looked up before the rollback, so the refused commit alone must have kept P2 out.
            EXPECT_FALSE(f.store->itemOfType("Order", "P2"));
            // Ends the named transaction, which the refused commit did not complete.
            f.store->rollbackTransaction("edit");
        }},

        // ---- Logout and reset
        {"a logout that cannot clear the secrets file reports it and clears it later", [](FailedWritesTest& f) {
            auto& sync = tq::TZCSyncController::sharedInstance();
            // Both secrets must reach the disk while the folder still takes writes; otherwise the
            // logout would have nothing it could fail to clear.
            ASSERT_TRUE(sync.setPersistedString(std::string("token-9"), "zelmoreLoginToken"));
            ASSERT_TRUE(sync.setPersistedString(std::string("secret-9"), "zelmorePassword"));
            RefusingFolder refusing(f.dir.path() + "/secrets");
            EXPECT_FALSE(sync.logoutWithMessage(std::nullopt));
            EXPECT_EQ(f.delegate->notCleared.size(), 1u);
            EXPECT_FALSE(sync.loginToken()) << "gone from memory all the same";
            EXPECT_FALSE(sync.persistedStringForKey("zelmorePassword"));
            // aside() names the place where the real file lies while its folder refuses. A new
            // SecretStore reads that file itself, which shows the token still on disk although the
            // controller no longer gives it out.
            EXPECT_EQ(fnd::SecretStore(refusing.aside("app.secrets")).get("zelmoreLoginToken"), "token-9");
            EXPECT_FALSE(sync.finishClearingSecrets(false)) << "still refused";
            refusing.allow();
            EXPECT_TRUE(sync.finishClearingSecrets(false));
            // Read through a new object again, so the file is checked and not the memory of the
            // shared store.
            fnd::SecretStore onDisk(f.secretsFile());
            EXPECT_FALSE(onDisk.get("zelmoreLoginToken"));
            EXPECT_FALSE(onDisk.get("zelmorePassword"));
        }},
        {"a token a logout left on disk is cleared at the next start", [](FailedWritesTest& f) {
            auto& sync = tq::TZCSyncController::sharedInstance();
            ASSERT_TRUE(sync.setPersistedString(std::string("token-10"), "zelmoreLoginToken"));
            {
                // The inner block ends the refusal before the restart is played, so the next start
                // finds a folder that takes writes.
                RefusingFolder refusing(f.dir.path() + "/secrets");
                EXPECT_FALSE(sync.logoutWithMessage(std::nullopt));
            }
            // The process ends before any retry; the next one starts from
            // the files.
            fnd::SecretStore::resetForTesting(f.secretsFile());
            fnd::UserDefaults::resetForTesting(f.defaultsFile());
            // Proves that the token really was left behind; without it the checks below could pass
            // with nothing to clear.
            ASSERT_EQ(fnd::SecretStore::shared().get("zelmoreLoginToken"), "token-10");
            // Comes after both stores have been reloaded from their files, so the controller
            // starts from what the disk holds, as a new process would.
            sync.resetForTesting();
            EXPECT_FALSE(sync.loginToken());
            EXPECT_FALSE(fnd::SecretStore(f.secretsFile()).get("zelmoreLoginToken"));
            // The settings folder kept taking writes during the logout, so the list of secrets to
            // clear could outlast the process. Once the work is done the list must be gone, or
            // later starts would clear again.
            EXPECT_FALSE(fnd::UserDefaults::standard().arrayForKey("zelmoreSecretsToClear"));
        }},
        {"a token set after a logout that could not clear the file survives the next start", [](FailedWritesTest& f) {
            auto& sync = tq::TZCSyncController::sharedInstance();
            ASSERT_TRUE(sync.setPersistedString(std::string("token-13"), "zelmoreLoginToken"));
            ASSERT_TRUE(sync.setPersistedString(std::string("secret-13"), "zelmorePassword"));
            {
                RefusingFolder refusing(f.dir.path() + "/secrets");
                EXPECT_FALSE(sync.logoutWithMessage(std::nullopt));
            }
            // The user logs in again before any retry, and the process ends.
            ASSERT_TRUE(sync.setPersistedString(std::string("token-14"), "zelmoreLoginToken"));
            fnd::SecretStore::resetForTesting(f.secretsFile());
            fnd::UserDefaults::resetForTesting(f.defaultsFile());
            sync.resetForTesting();
            EXPECT_EQ(sync.loginToken(), "token-14");
            // The password was not set again, so the clearing left over from the logout still
            // applies to it.
            EXPECT_FALSE(fnd::SecretStore(f.secretsFile()).get("zelmorePassword"));
        }},
        {"a reset that cannot clear the token reports it", [](FailedWritesTest& f) {
            auto& sync = tq::TZCSyncController::sharedInstance();
            ASSERT_TRUE(sync.setPersistedString(std::string("token-11"), "zelmoreLoginToken"));
            RefusingFolder refusing(f.dir.path() + "/secrets");
            // A reset follows the same rule as a logout: it reports the failure, yet the token is
            // no longer given out.
            EXPECT_FALSE(sync.reset());
            EXPECT_FALSE(sync.loginToken());
        }},
        {"a secret the settings store cannot remove is reported", [](FailedWritesTest& f) {
            // Set through the settings, but the secrets folder is the one that refuses below. The
            // removal can fail there because this key is kept with the secrets.
            ASSERT_TRUE(fnd::UserDefaults::standard().setObject("zelmoreLoginToken", fnd::Value("token-12")));
            RefusingFolder refusing(f.dir.path() + "/secrets");
            EXPECT_FALSE(fnd::UserDefaults::standard().removeObjectForKey("zelmoreLoginToken"));
            // The value no longer reads back even though its removal was reported as failed.
            EXPECT_FALSE(fnd::UserDefaults::standard().stringForKey("zelmoreLoginToken"));
        }},

        // ---- Sequence numbers
        {"a sequence number whose next position cannot be written is not handed out", [](FailedWritesTest& f) {
            tq::SequenceEntry block(fnd::Dictionary{{"sequenceName", fnd::Value("primaryKey")}});
            ASSERT_TRUE(block.mergeBlock(1, 250, true));
            // The block has to be saved, since the entries below are read back by name and not
            // taken from this object.
            ASSERT_TRUE(block.store());
            std::optional<std::int64_t> refused;
            {
                // The settings folder refuses here because that is where the entry's position is
                // kept. nextValue has to save the new position before it gives a number, so it
                // must come back empty.
                RefusingFolder refusing(f.dir.path() + "/prefs");
                auto entry = tq::SequenceEntry::persistedEntryNamed("primaryKey");
                refused = entry.nextValue();
            }
            EXPECT_FALSE(refused);
            auto entry = tq::SequenceEntry::persistedEntryNamed("primaryKey");
            // The refusal must not spoil the block: a number is given again once the folder takes
            // writes.
            const auto given = entry.nextValue();
            ASSERT_TRUE(given);
            // A restart reads the file: the number given is never given again.
            fnd::UserDefaults::resetForTesting(f.defaultsFile());
            auto again = tq::SequenceEntry::persistedEntryNamed("primaryKey");
            const auto next = again.nextValue();
            ASSERT_TRUE(next);
            // Greater, not exactly one more: a number may be skipped, but it may not be given
            // twice.
            EXPECT_GT(*next, *given);
        }},

        // ---- Submit replies
        {"an accepted create keeps its submit event when its receive event cannot be written", [](FailedWritesTest& f) {
            auto handler = f.submitted("A1");
            // The condition refuses just the rows of receive events, so other writes to the table
            // still go through.
            ASSERT_TRUE(storetest::refuseRows(*f.store->zelmoreEventQueue(), "zelmore_events", "NEW.eventType = 1"));
            handler->processEvents(true, FailedWritesTest::confirmation("A1", true), "");
            ASSERT_TRUE(storetest::refuseRows(*f.store->zelmoreEventQueue(), "zelmore_events", ""));
            // The submit event may be closed only once its receive event is stored. With the
            // receive refused, the submit is all that remembers the change, so it has to stay
            // open.
            EXPECT_EQ(f.eventsOf(TQMZelmoreEvent::kSubmit), 1);
            EXPECT_EQ(f.eventsOf(TQMZelmoreEvent::kReceive), 0);
        }},
        {"a create accepted, rejected or left out of the reply keeps its answer to fetch when the store fills "
         "after one more commit",
         [](FailedWritesTest& f) {
             // A reply that leaves the item out rejects it.
             const std::pair<const char*, tq::TZCSubmitTransactionsRESTHandler::Confirmations> replies[] = {
                 {"A2", FailedWritesTest::confirmation("A2", true)},
                 {"R1", FailedWritesTest::confirmation("R1", false)},
                 {"L1", {}}};
             // Each turn uses an item of its own, so what an earlier reply left open does not
             // count in a later one.
             for (const auto& [clientId, reply] : replies) {
                 SCOPED_TRACE(clientId);
                 auto handler = f.submitted(clientId);
                 // One commit goes through and the next is refused, which cuts the handling of the
                 // reply between two commits.
                 ASSERT_TRUE(storetest::failCommitsAfter(*f.store->zelmoreEventQueue(), 1));
                 handler->processEvents(true, reply, "");
                 // Lifted in each turn, as the next submitted() needs to store a new create and
                 // its event.
                 ASSERT_TRUE(storetest::failCommitsAfter(*f.store->zelmoreEventQueue(), -1));
                 const auto submits = f.store->incompleteEventsOfType(TQMZelmoreEvent::kSubmit);
                 const auto receives = f.store->incompleteEventsOfType(TQMZelmoreEvent::kReceive);
                 // Exactly one must remain. 0 would mean that the submit was closed before its
                 // receive was stored and the answer is lost; 2 would mean that the item is both
                 // sent again and fetched.
                 EXPECT_EQ(submits.count(clientId) + receives.count(clientId), 1u);
             }
         }},
    };
}

TEST_P(FailedWrite, IsReportedAndLosesNothing) {
    // The fixture passes itself in, so the row works on the store and folders that SetUp made for
    // this one test.
    GetParam().run(*this);
}

INSTANTIATE_TEST_SUITE_P(EveryWritePath, FailedWrite, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<WriteCase>& info) {
                             // A gtest name may hold letters, digits and underscores, so spaces
                             // and punctuation are dropped. The cut at 60 characters could make
                             // two names equal, and the index keeps them apart: the second row
                             // becomes "asharethatcannotbeputonthepasteboardisreportedunsent_1".
                             std::string name;
                             for (const char c : std::string(info.param.name))
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name.substr(0, 60) + "_" + std::to_string(info.index);
                         });

// The changes still waiting cannot be read when the server's answer comes
// (the read is cut at its time limit): no answer is taken, the change goes
// back to be sent again, and the sync log tells of a failure, never a success.
TEST_F(FailedWritesTest, AnAnswerWhoseWaitingChangesCannotBeReadIsNoSuccess) {
    auto handler = submitted("A1");
    // Changes of other items, in flight, make the read long enough to cut.
    bool inserted = false;
    store->zelmoreEventQueue()->inDatabase([&](tq::SqlDatabase& db) {
        // The query counts i from 1 to 5000 and adds items P1 to P5000 with event ids 100001 to
        // 105000, far above the id of A1's own event.
        inserted = db.executeUpdate(
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
            "insert into zelmore_events (eventId, eventType, eventStatus, clientId, itemType) "
            "select 100000 + i, 0, 2, 'P' || i, 'Order' from n");
    });
    ASSERT_TRUE(inserted);
    // Cleared here so that the lines counted below come from this one answer.
    syncLog->clear();
    {
        // The limit lasts for this block, so the checks that read the store afterwards are not cut
        // short themselves.
        storetest::ScopedReadTimeLimit limit(1e-6);
        EXPECT_FALSE(handler->processEvents(true, confirmation("A1", true), ""));
    }
    // Work posted to the main queue is run before the log is read; otherwise the missing success
    // line would prove nothing.
    fnd::testing::drainMainQueue();
    EXPECT_TRUE(syncLog->linesContaining("{success").empty());
    EXPECT_EQ(syncLog->linesContaining("Submit Transactions {fail").size(), 1u);
    // Status 0 is a change waiting to be sent, where createRequest will find it again; the added
    // rows stand at 2.
    EXPECT_EQ(readOne("select eventStatus from zelmore_events where clientId = 'A1' and eventType = 0"), "0");
    EXPECT_EQ(eventsOf(TQMZelmoreEvent::kReceive), 0);
    // The 5000 added rows and A1's own: no submit event was dropped or doubled.
    EXPECT_EQ(readOne("select count(*) from zelmore_events where eventType = 0"), "5001");
    // The next request sends it again.
    auto again = std::make_shared<SubmitHandler>();
    auto request = net::HttpRequest::create("http://127.0.0.1/");
    again->createRequest(*request);
    EXPECT_EQ(again->events().count("A1"), 1u);
}

}  // namespace
}  // namespace synctest
