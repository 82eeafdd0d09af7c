// What a login leaves behind: the token information in the store, secrets
// only in the secret store, a sync log of the requests, and a reset that
// keeps the credentials when the host asks for it.
#include <sys/stat.h>

#include <regex>

#include "LoginFixture.h"
#include "core/TQCLog.h"
#include "core/TQCLogging.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/TQMItem.h"
#include "foundation/Thread.h"
#include "foundation/testing/Pin.h"
#include "statements/TQMQueryFilter.h"
#include "store/StoreTestSupport.h"
#include "store/TQMChangeNotificationManager.h"
#include "zelmore/TQCSyncLog.h"

namespace {

using logintest::LoginFixture;

// Starts the login with the user name in capitals, so a test can tell the name the server answers
// with from the name that was put in.
class UpperCaseUserTest : public LoginFixture {
  protected:
    std::map<std::string, std::string> bundleDefaults() const override {
        return {{"zelmoreUserName", "ALICE"}, {"zelmorePassword", "alice-pw"}};
    }
};

TEST_F(UpperCaseUserTest, TokenInformationRegistersSchemasAndSavesUserAndCommunities) {
    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    auto store = tq::TQMDataManager::sharedInstance();
    // A later read can only build items of a type whose schema is registered, so all three types
    // the token information touches must be known once the login is through.
    for (const char* type : {"SchemaHeader", "Community", "SystemUser"})
        EXPECT_NE(store->itemSchemaByNameForItemType(type), nullptr) << type;
    EXPECT_EQ(store->allItemsOfType("SystemUser").size(), 1u);
    EXPECT_EQ(store->allItemsOfType("Community").size(), 1u);
    // The server's spelling of the user name replaces the typed one.
    EXPECT_EQ(controller().zelmoreUserName(), std::optional<std::string>("alice"));
    EXPECT_TRUE(controller().rolesByCommunity().count("Acme"));
    EXPECT_FALSE(controller().userHasLoginAsAbility());

    // One matching line among all those logged is enough. The match covers the whole line, and
    // only the number in braces may vary.
    bool successLine = false;
    const std::regex line("SYNC LOG: TokenInfo \\{success \\d+\\} 1 communities");
    for (const auto& text : logs->lines()) successLine |= std::regex_match(text, line);
    EXPECT_TRUE(successLine);

    // A Community item saved later is seen on the next read.
    ASSERT_EQ(controller().availableCommunities().size(), 1u);
    auto schema = store->itemSchemaByNameForItemType("Community");
    const fnd::Value dict = tq::TQMJsonSerialization::parseJsonString(fnd::Value(std::string(
        R"({"headers":{"type":"Community","id":"Beta","clientId":"Beta"},"data":{"name":"Beta"}})")));
    auto item = store->itemInstanceForItemSchema(schema, dict.dictionary(), true, false);
    ASSERT_TRUE(store->saveItemsFromArray(fnd::Array{fnd::Value(item)}));
    // The save is followed by an announcement of the item and a broadcast. The list was already
    // read once with one community, so the second read must take in the change and give two: Acme
    // and Beta.
    auto changes = tq::TQMChangeNotificationManager::sharedInstance();
    changes->itemsChanged(fnd::Array{fnd::Value(item)});
    changes->broadcastFromSource(std::string("Test"), true);
    EXPECT_EQ(controller().availableCommunities().size(), 2u);
}

// A read of the communities cut at its time limit is not "none": the next
// read, within the limit, finds them all (nothing empty was kept), and the
// login step asks the server for none.
TEST_F(LoginFixture, ACutReadOfTheCommunitiesIsNotKeptAsNone) {
    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    auto store = tq::TQMDataManager::sharedInstance();
    auto schema = store->itemSchemaByNameForItemType("Community");
    ASSERT_TRUE(schema);
    // The recursion starts at 1 and adds rows while i is below 5000, so it yields C1 to C5000.
    // With the community the login saved, that makes the 5001 expected below.
    ASSERT_TRUE(store->executeUpdateQuery(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) insert into " +
        schema->tableName() + " (h_clientId, h_id, name) select 'C' || i, 'C' || i, 'C' || i from n"));
    // The rows went in as plain SQL and not as saved items, so the test itself reports every
    // community as changed before it reads them through the controller.
    auto changes = tq::TQMChangeNotificationManager::sharedInstance();
    changes->itemsChanged(store->allItemsOfType("Community"));
    changes->broadcastFromSource(std::string("Test"), true);
    {
        // The limit holds only to the end of this block. The read after it runs under the usual
        // limit and would still come back empty if the cut result had been kept.
        storetest::ScopedReadTimeLimit limit(1e-6);
        EXPECT_TRUE(controller().availableCommunities().empty());
    }
    EXPECT_EQ(controller().availableCommunities().size(), 5001u);
    // Nor does the login step that reads them ask the server for them.
    const std::size_t asked = countRequests("/tz/api/oauth2/tokenInfo");
    // The read just above was complete. Announcing the items again makes the login step read them
    // anew, so that it meets the cut read and not the full list.
    changes->itemsChanged(store->allItemsOfType("Community"));
    changes->broadcastFromSource(std::string("Test"), true);
    {
        // Both waits stay inside this block: the state thread does its reading later than the call
        // to actOnState, and the limit must still be in force then.
        storetest::ScopedReadTimeLimit limit(1e-6);
        controller().actOnState();
        ASSERT_TRUE(waitForRunLoop(controller().thread()));
        ASSERT_TRUE(waitFor([&] { return stateThreadIdle(); }));
    }
    EXPECT_EQ(countRequests("/tz/api/oauth2/tokenInfo"), asked);
}

// The token information is the server's copy of the user: asked for again
// (a later login that finds no community stored), it never replaces a
// change made on the device and not yet sent.
TEST_F(LoginFixture, ALaterLoginsTokenInformationKeepsAnUnsentChangeOfTheUser) {
    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    auto store = tq::TQMDataManager::sharedInstance();
    const fnd::Array users = store->allItemsOfType("SystemUser");
    ASSERT_EQ(users.size(), 1u);
    auto user = users.front().objectAs<tq::TQMItem>();
    ASSERT_TRUE(user);
    user->setValueForKey("firstName", fnd::Value("Ally"));
    // Saving the change this way also records an event for it that is still to be sent; the last
    // line of the test looks for that event under the user's clientId.
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(user));
    // With no community stored, the next login has to ask for the token information again, which
    // is the answer that could overwrite the changed name.
    ASSERT_TRUE(store->deleteItems(store->allItemsOfType("Community")));

    controller().logoutWithMessage(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() == 1; }));
    delegate->promptsSnapshot().back().callback("alice", "alice-pw");
    // The second request may need several turns to come about. The loop stops as soon as it is
    // counted, and after ten ticks at the latest; the wait below then fails with the list of
    // requests.
    for (int i = 0; i < 10 && countRequests("/tz/api/oauth2/tokenInfo") < 2; ++i) ASSERT_NO_FATAL_FAILURE(tick());
    ASSERT_TRUE(waitFor([&] { return countRequests("/tz/api/oauth2/tokenInfo") == 2 && stateThreadIdle(); }))
        << ::testing::PrintToString(requestPaths());
    // Without a good answer the server's copy would never have reached the store, and the kept
    // name would prove nothing.
    EXPECT_EQ(answeredRequest("/tz/api/oauth2/tokenInfo")->status, 200);
    const fnd::Array after = store->allItemsOfType("SystemUser");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after.front().objectAs<tq::TQMItem>()->valueForKey("firstName").stringValue(), "Ally");
    // The name alone is not enough: the event must still be open too, or the change would stay on
    // the device and never be sent.
    EXPECT_EQ(store->incompleteEventsOfType(0).count(user->header()->clientId()), 1u);
}

TEST_F(LoginFixture, SecretsReachNeitherDefaultsNorLogs) {
    auto& syncLog = tq::TQCSyncLog::sharedInstance();
    syncLog.resetForTesting();
    registerWithCount(3);
    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    for (int i = 0; i < 5; ++i) ASSERT_NO_FATAL_FAILURE(tick());
    ASSERT_TRUE(controller().manifestSetupComplete());
    const std::string token = controller().loginToken().value_or("");
    // An empty text is found at position 0 of any string, and a single character nearly anywhere,
    // so the searches below need a longer token to mean something.
    ASSERT_GT(token.size(), 1u);
    // The reset comes before the logs are read, so the lines it writes are searched as well.
    controller().reset();
    fnd::testing::drainMainQueue();

    const std::string defaultsFile = logintest::readFile(fnd::UserDefaults::standard().filePath());
    // A search in an empty or unreadable file would find no secret either, and the test would pass
    // for nothing.
    ASSERT_FALSE(defaultsFile.empty());
    const auto lines = logs->lines();
    for (const std::string& secret : {std::string("alice-pw"), token}) {
        EXPECT_EQ(defaultsFile.find(secret), std::string::npos);
        EXPECT_EQ(syncLog.string().find(secret), std::string::npos);
        for (const auto& text : lines) EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
    struct stat info {};
    ASSERT_EQ(::stat(fnd::SecretStore::shared().filePath().c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: 0600 lets the owner read and
    // write, and gives group and others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto has = [&lines](const std::string& wanted) {
        return std::find(lines.begin(), lines.end(), wanted) != lines.end();
    };
    // These two lines show that the password's key did pass through the log with its value
    // blanked, so the searches above did not succeed merely because nothing was logged.
    EXPECT_TRUE(has("Setting object <redacted> for key zelmorePassword"));
    EXPECT_TRUE(has("retaining zelmorePassword = <redacted>"));
}

TEST_F(LoginFixture, ResetKeepsCredentialsWhenTheHostAsksAndDropsTheStore) {
    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    fnd::UserDefaults::standard().setObject("TQKFilterViewController.Orders", fnd::Value("qty > 1"));
    delegate->keepCredentials = true;
    std::size_t communitiesBeforeDrop = 0;
    // The host is told while the old store is still there: it counts one community here, and the
    // same query finds none after the reset.
    delegate->onDeviceWillBeReset = [&] {
        communitiesBeforeDrop = tq::TQMDataManager::sharedInstance()->allItemsOfType("Community").size();
    };

    controller().reset();

    auto& c = controller();
    EXPECT_EQ(delegate->resetCalls, 1);
    EXPECT_EQ(communitiesBeforeDrop, 1u);
    EXPECT_EQ(c.zelmoreUserName(), std::optional<std::string>("alice"));
    EXPECT_EQ(c.persistedStringForKey("zelmorePassword"), std::optional<std::string>("alice-pw"));
    // The credentials are kept but not used unasked: with this flag set, the start below prompts
    // and sends no token request.
    EXPECT_TRUE(fnd::UserDefaults::standard().boolForKey("noAutoLogin"));
    EXPECT_FALSE(c.loginToken().has_value());
    EXPECT_FALSE(c.communityName().has_value());
    EXPECT_TRUE(fnd::UserDefaults::standard().objectForKey("TQKFilterViewController.Orders").isNil());
    EXPECT_FALSE(c.manifestSetupRequested());
    auto store = tq::TQMDataManager::sharedInstance();
    EXPECT_TRUE(std::filesystem::exists(store->databasePath()));
    EXPECT_TRUE(store->allItemsOfType("Community").empty());

    // Both counts are taken before the start, because the first login has already added to them.
    // Waiting for the new prompt first gives a wrongly sent token request time to show.
    const std::size_t tokenRequests = countRequests("/tz/api/oauth2/token");
    const std::size_t prompts = delegate->promptCount();
    c.startWithDelegate(delegate);
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() > prompts; }));
    EXPECT_EQ(countRequests("/tz/api/oauth2/token"), tokenRequests);
    EXPECT_TRUE(delegate->promptsSnapshot().back().userEditable);
}

class CountingSyncLogListener : public tq::TQCSyncLogDelegate {
  public:
    void syncLogWasUpdated(tq::TQCSyncLog&) override {
        ++calls;
        // The comparison adds 1 for a call off the main thread and 0 otherwise. Plain ints are
        // enough as long as the calls come on the main thread.
        offMain += !fnd::Thread::isMainThread();
    }
    int calls = 0;
    int offMain = 0;
};

TEST_F(LoginFixture, SyncLogHoldsTheRequestLinesNewestFirst) {
    // The stamps are written in local form, so place and zone are fixed. In September New York is
    // four hours behind UTC, which turns 12:26:40 into 8:26:40 AM.
    auto locale = fnd::testing::pinLocale("en_US");
    auto zone = fnd::testing::pinTimeZone("America/New_York");
    auto& syncLog = tq::TQCSyncLog::sharedInstance();
    syncLog.resetForTesting();
    auto listener = std::make_shared<CountingSyncLogListener>();
    syncLog.setDelegate(listener);

    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    // The listener is called through the main queue, so its count matches the number of lines only
    // once the queue has been emptied.
    fnd::testing::drainMainQueue();

    const auto& lines = syncLog.messages();
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(listener->calls, static_cast<int>(lines.size()));
    EXPECT_EQ(listener->offMain, 0);
    // The manual clock stands at 2020-09-13 12:26:40 UTC.
    const std::regex stamped(R"(\[9/13/20, 8:26:40\xE2\x80\xAF)"
                             R"(AM\] .+)");
    // The three escaped bytes in the pattern are the UTF-8 form of the narrow no-break space,
    // U+202F, before AM. An ordinary space there does not match.
    for (const auto& text : lines) EXPECT_TRUE(std::regex_match(text, stamped)) << text;
    // The newest line stands first, so the login's first request is at the back and its last
    // answer at the front.
    EXPECT_NE(lines.back().find("] Token {request "), std::string::npos) << lines.back();
    EXPECT_NE(lines.front().find("] setupManifest {success "), std::string::npos) << lines.front();
    EXPECT_NE(lines.front().find("} state:ManifestSetupInProgress"), std::string::npos);
    std::string joined;
    for (const auto& text : lines) joined += (joined.empty() ? "" : "\n") + text;
    EXPECT_EQ(syncLog.string(), joined);
    syncLog.resetForTesting();
}

}  // namespace

TEST_F(LoginFixture, ResetDropsThroughTheStoreAndLeavesNoOldLogBehind) {
    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    for (int i = 0; i < 5; ++i) ASSERT_NO_FATAL_FAILURE(tick());
    auto store = tq::TQMDataManager::sharedInstance();
    ASSERT_FALSE(store->itemSchemas().empty());
    // An apostrophe ends a text literal in SQL, so this key only works if it is bound or escaped
    // when the filter is stored, read and dropped.
    const std::string key = "Orders' filter";
    ASSERT_TRUE(store->setQueryFilter(tq::TQMQueryFilter::queryFilter(), key));
    ASSERT_TRUE(store->queryFilterForKey(key));
    const std::string path = store->databasePath();
    int drops = 0;
    bool oldFilesGone = false;
    // The files can only be seen missing from inside the hook, since a new database stands at the
    // same path after a reset. SQLite keeps its write-ahead log and shared memory in the -wal and
    // -shm files, and an old log must not lie beside the new database.
    const auto hook = store->addDatabaseDroppedHook([&] {
        ++drops;
        oldFilesGone = !std::filesystem::exists(path) && !std::filesystem::exists(path + "-wal") &&
                       !std::filesystem::exists(path + "-shm");
    });

    controller().reset();
    // The hook refers to local variables of this test, so it has to be removed from the shared
    // store before they go.
    store->removeDatabaseDroppedHook(hook);

    EXPECT_EQ(drops, 1);
    EXPECT_TRUE(oldFilesGone);
    EXPECT_TRUE(store->itemSchemas().empty());
    EXPECT_TRUE(store->relationshipSchemas().empty());
    EXPECT_FALSE(store->queryFilterForKey(key));
    EXPECT_TRUE(store->allItemsOfType("Community").empty());
}

namespace {

// The feedback mail's log as one text.
std::string feedbackLogOfLogin() {
    std::string text;
    for (const auto& block : tq::TQCLogging::sharedInstance().errorLogData())
        text.append(block.begin(), block.end());
    return text;
}

class FeedbackLogTest : public LoginFixture {
  protected:
    void SetUp() override {
        LoginFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it is checked here
        // before the logging is set up.
        if (HasFatalFailure()) return;
        tq::TQCLogging::sharedInstance().resetForTesting();
        tq::TQCLogging::sharedInstance().setupLogging("login", nullptr);
    }
    void TearDown() override {
        tq::TQCLogging::sharedInstance().resetForTesting();
        LoginFixture::TearDown();
    }
};

// A login, a logout and a reset each start the lines the next feedback mail
// may carry: none of an earlier session goes with it.
TEST_F(FeedbackLogTest, TheMailCarriesTheLinesOfTheCurrentLoginOnly) {
    TQLog("before the login");
    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    TQLog("alice at work");
    // Lines may still be waiting to be written, so each read of the mail's log is preceded by a
    // flush.
    tq::TQCLogging::sharedInstance().flushLogs();
    std::string text = feedbackLogOfLogin();
    // Finding the current line shows that the log is being written, which gives the missing older
    // line in the next check its meaning.
    EXPECT_NE(text.find("alice at work"), std::string::npos) << text;
    EXPECT_EQ(text.find("before the login"), std::string::npos) << text;

    controller().logoutWithMessage(std::nullopt);
    TQLog("at the login screen");
    tq::TQCLogging::sharedInstance().flushLogs();
    text = feedbackLogOfLogin();
    EXPECT_NE(text.find("at the login screen"), std::string::npos) << text;
    EXPECT_EQ(text.find("alice at work"), std::string::npos) << text;

    controller().reset();
    tq::TQCLogging::sharedInstance().flushLogs();
    text = feedbackLogOfLogin();
    EXPECT_EQ(text.find("at the login screen"), std::string::npos) << text;
    // This looks past the mail's text into each log file still listed, so alice's lines must be
    // gone from the disk and not just left out of the mail.
    for (const auto& path : tq::TQCLogging::sharedInstance().fileLogger()->listFilesNewestFirst())
        EXPECT_EQ(logintest::readFile(path).find("alice at work"), std::string::npos) << path;
}

}  // namespace
