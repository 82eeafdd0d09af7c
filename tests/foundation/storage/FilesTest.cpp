#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/TempDir.h"
#include "foundation/Bundle.h"
#include "foundation/FileLocations.h"
#include "foundation/FileWriter.h"
#include "foundation/Files.h"
#include "foundation/MappedFile.h"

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

}  // namespace
}  // namespace fnd
