// The community and login-as pickers against the real sync client and the
// loopback server: boss belongs to two communities and may work as the other
// members of each, so the client asks for both choices on screen.
#include "LoginScreenFixture.h"
#include "login/TQCLoginAsUserTableViewCell.h"
#include "login/TQCLoginCommunitySelectionViewController.h"
#include "login/TQCLoginSyncViewController.h"
#include "login/TQCSelectLoginAsUserViewController.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/controllers/Alert.h"
#include "uikit/TQCLoadingView.h"
#include "uikit/TQCAnchoredLabel.h"

namespace logintests {
namespace {

using tq::TQCLoginCommunitySelectionViewController;
using tq::TQCSelectLoginAsUserViewController;

// Walks one login run across both pickers and then checks the naming helpers on their own. The
// screen accessors give null until the awaited screen is the window's root, so they serve as
// conditions for advanceUntil, which drains the main queue and ticks the state thread between
// looks. The steps depend on each other: the community handed over appears in the login-as
// request, and the row picked there becomes the login-as user before the first-sync screen shows.
// The row helpers read what the table cells display, while the name and initials cases need
// neither server nor window.
class LoginChoiceFlowTest : public LoginChoiceFixture {
  protected:
    TQCLoginCommunitySelectionViewController* communityScreen() {
        return dynamic_cast<TQCLoginCommunitySelectionViewController*>(root());
    }
    TQCSelectLoginAsUserViewController* loginAsScreen() {
        return dynamic_cast<TQCSelectLoginAsUserViewController*>(root());
    }
    // A missing cell and a cell without the tagged label both give "<no row>", so a wrong row
    // shows up as a readable text mismatch instead of a null dereference.
    static std::string rowText(ui::TableView& table, int row) {
        auto* cell = table.cellForRow(ui::IndexPath::forRow(row, 0));
        auto* label = cell ? dynamic_cast<ui::Label*>(cell->viewWithTag(TQCLoginCommunitySelectionViewController::kTextTag))
                           : nullptr;
        return label ? label->text() : "<no row>";
    }
    // False also covers a missing cell or a missing mark, so a false result means "unchecked" only
    // for a row that has been seen checked, as rows 0 and 1 both are below.
    static bool checkShown(ui::TableView& table, int row) {
        auto* cell = table.cellForRow(ui::IndexPath::forRow(row, 0));
        auto* check = cell ? cell->viewWithTag(TQCLoginCommunitySelectionViewController::kCheckTag) : nullptr;
        return check && !check->isHidden();
    }
    // Looks at direct subviews only, so the caller must pass the very view that carries the
    // overlay; here that is the table.
    static bool hasOverlay(ui::View& view) {
        for (const auto& subview : view.subviews())
            if (std::dynamic_pointer_cast<tq::TQCLoadingView>(subview)) return true;
        return false;
    }
    // Keeps the order of the entries, so comparing the result checks the sorting as well as who is
    // listed.
    static std::vector<std::string> userIds(const fnd::Array& entries) {
        std::vector<std::string> ids;
        for (const auto& entry : entries) ids.push_back(entry["data"]["userId"].stringValue());
        return ids;
    }
};

TEST_F(LoginChoiceFlowTest, CommunityThenLoginAsAreChosenOnScreen) {
    // The fixture's defaults hold both boss and his password, so the first screen awaited is the
    // community picker and not the login form.
    controller().startWithDelegate(host);
    ASSERT_TRUE(advanceUntil([&] { return communityScreen() != nullptr; })) << ::testing::PrintToString(requestPaths());
    auto* community = communityScreen();
    auto table = community->tableView();

    // The synced communities in "name" order, nothing chosen, Continue off.
    ASSERT_EQ(table->numberOfRows(0), 2);
    // The part in brackets is what the controller receives later: choosing this row sets
    // communityName to "Acme".
    EXPECT_EQ(rowText(*table, 0), "Acme test community (Acme)");
    EXPECT_EQ(rowText(*table, 1), "Beta branch (Beta)");
    EXPECT_FALSE(community->continueButton()->isEnabled());
    EXPECT_EQ(community->communityStaticLabel()->text(), "Select your community to get started");

    // Tapping a row twice clears the choice; Continue then alerts and sends nothing.
    table->tapRow(ui::IndexPath::forRow(1, 0));
    EXPECT_TRUE(checkShown(*table, 1));
    table->tapRow(ui::IndexPath::forRow(0, 0));
    EXPECT_TRUE(checkShown(*table, 0));
    EXPECT_FALSE(checkShown(*table, 1)) << "one check mark at a time";
    table->tapRow(ui::IndexPath::forRow(0, 0));
    EXPECT_FALSE(checkShown(*table, 0));
    EXPECT_FALSE(community->selectedPath().has_value());
    // Continue is off before the first tap but stays on once a choice has been cleared, which is
    // why pressing it without a choice has to be answered by an alert.
    ASSERT_TRUE(community->continueButton()->isEnabled());
    community->continueButton()->sendActions(ui::ControlEventTouchUpInside);
    auto alerts = ui::Alert::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Please Select a Community");
    ui::Alert::dismissAll(0);
    // Still no value, so the press with nothing chosen did not reach the controller.
    EXPECT_FALSE(controller().communityName().has_value());

    // Refresh only disables itself.
    community->refreshButton()->sendActions(ui::ControlEventTouchUpInside);
    EXPECT_FALSE(community->refreshButton()->isEnabled());
    EXPECT_EQ(table->numberOfRows(0), 2);

    // Choosing Acme hands it over under the overlay.
    table->tapRow(ui::IndexPath::forRow(0, 0));
    community->continueButton()->sendActions(ui::ControlEventTouchUpInside);
    // The overlay, the locked buttons and the community name are all checked straight after the
    // press, with no tick between, so the hand-over happens within the action itself.
    EXPECT_TRUE(hasOverlay(*table));
    EXPECT_FALSE(community->continueButton()->isEnabled());
    EXPECT_FALSE(community->clearButton()->isEnabled());
    EXPECT_EQ(controller().communityName(), std::optional<std::string>("Acme"));

    // Shown again after another screen, the handed-over screen is usable again.
    const auto held = host->communitySelectionViewController();
    ui::setRootViewController(*host->window(), std::make_shared<ui::ViewController>());
    ui::setRootViewController(*host->window(), held);
    ASSERT_EQ(communityScreen(), community) << "the same screen";
    EXPECT_FALSE(hasOverlay(*table));
    EXPECT_TRUE(community->clearButton()->isEnabled());
    // Refresh had been off since its own tap, so showing the screen again resets that button too,
    // not just the two locked by the hand-over.
    EXPECT_TRUE(community->refreshButton()->isEnabled());
    EXPECT_TRUE(community->continueButton()->isEnabled()) << "a row is still chosen";
    EXPECT_TRUE(checkShown(*table, 0));

    // The login-as list: the user's own entry first and selected, then the
    // other members of Acme.
    ASSERT_TRUE(advanceUntil([&] { return loginAsScreen() != nullptr; })) << ::testing::PrintToString(requestPaths());
    const auto loginAsList = lastRequest("/tz/api/oauth2/loginAsUsers");
    ASSERT_TRUE(loginAsList) << ::testing::PrintToString(requestPaths());
    EXPECT_EQ(loginAsList->query, "community=Acme");
    auto* loginAs = loginAsScreen();
    const auto& listed = loginAs->filteredData();
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed[0]["loginDirectly"].intValue(), 1);
    // boss leads although alice sorts before him, so the user's own entry is placed ahead of the
    // others.
    EXPECT_EQ(userIds(listed), (std::vector<std::string>{"boss", "alice", "emile"}));
    EXPECT_EQ(loginAs->tableView()->indexPathForSelectedRow(), std::optional<ui::IndexPath>(ui::IndexPath::forRow(0, 0)));
    EXPECT_EQ(loginAs->loginAsUserButton()->title(), std::optional<std::string>("Login as me directly"));
    EXPECT_TRUE(ui::Application::shared().isIdleTimerDisabled());

    // A prefix typed with an accent finds the entry written without it.
    auto bar = loginAs->searchBar();
    // The bytes are UTF-8 for "é", making the search text "émi". The delegate method is called
    // directly, without typing into the bar.
    loginAs->textDidChange(*bar, "\xC3\xA9mi");
    EXPECT_EQ(userIds(loginAs->filteredData()), std::vector<std::string>{"emile"});
    // The user's own entry is filtered out here, so the button no longer offers a direct login;
    // clearing the text brings back the full list and the direct mode.
    EXPECT_EQ(loginAs->loginAsUserButton()->title(), std::optional<std::string>("Login as selected user"));
    loginAs->textDidChange(*bar, "");
    EXPECT_EQ(userIds(loginAs->filteredData()), (std::vector<std::string>{"boss", "alice", "emile"}));
    EXPECT_EQ(loginAs->buttonMode(), TQCSelectLoginAsUserViewController::kButtonModeMe);

    // Choosing emile sends it as the login-as user; the first-sync screen follows.
    loginAs->tableView()->tapRow(ui::IndexPath::forRow(2, 0));
    EXPECT_EQ(loginAs->buttonMode(), TQCSelectLoginAsUserViewController::kButtonModeOther);
    loginAs->loginAsUserButton()->sendActions(ui::ControlEventTouchUpInside);
    // From here the two names differ: zelmoreUserName takes the chosen user, while
    // credentialedUserId keeps boss, who signed in.
    EXPECT_EQ(controller().zelmoreUserName(), std::optional<std::string>("emile"));
    EXPECT_EQ(controller().credentialedUserId(), std::optional<std::string>("boss"));
    ASSERT_TRUE(advanceUntil([&] { return dynamic_cast<tq::TQCLoginSyncViewController*>(root()) != nullptr; })) << ::testing::PrintToString(requestPaths());
    // The screen can change before the login-as request has reached the server.
    const auto sentAsEmile = [&] {
        // Searches every recorded request, since other requests may follow the one that carries
        // the field. A request without the field yields no value and so does not match.
        for (const auto& record : server->requests())
            if (record.formField("loginAsUserId") == std::optional<std::string>("emile")) return true;
        return false;
    };
    EXPECT_TRUE(advanceUntil(sentAsEmile)) << ::testing::PrintToString(requestPaths());
}

// A row's name, initials and avatar colour.
TEST(LoginAsUserRows, NamesAndInitials) {
    struct Case {
        fnd::Value data;
        std::string name, initials;
    };
    // Wraps the fields under "data", the same nesting that userIds reads from the listed entries.
    const auto entry = [](std::initializer_list<std::pair<const char*, const char*>> fields) {
        fnd::Dictionary data;
        for (const auto& [key, value] : fields) data[key] = fnd::Value(value);
        return fnd::Value(fnd::Dictionary{{"data", fnd::Value(data)}});
    };
    // First and last name win over "name", so "X" is ignored; a lone part stands without a stray
    // space; an empty "name" does no harm. Initials keep their case, as "sd" shows, and the
    // two-byte "É" stays whole.
    const std::vector<Case> cases = {
        {entry({{"firstName", "Ann"}, {"lastName", "Lee"}, {"name", "X"}}), "Ann Lee", "AL"},
        {entry({{"name", "support desk"}}), "support desk", "sd"},
        {entry({{"firstName", "Ann"}}), "Ann", "A"},
        {entry({{"lastName", "Lee"}, {"name", ""}}), "Lee", "L"},
        {entry({{"name", "\xC3\x89mile  van Zola"}}), "\xC3\x89mile  van Zola", "\xC3\x89"},
        {entry({}), "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TQCSelectLoginAsUserViewController::nameFromDict(c.data), c.name);
        // Takes the expected name, not the computed one, so a mistake in nameFromDict does not
        // also fail the initials check.
        EXPECT_EQ(tq::TQCLoginAsUserTableViewCell::initialsForName(c.name), c.initials) << c.name;
    }
}

}  // namespace
}  // namespace logintests
