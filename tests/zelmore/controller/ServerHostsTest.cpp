// The host list, the base URLs derived from it and fail-over: alternate
// hosts from routing entries, four failures in a row move to the next host
// and remember it, failures reported at once from many threads count once
// each.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "core/CredentialPolicy.h"
#include "foundation/Bundle.h"
#include "foundation/FileLocations.h"
#include "foundation/Gzip.h"
#include "foundation/Json.h"
#include "foundation/SecretStore.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/RunLoopTesting.h"
#include "net/HttpClient.h"
#include "net/HttpRequest.h"
#include "net/Reachability.h"
#include "net/testing/ScriptedTransport.h"
#include "support/RecordedLog.h"
#include "zelmore/TZCDisasterServerDefinition.h"
#include "zelmore/TZCSyncController.h"

namespace {

namespace fs = std::filesystem;

// The controller, bundle, file root and routing setting are process-wide, so each test points them
// at a fresh state before it starts the controller through startWith. Hosts come either from
// addHosts, directly, or from a routing table or its cache, which a start reads in the background.
class ServerHostsTest : public ::testing::Test {
  protected:
    // A routing server's answer one byte past the in-memory limit fails the
    // fetch; the cached table stands in and stays as it was.
    void expectLargeRoutingTableRefused(bool gzip);
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zelmore-hosts-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "root");
        fnd::FileLocations::setRoot((dir / "root").string());
        fnd::Bundle::setMain(nullptr);
        fnd::UserDefaults::resetForTesting((dir / "prefs.defaults").string());
        fnd::SecretStore::resetForTesting((dir / "secrets/app.secrets").string());
        tq::TZCDisasterServerDefinition::setRoutingServerBaseUrl(std::nullopt);
    }
    void TearDown() override {
        // The threads stop first so that they queue no more work; then the queues run dry, and
        // only then do the bundle, file root and directory that pending work may use go away.
        controller().stopThreadsForTesting();
        // A start reads the cached host table on a shared queue; that read
        // must not land in the next test's host list.
        fnd::testing::waitUntilIdle(10);
        fnd::testing::drainMainQueue();
        fnd::Bundle::resetForTesting();
        fnd::FileLocations::resetForTesting();
        fs::remove_all(dir);
    }

    static tq::TZCSyncController& controller() { return tq::TZCSyncController::sharedInstance(); }

    // A start with this host and port configured and no routing server.
    void startWith(const std::optional<std::string>& host, const std::optional<std::string>& port) {
        // The settings are stored first because the start takes the configured host and port from
        // them. An absent argument leaves the key untouched, so it means not configured only while
        // the defaults are still fresh.
        auto& defaults = fnd::UserDefaults::standard();
        if (host) defaults.setObject("zelmoreServerHost", fnd::Value(*host));
        if (port) defaults.setObject("zelmoreServerPort", fnd::Value(*port));
        controller().resetForTesting();
    }

    void addHosts(const char* entriesJson) { controller().setDisasterServers(fnd::Json::parse(entriesJson)); }

    fs::path dir;
};

TEST_F(ServerHostsTest, RoutingEntriesKeepTheConfiguredSchemeAndTheirOwnPort) {
    startWith("https://sync.example.test", "8443");
    // Of six entries four count: d has no port and the fifth has no address, so both are dropped.
    // A port may be a number or a string, and the repeated a is kept as a host of its own. With
    // the configured host in front that makes five, all with the configured https, even the entry
    // on port 80.
    addHosts(R"([{"address":"a.example.test","port":443},{"address":"b.example.test","port":80},
                 {"address":"c.example.test","port":"8443"},{"address":"d.example.test"},{"port":443},
                 {"address":"a.example.test","port":"443"}])");
    EXPECT_EQ(controller().serverHosts(),
              (std::vector<std::string>{"https://sync.example.test", "https://a.example.test",
                                        "https://b.example.test", "https://c.example.test",
                                        "https://a.example.test"}));
    addHosts(R"({"address":"e.example.test","port":80})");  // not a list: nothing
    EXPECT_EQ(controller().serverHosts().size(), 5u);

    EXPECT_EQ(controller().urlBase(), std::optional<std::string>("https://sync.example.test:8443"));
    EXPECT_EQ(controller().url(),
              std::optional<std::string>("https://sync.example.test:8443/tz/1/device/command"));
    // Passing true moves on at once. Five moves over five hosts walk the list from index 1, meet
    // the repeated a at index 4 and wrap to the configured host, (4 + 1) % 5 = 0, each base with
    // its own port.
    const char* bases[] = {"https://a.example.test:443", "https://b.example.test:80", "https://c.example.test:8443",
                           "https://a.example.test:443", "https://sync.example.test:8443"};
    for (const char* base : bases) {
        controller().serverNetworkError(true);
        EXPECT_EQ(controller().urlBase(), std::optional<std::string>(base));
    }
}

// Which scheme a routing entry gets, and whether its base may then carry the
// login token at the one credential check.
TEST_F(ServerHostsTest, RoutingEntriesNeverDowngradeAndTheCheckDecidesOnTheToken) {
    struct Case {
        const char* configured;
        const char* entry;
        const char* base;  // after switching to the entry
        bool mayCarryToken;
    };
    const Case cases[] = {
        {"https://sync.example.test", R"({"address":"dr1.example.com","port":8443})", "https://dr1.example.com:8443",
         true},
        {"sync.example.test", R"({"address":"dr1.example.com","port":8080})", "https://dr1.example.com:8080", true},
        {"HTTP://127.0.0.1", R"({"address":"127.0.0.2","port":8080})", "http://127.0.0.2:8080", true},
        {"http://127.0.0.1", R"({"address":"dr1.example.com","port":8080})", "http://dr1.example.com:8080", false},
        {"http://127.0.0.1", R"({"address":"dr1.example.com","port":443})", "https://dr1.example.com:443", true},
        {"https://sync.example.test", R"({"address":"http://dr1.example.com","port":8443})",
         "http://dr1.example.com:8443", false},
        {"http://127.0.0.1", R"({"address":"https://dr1.example.com","port":"9443"})", "https://dr1.example.com:9443",
         true},
        {"https://sync.example.test", R"({"address":"dr1.example.com","port":"none"})", "https://dr1.example.com:8443",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.configured) + " " + c.entry);
        // A fail-over writes the new host and port into the defaults, so each row gets a file of
        // its own. The row's index, its address minus the array's start, names it:
        // prefs-0.defaults, prefs-1.defaults and so on.
        fnd::UserDefaults::resetForTesting((dir / ("prefs-" + std::to_string(&c - cases) + ".defaults")).string());
        startWith(c.configured, "8443");
        addHosts((std::string("[") + c.entry + "]").c_str());
        controller().serverNetworkError(true);
        const auto base = controller().urlBase();
        ASSERT_TRUE(base);
        EXPECT_EQ(*base, c.base);
        EXPECT_EQ(tq::credentialsMayGoTo(*base + "/tz/api/sync/3.1/getItems"), c.mayCarryToken);
    }
}

TEST_F(ServerHostsTest, AFailOverRemembersTheHostWithItsPortAndTheConfiguredHostKeepsItsOwn) {
    startWith("https://sync.example.test", "443");
    addHosts(R"([{"address":"dr1.example.com","port":8443}])");
    controller().serverNetworkError(true);
    auto& defaults = fnd::UserDefaults::standard();
    // The host is stored with its scheme, and the port under its own key. Both must change
    // together, or the next start would pair the new host with the old port 443.
    EXPECT_EQ(defaults.stringForKey("zelmoreServerHost"), std::optional<std::string>("https://dr1.example.com"));
    EXPECT_EQ(defaults.stringForKey("zelmoreServerPort"), std::optional<std::string>("8443"));
    controller().serverNetworkError(true);
    EXPECT_EQ(controller().urlBase(), std::optional<std::string>("https://sync.example.test:443"));
    EXPECT_EQ(defaults.stringForKey("zelmoreServerHost"), std::optional<std::string>("https://sync.example.test"));
    EXPECT_EQ(defaults.stringForKey("zelmoreServerPort"), std::optional<std::string>("443"));
}

TEST_F(ServerHostsTest, FourFailuresInARowMoveOnCyclicallyAndAreRemembered) {
    startWith("http://127.0.0.1", "8080");
    addHosts(R"([{"address":"127.0.0.2","port":8080}])");
    auto& c = controller();
    // Six failures but never four in a row: the clear sets the count back to zero after the third,
    // so it reaches 3 again and no more. The next failure, the fourth since the clear, makes the
    // move.
    for (int i = 0; i < 3; ++i) c.serverNetworkError(false);
    c.clearServerError();
    for (int i = 0; i < 3; ++i) c.serverNetworkError(false);
    EXPECT_EQ(c.activeServer(), 0);

    c.serverNetworkError(false);
    EXPECT_EQ(c.activeServer(), 1);
    EXPECT_EQ(fnd::UserDefaults::standard().stringForKey("zelmoreServerHost"),
              std::optional<std::string>("http://127.0.0.2"));
    for (int i = 0; i < 4; ++i) c.serverNetworkError(false);
    EXPECT_EQ(c.activeServer(), 0);
    EXPECT_EQ(fnd::UserDefaults::standard().stringForKey("zelmoreServerHost"),
              std::optional<std::string>("http://127.0.0.1"));
    c.serverNetworkError(true);
    EXPECT_EQ(c.activeServer(), 1);
}

TEST_F(ServerHostsTest, FailuresFromManyThreadsEachCountOnce) {
    startWith("http://127.0.0.1", "8080");
    addHosts(R"([{"address":"127.0.0.2","port":8080},{"address":"127.0.0.3","port":8080}])");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            // The calls race on one counter and one index. Losing even one would show: 23 failures
            // make five moves, which end at index 2 with 3 failures left over, instead of index 0
            // with none.
            for (int i = 0; i < 3; ++i) controller().serverNetworkError(false);
        });
    for (auto& t : threads) t.join();
    // 24 failures: six moves over three hosts, back at the first.
    EXPECT_EQ(controller().activeServer(), 0);
    EXPECT_EQ(controller().networkFailureCount(), 0);
}

TEST_F(ServerHostsTest, WithoutAHostNothingIsSentAndNothingIsStored) {
    startWith(std::nullopt, "8080");
    EXPECT_TRUE(controller().serverHosts().empty());
    EXPECT_FALSE(controller().urlBase().has_value());
    EXPECT_FALSE(controller().relayUrl().has_value());
    // Five failures pass the limit of four, but with an empty list there is no host to move to, so
    // the index stays 0 and no host is written to the defaults.
    for (int i = 0; i < 5; ++i) controller().serverNetworkError(false);
    EXPECT_EQ(controller().activeServer(), 0);
    EXPECT_FALSE(fnd::UserDefaults::standard().stringForKey("zelmoreServerHost").has_value());
    EXPECT_FALSE(controller().serverIsReachable());
}

TEST_F(ServerHostsTest, RelayAndTimeoutFollowTheSettings) {
    startWith("https://eu.tqcloud.example", "443");
    controller().setLoginToken("tok-123");
    EXPECT_EQ(controller().relayBase(), std::optional<std::string>("wss://eu.ws-tqcloud.example:443"));
    EXPECT_EQ(controller().relayUrl(),
              std::optional<std::string>("wss://eu.ws-tqcloud.example:443/1.0/sync.gz/tok-123"));
    // 360 applies while zelmoreConnectionTimeout is absent; a stored value takes its place at the
    // next call, with no new start.
    EXPECT_EQ(controller().timeout(), 360);
    fnd::UserDefaults::standard().setInteger("zelmoreConnectionTimeout", 30);
    EXPECT_EQ(controller().timeout(), 30);
    controller().setLoginToken(std::nullopt);
}

// The push socket goes to the server's own host, port and path: only the
// scheme differs, and a host label "tqcloud" is renamed "ws-tqcloud".
TEST_F(ServerHostsTest, TheRelayBaseDiffersFromTheServerBaseOnlyInItsScheme) {
    // The rows pin down what a plain text replacement would get wrong. The label must match as a
    // whole, so mytqcloud and tqcloud-eu stay, while TQCLOUD matches despite its case and keeps
    // its capitals. An http inside a host name, path or query stays as it is, and so does a
    // tqcloud in the path. User name, port and a bracketed IPv6 address pass through unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"https://sync.httpfolks.example:443", "wss://sync.httpfolks.example:443"},
        {"http://http.example.test:80", "ws://http.example.test:80"},
        {"https://eu.tqcloud.example:443", "wss://eu.ws-tqcloud.example:443"},
        {"https://TQCLOUD.example:443", "wss://ws-TQCLOUD.example:443"},
        {"https://mytqcloud.example:443", "wss://mytqcloud.example:443"},
        {"https://tqcloud-eu.example:443", "wss://tqcloud-eu.example:443"},
        {"http://127.0.0.1:8080", "ws://127.0.0.1:8080"},
        {"https://sync.example.test:8443/http/tqcloud", "wss://sync.example.test:8443/http/tqcloud"},
        {"HTTPS://user@sync.tqcloud.example:9443/base?x=http", "wss://user@sync.ws-tqcloud.example:9443/base?x=http"},
        {"http://[::1]:8080/https", "ws://[::1]:8080/https"},
    };
    for (const auto& [base, relay] : cases) EXPECT_EQ(tq::TZCSyncController::relayBaseFor(base), relay) << base;

    startWith("https://sync.httpfolks.example", "8443");
    controller().setLoginToken("tok-123");
    EXPECT_EQ(controller().relayUrl(),
              std::optional<std::string>("wss://sync.httpfolks.example:8443/1.0/sync.gz/tok-123"));
    // Plain http to another machine: no push-socket address at all.
    startWith("http://sync.httpfolks.example", "8080");
    // The base is still derived, as ws, but no full address is made from it, since that would
    // carry the token in clear.
    EXPECT_EQ(controller().relayBase(), std::optional<std::string>("ws://sync.httpfolks.example:8080"));
    EXPECT_FALSE(controller().relayUrl().has_value());
    controller().setLoginToken(std::nullopt);
}

TEST_F(ServerHostsTest, CachedTableStandsInWithoutARoutingServer) {
    fs::create_directories(tq::TZCDisasterServerDefinition::cacheDirectory());
    std::ofstream(tq::TZCDisasterServerDefinition::cacheFilePath())
        << R"({"routingtable":[{"address":"backup.example.test","port":443}]})";
    startWith("https://sync.example.test", "443");
    // The start reads the cache in the background, so the test has to wait for the second host to
    // appear.
    ASSERT_TRUE(fnd::testing::runUntil([] { return controller().serverHosts().size() == 2; }));
    EXPECT_EQ(controller().serverHosts()[1], "https://backup.example.test");
}

// The table is read whole: an answer past the limit of a body held in
// memory fails the fetch (valid JSON padded with blanks, as a small gzip
// answer or as it is), and the cached table stands in unchanged.
TEST_F(ServerHostsTest, ARoutingTableThatInflatesPastTheInMemoryLimitIsRefused) {
    ASSERT_NO_FATAL_FAILURE(expectLargeRoutingTableRefused(true));
}

TEST_F(ServerHostsTest, APlainRoutingTablePastTheInMemoryLimitIsRefusedBeforeItReplacesTheCachedOne) {
    ASSERT_NO_FATAL_FAILURE(expectLargeRoutingTableRefused(false));
}

// The cached table and the served one name different hosts, so the host that turns up tells which
// table was used. The flag chooses whether the limit is passed while inflating or by the plain
// body.
void ServerHostsTest::expectLargeRoutingTableRefused(bool gzip) {
    fs::create_directories(tq::TZCDisasterServerDefinition::cacheDirectory());
    const std::string cached = R"({"routingtable":[{"address":"backup.example.test","port":443}]})";
    std::ofstream(tq::TZCDisasterServerDefinition::cacheFilePath()) << cached;
    std::string table = R"({"routingtable":[{"address":"large.example.test","port":443}]})";
    // The padding is whitespace, so the table stays valid JSON and its size is the only ground for
    // refusing it.
    table.resize(net::HttpRequest::kDefaultMaxInflatedBodyBytes + 1, ' ');
    net::testing::ScriptedAnswer answer;
    if (gzip) {
        answer.headers.set("Content-Encoding", "gzip");
        answer.chunks.push_back(
            *fnd::gzip(fnd::ByteSpan(reinterpret_cast<const std::uint8_t*>(table.data()), table.size())));
        // Repeated blanks compress well, so the body on the wire stays under 1 MiB; it is the
        // inflated length that has to trip the limit.
        ASSERT_LT(answer.chunks.back().size(), 1024u * 1024);
    } else {
        answer.chunks.push_back(fnd::Data(table.begin(), table.end()));
    }
    auto transport = net::testing::ScriptedTransport::install();
    // The file asked for is named after the configured host, without its scheme. Transport, answer
    // and routing server must be in place before startWith, because the start itself sets off the
    // request.
    transport->answer("/sync.example.test.json", answer);
    tq::TZCDisasterServerDefinition::setRoutingServerBaseUrl("https://routing.example.test");

    startWith("https://sync.example.test", "443");
    ASSERT_TRUE(fnd::testing::runUntil([] { return controller().serverHosts().size() == 2; }));
    EXPECT_EQ(transport->requestCount(), 1u);
    EXPECT_EQ(controller().serverHosts()[1], "https://backup.example.test");
    std::ifstream in(tq::TZCDisasterServerDefinition::cacheFilePath(), std::ios::binary);
    // Byte for byte the old cache, and no .download file left beside it: the refused answer has
    // neither replaced the cache nor left a partial copy.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), cached);
    EXPECT_FALSE(fs::exists(tq::TZCDisasterServerDefinition::cacheFilePath() + ".download"));
    net::HttpClient::shared().resetForTesting();
}

// A routing server in clear on another host: anyone on the path could
// write its answer, so neither it nor the table cached from it names a host
// the token may go to or the device may move to.
TEST_F(ServerHostsTest, ARoutingTableInClearFromAnotherHostAddsNoHost) {
    fs::create_directories(tq::TZCDisasterServerDefinition::cacheDirectory());
    std::ofstream(tq::TZCDisasterServerDefinition::cacheFilePath())
        << R"({"routingtable":[{"address":"cached.example.test","port":443}]})";
    // An answer is ready although no request is expected: if a fetch did go out, evil.example.test
    // could turn up in the list and the request count would show it.
    auto transport = net::testing::ScriptedTransport::install();
    transport->answer("/sync.example.test.json",
                      net::testing::ScriptedAnswer::ok(R"({"routingtable":[{"address":"evil.example.test","port":443}]})"));
    tqtest::RecordedLog log(tq::kTQCLogFlagWarning);
    tq::TZCDisasterServerDefinition::setRoutingServerBaseUrl("http://routing.example.test");
    startWith("https://sync.example.test", "443");
    // The wait ends on the warning or on a second host, so that a wrong result ends it early too.
    // Its own result is not checked; the queues are then left to run empty, so a host added late
    // is still seen by the checks below.
    fnd::testing::runUntil(
        [&log] { return controller().serverHosts().size() > 1 || log.countContaining("routing table") > 0; }, 30);
    fnd::testing::waitUntilIdle(10);
    EXPECT_EQ(controller().serverHosts(), std::vector<std::string>{"https://sync.example.test"});
    EXPECT_EQ(log.countContaining("routing table is not fetched in clear"), 1u);
    EXPECT_EQ(transport->requestCount(), 0u);
    for (const char* address : {"https://evil.example.test/tz/api/oauth2/token", "https://cached.example.test/x"})
        EXPECT_FALSE(tq::credentialsMayGoTo(address)) << address;
    // Four failures are enough for a move, but with a single host it leads back to the same one,
    // (0 + 1) % 1 = 0, and the stored host stays.
    for (int failure = 0; failure < 4; ++failure) controller().serverNetworkError(false);
    EXPECT_EQ(fnd::UserDefaults::standard().stringForKey("zelmoreServerHost"),
              std::optional<std::string>("https://sync.example.test"));
    // Nor does a later start without a routing server read that cache.
    tq::TZCDisasterServerDefinition::setRoutingServerBaseUrl(std::string());
    tq::TZCDisasterServerDefinition::getDisasterServers("https://sync.example.test");
    fnd::testing::waitUntilIdle(10);
    EXPECT_EQ(controller().serverHosts(), std::vector<std::string>{"https://sync.example.test"});
    EXPECT_FALSE(tq::credentialsMayGoTo("https://cached.example.test/x"));
    net::HttpClient::shared().resetForTesting();
}

// A cached table is read back whole: one larger than a fetched one may be,
// a link in its place (to a table elsewhere) or a FIFO is not read, and the
// reader never blocks.
TEST_F(ServerHostsTest, ACachedTableThatIsNoPlainFileUnderTheLimitIsNotRead) {
    const std::string path = tq::TZCDisasterServerDefinition::cacheFilePath();
    const std::string good = R"({"routingtable":[{"address":"large.example.test","port":443}]})";
    const std::vector<std::pair<const char*, std::function<void()>>> rows = {
        {"an oversize table",
         [&] {
             std::string table = good;
             table.resize(net::HttpRequest::kDefaultMaxInflatedBodyBytes + 1, ' ');
             std::ofstream(path, std::ios::binary) << table;
         }},
        {"a link to a table elsewhere",
         [&] {
             // The target is a valid table of modest size, so it is the link alone that keeps it
             // from being read.
             const std::string elsewhere = tq::TZCDisasterServerDefinition::cacheDirectory() + "/../elsewhere.json";
             std::ofstream(elsewhere) << good;
             fs::create_symlink(elsewhere, path);
         }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
    };
    for (const auto& [what, plant] : rows) {
        SCOPED_TRACE(what);
        fs::create_directories(tq::TZCDisasterServerDefinition::cacheDirectory());
        // Removing a symbolic link deletes the link and not its target, so each row starts with
        // nothing at this path.
        fs::remove(path);
        plant();
        tqtest::RecordedLog log(tq::kTQCLogFlagError);
        startWith("https://sync.example.test", "443");
        // The wait ends in either outcome: a second host if the file was read, an error line if it
        // was refused. Only the latter leaves one host for the check below. For the FIFO, which
        // has no writer, an ordinary open for reading would block and neither would come.
        ASSERT_TRUE(fnd::testing::runUntil([&log] {
            return controller().serverHosts().size() == 2 || log.countContaining("cached routing table") > 0;
        }));
        EXPECT_EQ(controller().serverHosts().size(), 1u);
    }
}

TEST_F(ServerHostsTest, ConnectionTypeFollowsTheLocalWiFiMonitor) {
    startWith("http://127.0.0.1", "8080");
    auto& c = controller();
    // 5000 is just a time unlike distantPast, so a reset of the ping time can be told from a value
    // left alone.
    c.setTimeOfLastPing(fnd::Date(5000.0));
    net::Reachability::configure(net::Reachability::kReachableViaWiFi);
    c.updateConnectionType();
    EXPECT_EQ(c.connectionType(), "Wifi");
    EXPECT_TRUE(c.serverReachable());
    // A new kind of connection asks for a heartbeat on the next tick.
    EXPECT_EQ(c.timeOfLastPing().timeIntervalSince1970(), fnd::Date::distantPast().timeIntervalSince1970());

    c.setTimeOfLastPing(fnd::Date(5000.0));
    c.setPingInMS(120);
    c.updateConnectionType();  // unchanged: the ping time stays
    EXPECT_EQ(c.timeOfLastPing().timeIntervalSince1970(), 5000.0);
    EXPECT_EQ(c.pingInMS(), 120);

    net::Reachability::configure(net::Reachability::kNotReachable);
    // Losing the connection is a change of kind too, so the ping time goes back to distantPast.
    // The 120 ms is cleared to 0, the value pingDescription reports as Unavailable.
    c.updateConnectionType();
    EXPECT_EQ(c.connectionType(), "None");
    EXPECT_FALSE(c.serverReachable());
    EXPECT_EQ(c.pingInMS(), 0);
    EXPECT_EQ(c.timeOfLastPing().timeIntervalSince1970(), fnd::Date::distantPast().timeIntervalSince1970());
    EXPECT_FALSE(c.serverIsReachable());
    net::Reachability::resetForTesting();
}

TEST_F(ServerHostsTest, RoutingServerComesFromTheSettingOrTheBundle) {
    EXPECT_FALSE(tq::TZCDisasterServerDefinition::routingServerBaseUrl().has_value());
    fnd::Bundle::setMain(fnd::Bundle::make(
        dir.string(), fnd::Dictionary{{"TZCRoutingServerURL", fnd::Value("https://routing.example.test")}}));
    EXPECT_EQ(tq::TZCDisasterServerDefinition::routingServerBaseUrl(),
              std::optional<std::string>("https://routing.example.test"));
    // The bundle still holds its own address, so this shows that the setting takes precedence.
    // Clearing the setting at the end keeps it from reaching later tests.
    tq::TZCDisasterServerDefinition::setRoutingServerBaseUrl("http://127.0.0.1:9");
    EXPECT_EQ(tq::TZCDisasterServerDefinition::routingServerBaseUrl(),
              std::optional<std::string>("http://127.0.0.1:9"));
    tq::TZCDisasterServerDefinition::setRoutingServerBaseUrl(std::nullopt);
}

TEST_F(ServerHostsTest, PingDescriptionBands) {
    startWith(std::nullopt, std::nullopt);
    // Both sides of each border are tested, and the upper end belongs to the lower band: 80 is
    // still Excellent and 81 Good, 150 Good and 151 Average, 1000 Average and 1001 Poor. A ping of
    // 0 is not a fast one but the absence of one.
    const std::pair<int, const char*> bands[] = {{0, "Unavailable"}, {1, "Excellent"}, {80, "Excellent"},
                                                 {81, "Good"},       {150, "Good"},    {151, "Average"},
                                                 {1000, "Average"},  {1001, "Poor"}};
    for (const auto& [ping, text] : bands) {
        controller().setPingInMS(ping);
        EXPECT_EQ(controller().pingDescription(), text) << ping;
    }
}

}  // namespace
