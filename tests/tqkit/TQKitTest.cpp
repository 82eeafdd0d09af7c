// The kit's one call: every seam filled and every registration made, twice
// without harm; the information menu's "Selected Calendar" row opening the
// device services' calendar chooser through it; the version header.
#include <string>

#include "deviceservices/TQCDefaultCalendarViewController.h"
#include "device/testing/EventStoreTesting.h"
#include "discussions/DiscussionMediaThumbnails.h"
#include "forms/FormSeams.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Object.h"
#include "login/TQCInfoViewController.h"
#include "login/TQKDefaultCalendarScreens.h"
#include "login/TQKWebScreens.h"
#include "navigation/NavigationShellFixture.h"
#include "shell/LoginScreens.h"
#include "shell/TQCGridDefinitionChooser.h"
#include "statements/TQMFunctionRunnerRegistry.h"
#include "tqkit/TQKit.h"
#include "tqkit/Version.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "uikit/LRPopoverManager.h"

namespace tqkittest {
namespace {

// Every seam the kit fills, by name, with whether it is filled now.
std::vector<std::pair<std::string, bool>> kitSeams() {
    // The slots are read at the moment of the call, so the list has to be built again after each
    // install. A seam without a row here goes unchecked by the test.
    return {
        {"TQKPickerScreens", tq::TQKPickerScreens::shared() != nullptr},
        {"TQKSearchFilterScreens", tq::TQKSearchFilterScreens::shared() != nullptr},
        {"TQKInfoPopoverSource", tq::TQKInfoPopoverSource::shared() != nullptr},
        {"TQKDiscussionCount", tq::TQKDiscussionCount::shared() != nullptr},
        {"LoginScreens", tq::LoginScreens::shared() != nullptr},
        {"TQKWebScreens", tq::TQKWebScreens::shared() != nullptr},
        {"TQKDefaultCalendarScreens", tq::TQKDefaultCalendarScreens::shared() != nullptr},
        {"TQCGridDefinitionChooser", tq::TQCGridDefinitionChooser::shared() != nullptr},
        {"FormSeams::calendarWriter", tq::FormSeams::calendarWriter() != nullptr},
        {"FormSeams::calls", tq::FormSeams::calls() != nullptr},
        {"FormSeams::gridHeader", tq::FormSeams::gridHeader() != nullptr},
        {"FormSeams::monthCalendar", tq::FormSeams::monthCalendar() != nullptr},
        {"DiscussionMediaThumbnails", tq::DiscussionMediaThumbnails::shared() != nullptr},
    };
}

// The seams are shared by the whole process, so what one test installs would still be there for
// the next. TearDown therefore empties them again.
class KitInstallTest : public navtest::NavigationShellFixture {
  protected:
    void TearDown() override {
        tq::LoginScreens::setShared(nullptr);
        tq::TQKWebScreens::setShared(nullptr);
        tq::TQKDefaultCalendarScreens::setShared(nullptr);
        tq::TQCGridDefinitionChooser::setShared(nullptr);
        tq::DiscussionMediaThumbnails::setShared(nullptr);
        tq::FormSeams::resetForTesting();
        // The calendar test leaves its popover open in the shared manager. It is closed before the
        // base fixture takes down the shell it was opened from.
        tq::LRPopoverManager::sharedManager()->dismissCurrentPopoverController(false);
        NavigationShellFixture::TearDown();
    }
};

TEST_F(KitInstallTest, OneCallFillsEverySeamAndRegistersTheScreensTwiceWithoutHarm) {
    // The second round repeats every check, so an install that empties or breaks something when
    // run again fails with "after call 2".
    for (int call = 1; call <= 2; ++call) {
        tq::TQKit::install();
        for (const auto& [seam, filled] : kitSeams()) EXPECT_TRUE(filled) << seam << " after call " << call;
        // Classes are looked up by name at run time, so a forgotten registration shows up only in
        // a check like this and not when compiling.
        const auto& classes = fnd::ClassRegistry<fnd::Object>::shared();
        for (const char* name : {"TQMFunction", "TQMEdge", "TQCItemProperty", "TQMDataGridStyle", "TQKDiscussion",
                                 "TQMLogDetail", "TQKFilteredItemModel"})
            EXPECT_TRUE(classes.contains(name)) << name << " after call " << call;
        EXPECT_TRUE(ui::InterfaceRegistry::shared().find("TQKDataGridCollectionViewCell"));
        EXPECT_TRUE(tq::TQMFunctionRunnerRegistry::shared().snapshot().fetchSqlNow);
    }
}

// Goes the user's way: tap the info button, find the row in the popover, tap it and look at the
// screen that appears.
TEST_F(KitInstallTest, TheSelectedCalendarRowOpensTheCalendarChooser) {
    dev::testing::setCalendarAccess(true);
    // Installed before the shell is loaded, so the seams are already filled when the menu and its
    // rows are used.
    tq::TQKit::install();
    loadShell();
    ui::testing::Finger(*window).tap(*menuBar().infoButton());
    // The popover is read right after the tap, so pending work and animations have to be finished
    // first.
    drain();
    ui::Animator::finishAllAnimations();
    auto current = tq::LRPopoverManager::sharedManager()->currentPopoverController();
    ASSERT_TRUE(current);
    auto info = std::dynamic_pointer_cast<tq::TQCInfoViewController>(current->content());
    ASSERT_TRUE(info);
    // The key names the row independently of where it is displayed; its text is checked next, and
    // its actual position is searched for below.
    const std::string key = tq::TQCInfoViewController::keyForSection(1, 3);
    ASSERT_EQ(info->textsByKey().at(key), "Selected Calendar");
    std::optional<fnd::IndexPath> row;
    for (std::size_t section = 0; section < info->sections().size(); ++section)
        for (std::size_t index = 0; index < info->sections()[section].size(); ++index)
            if (info->sections()[section][index] == key)
                row = fnd::IndexPath::forRow(static_cast<int>(index), static_cast<int>(section));
    // Stays empty if no section holds the key; the test stops here instead of reading an empty
    // optional.
    ASSERT_TRUE(row);
    // The row as a finger taps it: highlighted, selected, its screen shown.
    info->tableView()->reloadData();
    info->tableView()->tapRow(*row);
    drain();
    ui::Animator::finishAllAnimations();
    // The cast gives null for any other screen, so it checks which chooser opened and not merely
    // that something did.
    auto shown = info->visibleViewController();
    EXPECT_TRUE(std::dynamic_pointer_cast<tq::TQCDefaultCalendarViewController>(shown))
        << "the row's second screen is the device calendar chooser";
}

TEST(KitVersion, TheHeaderFollowsTheProjectVersion) {
    const std::string joined = std::to_string(tq::kVersionMajor) + "." + std::to_string(tq::kVersionMinor) + "." +
                               std::to_string(tq::kVersionPatch);
    EXPECT_EQ(joined, TQ_PROJECT_VERSION);
    EXPECT_EQ(std::string(tq::kVersionString), TQ_PROJECT_VERSION);
    // Checked when compiling. Version 2.3.4 gives 20304; minor and patch have to stay below 100
    // for numbers to be distinct, since 1.100.0 would give 20000, the same as 2.0.0.
    static_assert(TQKIT_VERSION == TQKIT_VERSION_MAJOR * 10000 + TQKIT_VERSION_MINOR * 100 + TQKIT_VERSION_PATCH);
}

}  // namespace
}  // namespace tqkittest
