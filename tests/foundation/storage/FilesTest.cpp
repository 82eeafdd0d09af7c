#include <gtest/gtest.h>
#include <sys/stat.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "support/FileSizeLimit.h"
#include "support/TempDir.h"
#include "foundation/Bundle.h"
#include "foundation/FileLocations.h"
#include "foundation/FileWriter.h"
#include "foundation/Files.h"
#include "foundation/LogDispatcherFileLogger.h"
#include "foundation/MappedFile.h"
#include "foundation/SecretStore.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/Pin.h"

namespace fnd {
namespace {

using tqtest::TempDir;

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::string& path) {
    auto data = Files::readAll(path);
    return data ? std::string(data->begin(), data->end()) : std::string("<unreadable>");
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

// Writes one line through the rolling logger into folder; answers the file.
std::string writeOneLogLine(const std::string& folder) {
    RollingFileLogger logger(folder, "app");
    LogMessage message;
    message.message = "hello";
    message.flag = LogMessage::kInfo;
    message.timestamp = Date(1700000000);
    logger.logMessage(message);
    logger.flush();
    return logger.filePathForDate(message.timestamp);
}

TEST(FileLocations, FoldersLiveUnderTheInjectedRootAndExist) {
    TempDir tmp;
    FileLocations::setRoot(tmp.path() + "/");
    struct Case {
        std::string dir;
        std::string expected;
    } cases[] = {
        {FileLocations::documentsDir(), tmp / "Documents"},
        {FileLocations::cachesDir(), tmp / "Library/Caches"},
        {FileLocations::appSupportDir(), tmp / "Library/Application Support"},
        {FileLocations::libraryDir(), tmp / "Library"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.dir, c.expected);
        bool isDir = false;
        EXPECT_TRUE(Files::exists(c.dir, &isDir)) << c.dir;
        EXPECT_TRUE(isDir) << c.dir;
    }
    FileLocations::resetForTesting();
    EXPECT_NE(FileLocations::root(), tmp.path());
}

TEST(FileLocations, TheDefaultRootBelongsToTheHostApplication) {
    FileLocations::resetForTesting();
    Bundle::setMain(Bundle::make("/nowhere", Dictionary{{"CFBundleIdentifier", Value("com.example.host")}}));
    const std::string root = FileLocations::root();
    Bundle::resetForTesting();
    const std::string suffix = "/tqkit/com.example.host";
    ASSERT_GT(root.size(), suffix.size());
    EXPECT_EQ(root.substr(root.size() - suffix.size()), suffix);
}

TEST(FileLocations, WithoutAHomeTheSharedTemporaryRootIsTakenOnlyWhenItIsTheUsersOwnAndPrivate) {
    TempDir tmp;
    testing::EnvironmentPin temp("TMPDIR", tmp.path().c_str());
    testing::EnvironmentPin home("HOME", nullptr);
    testing::EnvironmentPin data("XDG_DATA_HOME", nullptr);
    FileLocations::resetForTesting();
    const std::string shared = tmp / "tqkit";
    // The shared folder made before, with the mode (not narrowed by the umask).
    auto makeShared = [&](mode_t mode) {
        ::mkdir(shared.c_str(), 0700);
        ::chmod(shared.c_str(), mode);
    };
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* identifier;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"nothing there yet", [] {}, "", true},
        {"made before, private", [&] { makeShared(0700); }, "", true},
        {"the application's own", [] {}, "com.example.host", true},
        {"open to others", [&] { makeShared(0777); }, "", false},
        {"a link to a private folder",
         [&] {
             ::mkdir((tmp / "elsewhere").c_str(), 0700);
             ::symlink((tmp / "elsewhere").c_str(), shared.c_str());
         },
         "", false},
        {"a file", [&] { writeText(shared, "x"); }, "", false},
        {"the application's below an open one", [&] { makeShared(0777); }, "com.example.host", false},
        {"the application's open to others",
         [&] {
             makeShared(0700);
             ::mkdir((shared + "/com.example.host").c_str(), 0700);
             ::chmod((shared + "/com.example.host").c_str(), 0755);
         },
         "com.example.host", false},
        // Only the superuser can hand a folder to someone else.
        {"another user's",
         [&] {
             makeShared(0700);
             if (::geteuid() == 0) {
                 EXPECT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
             }
         },
         "", ::geteuid() != 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(shared);
        std::filesystem::remove_all(tmp / "elsewhere");
        c.prepare();
        Bundle::setMain(Bundle::make("/nowhere", Dictionary{{"CFBundleIdentifier", Value(c.identifier)}}));
        const std::string root = FileLocations::root();
        const std::string documents = FileLocations::documentsDir();
        if (c.taken) {
            EXPECT_EQ(root, *c.identifier ? shared + "/" + c.identifier : shared);
            EXPECT_EQ(modeOf(root), 0700u);
            EXPECT_TRUE(Files::exists(documents));
        } else {
            EXPECT_NE(root.rfind(tmp.path(), 0), 0u) << root;
            EXPECT_FALSE(Files::exists(documents)) << documents;
        }
    }
    Bundle::resetForTesting();
}

TEST(Files, ExistsTellsFilesFromFolders) {
    TempDir tmp;
    writeText(tmp / "f", "x");
    ::symlink((tmp / "missing").c_str(), (tmp / "dangling").c_str());
    struct Case {
        std::string path;
        bool exists;
        bool isDir;
    } cases[] = {{tmp / "f", true, false},
                 {tmp.path(), true, true},
                 {tmp / "nothing", false, false},
                 {tmp / "dangling", false, false}};
    for (const auto& c : cases) {
        bool isDir = !c.isDir;
        EXPECT_EQ(Files::exists(c.path, &isDir), c.exists) << c.path;
        EXPECT_EQ(isDir, c.isDir) << c.path;
    }
}

TEST(Files, CreateDirectoryWithAndWithoutIntermediates) {
    TempDir tmp;
    EXPECT_FALSE(Files::createDirectory(tmp / "a/b/c", false));
    EXPECT_FALSE(Files::exists(tmp / "a"));
    EXPECT_TRUE(Files::createDirectory(tmp / "a/b/c", true));
    EXPECT_TRUE(Files::createDirectory(tmp / "a/b/c", true));  // already there: fine with intermediates
    EXPECT_FALSE(Files::createDirectory(tmp / "a/b/c", false));
    EXPECT_TRUE(Files::createDirectory(tmp / "a/b/d", false));
    writeText(tmp / "file", "x");
    EXPECT_FALSE(Files::createDirectory(tmp / "file", true));
    EXPECT_FALSE(Files::createDirectory(tmp / "file/sub", true));
}

TEST(Files, ListIsShallowAndSorted) {
    TempDir tmp;
    Files::createDirectory(tmp / "b/inner", true);
    writeText(tmp / "c.txt", "");
    writeText(tmp / "a.txt", "");
    writeText(tmp / "b/inner/deep.txt", "");
    auto names = Files::list(tmp.path());
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::string>{"a.txt", "b", "c.txt"}));
    EXPECT_EQ(Files::list(tmp / "b/inner")->size(), 1u);
    EXPECT_FALSE(Files::list(tmp / "a.txt"));
    EXPECT_FALSE(Files::list(tmp / "none"));
}

TEST(Files, SizeAddsFilesRecursivelyWithoutFollowingLinks) {
    TempDir tmp;
    Files::createDirectory(tmp / "d/e", true);
    writeText(tmp / "d/one", std::string(10, 'x'));
    writeText(tmp / "d/e/two", std::string(5000, 'y'));
    writeText(tmp / "outside", std::string(100000, 'z'));
    ::symlink((tmp / "outside").c_str(), (tmp / "d/link").c_str());
    ::symlink(tmp.path().c_str(), (tmp / "d/loop").c_str());
    EXPECT_EQ(Files::size(tmp / "d"), 5010u);
    EXPECT_EQ(Files::size(tmp / "d/one"), 10u);
    EXPECT_EQ(Files::size(tmp / "none"), 0u);
}

TEST(Files, RemoveTakesFilesAndWholeFolders) {
    TempDir tmp;
    Files::createDirectory(tmp / "d/e", true);
    writeText(tmp / "d/e/f", "x");
    writeText(tmp / "g", "x");
    EXPECT_TRUE(Files::remove(tmp / "g"));
    EXPECT_TRUE(Files::remove(tmp / "d"));
    EXPECT_FALSE(Files::exists(tmp / "d"));
    EXPECT_FALSE(Files::remove(tmp / "d"));
}

TEST(Files, ReadAllAndReadMappedGiveTheBytes) {
    TempDir tmp;
    std::string bytes("a\0b\xff", 4);
    writeText(tmp / "f", bytes);
    writeText(tmp / "empty", "");
    EXPECT_EQ(readText(tmp / "f"), bytes);
    auto mapped = Files::readMapped(tmp / "f");
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->view(), bytes);
    auto empty = Files::readMapped(tmp / "empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0u);
    EXPECT_EQ(readText(tmp / "empty"), "");
    EXPECT_FALSE(Files::readAll(tmp / "none"));
    EXPECT_FALSE(Files::readAll(tmp.path()));
    auto proc = Files::readAll("/proc/self/statm");  // reports size 0, yet has content
    ASSERT_TRUE(proc);
    EXPECT_FALSE(proc->empty());
    EXPECT_FALSE(Files::readMapped(tmp.path()));  // a folder is no file
}

TEST(Files, WriteAtomicReplacesAndKeepsTheMode) {
    TempDir tmp;
    const std::string path = tmp / "f";
    ASSERT_TRUE(Files::writeAtomic(path, std::string_view("first")));
    EXPECT_EQ(readText(path), "first");
    EXPECT_EQ(modeOf(path), 0644u);
    ASSERT_TRUE(Files::setProtectionComplete(path));
    ASSERT_TRUE(Files::writeAtomic(path, Data{'s', 'e', 'c'}));
    EXPECT_EQ(readText(path), "sec");
    EXPECT_EQ(modeOf(path), 0600u);  // a protected file stays protected when rewritten
    ASSERT_TRUE(Files::writeAtomic(path, std::string_view(""), 0640u));
    EXPECT_EQ(modeOf(path), 0640u);
    EXPECT_EQ(Files::list(tmp.path())->size(), 1u);  // no temporary file left behind
    EXPECT_FALSE(Files::writeAtomic(tmp / "no/such/dir/f", std::string_view("x")));
    EXPECT_EQ(Files::list(tmp.path())->size(), 1u);
}

// The process umask for the life of the object.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t old_;
};

// New files take 0666 less the umask unless a mode is named; the writers of
// user data (preferences, logs) name the private one whatever the umask.
// A writer killed between creating its temporary file and renaming it
// leaves the file behind; the first write of a later process into the
// folder removes it, and those of ended namesakes of this process, while a
// running process's stay.
TEST(Files, TheNextWriteRemovesTheTemporaryFilesOfKilledWriters) {
    TempDir dir;
    const std::string folder = dir.path() + "/settings";
    ASSERT_TRUE(Files::createDirectory(folder, false));
    const auto leftoversOf = [&folder](pid_t pid) {
        std::vector<std::string> names;
        const auto listed = Files::list(folder).value_or(std::vector<std::string>{});
        for (const auto& name : listed)
            if (name.find(".tmp-" + std::to_string(pid) + "-") != std::string::npos) names.push_back(name);
        return names;
    };
    // Killed while writing, as many times as it takes to cut one write.
    pid_t killed = 0;
    const std::string bytes(4 << 20, 'x');
    for (int attempt = 0; attempt < 50 && killed == 0; ++attempt) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            for (;;) Files::writeAtomic(folder + "/prefs", bytes, Files::kPrivateMode);
        for (int wait = 0; wait < 100000 && leftoversOf(child).empty(); ++wait) ::usleep(100);
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, nullptr, 0), child);
        if (!leftoversOf(child).empty()) killed = child;
    }
    ASSERT_NE(killed, 0) << "no write was cut";
    const std::string running = "prefs.tmp-" + std::to_string(::getppid()) + "-3";
    const std::string namesake = "prefs.tmp-" + std::to_string(::getpid()) + "-4000000000";
    writeText(folder + "/" + running, "a running process's");
    writeText(folder + "/" + namesake, "an ended namesake's");

    ASSERT_TRUE(Files::writeAtomic(folder + "/other", std::string_view("x")));
    EXPECT_TRUE(leftoversOf(killed).empty());
    EXPECT_FALSE(Files::exists(folder + "/" + namesake));
    EXPECT_TRUE(Files::exists(folder + "/" + running));
}

// Only this user's regular files count as left-over temporaries: a link, a
// folder or another user's file under such a name is not the library's.
TEST(Files, TheSweepOfTemporaryFilesRemovesNothingNotItsOwn) {
    TempDir dir;
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string suffix = ".tmp-" + std::to_string(ended) + "-1";
    writeText(dir.path() + "/target", "someone's");
    writeText(dir.path() + "/ours" + suffix, "left by a kill");
    ASSERT_EQ(::symlink((dir.path() + "/target").c_str(), (dir.path() + "/link" + suffix).c_str()), 0);
    ASSERT_TRUE(Files::createDirectory(dir.path() + "/folder" + suffix, false));
    writeText(dir.path() + "/theirs" + suffix, "another user's");
    const bool chowned = ::chown((dir.path() + "/theirs" + suffix).c_str(), ::geteuid() + 1000, ::getegid()) == 0;

    std::atomic<unsigned long long> named{0};
    const auto removed = Files::removeTemporariesOfEndedProcesses(dir.path(), ".tmp-", named);
    EXPECT_EQ(removed, std::vector<std::string>{"ours" + suffix});
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() + "/link" + suffix));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/folder" + suffix));
    if (chowned) EXPECT_TRUE(Files::exists(dir.path() + "/theirs" + suffix));
    EXPECT_TRUE(Files::exists(dir.path() + "/target"));
}

// Threads writing into a folder new to the process while one of them sweeps
// it: a temporary file another thread is writing is its own, never an ended
// namesake's, so every write lands.
TEST(Files, TheFirstSweepOfAFolderKeepsTheWritesOfOtherThreads) {
    TempDir dir;
    constexpr int kFolders = 100;
    constexpr int kThreads = 4;
    for (int f = 0; f < kFolders; ++f) ASSERT_TRUE(Files::createDirectory(dir.path() + "/f" + std::to_string(f), false));
    std::atomic<int> failed{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (int f = 0; f < kFolders; ++f)
                for (int i = 0; i < 3; ++i)
                    if (!Files::writeAtomic(dir.path() + "/f" + std::to_string(f) + "/w" + std::to_string(t),
                                            std::string_view("x")))
                        ++failed;
        });
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(failed.load(), 0);
}

TEST(Files, NewFilesTakeTheUmaskAndUserDataStaysPrivate) {
    struct Writer {
        const char* name;
        std::function<std::string(const std::string& folder)> write;  // answers the path written
    };
    const Writer writers[] = {
        {"writeAtomic", [](const std::string& folder) {
             Files::writeAtomic(folder + "/plain", std::string_view("x"));
             return folder + "/plain";
         }},
        {"writeAtomic, private", [](const std::string& folder) {
             Files::writeAtomic(folder + "/private", std::string_view("x"), Files::kPrivateMode);
             return folder + "/private";
         }},
        {"writeAtomic, 0640 named", [](const std::string& folder) {
             Files::writeAtomic(folder + "/named", std::string_view("x"), 0640u);
             return folder + "/named";
         }},
        {"FileWriter", [](const std::string& folder) {
             FileWriter writer(folder + "/written");
             writer.open() && writer.append("x") && writer.close();
             return folder + "/written";
         }},
        {"FileWriter, private", [](const std::string& folder) {
             FileWriter writer(folder + "/manifest", Files::kPrivateMode);
             writer.open() && writer.append("x") && writer.close();
             return folder + "/manifest";
         }},
        {"preferences", [](const std::string& folder) {
             UserDefaults defaults(folder + "/prefs.defaults");
             defaults.setObject("k", Value("v"));
             defaults.synchronize();
             return folder + "/prefs.defaults";
         }},
        {"log file", [](const std::string& folder) { return writeOneLogLine(folder + "/Logs"); }},
    };
    struct Expected {
        mode_t umask;
        unsigned plain;  // what a file without a named mode gets
    };
    for (const Expected& e : {Expected{022, 0644u}, Expected{077, 0600u}, Expected{002, 0664u}}) {
        ScopedUmask mask(e.umask);
        for (const Writer& w : writers) {
            SCOPED_TRACE(std::string(w.name) + ", umask " + std::to_string(e.umask));
            TempDir tmp;
            const std::string path = w.write(tmp.path());
            const std::string name = w.name;
            const unsigned expected = name == "writeAtomic" || name == "FileWriter" ? e.plain
                                      : name == "writeAtomic, 0640 named"          ? 0640u
                                                                                   : 0600u;
            EXPECT_EQ(modeOf(path), expected);
            // Rewriting without a mode keeps the file's own.
            if (name == "writeAtomic") {
                ASSERT_TRUE(Files::writeAtomic(path, std::string_view("again")));
                EXPECT_EQ(modeOf(path), e.plain);
            }
        }
    }
    // A private file found open to others is narrowed when next written.
    TempDir tmp;
    const std::string prefs = tmp / "prefs.defaults";
    writeText(prefs, "");
    ::chmod(prefs.c_str(), 0644);
    UserDefaults defaults(prefs);
    defaults.setObject("k", Value("v"));
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(modeOf(prefs), 0600u);
}

// Folders take 0777 less the umask unless a mode is named; every folder a
// named mode makes takes exactly that, and the folders the library keeps
// user data in (its data folders, preferences, logs) are the owner's alone.
TEST(Files, NewFoldersTakeANamedModeAndUserDataFoldersArePrivate) {
    for (const mode_t umask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
        SCOPED_TRACE("umask " + std::to_string(umask));
        ScopedUmask mask(umask);
        TempDir tmp;
        ASSERT_TRUE(Files::createDirectory(tmp / "plain/inner", true));
        EXPECT_EQ(modeOf(tmp / "plain"), 0777u & ~umask);
        EXPECT_EQ(modeOf(tmp / "plain/inner"), 0777u & ~umask);

        ASSERT_TRUE(Files::createDirectory(tmp / "a/b/c", true, Files::kPrivateFolderMode));
        for (const char* made : {"a", "a/b", "a/b/c"}) EXPECT_EQ(modeOf(tmp / made), 0700u) << made;
        EXPECT_TRUE(Files::createDirectory(tmp / "a/b/c/", true, Files::kPrivateFolderMode)) << "already there";
        // A folder already there keeps its mode.
        ASSERT_EQ(::mkdir((tmp / "open").c_str(), 0755), 0);
        ::chmod((tmp / "open").c_str(), 0755);
        ASSERT_TRUE(Files::createDirectory(tmp / "open/inner", true, Files::kPrivateFolderMode));
        EXPECT_EQ(modeOf(tmp / "open"), 0755u);
        EXPECT_EQ(modeOf(tmp / "open/inner"), 0700u);
        writeText(tmp / "file", "x");
        EXPECT_FALSE(Files::createDirectory(tmp / "file/inner", true, Files::kPrivateFolderMode));
        EXPECT_FALSE(Files::createDirectory(tmp / "file", true, Files::kPrivateFolderMode));

        ASSERT_TRUE(Files::createDirectory(tmp / "single", false, Files::kPrivateFolderMode));
        EXPECT_EQ(modeOf(tmp / "single"), 0700u);
        EXPECT_FALSE(Files::createDirectory(tmp / "single", false, Files::kPrivateFolderMode));
        EXPECT_FALSE(Files::createDirectory(tmp / "none/single", false, Files::kPrivateFolderMode));

        // The library's own folders of user data.
        FileLocations::setRoot(tmp / "home/app");
        const std::string documents = FileLocations::documentsDir();
        const std::string caches = FileLocations::cachesDir();
        FileLocations::resetForTesting();
        for (const std::string& folder : {tmp / "home", tmp / "home/app", documents, tmp / "home/app/Library", caches})
            EXPECT_EQ(modeOf(folder), 0700u) << folder;
        UserDefaults defaults(tmp / "Preferences/prefs.defaults");
        defaults.setObject("k", Value("v"));
        ASSERT_TRUE(defaults.synchronize());
        EXPECT_EQ(modeOf(tmp / "Preferences"), 0700u);
        writeOneLogLine(tmp / "Logs");
        EXPECT_EQ(modeOf(tmp / "Logs"), 0700u);
    }
}

TEST(Files, ReadAllCanRefuseALinkAtThePath) {
    TempDir tmp;
    writeText(tmp / "target", "secret");
    ::symlink((tmp / "target").c_str(), (tmp / "link").c_str());
    EXPECT_TRUE(Files::isSymbolicLink(tmp / "link"));
    EXPECT_FALSE(Files::isSymbolicLink(tmp / "target"));
    EXPECT_FALSE(Files::isSymbolicLink(tmp / "none"));
    EXPECT_EQ(readText(tmp / "link"), "secret");
    EXPECT_FALSE(Files::readAll(tmp / "link", Files::FollowLink::No));
    EXPECT_TRUE(Files::readAll(tmp / "target", Files::FollowLink::No));
}

// A file the library reads back may have been replaced by anything that can
// write its folder. Each row plants one object where the file should be;
// every site that reads such a file back (the helper itself, the secrets
// file, the settings file) refuses it, without blocking, and what a link
// points at is left as it was (its bytes and its mode). The one exception is
// a link at the settings path: the settings are the user's own file in the
// application's folder, so their link is read through.
TEST(Files, ReadBackRefusesPlantedObjectsAtEverySite) {
    TempDir tmp;
    const std::string victim = tmp / "victim";
    const std::string secretsVictim = tmp / "victim.secrets";
    { SecretStore(secretsVictim).set("k", "v"); }
    {
        UserDefaults defaults(victim);
        defaults.setObject("k", Value("v"));
        ASSERT_TRUE(defaults.synchronize());
    }
    ::chmod(victim.c_str(), 0644);
    ::chmod(secretsVictim.c_str(), 0644);
    struct Site {
        const char* name;
        std::function<bool(const std::string&)> reads;  // whether the planted file was read
    };
    const std::vector<Site> sites = {
        {"helper", [](const std::string& path) { return Files::readBack(path, 1024).has_value(); }},
        {"secrets", [](const std::string& path) { return SecretStore(path).get("k").has_value(); }},
        {"settings", [](const std::string& path) { return !UserDefaults(path).objectForKey("k").isNilOrNull(); }},
    };
    struct Row {
        const char* what;
        std::function<void(const std::string& path, const std::string& site)> plant;
        bool needsRoot = false;
    };
    const std::vector<Row> rows = {
        {"a link to a file of the user's",
         [&](const std::string& path, const std::string& site) {
             ASSERT_EQ(::symlink((site == "secrets" ? secretsVictim : victim).c_str(), path.c_str()), 0);
         }},
        {"a FIFO", [](const std::string& path, const std::string&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a folder", [](const std::string& path, const std::string&) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }},
        {"an oversize file",
         [&](const std::string& path, const std::string& site) {
             std::filesystem::copy_file(site == "secrets" ? secretsVictim : victim, path);
             ::chmod(path.c_str(), 0600);
             std::filesystem::resize_file(path, site == "helper" ? 1025 : Files::kMaxReadBackBytes + 1);
         }},
    };
    for (const auto& site : sites) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(site.name) + ": " + row.what);
            const std::string folder = tmp / (std::string(site.name) + "-" + std::to_string(&row - rows.data()));
            ASSERT_TRUE(Files::createDirectory(folder, true, Files::kPrivateFolderMode));
            const std::string path = folder + "/file";
            row.plant(path, site.name);
            const bool readThrough = std::string(site.name) == "settings" && &row == rows.data();
            EXPECT_EQ(site.reads(path), readThrough);
        }
    }
    // A secrets file of another user is never read (nor closed to others).
    if (::geteuid() == 0) {
        const std::string folder = tmp / "others";
        ASSERT_TRUE(Files::createDirectory(folder, true, Files::kPrivateFolderMode));
        std::filesystem::copy_file(secretsVictim, folder + "/file");
        ASSERT_EQ(::chown((folder + "/file").c_str(), 65534, 65534), 0);
        EXPECT_FALSE(SecretStore(folder + "/file").get("k").has_value());
        EXPECT_EQ(modeOf(folder + "/file"), 0644u);
    }
    EXPECT_EQ(modeOf(victim), 0644u);
    EXPECT_EQ(modeOf(secretsVictim), 0644u);
    EXPECT_EQ(UserDefaults(victim).stringForKey("k"), "v");
    // The helper reads a regular file under its limit whole.
    EXPECT_EQ(Files::readBack(victim, Files::kMaxReadBackBytes), Files::readAll(victim));
    EXPECT_FALSE(Files::readBack(tmp / "missing", 16));
}

TEST(Files, ProtectionCompleteMeansOwnerOnly) {
    TempDir tmp;
    const std::string path = tmp / "f";
    writeText(path, "x");
    ::chmod(path.c_str(), 0644);
    EXPECT_FALSE(Files::isProtectionComplete(path));
    EXPECT_TRUE(Files::setProtectionComplete(path));
    EXPECT_TRUE(Files::isProtectionComplete(path));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_FALSE(Files::setProtectionComplete(tmp / "none"));
    EXPECT_FALSE(Files::isProtectionComplete(tmp / "none"));
}

TEST(Files, ExcludeFromBackupAnswersSuccessForExistingFiles) {
    TempDir tmp;
    writeText(tmp / "f", "x");
    EXPECT_TRUE(Files::excludeFromBackup(tmp / "f"));
    EXPECT_TRUE(Files::excludeFromBackup(tmp.path()));
    EXPECT_FALSE(Files::excludeFromBackup(tmp / "none"));
}

TEST(FileWriter, DeletesCreatesAppendsAndCloses) {
    TempDir tmp;
    const std::string path = tmp / "manifest";
    writeText(path, "old content that must go");
    FileWriter writer(path);
    EXPECT_FALSE(writer.append("too early"));
    ASSERT_TRUE(writer.open());
    EXPECT_EQ(readText(path), "");
    EXPECT_TRUE(writer.append("{\"a\":"));
    EXPECT_TRUE(writer.append("\"\xc3\xa9t\xc3\xa9\"}"));
    EXPECT_TRUE(writer.close());
    EXPECT_FALSE(writer.isOpen());
    EXPECT_FALSE(writer.append("after close"));
    EXPECT_EQ(readText(path), "{\"a\":\"\xc3\xa9t\xc3\xa9\"}");

    FileWriter bad(tmp / "no/dir/file");
    EXPECT_FALSE(bad.open());
}

// A chunk that did not reach the file stands as the writer's answer: nothing
// after it is written (the file would lack a piece in its middle), and
// close() reports it.
TEST(FileWriter, TheFirstFailedChunkEndsTheWriting) {
    TempDir tmp;
    const std::string path = tmp / "manifest";
    FileWriter writer(path);
    ASSERT_TRUE(writer.open());
    EXPECT_TRUE(writer.append("[\"first\""));
    {
        tqtest::FileSizeLimit limit(12);
        EXPECT_FALSE(writer.append(",\"a row that finds no room\""));
    }
    EXPECT_FALSE(writer.append("]"));
    EXPECT_FALSE(writer.close());
    EXPECT_EQ(readText(path).find(']'), std::string::npos) << readText(path);
}

}  // namespace
}  // namespace fnd
