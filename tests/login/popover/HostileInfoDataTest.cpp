// The information popover's second screens over hostile data: the device
// manifest's types and answers, the reconciliation's messages and the sync
// log's lines, each of which the server or the synced store decides.
#include <algorithm>

#include "foundation/testing/RunLoopTesting.h"
#include "login/TQCDeviceManifestViewController.h"
#include "login/TQCReconcileManifestViewController.h"
#include "login/TQCSyncLogViewController.h"
#include "login/TQKInfoDelegateDatasource.h"
#include "navigation/NavigationShellFixture.h"
#include "ui/Label.h"
#include "ui/Renderer.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/TextView.h"
#include "ui/Window.h"
#include "ui/controllers/WindowRoot.h"
#include "zelmore/TQCSyncLog.h"
#include "zelmore/TZCReconcileManifestEventLogger.h"
#include "zelmore/TZCSyncEventLogger.h"

namespace logintests {
namespace {

// Answers each type at once with what the row gives for it.
class ScriptedManifestSource : public tq::TQCDeviceManifestViewControllerDataSource {
  public:
    // Both lists reach the screen unchanged, duplicates included, so the number of questions can
    // be compared with the sum of their sizes.
    std::vector<std::string> items, blocks;
    // Must be set before the screen is shown, since calling an empty std::function throws.
    std::function<fnd::Dictionary(const std::string&)> answer;
    std::size_t asked = 0;
    std::vector<std::string> itemTypesForDeviceManifestViewController(tq::TQCDeviceManifestViewController&) override {
        return items;
    }
    std::vector<std::string> blockTypesForDeviceManifestViewController(tq::TQCDeviceManifestViewController&) override {
        return blocks;
    }
    // The block runs before this method returns, so a whole pass over the types finishes inside
    // the call that started it. The tests that use this source therefore need no drain of the main
    // queue.
    void deviceManifestViewControllerInfoDictForItemType(tq::TQCDeviceManifestViewController&, const std::string& type,
                                                         InfoBlock block) override {
        ++asked;
        block(answer(type));
    }
};

class HostileInfoDataTest : public navtest::NavigationShellFixture {
  protected:
    // The reconcile logger and the sync log are shared instances that outlive a test, so the
    // delegate and the stored lines must not leak into the next one. The window goes before the
    // base fixture is taken down.
    void TearDown() override {
        tq::TZCReconcileManifestEventLogger::sharedInstance().setDelegate({});
        tq::TQCSyncLog::sharedInstance().resetForTesting();
        window.reset();
        NavigationShellFixture::TearDown();
    }
    static std::string detail(tq::TQCDeviceManifestViewController& screen, int section, int row) {
        auto cell = screen.cellForRow(*screen.tableView(), fnd::IndexPath::forRow(row, section));
        return cell->detailTextLabel() ? cell->detailTextLabel()->text() : "<none>";
    }
    // The screen in a window of the popover's size, shown (and so refreshed) once.
    void show(const std::shared_ptr<ui::ViewController>& screen) {
        window = std::make_shared<ui::Window>(fnd::Rect{0, 0, 525, 480});
        ui::setRootViewController(*window, screen);
        screen->view()->setFrame(window->bounds());
        window->layoutIfNeeded();
    }
    // Replaced by every call of show(), which drops the fixture's hold on the previous window.
    std::shared_ptr<ui::Window> window;
};

TEST_F(HostileInfoDataTest, TheDeviceManifestEndsEveryPassWhateverTheTypesAndAnswers) {
    // Each type answered with this adds 2 to its section's total, so 20,000 item types give 40000,
    // and one block type brings the grand total to 40002.
    const fnd::Dictionary plain{{"count", fnd::Value(2)}, {"loaded", fnd::Value(true)},
                                {"updatedAt", fnd::Value("N/A")}};
    std::vector<std::string> many;
    for (int i = 0; i < 20000; ++i) many.push_back("Type" + std::to_string(i));
    struct Row {
        std::string what;
        std::vector<std::string> items, blocks;
        std::function<fnd::Dictionary(const std::string&)> answer;
        std::string itemTotal, blockTotal, grandTotal;
        std::string updatedAtOfFirst;  // the date column of the first item row
    };
    const std::vector<Row> rows = {
        {"no types at all", {}, {}, [&](const std::string&) { return plain; }, "0", "0", "0", ""},
        {"answers without \"loaded\", and of the wrong types",
         {"A", "B", "C"},
         {"L"},
         [&](const std::string& type) -> fnd::Dictionary {
             // A count given as text is read as a number, so "12" adds 12. B has no count and C
             // has an array, and both add 0, which leaves the item total at 12. With 5 from the
             // block type the grand total is 17. The dictionary given as a date must come out as
             // empty text.
             if (type == "A") return {{"count", fnd::Value("12")}, {"updatedAt", fnd::Value(fnd::Dictionary{{"y", fnd::Value(2)}})}};
             if (type == "B") return {};
             if (type == "C") return {{"count", fnd::Value(fnd::Array{fnd::Value(1)})}, {"loaded", fnd::Value(false)}};
             return {{"count", fnd::Value(5)}, {"loaded", fnd::Value("no")}};
         },
         "12", "5", "17", ""},
        {"20,000 item types", many, {"Lines"}, [&](const std::string&) { return plain; }, "40000", "2", "40002",
         "N/A"},
        {"the same type twice and in both lists", {"Dup", "Dup"}, {"Dup"}, [&](const std::string&) { return plain; },
         "4", "2", "6", "N/A"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto source = std::make_shared<ScriptedManifestSource>();
        source->items = row.items;
        source->blocks = row.blocks;
        source->answer = row.answer;
        auto screen = std::make_shared<tq::TQCDeviceManifestViewController>();
        screen->setDatasource(source);
        show(screen);
        // One question per list entry, without merging equal names: "Dup" twice among the items
        // and once among the blocks makes three.
        EXPECT_EQ(source->asked, row.items.size() + row.blocks.size());
        // The pass ends once every type has answered, whatever "loaded" holds: it is missing,
        // false or a text in the second row of the table.
        EXPECT_FALSE(screen->isLoading()) << "the pass ended";
        EXPECT_TRUE(screen->refreshButton()->isEnabled());
        // The total comes after the type rows, so its index equals the number of types. With an
        // empty list it is row 0 and reads "0".
        EXPECT_EQ(detail(*screen, 0, int(row.items.size())), row.itemTotal);
        EXPECT_EQ(detail(*screen, 1, int(row.blocks.size())), row.blockTotal);
        EXPECT_EQ(detail(*screen, 2, 0), row.grandTotal);
        auto& table = *screen->tableView();
        for (const auto& path : table.indexPathsForVisibleRows()) {
            // Cells of another class give null here and are skipped.
            auto* cell = dynamic_cast<tq::TQCColumnCell*>(table.cellForRow(path));
            if (cell) { EXPECT_FALSE(cell->loading()) << "row " << path.row() << " of section " << path.section(); }
        }
        if (!row.items.empty()) {
            // The date column as drawn: text, never an object's description.
            std::string date = "<not drawn>";
            // A separate cell lets the test run the configuration of column 1 and catch the text
            // it would set. "<not drawn>" survives only if the setter is not called at all, while
            // a call without text gives an empty string.
            tq::TQCColumnCell probe(ui::TableViewCellStyle::Default, "probe");
            screen->columnCellConfigure(probe, fnd::IndexPath::forRow(0, 0), 1,
                                        [&](const std::optional<std::string>& text, auto&&...) {
                                            date = text.value_or("");
                                        });
            EXPECT_EQ(date, row.updatedAtOfFirst);
        }
        (void)ui::Renderer::imageOf(*window, 1.0);

        // A refresh starts a pass that ends the same way.
        screen->refreshButtonPressed();
        EXPECT_FALSE(screen->isLoading());
        // The total is built anew, not added to: the second row of the table must read 17 again
        // and not 34.
        EXPECT_EQ(detail(*screen, 2, 0), row.grandTotal);
    }
}

TEST_F(HostileInfoDataTest, ReconciliationMessagesKeepTheScreenBounded) {
    auto& logger = tq::TZCReconcileManifestEventLogger::sharedInstance();
    struct Row {
        std::string what;
        std::vector<std::string> messages;
        std::size_t entries;    // kept
        std::string lastEntry;  // the message of the newest entry
    };
    // Three times the entries the screen keeps: the newest are kept and the
    // oldest gone, which more messages would show no better.
    constexpr int kTypes = 3 * int(tq::TQCReconcileManifestViewController::kMaximumEntries);
    std::vector<std::string> types;
    for (int i = 0; i < kTypes; ++i) types.push_back("Type" + std::to_string(i) + " full detail manifest requested.");
    const std::string megabyte(1 << 20, 'm');
    // The megabyte message is cut to the sync log's line limit and gets an ellipsis, so that limit
    // holds on this screen too. An empty message still makes an entry.
    const std::vector<Row> rows = {
        {"3,000 types in one answer", types, tq::TQCReconcileManifestViewController::kMaximumEntries,
         "Type" + std::to_string(kTypes - 1) + " full detail manifest requested."},
        {"a message of a megabyte", {megabyte}, 1, std::string(tq::TQCSyncLog::kMaximumLineBytes, 'm') + "\u2026"},
        {"an empty message", {""}, 1, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A new screen takes the logger over with an empty log.
        auto owner = tq::TQKInfoDelegateDatasource::create();
        auto& screen = *owner->reconcileViewController();
        screen.view();
        // The whole burst is logged before the queue is drained once, so the limit is tested with
        // all messages waiting together.
        for (const auto& message : row.messages) logger.logMessage(message);
        fnd::testing::drainMainQueue();
        const std::string text = screen.logTextView()->text();
        // Every entry brings exactly one line break and no message here contains one, so counting
        // breaks counts entries.
        EXPECT_EQ(std::size_t(std::count(text.begin(), text.end(), '\n')), row.entries);
        // The newest entry stands last on this screen, so the last "] " closes its time stamp. For
        // the empty message the text ends right there, and substr at the end of the string gives
        // "".
        const auto last = text.rfind("] ");
        ASSERT_NE(last, std::string::npos);
        EXPECT_EQ(text.substr(last + 2), row.lastEntry);
        (void)screen.logTextView()->layoutManager();
    }
}

TEST_F(HostileInfoDataTest, SyncLogLinesAreBoundedInCountAndLength) {
    tq::TQCSyncLog::sharedInstance().resetForTesting();
    auto owner = tq::TQKInfoDelegateDatasource::create();
    auto& screen = *owner->syncLogViewController();
    screen.view();
    screen.viewWillAppear(false);
    const std::string megabyte(1 << 20, 'x');
    // The two bytes of the accented letter lie on either side of the limit: the first is the last
    // byte allowed, the second is one too many. The cut must drop the whole letter, which leaves
    // kMaximumLineBytes - 1 letters and the ellipsis.
    const std::string accented = std::string(tq::TQCSyncLog::kMaximumLineBytes - 1, 'a') + "\xC3\xA9tail";
    struct Row {
        std::string what;
        std::vector<std::string> lines;
        std::string newest;  // the newest line after its time stamp
    };
    std::vector<std::string> many;
    for (int i = 0; i < 1500; ++i) many.push_back("line " + std::to_string(i));
    const std::vector<Row> rows = {
        {"1,500 lines", many, "line 1499"},
        {"a line of a megabyte", {megabyte}, std::string(tq::TQCSyncLog::kMaximumLineBytes, 'x') + "\u2026"},
        {"a cut inside a character", {accented},
         std::string(tq::TQCSyncLog::kMaximumLineBytes - 1, 'a') + "\u2026"},
    };
    // The rows share one log and one screen with no reset between them, so only the newest line
    // and the upper bound on the count are checked.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        for (const auto& line : row.lines) tq::TZCSyncEventLogger::sharedInstance().logMessage(line);
        fnd::testing::drainMainQueue();
        const auto& messages = tq::TQCSyncLog::sharedInstance().messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_LE(messages.size(), tq::TQCSyncLog::kMaximumLines);
        // The log keeps its newest line in front. The reference points into the log's own storage,
        // so nothing may be logged while it is in use.
        const std::string& newest = messages.front();
        const auto stamp = newest.find("] ");
        ASSERT_NE(stamp, std::string::npos);
        EXPECT_EQ(newest.substr(stamp + 2), row.newest);
        // The screen must show the same bytes as the log, time stamp included, at the top of its
        // text.
        const std::string text = screen.logTextView()->text();
        EXPECT_EQ(text.substr(0, newest.size()), newest);
        (void)screen.logTextView()->layoutManager();
    }
}

}  // namespace
}  // namespace logintests
