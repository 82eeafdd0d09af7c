/*
 * Checks UserDefaults against real files: typed reads, stored values over registered defaults,
 * saving and rereading, links, unreadable paths, notifications and threads. The stores live on
 * paths inside the fixture's temporary folder. Where persistence matters, a test changes one
 * object and then opens another on the same path, so what the second one reads must have come from
 * disk. Inner blocks end the first object before the second opens, because destruction saves
 * pending changes too. The last test also replaces process-wide state, namely the file root, the
 * main bundle and the standard store.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "support/TempDir.h"
#include "foundation/Bundle.h"
#include "foundation/FileLocations.h"
#include "foundation/Files.h"
#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"

namespace fnd {
namespace {

using tqtest::TempDir;

// Two tests depend on this fixture: its settings supply the expected defaults, and its identifier,
// com.example.host, names the standard file.
const std::string kDefaultsHost = std::string(TQ_FIXTURES_DIR) + "/bundles/Host.app";

class UserDefaultsTest : public ::testing::Test {
  protected:
    // The folders on this path do not exist at first and a save creates them. Tests that plant
    // something in Library/Preferences beforehand must make the folder themselves.
    std::string file() const { return tmp_ / "Library/Preferences/test.defaults"; }
    TempDir tmp_;
};

TEST_F(UserDefaultsTest, AbsentKeysReadAsEmpty) {
    UserDefaults d(file());
    // An absent key gives nil or an empty optional, except for the bool, integer and double
    // getters, which give false or 0. Through those three, a stored 0 cannot be told from a
    // missing key.
    EXPECT_TRUE(d.objectForKey("x").isNil());
    EXPECT_FALSE(d.stringForKey("x"));
    EXPECT_FALSE(d.boolForKey("x"));
    EXPECT_EQ(d.integerForKey("x"), 0);
    EXPECT_EQ(d.doubleForKey("x"), 0.0);
    EXPECT_FALSE(d.dictionaryForKey("x"));
    EXPECT_FALSE(d.arrayForKey("x"));
    EXPECT_FALSE(d.dateForKey("x"));
    EXPECT_TRUE(d.dictionaryRepresentation().empty());
}

TEST_F(UserDefaultsTest, TypedReadingsOfStoredValues) {
    UserDefaults d(file());
    // The readings expected of one stored value. Text is parsed, so "8443" gives a number, while
    // "YES" is true yet 0 as an integer. The double 2.5 is cut to 2. Dates, arrays and null have
    // no string and read as false and 0.
    struct Case {
        Value stored;
        std::optional<std::string> string;
        bool boolean;
        std::int64_t integer;
        double dbl;
    } cases[] = {
        {Value("8443"), "8443", true, 8443, 8443.0},
        {Value("YES"), "YES", true, 0, 0.0},
        {Value("no"), "no", false, 0, 0.0},
        {Value(true), "1", true, 1, 1.0},
        {Value(false), "0", false, 0, 0.0},
        {Value::int64(5000000000LL), "5000000000", true, 5000000000LL, 5e9},
        {Value(2.5), "2.5", true, 2, 2.5},
        {Value(Date(10)), std::nullopt, false, 0, 0.0},
        {Value(Array{Value(1)}), std::nullopt, false, 0, 0.0},
        {Value::null(), std::nullopt, false, 0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.description());
        // Each round replaces the value the last one left under the same key. A stored null counts
        // as a value here, unlike the nil Value(), which removes the key.
        ASSERT_TRUE(d.setObject("k", c.stored));
        EXPECT_EQ(d.objectForKey("k"), c.stored);
        EXPECT_EQ(d.stringForKey("k"), c.string);
        EXPECT_EQ(d.boolForKey("k"), c.boolean);
        EXPECT_EQ(d.integerForKey("k"), c.integer);
        EXPECT_EQ(d.doubleForKey("k"), c.dbl);
    }
    d.setObject("date", Value(Date(1234.5)));
    d.setObject("dict", Value(Dictionary{{"a", Value(1)}}));
    d.setObject("array", Value(Array{Value("x")}));
    EXPECT_EQ(d.dateForKey("date"), Date(1234.5));
    EXPECT_EQ(d.dictionaryForKey("dict")->at("a"), Value(1));
    EXPECT_EQ(d.arrayForKey("array")->at(0), Value("x"));
    // These getters do not convert: a value of another kind reads as absent.
    EXPECT_FALSE(d.dateForKey("dict"));
    EXPECT_FALSE(d.dictionaryForKey("array"));
    EXPECT_FALSE(d.arrayForKey("date"));
}

TEST_F(UserDefaultsTest, PersistedValuesLieOverRegisteredDefaults) {
    UserDefaults d(file());
    d.registerDefaults({{"host", Value("default.example")}, {"port", Value("80")}});
    // Registering merges key by key: this call replaces port and leaves host from the call before.
    d.registerDefaults({{"port", Value("8080")}});
    EXPECT_EQ(d.stringForKey("host"), "default.example");
    EXPECT_EQ(d.stringForKey("port"), "8080");
    d.setObject("host", Value("chosen.example"));
    EXPECT_EQ(d.stringForKey("host"), "chosen.example");
    // The merged view lists host once although both layers hold it, so it has two keys, while the
    // stored layer has only the one that was set.
    auto all = d.dictionaryRepresentation();
    EXPECT_EQ(all.size(), 2u);
    EXPECT_EQ(all.at("host"), Value("chosen.example"));
    EXPECT_EQ(d.persistentValues().size(), 1u);
    d.removeObjectForKey("host");
    EXPECT_EQ(d.stringForKey("host"), "default.example");  // the default shows again
    d.setObject("port", Value());                          // nil removes, defaults stay
    EXPECT_EQ(d.stringForKey("port"), "8080");
}

TEST_F(UserDefaultsTest, SynchronizePersistsEveryKindAcrossRuns) {
    // The values are picked to show any loss on the way: 6000000000 does not fit in 32 bits, and
    // the date has half a second.
    Dictionary progress{{"itemsSyncedSize", Value::int64(6000000000LL)},
                        {"at", Value(Date(1700000000.5))},
                        {"token", Value(Data{1, 2, 3})},
                        {"small", Value(7)}};
    {
        UserDefaults d(file());
        d.registerDefaults({{"volatile", Value("not persisted")}});
        d.setObject("rolesByCommunity", Value(progress));
        d.setInteger("TQPlatformVersion", 12);
        d.setBool("zelmoreHasSynced", true);
        ASSERT_TRUE(d.synchronize());
        EXPECT_TRUE(Files::exists(file()));
    }
    UserDefaults again(file());
    auto dict = again.dictionaryForKey("rolesByCommunity");
    ASSERT_TRUE(dict);
    EXPECT_EQ(Value(*dict), Value(progress));
    // Kinds must survive as well as values. The int 7 comes back as 32 bits, while setInteger
    // stored even 12 as 64 bits.
    EXPECT_TRUE(dict->at("itemsSyncedSize").isInt64());
    EXPECT_TRUE(dict->at("small").isInt32());
    EXPECT_TRUE(dict->at("at").isDate());
    EXPECT_TRUE(again.objectForKey("TQPlatformVersion").isInt64());
    EXPECT_EQ(again.integerForKey("TQPlatformVersion"), 12);
    EXPECT_TRUE(again.boolForKey("zelmoreHasSynced"));
    // Registered defaults stay with the object that registered them, so a new run has to register
    // them again before reading.
    EXPECT_TRUE(again.objectForKey("volatile").isNil());
}

// The temporary ends with its statement and synchronize() is not called, so the value can reach
// the second object only through the save made on destruction.
TEST_F(UserDefaultsTest, PendingChangesAreWrittenWhenTheDefaultsGoAway) {
    { UserDefaults(file()).setObject("noAutoLogin", Value(true)); }
    EXPECT_TRUE(UserDefaults(file()).boolForKey("noAutoLogin"));
}

TEST_F(UserDefaultsTest, ACorruptFileReadsAsEmptyAndIsReplaced) {
    Files::createDirectory(tmp_ / "Library/Preferences", true);
    // The stream is a temporary too: it closes at the end of this statement, so the text is on
    // disk before the store opens the file.
    std::ofstream(file()) << "garbage that is no defaults file";
    {
        UserDefaults d(file());
        EXPECT_TRUE(d.persistentValues().empty());
        d.setObject("a", Value("b"));
        // Contents that can be read but not decoded do not block a save. A path that cannot be
        // read at all does, as a later test shows.
        EXPECT_TRUE(d.synchronize());
    }
    EXPECT_EQ(UserDefaults(file()).stringForKey("a"), "b");
}

// The settings file is the user's own, in the application's folder: a link
// they put at its path is read through, and a save replaces the file it
// leads to (through a chain of links, relative or absolute), never the link.
TEST_F(UserDefaultsTest, ASettingsFileReachedThroughALinkIsReadAndWrittenThroughIt) {
    Files::createDirectory(tmp_ / "Library/Preferences", true);
    Files::createDirectory(tmp_ / "kept", true);
    {
        UserDefaults original(tmp_ / "kept/real.defaults");
        original.setObject("zelmoreUserName", Value("boss"));
        original.setBool("zelmoreReceivedItemsLost", true);
        ASSERT_TRUE(original.synchronize());
    }
    // A relative target is resolved from the folder that holds the link: two steps up from
    // Library/Preferences is the temporary folder, and kept/real.defaults lies below it.
    ASSERT_EQ(::symlink("../../kept/real.defaults", (tmp_ / "Library/Preferences/middle.defaults").c_str()), 0);
    // This link is absolute, so file() leads through one link of each kind before it reaches the
    // real file.
    ASSERT_EQ(::symlink((tmp_ / "Library/Preferences/middle.defaults").c_str(), file().c_str()), 0);
    {
        UserDefaults d(file());
        EXPECT_EQ(d.stringForKey("zelmoreUserName"), "boss");
        EXPECT_TRUE(d.boolForKey("zelmoreReceivedItemsLost"));
        d.setObject("zelmoreCustomDeviceId", Value("device-1"));
        ASSERT_TRUE(d.synchronize());
    }
    // Replacing the path itself, rather than the file at the end of the chain, would have turned
    // this link into a regular file.
    EXPECT_TRUE(Files::isSymbolicLink(file()));
    EXPECT_TRUE(Files::isSymbolicLink(tmp_ / "Library/Preferences/middle.defaults"));
    UserDefaults target(tmp_ / "kept/real.defaults");
    // The old value must still be there beside the new one: a save writes what was loaded together
    // with what was changed.
    EXPECT_EQ(target.stringForKey("zelmoreUserName"), "boss");
    EXPECT_EQ(target.stringForKey("zelmoreCustomDeviceId"), "device-1");
    EXPECT_EQ(Files::list(tmp_ / "kept")->size(), 1u);  // no temporary left beside it

    // A link to no file yet: the first save makes the file it names.
    ASSERT_EQ(::symlink((tmp_ / "kept/later.defaults").c_str(), (tmp_ / "Library/Preferences/later").c_str()), 0);
    UserDefaults later(tmp_ / "Library/Preferences/later");
    later.setObject("a", Value(1));
    ASSERT_TRUE(later.synchronize());
    EXPECT_TRUE(Files::isSymbolicLink(tmp_ / "Library/Preferences/later"));
    EXPECT_EQ(UserDefaults(tmp_ / "kept/later.defaults").integerForKey("a"), 1);
}

// Something at the path that cannot be read may hold every setting: a save
// never replaces it with this process's values alone, and the values still
// work in memory.
TEST_F(UserDefaultsTest, AFileThatCannotBeReadIsNeverWrittenOver) {
    // The name serves both as the trace text and as the file name, and plant puts the obstacle at
    // that path.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> plant;
    };
    // A plain open of a FIFO for reading waits until a writer comes, so a store that did that
    // would hang this test instead of failing it.
    const Case cases[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a file past the limit",
         [](const std::string& path) {
             std::ofstream(path) << "x";
             // Lengthens the one-byte file to a single byte over the read limit without writing
             // that much data.
             ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(Files::kMaxReadBackBytes + 1)), 0);
         }},
        {"a loop of links",
         [](const std::string& path) {
             // Two links that name each other: following either one ends in an error, though both
             // entries exist.
             ASSERT_EQ(::symlink((path + ".other").c_str(), path.c_str()), 0);
             ASSERT_EQ(::symlink(path.c_str(), (path + ".other").c_str()), 0);
         }},
    };
    Files::createDirectory(tmp_ / "Library/Preferences", true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp_ / (std::string("Library/Preferences/") + c.name);
        c.plant(path);
        struct stat before {};
        // lstat looks at the entry itself; stat would follow the links and fail on the loop.
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        {
            UserDefaults d(path);
            d.setObject("zelmoreUserName", Value("boss"));
            EXPECT_EQ(d.stringForKey("zelmoreUserName"), "boss");
            EXPECT_FALSE(d.synchronize());
        }  // nor when the defaults go away
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        // The same inode, mode and size show that the entry was neither replaced nor written
        // longer or shorter, by the refused save or by the destructor.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
    }
}

TEST_F(UserDefaultsTest, ObjectsAreRefused) {
    UserDefaults d(file());
    d.setObject("k", Value("kept"));
    EXPECT_FALSE(d.setObject("k", Value(std::make_shared<Object>())));
    // The check looks inside containers too: one object in an array refuses the whole value, and
    // the earlier one stays in place.
    EXPECT_FALSE(d.setObject("k", Value(Array{Value(std::make_shared<Object>())})));
    EXPECT_EQ(d.stringForKey("k"), "kept");
}

TEST_F(UserDefaultsTest, ASynchronizeThatCannotWriteReportsFailureAndRetries) {
    // A regular file named Library keeps the Library/Preferences folder from being made, so the
    // first save has to fail.
    std::ofstream(tmp_ / "Library") << "a file where the folder should be";
    UserDefaults d(file());
    d.setObject("a", Value(1));
    EXPECT_FALSE(d.synchronize());
    Files::remove(tmp_ / "Library");
    EXPECT_TRUE(d.synchronize());  // still dirty, so written now
    EXPECT_EQ(UserDefaults(file()).integerForKey("a"), 1);
}

TEST_F(UserDefaultsTest, ChangesPostTheDidChangeNotification) {
    std::vector<std::string> seen;
    auto token = NotificationCenter::defaultCenter().addObserver(
        UserDefaults::kDidChangeNotification, Value(), nullptr,
        [&](const Notification& n) { seen.push_back(n.name); });
    UserDefaults d(file());
    d.setObject("a", Value(1));
    d.removeObjectForKey("a");
    d.registerDefaults({{"b", Value(2)}});
    EXPECT_FALSE(d.setObject("c", Value(std::make_shared<Object>())));
    // The center outlives this test and the observer holds a reference to the local vector, so it
    // must be removed before the vector goes.
    NotificationCenter::defaultCenter().removeObserver(token);
    // Two entries, for the set and the removal. Registering defaults and the refused set add none.
    EXPECT_EQ(seen, (std::vector<std::string>{"NSUserDefaultsDidChangeNotification",
                                              "NSUserDefaultsDidChangeNotification"}));
}

// A value set again as it is (a mark written before every request of a
// retry loop) rewrites nothing and posts nothing; a value of another kind or
// another value is a change. A write replaces the file, so a new inode tells it.
TEST_F(UserDefaultsTest, SettingTheStoredValueAgainWritesNothing) {
    struct Case {
        const char* name;
        Value stored, set;
        bool changes;
    };
    const Case cases[] = {
        {"same bool", Value(true), Value(true), false},
        {"same text", Value(std::string("x")), Value(std::string("x")), false},
        {"same dictionary", Value(Dictionary{{"k", Value(1)}}), Value(Dictionary{{"k", Value(1)}}), false},
        {"other bool", Value(true), Value(false), true},
        {"number of another kind", Value::int64(1), Value(1.0), true},
        {"other text", Value(std::string("x")), Value(std::string("y")), true},
    };
    // Gives 0 when there is no file to look at, so a first write would also show as a change.
    auto inode = [this] {
        struct stat info {};
        return ::stat(file().c_str(), &info) == 0 ? info.st_ino : ino_t{0};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rounds share one file and start with what the last one left. Setting and saving the
        // stored value first gives a known state, and only then is the inode taken.
        UserDefaults d(file());
        d.setObject("k", c.stored);
        ASSERT_TRUE(d.synchronize());
        const ino_t before = inode();
        int posted = 0;
        // Observing starts after that first save, so the count covers only the second set.
        auto token = NotificationCenter::defaultCenter().addObserver(
            UserDefaults::kDidChangeNotification, Value(), nullptr, [&](const Notification&) { ++posted; });
        // Setting an equal value still returns true: the result tells that the value was accepted,
        // not that something changed.
        EXPECT_TRUE(d.setObject("k", c.set));
        ASSERT_TRUE(d.synchronize());
        NotificationCenter::defaultCenter().removeObserver(token);
        EXPECT_EQ(inode() != before, c.changes);
        EXPECT_EQ(posted, c.changes ? 1 : 0);
        // For int64 1 against the double 1.0 this proves that the new kind was stored, not
        // dismissed as an equal number.
        EXPECT_EQ(d.objectForKey("k").kind(), c.set.kind());
    }
}

TEST_F(UserDefaultsTest, ConcurrentWritersAndSynchronizersLoseNothing) {
    {
        UserDefaults d(file());
        std::vector<std::thread> threads;
        // Four threads write 100 keys each, k0_0 to k3_99, with no key shared, so 4 x 100 = 400
        // entries must be in the file. Each thread also saves ten times on the way, at i = 0, 10,
        // up to 90.
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&d, t] {
                for (int i = 0; i < 100; ++i) {
                    d.setObject("k" + std::to_string(t) + "_" + std::to_string(i), Value(i));
                    if (i % 10 == 0) d.synchronize();
                    (void)d.dictionaryRepresentation();
                }
            });
        }
        // The threads use d by reference, so they must be finished before the last save and before
        // d goes away.
        for (auto& th : threads) th.join();
        ASSERT_TRUE(d.synchronize());
    }
    UserDefaults again(file());
    EXPECT_EQ(again.persistentValues().size(), 400u);
    EXPECT_EQ(again.integerForKey("k3_99"), 99);
}

TEST_F(UserDefaultsTest, SettingsFileDefaultsAreRegistered) {
    // The expected host, timeout and flag below come from this bundle's settings, so the fixture
    // and these lines have to change together.
    auto host = Bundle::atPath(kDefaultsHost);
    UserDefaults d(file());
    d.setObject("zelmoreServerPort", Value("9000"));
    ASSERT_TRUE(d.registerSettingsDefaults(*host));
    EXPECT_EQ(d.stringForKey("zelmoreServerHost"), "https://sync.example.com");
    EXPECT_EQ(d.stringForKey("zelmoreServerPort"), "9000");  // the user's value wins
    EXPECT_EQ(d.integerForKey("zelmoreConnectionTimeout"), 30);
    EXPECT_TRUE(d.objectForKey("noAutoLogin").isBoolean());
    EXPECT_TRUE(d.objectForKey("zelmoreUserName").isNil());  // no DefaultValue
    EXPECT_EQ(d.persistentValues().size(), 1u);              // defaults are not persisted

    // This bundle offers no settings to register, which the call reports by returning false.
    auto noSettings = Bundle::atPath(std::string(TQ_FIXTURES_DIR) + "/bundles/Plain.bundle");
    EXPECT_FALSE(d.registerSettingsDefaults(*noSettings));
}

TEST_F(UserDefaultsTest, StandardLivesInTheLibraryFolderUnderTheBundleIdentifier) {
    // The standard path is built from two process-wide settings, the file root and the main
    // bundle's identifier, so both are set before it is asked for.
    FileLocations::setRoot(tmp_.path());
    Bundle::setMain(Bundle::atPath(kDefaultsHost));
    EXPECT_EQ(UserDefaults::standardFilePath(), tmp_ / "Library/Preferences/com.example.host.defaults");
    // Puts the shared store on the path just computed; further down the same call moves it to
    // another file.
    UserDefaults::resetForTesting(UserDefaults::standardFilePath());
    UserDefaults::standard().setObject("x", Value("y"));
    EXPECT_TRUE(UserDefaults::standard().synchronize());
    EXPECT_TRUE(Files::exists(tmp_ / "Library/Preferences/com.example.host.defaults"));
    UserDefaults::resetForTesting(file());
    EXPECT_EQ(UserDefaults::standard().filePath(), file());
    // Later tests in this process would otherwise see the fixture bundle and a root that has been
    // deleted. The checks above are EXPECT, not ASSERT, so a failed one still reaches these
    // resets.
    Bundle::resetForTesting();
    FileLocations::resetForTesting();
}

}  // namespace
}  // namespace fnd
