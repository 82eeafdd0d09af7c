#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "support/TempDir.h"
#include "foundation/Bundle.h"
#include "foundation/FileLocations.h"
#include "foundation/Files.h"
#include "foundation/SecretStore.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/Pin.h"

namespace fnd {
namespace {

using tqtest::TempDir;

unsigned secretModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0xFFFF;
}

std::string fileText(const std::string& path) {
    auto data = Files::readAll(path);
    return data ? std::string(data->begin(), data->end()) : std::string();
}

class SecretStoreTest : public ::testing::Test {
  protected:
    std::string file() const { return tmp_ / "config/tqkit/app.secrets"; }
    TempDir tmp_;
};

TEST_F(SecretStoreTest, SecretsSurviveARestartInAnOwnerOnlyFile) {
    {
        SecretStore store(file());
        EXPECT_FALSE(store.get("zelmoreLoginToken"));
        ASSERT_TRUE(store.set("zelmoreLoginToken", "tok-123"));
        ASSERT_TRUE(store.set("zelmorePassword", "s3cret"));
        ASSERT_TRUE(store.set("zelmorePassword", "changed"));
        EXPECT_EQ(store.get("zelmorePassword"), "changed");
    }
    EXPECT_EQ(secretModeOf(file()), 0600u);
    EXPECT_EQ(secretModeOf(tmp_ / "config/tqkit"), 0700u);
    SecretStore again(file());
    EXPECT_EQ(again.get("zelmoreLoginToken"), "tok-123");
    EXPECT_EQ(again.get("zelmorePassword"), "changed");
    EXPECT_EQ(Files::list(tmp_ / "config/tqkit")->size(), 1u);  // no temporary file left
}

TEST_F(SecretStoreTest, RemoveAndRemoveAllReachTheFile) {
    {
        SecretStore store(file());
        store.set("a", "first-secret");
        store.set("b", "2");
        store.set("c", "3");
        EXPECT_TRUE(store.remove("b"));
        EXPECT_TRUE(store.remove("never there"));
    }
    {
        SecretStore store(file());
        EXPECT_FALSE(store.get("b"));
        EXPECT_EQ(store.get("a"), "first-secret");
        EXPECT_TRUE(store.removeAll());
    }
    SecretStore empty(file());
    EXPECT_FALSE(empty.get("a"));
    EXPECT_FALSE(empty.get("c"));
    EXPECT_EQ(fileText(file()).find("first-secret"), std::string::npos);
}

TEST_F(SecretStoreTest, DescriptionNamesKeysButNeverValues) {
    SecretStore store(file());
    store.set("zelmorePassword", "hunter2");
    store.set("zelmoreLoginToken", "eyJhbGciOi");
    std::string text = store.description();
    EXPECT_EQ(text, "<SecretStore: 2 secrets: zelmoreLoginToken=<redacted>, zelmorePassword=<redacted>>");
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
}

TEST_F(SecretStoreTest, AFileOthersCouldReadIsClosedOnOpening) {
    { SecretStore(file()).set("k", "v"); }
    ::chmod(file().c_str(), 0644);
    SecretStore store(file());
    EXPECT_EQ(secretModeOf(file()), 0600u);
    EXPECT_EQ(store.get("k"), "v");
}

TEST_F(SecretStoreTest, AFailedWriteLeavesTheStoreAsItWas) {
    std::ofstream(tmp_ / "config") << "a file where the folder should be";
    SecretStore store(file());
    EXPECT_FALSE(store.set("k", "v"));
    EXPECT_FALSE(store.get("k"));
    EXPECT_FALSE(store.removeAll());
}

// A file that could not be read at the start may hold every secret: a change
// reads it again first, and while it still cannot be read nothing replaces
// it; once it reads, every secret of it stays beside the change.
TEST_F(SecretStoreTest, AFileUnreadAtTheStartIsReadAgainBeforeAnyChange) {
    const auto plantOversize = [this] {
        ASSERT_EQ(::truncate(file().c_str(), static_cast<off_t>(Files::kMaxReadBackBytes + 1)), 0);
    };
    for (const bool readsLater : {false, true}) {
        SCOPED_TRACE(readsLater ? "the read fails once" : "the read keeps failing");
        Files::remove(file());
        {
            SecretStore first(file());
            ASSERT_TRUE(first.set("zelmorePassword", "s3cret"));
            ASSERT_TRUE(first.set("zelmoreAuthorizationCode", "code"));
        }
        const std::string whole = fileText(file());
        plantOversize();
        SecretStore store(file());
        EXPECT_FALSE(store.get("zelmorePassword"));
        if (readsLater) ASSERT_EQ(::truncate(file().c_str(), static_cast<off_t>(whole.size())), 0);
        EXPECT_EQ(store.set("zelmoreLoginToken", "tok"), readsLater) << store.lastError();
        EXPECT_EQ(store.remove("zelmoreAuthorizationCode"), readsLater);
        if (!readsLater) {
            EXPECT_FALSE(store.get("zelmoreLoginToken"));
            EXPECT_NE(store.lastError().find("cannot be read"), std::string::npos) << store.lastError();
            EXPECT_FALSE(store.flush());
            struct stat st {};
            ASSERT_EQ(::stat(file().c_str(), &st), 0);
            EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), Files::kMaxReadBackBytes + 1);
            // The transient cause gone, the removal made meanwhile still lands.
            ASSERT_EQ(::truncate(file().c_str(), static_cast<off_t>(whole.size())), 0);
            EXPECT_TRUE(store.flush());
        }
        SecretStore again(file());
        EXPECT_EQ(again.get("zelmorePassword"), "s3cret");
        EXPECT_FALSE(again.get("zelmoreAuthorizationCode"));
        EXPECT_EQ(again.get("zelmoreLoginToken"), readsLater ? std::optional<std::string>("tok") : std::nullopt);
    }
}

TEST_F(SecretStoreTest, AnOpenFolderIsClosedAndASharedOneRefused) {
    ASSERT_TRUE(Files::createDirectory(tmp_ / "config/tqkit", true));
    ::chmod((tmp_ / "config/tqkit").c_str(), 0755);
    SecretStore store(file());
    ASSERT_TRUE(store.set("k", "v")) << store.lastError();
    EXPECT_EQ(secretModeOf(tmp_ / "config/tqkit"), 0700u);
    EXPECT_EQ(store.lastError(), "");

    // A folder shared by design (sticky, world-writable) is never used.
    const std::string shared = tmp_ / "shared";
    ASSERT_TRUE(Files::createDirectory(shared, true));
    ::chmod(shared.c_str(), 01777);
    SecretStore inShared(shared + "/app.secrets");
    EXPECT_FALSE(inShared.set("k", "v"));
    EXPECT_NE(inShared.lastError().find("shared"), std::string::npos) << inShared.lastError();
    EXPECT_FALSE(Files::exists(shared + "/app.secrets"));
    EXPECT_EQ(secretModeOf(shared), 0777u);
}

TEST_F(SecretStoreTest, WithoutAHomeFolderNothingIsStored) {
    Bundle::setMain(Bundle::make("/nowhere", Dictionary{{"CFBundleIdentifier", Value("com.example.no-home")}}));
    fnd::testing::EnvironmentPin home("HOME", nullptr), config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(SecretStore::defaultFilePath(), "");
    SecretStore store(SecretStore::defaultFilePath());
    EXPECT_FALSE(store.set("zelmorePassword", "s3cret"));
    EXPECT_FALSE(store.get("zelmorePassword"));
    EXPECT_NE(store.lastError().find("HOME"), std::string::npos) << store.lastError();
    EXPECT_FALSE(Files::exists("/tmp/tqkit/com.example.no-home.secrets"));
    {
        fnd::testing::EnvironmentPin relative("HOME", "relative/home");  // only an absolute folder counts
        EXPECT_EQ(SecretStore::defaultFilePath(), "");
    }
    Bundle::resetForTesting();
}

TEST_F(SecretStoreTest, SharedLivesUnderTheApplicationsRootAndCanBeRedirected) {
    FileLocations::setRoot(tmp_ / "appA");
    Bundle::setMain(Bundle::make("/nowhere", Dictionary{{"CFBundleIdentifier", Value("com.example.host")}}));
    EXPECT_EQ(SecretStore::defaultFilePath(), tmp_ / "appA/Library/Preferences/com.example.host.secrets");
    Bundle::resetForTesting();
    EXPECT_EQ(SecretStore::defaultFilePath(), tmp_ / "appA/Library/Preferences/tqkit.secrets");
    FileLocations::resetForTesting();
    SecretStore::resetForTesting(file());
    EXPECT_TRUE(SecretStore::shared().set("zelmoreAuthorizationCode", "code"));
    EXPECT_EQ(SecretStore(file()).get("zelmoreAuthorizationCode"), "code");
}

// An earlier release run again after a rollback writes its file anew: the
// next start of this release keeps its own secrets and removes that file.
TEST_F(SecretStoreTest, AnEarlierFileWrittenAgainAfterARollbackGoes) {
    fnd::testing::EnvironmentPin config("XDG_CONFIG_HOME", (tmp_ / "config").c_str());
    FileLocations::setRoot(tmp_ / "app");
    Bundle::setMain(Bundle::make("/nowhere", Dictionary{{"CFBundleIdentifier", Value("com.example.host")}}));
    SecretStore::resetToDefaultForTesting();
    ASSERT_TRUE(SecretStore::shared().set("zelmoreLoginToken", "own"));
    const std::string previous = SecretStore::previousReleaseFilePath();
    ASSERT_TRUE(SecretStore(previous).set("zelmoreLoginToken", "earlier"));
    SecretStore::resetToDefaultForTesting();
    EXPECT_EQ(SecretStore::shared().get("zelmoreLoginToken"), std::optional<std::string>("own"));
    EXPECT_FALSE(Files::exists(previous));
    Bundle::resetForTesting();
    FileLocations::resetForTesting();
    SecretStore::resetForTesting(file());
}

// An identifier holding a NUL or another control character is no plain name:
// cut at it, the secrets file and the settings file would be one file. Under
// it nothing is stored, and the reason is told.
TEST_F(SecretStoreTest, AnIdentifierThatIsNoPlainNameKeepsNothing) {
    FileLocations::setRoot(tmp_ / "app");
    fnd::testing::EnvironmentPin config("XDG_CONFIG_HOME", (tmp_ / "config").c_str());
    for (const std::string& id : {std::string("com.example.host\0x", 18), std::string("com.example\nhost")}) {
        SCOPED_TRACE(id.size());
        Bundle::setMain(Bundle::make("/nowhere", Dictionary{{"CFBundleIdentifier", Value(id)}}));
        EXPECT_FALSE(Bundle::main()->identifierIsPlainName());
        EXPECT_EQ(SecretStore::defaultFilePath(), "");
        EXPECT_EQ(SecretStore::previousReleaseFilePath(), "");
        EXPECT_EQ(UserDefaults::standardFilePath(), "");
        SecretStore store(SecretStore::defaultFilePath());
        EXPECT_FALSE(store.set("zelmorePassword", "s3cret"));
        EXPECT_NE(store.lastError().find("plain name"), std::string::npos) << store.lastError();
        UserDefaults settings(UserDefaults::standardFilePath());
        settings.setObject("zelmoreUserName", Value("alice"));
        EXPECT_FALSE(settings.synchronize());
        EXPECT_FALSE(Files::exists(tmp_ / "app/Library/Preferences"));
    }
    Bundle::resetForTesting();
    EXPECT_TRUE(Bundle::main()->identifierIsPlainName());
}

// The previous release's file, in the configuration folder, is taken over
// whole at the first start that finds none under the root: removed when
// named after the application, left for the others when shared by every
// application without an identifier. A store that already has its file
// takes nothing.
TEST_F(SecretStoreTest, ThePreviousReleasesFileIsTakenOverWhole) {
    fnd::testing::EnvironmentPin config("XDG_CONFIG_HOME", (tmp_ / "config").c_str());
    struct Case {
        const char* bundleId;
        const char* previousName;
        bool previousStays;
    };
    for (const Case& c : {Case{"com.example.host", "com.example.host.secrets", false},
                          Case{nullptr, "tqkit.secrets", true}}) {
        SCOPED_TRACE(c.previousName);
        if (c.bundleId)
            Bundle::setMain(Bundle::make("/nowhere", Dictionary{{"CFBundleIdentifier", Value(c.bundleId)}}));
        const std::string previous = tmp_ / (std::string("config/tqkit/") + c.previousName);
        {
            SecretStore old(previous);
            ASSERT_TRUE(old.set("zelmoreLoginToken", "tok"));
            ASSERT_TRUE(old.set("zelmorePassword", "pw"));
        }
        for (const char* app : {"one", "two"}) {
            FileLocations::setRoot(tmp_ / (std::string(c.previousName) + "/" + app));
            SecretStore::resetToDefaultForTesting();
            auto& store = SecretStore::shared();
            EXPECT_EQ(store.filePath(), SecretStore::defaultFilePath());
            const bool takes = c.previousStays || std::string(app) == "one";
            EXPECT_EQ(store.get("zelmoreLoginToken"), takes ? std::optional<std::string>("tok") : std::nullopt) << app;
            EXPECT_EQ(SecretStore(store.filePath()).get("zelmorePassword"),
                      takes ? std::optional<std::string>("pw") : std::nullopt) << app;
            EXPECT_EQ(store.get(SecretStore::kAdoptedKey).has_value(), takes) << app;
            EXPECT_EQ(Files::exists(previous), c.previousStays) << app;
            // Its own file from now on: a later start takes nothing again.
            ASSERT_TRUE(store.set("zelmoreLoginToken", std::string("own-") + app));
            SecretStore::resetToDefaultForTesting();
            EXPECT_EQ(SecretStore::shared().get("zelmoreLoginToken"), std::string("own-") + app);
        }
        Bundle::resetForTesting();
    }
    FileLocations::resetForTesting();
    SecretStore::resetForTesting(file());
}

// A start killed between the copy and the removal of the application's
// previous file: the copy is whole, and the next start removes what is left.
TEST_F(SecretStoreTest, ATakeOverCutAfterItsCopyIsFinishedByTheNextStart) {
    fnd::testing::EnvironmentPin config("XDG_CONFIG_HOME", (tmp_ / "config").c_str());
    Bundle::setMain(Bundle::make("/nowhere", Dictionary{{"CFBundleIdentifier", Value("com.example.host")}}));
    const std::string previous = tmp_ / "config/tqkit/com.example.host.secrets";
    ASSERT_TRUE(SecretStore(previous).set("zelmoreLoginToken", "tok"));
    FileLocations::setRoot(tmp_ / "root");
    // What the cut start left: the copy written, the previous file still there.
    {
        SecretStore copy(SecretStore::defaultFilePath());
        ASSERT_TRUE(copy.set("zelmoreLoginToken", "tok"));
        ASSERT_TRUE(copy.set(SecretStore::kAdoptedKey, "1"));
    }
    SecretStore::resetToDefaultForTesting();
    EXPECT_EQ(SecretStore::shared().get("zelmoreLoginToken"), "tok");
    EXPECT_FALSE(Files::exists(previous));
    Bundle::resetForTesting();
    FileLocations::resetForTesting();
    SecretStore::resetForTesting(file());
}

// A take-over that cannot be written takes nothing: the previous file
// stays, whole, for the next start.
TEST_F(SecretStoreTest, ATakeOverThatCannotBeWrittenLeavesThePreviousFile) {
    fnd::testing::EnvironmentPin config("XDG_CONFIG_HOME", (tmp_ / "config").c_str());
    Bundle::setMain(Bundle::make("/nowhere", Dictionary{{"CFBundleIdentifier", Value("com.example.host")}}));
    const std::string previous = tmp_ / "config/tqkit/com.example.host.secrets";
    ASSERT_TRUE(SecretStore(previous).set("zelmoreLoginToken", "tok"));
    FileLocations::setRoot(tmp_ / "root");
    // Something that is no folder stands where the secrets' folder goes.
    ASSERT_TRUE(Files::createDirectory(tmp_ / "root/Library", true));
    { std::ofstream(tmp_ / "root/Library/Preferences") << "not a folder"; }
    SecretStore::resetToDefaultForTesting();
    EXPECT_FALSE(SecretStore::shared().get("zelmoreLoginToken"));
    EXPECT_EQ(SecretStore(previous).get("zelmoreLoginToken"), "tok");
    Bundle::resetForTesting();
    FileLocations::resetForTesting();
    SecretStore::resetForTesting(file());
}

}  // namespace
}  // namespace fnd
