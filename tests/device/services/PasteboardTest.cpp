#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "device/Pasteboard.h"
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

}  // namespace
