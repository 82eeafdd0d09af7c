// The sync controller's persisted state and settings defaults: values in the
// user-defaults file, secrets in the secret store only, and no secret in a
// log line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <set>
#include "foundation/Bundle.h"
#include "foundation/LogDispatcher.h"
#include "foundation/SecretStore.h"
#include "foundation/UserDefaults.h"
#include "support/CallbackRecorder.h"
#include "zelmore/TZCSyncController.h"

namespace {

namespace fs = std::filesystem;
// The fixture writes this text into Root.plist, and the tests then search the defaults file and
// the log lines for it. It holds no XML special character, which is why it can go into the plist
// unescaped.
constexpr const char* kPassword = "pw-Z9!secret";

// Log statements arrive on the dispatcher's thread.
class Lines : public fnd::Logger {
  public:
    void logMessage(const fnd::LogMessage& message) override { lines.record(message.message); }
    tqtest::CallbackRecorder<std::string> lines;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The controller is one process-wide object, so a test starts clean only because the stores
// beneath it are replaced: a new directory, defaults file, secret file and bundle for each test.
// googletest builds a new fixture per test, so the recorded lines start empty too.
class PersistedStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zelmore-state-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "App.app/Settings.bundle");
        // Five specifiers give the cases the tests need: a group without a Key, two plain
        // settings, a secret one, and noAutoLogin, which has a Key but no DefaultValue. The
        // temporary stream closes at the end of this statement, so the plist is on disk before
        // anything reads it through the bundle.
        std::ofstream(dir / "App.app/Settings.bundle/Root.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>PreferenceSpecifiers</key><array>
<dict><key>Type</key><string>PSGroupSpecifier</string></dict>
<dict><key>Key</key><string>zelmoreServerHost</string><key>DefaultValue</key><string>http://127.0.0.1</string></dict>
<dict><key>Key</key><string>zelmoreUserName</string><key>DefaultValue</key><string>alice</string></dict>
<dict><key>Key</key><string>zelmorePassword</string><key>DefaultValue</key><string>)"
                                                           << kPassword << R"(</string></dict>
<dict><key>Key</key><string>noAutoLogin</string></dict>
</array></dict></plist>)";
        fnd::Bundle::setMain(fnd::Bundle::make((dir / "App.app").string(),
                                               fnd::Dictionary{{"CFBundleIdentifier", fnd::Value("com.example.app")}}));
        fnd::UserDefaults::resetForTesting((dir / "prefs.defaults").string());
        fnd::SecretStore::resetForTesting((dir / "secrets/app.secrets").string());
        fnd::LogDispatcher::shared().resetForTesting();
        fnd::LogDispatcher::shared().addLogger(logs, nullptr);
    }
    void TearDown() override {
        fnd::LogDispatcher::shared().resetForTesting();
        fnd::Bundle::resetForTesting();
        fs::remove_all(dir);
    }

    // Flushing first matters because logging is asynchronous: without it, a line logged just
    // before the check could still be queued and be missed.
    std::vector<std::string> logLines() {
        fnd::LogDispatcher::shared().flush();
        return logs->lines.all();
    }

    fs::path dir;
    std::shared_ptr<Lines> logs = std::make_shared<Lines>();
    tq::TZCSyncController& controller = tq::TZCSyncController::sharedInstance();
};

TEST_F(PersistedStateTest, AccessorsReadAbsentKeysAsEmptyAndWriteThrough) {
    EXPECT_EQ(controller.communityName(), std::nullopt);
    EXPECT_FALSE(controller.zelmoreHasSynced());
    EXPECT_EQ(controller.itemsTotalSize(), 0);

    controller.setCommunityName("Acme");
    controller.setItemsTotalSize(42);
    controller.setZelmoreRegistered(true);
    // This second instance works from the file and not from the standard one's memory, so it sees
    // the three values only if the setters have already written them out.
    fnd::UserDefaults reread((dir / "prefs.defaults").string());  // synchronized at once
    EXPECT_EQ(reread.stringForKey("communityName"), "Acme");
    EXPECT_EQ(reread.integerForKey("itemsTotalSize"), 42);
    EXPECT_TRUE(reread.boolForKey("zelmoreRegistered"));

    controller.setCommunityName(std::nullopt);
    EXPECT_TRUE(fnd::UserDefaults::standard().objectForKey("communityName").isNil());
}

TEST_F(PersistedStateTest, TokenAndPasswordLiveInTheSecretStoreOnly) {
    controller.setLoginToken("tok-abc-987");
    controller.setPersistedString(std::string(kPassword), "zelmorePassword");
    EXPECT_EQ(controller.loginToken(), "tok-abc-987");
    // Readable by name through the defaults, but held by the secret store.
    EXPECT_EQ(fnd::UserDefaults::standard().stringForKey("zelmoreLoginToken"), "tok-abc-987");
    // The lookup by name is redirected for this key, but the dictionary lists just what the
    // defaults hold themselves, so the token is absent from it.
    EXPECT_EQ(fnd::UserDefaults::standard().dictionaryRepresentation().count("zelmoreLoginToken"), 0u);
    // The file is written out before it is read, so a secret still waiting in memory could not go
    // unnoticed.
    fnd::UserDefaults::standard().synchronize();
    const auto defaultsFile = readFile((dir / "prefs.defaults").string());
    EXPECT_EQ(defaultsFile.find("tok-abc-987"), std::string::npos);
    EXPECT_EQ(defaultsFile.find(kPassword), std::string::npos);

    struct stat st {};
    ASSERT_EQ(::stat((dir / "secrets/app.secrets").c_str(), &st), 0);
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600, read and write for
    // the owner and nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    controller.setLoginToken(std::nullopt);
    EXPECT_EQ(fnd::SecretStore::shared().get("zelmoreLoginToken"), std::nullopt);
}

TEST_F(PersistedStateTest, BundleDefaultsAreCopiedOnceAndSecretsAreRedactedInTheLog) {
    // The stored bob differs from the bundle's alice, so the check below can tell a kept value
    // from a copied one.
    fnd::UserDefaults::standard().setObject("zelmoreUserName", fnd::Value("bob"));
    controller.registerDefaultsFromSettingsBundle();

    EXPECT_EQ(fnd::UserDefaults::standard().stringForKey("zelmoreServerHost"), "http://127.0.0.1");
    EXPECT_EQ(fnd::UserDefaults::standard().stringForKey("zelmoreUserName"), "bob");  // kept
    EXPECT_EQ(fnd::SecretStore::shared().get("zelmorePassword"), kPassword);
    EXPECT_EQ(fnd::UserDefaults::standard().dictionaryRepresentation().count("zelmorePassword"), 0u);
    EXPECT_TRUE(fnd::UserDefaults::standard().objectForKey("noAutoLogin").isNil());  // no DefaultValue
    auto lines = logLines();
    // The order is that of the plist. The group and noAutoLogin leave no line, since neither has a
    // default to copy, and exact equality catches a stray line as well as a missing one.
    const std::vector<std::string> first = {
        "Setting object http://127.0.0.1 for key zelmoreServerHost",
        "Key zelmoreUserName is readable (value: bob), nothing written to defaults.",
        "Setting object <redacted> for key zelmorePassword",
    };
    EXPECT_EQ(lines, first);

    // A second launch finds the values and writes nothing.
    logs->lines.clear();
    controller.registerDefaultsFromSettingsBundle();
    lines = logLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "Key zelmorePassword is readable (value: <redacted>), nothing written to defaults.");
    for (const auto& line : lines) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}

TEST_F(PersistedStateTest, RemovingNonDefaultSettingsKeepsOnlyListedKeysWithValues) {
    controller.registerDefaultsFromSettingsBundle();
    controller.setCommunityName("Acme");
    controller.setLoginToken("tok-abc-987");
    // An unlisted key that has to go like the others, but whose name must not show up in the log.
    fnd::UserDefaults::standard().setObject("TQKFilterViewController.Accounts", fnd::Value("text"));
    logs->lines.clear();

    controller.removeNonDefaultSettings();

    auto persisted = fnd::UserDefaults::standard().persistentValues();
    std::set<std::string> keys;
    for (const auto& [key, value] : persisted) keys.insert(key);
    // Comparing whole sets catches both a lost key and a leftover one. zelmorePassword is not
    // among them because the secret store holds it, and noAutoLogin because it has no value.
    EXPECT_EQ(keys, (std::set<std::string>{"zelmoreServerHost", "zelmoreUserName"}));
    EXPECT_EQ(fnd::SecretStore::shared().get("zelmorePassword"), kPassword);  // listed: kept
    EXPECT_EQ(fnd::SecretStore::shared().get("zelmoreLoginToken"), std::nullopt);

    auto lines = logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "retaining zelmorePassword = <redacted>"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "resetting non-default key communityName"), lines.end());
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("TQKFilterViewController"), std::string::npos) << line;
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    }
}

TEST_F(PersistedStateTest, WithoutASettingsBundleNothingIsCopiedOrRemoved) {
    fnd::Bundle::setMain(fnd::Bundle::make((dir / "secrets").string(), {}));
    controller.setCommunityName("Acme");
    controller.registerDefaultsFromSettingsBundle();
    // With no list to compare against, removal leaves the values alone instead of treating each
    // key as non-default.
    controller.removeNonDefaultSettings();
    EXPECT_EQ(controller.communityName(), "Acme");
    EXPECT_TRUE(fnd::UserDefaults::standard().objectForKey("zelmoreServerHost").isNil());
    // One line per call: registering and removing each look for the settings bundle.
    EXPECT_EQ(logLines(), (std::vector<std::string>{"Could not find Settings.bundle", "Could not find Settings.bundle"}));
}

TEST_F(PersistedStateTest, DeviceIdIsKeptWhenSetAndReplacedWhenEmpty) {
    // An empty string is a stored value, yet it counts as not set, so the first call has to
    // replace it. The second call then finds a non-empty id and must leave it alone.
    fnd::UserDefaults::standard().setObject("zelmoreCustomDeviceId", fnd::Value(""));
    controller.setDeviceIdIfNotSet();
    auto made = fnd::UserDefaults::standard().stringForKey("zelmoreCustomDeviceId");
    ASSERT_TRUE(made);
    EXPECT_FALSE(made->empty());
    controller.setDeviceIdIfNotSet();
    EXPECT_EQ(fnd::UserDefaults::standard().stringForKey("zelmoreCustomDeviceId"), made);
}

}  // namespace
