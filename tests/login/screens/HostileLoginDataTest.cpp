// What the login screens show comes from the server: the community list of
// the token information, the login-as list, the slideshow's list and pictures.
// Each table below feeds hostile answers through the loopback server into the
// real sync client and store, and checks the screen comes up and shows sane
// data.
#include <chrono>
#include <map>

#include "LoginScreenFixture.h"
#include "foundation/Json.h"
#include "graphics/ImageContext.h"
#include "login/TQCLoginCommunitySelectionViewController.h"
#include "login/TQCLoginSyncViewController.h"
#include "login/TQCSelectLoginAsUserViewController.h"
#include "syncserver/TestHttp.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/PageControl.h"
#include "ui/Renderer.h"
#include "ui/TableView.h"
#include "ui/controllers/WindowRoot.h"

namespace logintests {
namespace {

using tq::TQCLoginCommunitySelectionViewController;
using tq::TQCSelectLoginAsUserViewController;

// A community item as the token information carries it.
fnd::Value communityItem(const std::string& clientId, fnd::Value data) {
    fnd::Dictionary headers{{"type", fnd::Value("Community")}, {"id", fnd::Value(clientId)},
                            {"clientId", fnd::Value(clientId)}, {"community", fnd::Value("system")}};
    return fnd::Value(fnd::Dictionary{{"headers", fnd::Value(headers)}, {"data", std::move(data)}});
}

fnd::Value named(fnd::Value name, fnd::Value description) {
    fnd::Dictionary data{{"description", std::move(description)}};
    if (!name.isNil()) data["name"] = std::move(name);
    return fnd::Value(std::move(data));
}

// A login-as entry as the server lists it.
fnd::Value userEntry(fnd::Dictionary data) { return fnd::Value(fnd::Dictionary{{"data", fnd::Value(std::move(data))}}); }

class HostileLoginDataTest : public LoginChoiceFixture {
  protected:
    void serve(const std::string& path, const std::string& body) {
        syncserver::FaultRule rule;
        rule.path = path;
        rule.status = 200;
        rule.body = body;
        rule.times = -1;
        server->addFault(rule);
    }
    // The server's own token information for boss, with the communities replaced.
    void serveCommunities(const fnd::Array& communities) {
        const auto login = syncserver::testing::tokenRequest(server->port(), "boss", "boss-pw");
        ASSERT_EQ(login.status, 200);
        const auto info = syncserver::testing::formPost(server->port(), "/tz/api/oauth2/tokenInfo", "",
                                                        fnd::Json::parse(login.body)["access_token"].stringValue());
        ASSERT_EQ(info.status, 200);
        fnd::Value reply = fnd::Json::parse(info.body);
        ASSERT_TRUE(reply["schemas"].isArray());
        reply.set("communities", fnd::Value(communities));
        serve("/tz/api/oauth2/tokenInfo", fnd::Json::write(reply).value_or(""));
    }
    TQCLoginCommunitySelectionViewController* communityScreen() {
        return dynamic_cast<TQCLoginCommunitySelectionViewController*>(root());
    }
    TQCSelectLoginAsUserViewController* loginAsScreen() { return dynamic_cast<TQCSelectLoginAsUserViewController*>(root()); }
    // The texts of the rows the table shows, and no more cells than fit.
    static std::vector<std::string> shownTexts(ui::TableView& table, int tag) {
        std::vector<std::string> texts;
        for (const auto& path : table.indexPathsForVisibleRows()) {
            auto* cell = table.cellForRow(path);
            auto* label = cell ? dynamic_cast<ui::Label*>(cell->viewWithTag(tag)) : nullptr;
            if (label) texts.push_back(label->text());
        }
        return texts;
    }
    // A value's description ("{ a = 1; }", "(null)") where text was expected.
    static bool readsAsDescription(const std::string& text) {
        return text.find(" = ") != std::string::npos || text.find("(null)") != std::string::npos ||
               text.find("<null>") != std::string::npos;
    }
};

// ---- Community picker

TEST_F(HostileLoginDataTest, CommunityPickerListsOnlyCommunitiesItCanHandOn) {
    const std::string megabyte(1 << 20, 'd');
    struct Row {
        std::string what;
        fnd::Array communities;
        std::size_t rows;
        std::string firstName;  // the name of row 0 once sorted
        std::vector<std::string> names;  // when given, every listed name
    };
    fnd::Array many;
    // Far more communities than rows fit on screen (8), and past the store's
    // save pages, is all the row needs: the store's save of the token
    // information, not the screen, takes most of the time under the sanitizers.
    constexpr int kManyCommunities = 2000;
    for (int i = 0; i < kManyCommunities; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "C%06d", i);
        many.push_back(communityItem(name, named(fnd::Value(name), fnd::Value("Branch"))));
    }
    const std::vector<Row> rows = {
        {"wrong types and names missing",
         {communityItem("ACME", named(fnd::Value("Acme"), fnd::Value("Acme test community"))),
          communityItem("NUM", named(fnd::Value(42), fnd::Value("Numbered"))),
          communityItem("OBJ", named(fnd::Value(fnd::Dictionary{{"a", fnd::Value(1)}}), fnd::Value("Object"))),
          communityItem("LIST", named(fnd::Value(fnd::Array{fnd::Value("x")}), fnd::Value("List"))),
          communityItem("NULL", named(fnd::Value::null(), fnd::Value("Null"))),
          communityItem("NONE", named(fnd::Value(), fnd::Value("Missing"))),
          communityItem("EMPTY", named(fnd::Value(""), fnd::Value("Empty"))),
          communityItem("DATA", fnd::Value(fnd::Array{fnd::Value(1)})),
          communityItem("DESC", named(fnd::Value("Beta"), fnd::Value(fnd::Dictionary{{"x", fnd::Value(1)}}))),
          communityItem("LONG", named(fnd::Value("Long"), fnd::Value(megabyte))), fnd::Value(7), fnd::Value("text"),
          fnd::Value::null()},
         // The store keeps a name given as an object or a list as its JSON text.
         6, "42", {"42", "Acme", "Beta", "Long", "[\"x\"]", "{\"a\":1}"}},
        {"2,000 communities", many, kManyCommunities, "C000000", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        server->clearFaults();
        ASSERT_NO_FATAL_FAILURE(serveCommunities(row.communities));
        controller().startWithDelegate(host);
        ASSERT_TRUE(advanceUntil([&] { return communityScreen() != nullptr; })) << ::testing::PrintToString(requestPaths());
        auto* screen = communityScreen();
        auto table = screen->tableView();
        if (!row.names.empty()) {
            std::vector<std::string> names;
            for (const auto& community : screen->communities())
                names.push_back(community.objectAs<fnd::Object>()->valueForKey("name").stringValue());
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, row.names);
        }
        ASSERT_EQ(table->numberOfRows(0), static_cast<int>(row.rows));
        const auto texts = shownTexts(*table, TQCLoginCommunitySelectionViewController::kTextTag);
        ASSERT_FALSE(texts.empty());
        EXPECT_LE(texts.size(), 8u) << "cells only for the rows on screen";
        for (const auto& text : texts) EXPECT_FALSE(readsAsDescription(text)) << text.substr(0, 80);
        (void)ui::Renderer::imageOf(*host->window());

        // The first row hands its own name on.
        table->tapRow(ui::IndexPath::forRow(0, 0));
        screen->continueButton()->sendActions(ui::ControlEventTouchUpInside);
        EXPECT_EQ(controller().communityName(), std::optional<std::string>(row.firstName));

        // The next row starts from a device that has chosen nothing.
        controller().stopThreadsForTesting();
        fnd::testing::drainMainQueue();
        controller().setCommunityName(std::nullopt);
        ASSERT_TRUE(tq::TQMDataManager::sharedInstance()->truncateType("Community"));
        restartController();
        ui::setRootViewController(*host->window(), std::make_shared<ui::ViewController>());
    }
}

// ---- Login-as picker

class HostileLoginAsTest : public HostileLoginDataTest {
  protected:
    // Boss chooses Acme on the picker; the login-as list is the served one.
    void showLoginAs(const std::string& list) {
        server->clearFaults();
        serve("/tz/api/oauth2/loginAsUsers", list);
        if (!started) {
            started = true;
            controller().startWithDelegate(host);
            ASSERT_TRUE(advanceUntil([&] { return communityScreen() != nullptr; }));
            communityScreen()->tableView()->tapRow(ui::IndexPath::forRow(0, 0));
            communityScreen()->continueButton()->sendActions(ui::ControlEventTouchUpInside);
        } else {
            ui::setRootViewController(*host->window(), std::make_shared<ui::ViewController>());
            controller().communitySelected("Acme");
        }
        ASSERT_TRUE(advanceUntil([&] { return loginAsScreen() != nullptr; })) << ::testing::PrintToString(requestPaths());
    }
    static std::vector<std::string> listedIds(const fnd::Array& entries) {
        std::vector<std::string> ids;
        for (const auto& entry : entries)
            ids.push_back(entry.isString() ? entry.string() : entry["data"]["userId"].stringValue());
        return ids;
    }
    // Every label of the shown rows.
    static std::vector<std::string> rowLabels(ui::TableView& table) {
        std::vector<std::string> texts;
        for (const auto& path : table.indexPathsForVisibleRows())
            if (auto* cell = table.cellForRow(path))
                for (const auto& view : cell->contentView().subviews())
                    if (auto* label = dynamic_cast<ui::Label*>(view.get())) texts.push_back(label->text());
        return texts;
    }
    bool started = false;
};

TEST_F(HostileLoginAsTest, OnlyEntriesThatNameAUserAreListedAndHandedOn) {
    const std::string megabyte(1 << 20, 'n');
    fnd::Array many;
    // Far more users than rows fit on screen; a search over them finds the
    // ten that share a prefix.
    constexpr int kManyUsers = 2000;
    for (int i = 0; i < kManyUsers; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "u%06d", i);
        many.push_back(userEntry({{"userId", fnd::Value(id)}, {"name", fnd::Value(i == 1 ? megabyte : id)}}));
    }
    struct Row {
        std::string what;
        fnd::Value list;
        std::vector<std::string> ids;  // listed, after the user's own entry; empty: not compared
        std::size_t count;             // listed, the own entry included
        std::string search;            // a prefix typed, and what it finds
        std::vector<std::string> found;
    };
    const std::vector<Row> rows = {
        {"an empty list", fnd::Value(fnd::Array{}), {"boss"}, 1, "a", {}},
        {"wrong types",
         fnd::Value(fnd::Array{
             fnd::Value(5), fnd::Value::null(), fnd::Value(""), fnd::Value("plain"), fnd::Value(fnd::Array{}),
             fnd::Value(fnd::Dictionary{{"data", fnd::Value(fnd::Array{fnd::Value("alice")})}}),
             fnd::Value(fnd::Dictionary{{"nodata", fnd::Value(1)}}),
             userEntry({{"userId", fnd::Value(fnd::Dictionary{{"a", fnd::Value(1)}})}, {"name", fnd::Value("Obj")}}),
             userEntry({{"userId", fnd::Value("")}, {"name", fnd::Value("Nobody")}}),
             userEntry({{"userId", fnd::Value::null()}, {"name", fnd::Value("Null")}}),
             userEntry({{"userId", fnd::Value(42)}, {"firstName", fnd::Value(7)},
                        {"lastName", fnd::Value(fnd::Dictionary{{"x", fnd::Value(1)}})}}),
             userEntry({{"userId", fnd::Value("alice")}, {"name", fnd::Value(fnd::Array{fnd::Value("x")})},
                        {"firstName", fnd::Value("Alice")}}),
         }),
         {"boss", "plain", "42", "alice"}, 4, "",  {}},
        {"2,000 users, one named by a megabyte", fnd::Value(many), {}, kManyUsers + 1, "u00199", {"u001990", "u001991",
         "u001992", "u001993", "u001994", "u001995", "u001996", "u001997", "u001998", "u001999"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NO_FATAL_FAILURE(showLoginAs(fnd::Json::write(row.list).value_or("")));
        auto* screen = loginAsScreen();
        auto table = screen->tableView();
        ASSERT_EQ(screen->filteredData().size(), row.count);
        if (!row.ids.empty()) { EXPECT_EQ(listedIds(screen->filteredData()), row.ids); }
        ASSERT_EQ(table->numberOfRows(0), static_cast<int>(row.count));
        const auto labels = rowLabels(*table);
        EXPECT_FALSE(labels.empty());
        for (const auto& text : labels) EXPECT_FALSE(readsAsDescription(text)) << text.substr(0, 80);
        (void)ui::Renderer::imageOf(*host->window());

        // Scrolled to the long name, the rows still draw.
        if (row.count > 2) {
            table->scrollToRow(ui::IndexPath::forRow(2, 0), ui::TableViewScrollPosition::Top, false);
            (void)ui::Renderer::imageOf(*host->window());
        }
        if (!row.search.empty()) {
            screen->textDidChange(*screen->searchBar(), row.search);
            EXPECT_EQ(listedIds(screen->filteredData()), row.found);
            screen->textDidChange(*screen->searchBar(), "");
        }
    }
    // The last entry of the wrong types that names a user by a number is handed on as its text.
    ASSERT_NO_FATAL_FAILURE(showLoginAs(
        fnd::Json::write(fnd::Value(fnd::Array{fnd::Value(5), userEntry({{"userId", fnd::Value(42)}})}))
            .value_or("")));
    auto* screen = loginAsScreen();
    ASSERT_EQ(listedIds(screen->filteredData()), (std::vector<std::string>{"boss", "42"}));
    screen->tableView()->tapRow(ui::IndexPath::forRow(1, 0));
    screen->loginAsUserButton()->sendActions(ui::ControlEventTouchUpInside);
    EXPECT_EQ(controller().zelmoreUserName(), std::optional<std::string>("42"));
}

}  // namespace
}  // namespace logintests

namespace logintests {
namespace {

using tq::TQCLoginSyncViewController;

// PNG files whose header chunks lie or whose data is damaged.
const std::string kZeroSizePng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x00\x00\x00\x00\x00\x08\x06\x00\x00"
    "\x00\x3b\x8b\x7c\x12\x00\x00\x00\x08\x49\x44\x41\x54\x78\x9c\x03\x00\x00\x00\x00\x01\x48\x06\x89\xd2\x00\x00\x00"
    "\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    65);
const std::string kHugeHeaderPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x01\x86\xa0\x00\x01\x86\xa0\x08\x06\x00\x00"
    "\x00\xa8\x52\x0b\xc8\x00\x00\x00\x0b\x49\x44\x41\x54\x78\x9c\x63\x60\x00\x02\x00\x00\x05\x00\x01\x7a\x5e\xab\x3f"
    "\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    68);
const std::string kCorruptPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x0a\x00\x00\x00\x0a\x08\x06\x00\x00"
    "\x00\x8d\x32\xcf\xbd\x00\x00\x00\x1e\x49\x44\x41\x54\x78\x9c\x20\x67\x61\x72\x62\x61\x67\x65\x20\x74\x68\x61\x74"
    "\x20\x69\x73\x20\x6e\x6f\x74\x20\x64\x65\x66\x6c\x61\x74\x65\x82\x80\xf6\xb5\x00\x00\x00\x00\x49\x45\x4e\x44\xae"
    "\x42\x60\x82",
    87);

class HostileSlideshowTest : public SlideshowFixture {
  protected:
    std::string folder() const { return "/tq/Acme/registrationImages/"; }
    void serve(const std::string& path, const std::string& body, bool prefix = false,
               const std::string& type = "image/png") {
        syncserver::FaultRule rule;
        rule.path = path;
        rule.pathPrefix = prefix;
        rule.status = 200;
        rule.body = body;
        rule.contentType = type;
        rule.times = -1;
        server->addFault(rule);
    }
    void serveList(const std::vector<std::string>& names) {
        fnd::Array urls;
        for (const auto& name : names) urls.push_back(fnd::Value(base() + folder() + name));
        serve(folder() + "images.json", fnd::Json::write(fnd::Value(urls)).value_or(""), false,
              "application/json");
    }
    // The screen as the application delegate shows it.
    TQCLoginSyncViewController* shown() {
        host->registeringWithMessage("Registering device", true, 0);
        settle();
        return dynamic_cast<TQCLoginSyncViewController*>(root());
    }
    static std::string png(int side, const gfx::Color& color) {
        gfx::ImageContext context({double(side), double(side)}, true, 1.0);
        context.setFillColor(color);
        context.fillRect({0, 0, double(side), double(side)});
        const auto bytes = std::move(context).takeImage().encodePng().value_or(gfx::Bytes{});
        return std::string(bytes.begin(), bytes.end());
    }
};

// Zero-size, enormous and damaged pictures show no page; the good one after
// them shows, and the slideshow turns over all of them.
TEST_F(HostileSlideshowTest, PicturesThatCannotBeShownLeaveTheirPageEmpty) {
    struct Picture {
        std::string name, body;
    };
    const std::vector<Picture> pictures = {
        {"zero.png", kZeroSizePng},
        {"huge.png", kHugeHeaderPng},
        {"corrupt.png", kCorruptPng},
        {"empty.png", ""},
        {"garbage.jpg", std::string("\xff\xd8\xff\xe0 not a jpeg at all", 22)},
        {"text.png", "<html>not a picture</html>"},
    };
    std::vector<std::string> names;
    for (const auto& picture : pictures) {
        serve(folder() + picture.name, picture.body);
        names.push_back(picture.name);
    }
    names.push_back("red.png");
    serveList(names);
    auto* screen = shown();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->images().size(), names.size());
    for (long page = 0; page < long(names.size()); ++page) screen->loadPage(page);
    for (long page = 0; page < long(pictures.size()); ++page) {
        const auto view = screen->pageImageView(page);
        EXPECT_TRUE(!view || !view->image()) << names[std::size_t(page)];
    }
    ASSERT_TRUE(screen->pageImageView(long(pictures.size())));
    EXPECT_TRUE(screen->pageImageView(long(pictures.size()))->image()) << "red.png";
    auto control = screen->pageControl();
    for (std::size_t i = 0; i < names.size() + 1; ++i) {
        clock->advance(TQCLoginSyncViewController::kPageTurnSeconds);
        fnd::testing::drainMainQueue();
        (void)ui::Renderer::imageOf(*host->window());
    }
    EXPECT_EQ(control->currentPage(), 1);
}

// A list of 10,000 pictures: only the pages next to the one shown are
// fetched, and the page control draws.
TEST_F(HostileSlideshowTest, AHugeListFetchesOnlyThePagesNearTheOneShown) {
    std::vector<std::string> names;
    for (int i = 0; i < 10000; ++i) names.push_back("missing" + std::to_string(i) + ".png");
    serveList(names);
    auto* screen = shown();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->images().size(), 10000u);
    EXPECT_EQ(screen->pageControl()->numberOfPages(), 10000);
    (void)ui::Renderer::imageOf(*host->window());
    std::size_t fetched = 0;
    for (const auto& path : requestPaths())
        if (path.rfind(folder() + "missing", 0) == 0) ++fetched;
    EXPECT_LE(fetched, 3u);
    clock->advance(TQCLoginSyncViewController::kPageTurnSeconds);
    fnd::testing::drainMainQueue();
    EXPECT_EQ(screen->pageControl()->currentPage(), 1);
}

// Large pictures are held decoded only for the pages around the one shown,
// however many the slideshow has turned over; a page come back to reads its
// picture from the cached file, so each picture is fetched once.
TEST_F(HostileSlideshowTest, TurningOverLargePicturesHoldsOnlyThePagesNearTheOneShown) {
    constexpr int kSide = 1000;
    constexpr std::size_t kPictureBytes = std::size_t(kSide) * kSide * 4;
    constexpr int kPages = 12;
    serve(folder() + "big", png(kSide, gfx::Color::rgba(0.1, 0.6, 0.2, 1)), true);
    std::vector<std::string> names;
    for (int i = 0; i < kPages; ++i) names.push_back("big" + std::to_string(i) + ".png");
    serveList(names);
    // Online, where the screen fetches a picture it has no file for.
    ASSERT_TRUE(controller().serverIsReachable());
    const std::size_t before = gfx::Image::liveImageBytes();
    auto* screen = shown();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->images().size(), std::size_t(kPages));
    auto control = screen->pageControl();
    std::size_t most = 0;
    for (int i = 0; i < 2 * kPages; ++i) {
        clock->advance(TQCLoginSyncViewController::kPageTurnSeconds);
        fnd::testing::drainMainQueue();
        const auto shownView = screen->pageImageView(control->currentPage());
        ASSERT_TRUE(shownView && shownView->image()) << "page " << control->currentPage();
        ASSERT_TRUE(controller().serverReachable());
        most = std::max(most, gfx::Image::liveImageBytes() - std::min(before, gfx::Image::liveImageBytes()));
    }
    EXPECT_LE(most, 5 * kPictureBytes) << most / kPictureBytes << " pictures held";
    std::map<std::string, int> fetches;
    for (const auto& path : requestPaths())
        if (path.rfind(folder() + "big", 0) == 0) ++fetches[path];
    EXPECT_EQ(fetches.size(), std::size_t(kPages));
    for (const auto& [path, times] : fetches) EXPECT_EQ(times, 1) << path;
}

}  // namespace
}  // namespace logintests
