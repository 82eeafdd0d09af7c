#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "device/Pasteboard.h"
#include "foundation/Console.h"
#include "foundation/testing/Pin.h"
#include "support/TempDir.h"

namespace {

class PasteboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        dev::Pasteboard::setFolder(dir_.path() + "/shared");
    }
    void TearDown() override { dev::Pasteboard::resetForTesting(); }

    tqtest::TempDir dir_;
};

TEST_F(PasteboardTest, GeneralKeepsTextAcrossInstances) {
    EXPECT_FALSE(dev::Pasteboard::general()->string().has_value());
    ASSERT_TRUE(dev::Pasteboard::general()->setString("héllo"));
    // A second handle (as a sibling process would open) reads the same item.
    EXPECT_EQ(dev::Pasteboard::general()->string(), "héllo");
    EXPECT_EQ(dev::Pasteboard::general()->name(), "general");
}

// Shared items are customer data waiting for the receiver: no other local
// user may list or read them, whatever the umask.
TEST_F(PasteboardTest, FoldersAndItemsAreTheOwnersAlone) {
    const auto modeOf = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFu;
    };
    const mode_t previous = ::umask(022);
    dev::Pasteboard::setFolder(dir_.path() + "/data/Pasteboards");
    auto board = dev::Pasteboard::withUniqueName();
    ASSERT_NE(board, nullptr);
    board->setPersistent(true);
    const bool written = board->setData({'[', ']'}, "com.example.items");
    auto general = dev::Pasteboard::general();
    const bool textWritten = general && general->setString("text");
    ::umask(previous);
    ASSERT_TRUE(written);
    ASSERT_TRUE(textWritten);

    const std::string shared = dev::Pasteboard::folder();
    EXPECT_EQ(modeOf(dir_.path() + "/data"), 0700u);
    EXPECT_EQ(modeOf(shared), 0700u);
    std::size_t boards = 0, files = 0;
    for (const auto& board : std::filesystem::directory_iterator(shared)) {
        EXPECT_EQ(modeOf(board.path().string()), 0700u) << board.path();
        ++boards;
        for (const auto& entry : std::filesystem::directory_iterator(board.path())) {
            EXPECT_EQ(modeOf(entry.path().string()), 0600u) << entry.path();
            ++files;
        }
    }
    EXPECT_EQ(boards, 2u);
    EXPECT_EQ(files, 3u) << "the item, the persistence marker and the text";
}

TEST_F(PasteboardTest, FindNeverCreatesButCreateDoes) {
    EXPECT_EQ(dev::Pasteboard::find("com.example.share"), nullptr);
    auto made = dev::Pasteboard::create("com.example.share");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name(), "com.example.share");
    auto found = dev::Pasteboard::find("com.example.share");
    ASSERT_NE(found, nullptr);

    ASSERT_TRUE(made->setData({1, 2, 3}, "com.example.blob"));
    EXPECT_EQ(found->data("com.example.blob"), (fnd::Data{1, 2, 3}));
    EXPECT_FALSE(found->data("other.type").has_value());

    EXPECT_TRUE(dev::Pasteboard::remove("com.example.share"));
    EXPECT_EQ(dev::Pasteboard::find("com.example.share"), nullptr);
    EXPECT_FALSE(dev::Pasteboard::remove("com.example.share"));
}

TEST_F(PasteboardTest, SettingDataReplacesThePreviousItem) {
    auto board = dev::Pasteboard::create("items");
    ASSERT_TRUE(board->setString("text"));
    ASSERT_TRUE(board->setData({9}, "public.data"));
    EXPECT_FALSE(board->string().has_value());
    EXPECT_EQ(board->data("public.data"), (fnd::Data{9}));
    EXPECT_FALSE(board->setData({1}, ""));
}

TEST_F(PasteboardTest, PersistenceIsKeptWithThePasteboard) {
    auto board = dev::Pasteboard::create("kept");
    EXPECT_FALSE(board->persistent());
    board->setPersistent(true);
    EXPECT_TRUE(dev::Pasteboard::find("kept")->persistent());
    board->setData({1}, "public.data");  // an item change keeps the flag
    EXPECT_TRUE(board->persistent());
    board->setPersistent(false);
    EXPECT_FALSE(dev::Pasteboard::find("kept")->persistent());
}

TEST_F(PasteboardTest, UniqueNamesDiffer) {
    auto a = dev::Pasteboard::withUniqueName();
    auto b = dev::Pasteboard::withUniqueName();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->name(), b->name());
    EXPECT_NE(dev::Pasteboard::find(a->name()), nullptr);
}

// Names and types come from other applications: none may reach outside the
// shared folder, and every one stays usable.
TEST_F(PasteboardTest, NamesAndTypesStayInsideTheSharedFolder) {
    const std::string shared = dir_.path() + "/shared";
    for (const std::string name : {"..", ".", "../escape", "a/b", "/abs", "x\\y"}) {
        SCOPED_TRACE(name);
        auto board = dev::Pasteboard::create(name);
        ASSERT_NE(board, nullptr);
        ASSERT_TRUE(board->setData({7}, "../../type"));
        EXPECT_EQ(dev::Pasteboard::find(name)->data("../../type"), (fnd::Data{7}));
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
        auto relative = std::filesystem::relative(entry.path(), shared).string();
        EXPECT_NE(relative.rfind("..", 0), 0u) << entry.path();
    }
    EXPECT_EQ(dev::Pasteboard::create(""), nullptr);
    EXPECT_EQ(dev::Pasteboard::find(""), nullptr);
}

// What the system log receives while it is installed.
class PasteboardLogLines : public fnd::Console::Sink {
  public:
    PasteboardLogLines() : previous_(fnd::Console::installSink(this)) {}
    ~PasteboardLogLines() override { fnd::Console::removeSink(this, previous_); }
    void receive(fnd::Console::Channel, std::string_view line) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    }
    bool has(const std::string& text) const {
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

  private:
    fnd::Console::Sink* previous_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Every entry below a folder (links not followed) with its kind and bytes.
std::map<std::string, std::string> snapshotOf(const std::string& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::string what = entry.is_symlink()     ? "link " + std::filesystem::read_symlink(entry.path()).string()
                           : entry.is_directory() ? "folder"
                           : entry.is_fifo()      ? "fifo"
                                                  : "";
        if (what.empty() && entry.file_size() > 1024) what = "bytes " + std::to_string(entry.file_size());
        if (what.empty()) {
            std::ifstream in(entry.path(), std::ios::binary);
            what.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        entries[entry.path().string()] = what;
    }
    return entries;
}

// Other applications, or anyone who can write the shared folder, may plant
// an object where the library expects a pasteboard folder or an item. Each
// row plants one: what it points at stays untouched, whatever the library is
// asked to do with the pasteboard, and the item is not read.
TEST_F(PasteboardTest, PlantedObjectsAreRefusedAndWhatTheyPointAtIsUntouched) {
    const std::string shared = dir_.path() + "/shared";
    const std::string type = "public.utf8-plain-text";
    const std::string item = shared + "/share/public%2Eutf8-plain-text";
    const auto makeBoard = [&] {
        std::filesystem::create_directory(shared + "/share");
        std::filesystem::permissions(shared + "/share", std::filesystem::perms::owner_all);
    };
    struct Row {
        const char* what;
        std::function<void()> plant;
        bool boardFound;     // the pasteboard itself is still usable
        const char* logged;  // what the system log says of the refusal
        bool needsRoot = false;
        // A regular file in the user's own folder: clearing the pasteboard
        // takes it like any earlier item.
        bool cleared = false;
    };
    const std::vector<Row> rows = {
        {"a link in place of the pasteboard folder",
         [&] { std::filesystem::create_directory_symlink(dir_.path() + "/victim", shared + "/share"); }, false,
         "is a symbolic link"},
        {"a link in place of an item file",
         [&] {
             makeBoard();
             std::filesystem::create_symlink(dir_.path() + "/victim/Store.sqlite", item);
         },
         true, "is a symbolic link"},
        {"a FIFO item",
         [&] {
             makeBoard();
             ASSERT_EQ(::mkfifo(item.c_str(), 0600), 0);
         },
         true, "is not a regular file"},
        {"an oversize item",
         [&] {
             makeBoard();
             std::ofstream(item) << "x";
             std::filesystem::resize_file(item, dev::Pasteboard::kMaxItemBytes + 1);
         },
         true, "more than the", false, true},
        {"a folder others can write",
         [&] {
             makeBoard();
             ::chmod((shared + "/share").c_str(), 0777);
             std::ofstream(item) << "planted";
         },
         false, "group or others have access"},
        {"a folder that is not the user's own",
         [&] {
             makeBoard();
             std::ofstream(item) << "planted";
             ASSERT_EQ(::chown((shared + "/share").c_str(), 65534, 65534), 0);
             ::chmod((shared + "/share").c_str(), 0700);
         },
         false, "belongs to another user", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needsRoot && ::geteuid() != 0) continue;  // only the superuser can give a folder away
        std::filesystem::remove_all(dir_.path());
        std::filesystem::create_directories(shared);
        std::filesystem::permissions(shared, std::filesystem::perms::owner_all);
        // What a planted link points at: the user's own private data.
        std::filesystem::create_directories(dir_.path() + "/victim/secrets");
        std::filesystem::permissions(dir_.path() + "/victim", std::filesystem::perms::owner_all);
        std::ofstream(dir_.path() + "/victim/Store.sqlite") << "the store";
        std::ofstream(dir_.path() + "/victim/secrets/token") << "the token";
        row.plant();
        const auto victim = snapshotOf(dir_.path() + "/victim");
        const auto planted = snapshotOf(shared);
        PasteboardLogLines log;

        auto board = dev::Pasteboard::find("share");
        EXPECT_EQ(board != nullptr, row.boardFound);
        if (board) {
            EXPECT_FALSE(board->data(type).has_value());
            EXPECT_FALSE(board->string().has_value());
            // Clearing for another type leaves what is no regular file.
            EXPECT_TRUE(board->setData({1}, "other.type"));
            board->setPersistent(false);
            EXPECT_EQ(dev::Pasteboard::remove("share"), row.cleared);
        } else {
            EXPECT_EQ(dev::Pasteboard::create("share"), nullptr);
            EXPECT_FALSE(dev::Pasteboard::remove("share"));
            // The path a sender or a copy takes: a fresh handle, then data.
            dev::Pasteboard("share", shared + "/share").setData({1}, type);
            EXPECT_FALSE(dev::Pasteboard("share", shared + "/share").data(type).has_value());
        }
        EXPECT_TRUE(log.has(row.logged)) << "no log line holding \"" << row.logged << "\"";
        EXPECT_EQ(snapshotOf(dir_.path() + "/victim"), victim);
        // The planted object itself is still there.
        if (!row.cleared) {
            auto after = snapshotOf(shared);
            after.erase(shared + "/share/other%2Etype");
            EXPECT_EQ(after, planted);
        }
    }
}

// Without a home (or with a relative XDG_DATA_HOME) the default shared
// folder follows the data root's rules: in the temporary folder, and only
// when "<temp>/tqkit" is the user's own private folder.
TEST_F(PasteboardTest, TheDefaultFolderWithoutAHomeIsTakenOnlyWhenPrivate) {
    dev::Pasteboard::resetForTesting();
    fnd::testing::EnvironmentPin temp("TMPDIR", dir_.path().c_str());
    fnd::testing::EnvironmentPin home("HOME", nullptr);
    fnd::testing::EnvironmentPin data("XDG_DATA_HOME", "relative/data");
    const std::string shared = dir_.path() + "/tqkit";
    EXPECT_EQ(dev::Pasteboard::folder(), shared + "/Pasteboards");
    ASSERT_NE(dev::Pasteboard::general(), nullptr);

    std::filesystem::remove_all(shared);
    ::mkdir(shared.c_str(), 0700);
    ::chmod(shared.c_str(), 0777);
    EXPECT_NE(dev::Pasteboard::folder().rfind(dir_.path(), 0), 0u) << dev::Pasteboard::folder();
    EXPECT_EQ(dev::Pasteboard::general(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(shared + "/Pasteboards"));
}

}  // namespace
