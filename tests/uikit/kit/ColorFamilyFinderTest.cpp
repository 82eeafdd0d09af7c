/*
 * Looks up the colours that a family of value ranges gives for a value, and checks which colours
 * arrive, how often and on which queue. The suite opens one database, creates the table from a
 * JSON schema and inserts four rows once; the tests just read them. A lookup starts on a serial
 * queue and answers through a callback that may run several times or not at all, so the helper
 * collects the calls and waits for all work to settle before handing them back. The last test
 * needs no store: it covers colour strings and gradient pairs.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "datamodel/StoreServices.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileLocations.h"
#include "foundation/Decimal.h"
#include "foundation/testing/RunLoopTesting.h"
#include "store/StoreTestSupport.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "support/TempDir.h"
#include "uikit/TQCColorFamilyFinder.h"

using tq::TQCColorFamilyFinder;

namespace {

gfx::Color familyRgb(int r, int g, int b) { return gfx::Color::rgba(r / 255.0, g / 255.0, b / 255.0, 1.0); }

// Community, category and type together form the table name north_config_ColorFamily used by the
// insert below, so a change here must be made there too. The bounds are stored as text, not as
// numbers.
const char* kColorFamilySchema = R"({"type":"ColorFamily","community":"north","category":"config","fields":[
    {"name":"familyName","dataType":"string"},{"name":"fromValue","dataType":"string"},
    {"name":"toValue","dataType":"string"},{"name":"color","dataType":"string"}]})";

class ColorFamilyFinderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new tqtest::TempDir("uikitfamily");
        // The file root and the sync service are in place before the data manager opens its
        // database, and the schema is processed before any row is inserted, since that is what
        // creates the table.
        fnd::FileLocations::setRoot(dir->path());
        sync = std::make_shared<storetest::FakeSync>();
        sync->community = "north";
        tq::SyncServices::setShared(sync);
        auto store = tq::TQMDataManager::sharedInstance();
        ASSERT_TRUE(store->openDatabaseWithName("Families"));
        ASSERT_TRUE(store->processItemSchema(tq::TQMItemSchema::initWithJSONString(kColorFamilySchema),
                                             kColorFamilySchema));
        bool ok = false;
        // The flag is captured by reference and read right after the call, which relies on the
        // block having finished when inDatabase returns.
        store->writerQueue()->inDatabase([&](tq::SqlDatabase& db) {
            // Neighbouring ranges share their bounds 40 and 70, which lets a value match two rows.
            // The row r4 spans 0 to 0 and serves the text lookups.
            ok = db.executeUpdate(
                "insert into north_config_ColorFamily (h_clientId, h_type, familyName, fromValue, toValue, color) "
                "values ('r1', 'ColorFamily', 'score', '0', '40', '#B22222'),"
                "('r2', 'ColorFamily', 'score', '40', '70', '#FFD700'),"
                "('r3', 'ColorFamily', 'score', '70', '100', '#228B22'),"
                "('r4', 'ColorFamily', 'score', '0', '0', '#123456')",
                {});
        });
        ASSERT_TRUE(ok);
    }
    static void TearDownTestSuite() {
        // The database is closed before its directory object is deleted.
        tq::TQMDataManager::sharedInstance()->closeDatabase();
        tq::SyncServices::setShared(nullptr);
        fnd::FileLocations::resetForTesting();
        delete dir;
    }

    // Runs the lookup on a serial queue; answers the colours and whether
    // each call came on that queue after the lookup had returned.
    struct Answer {
        std::vector<gfx::Color> colors;
        // Runs parallel to colors, with one entry for every call.
        std::vector<bool> onAskingQueue;
        // Counts the calls made from inside the lookup itself, before it gave control back.
        std::size_t callsBeforeReturn = 0;
    };
    Answer lookUp(const std::string& family, const fnd::Value& value) {
        auto queue = fnd::DispatchQueue::serial("family-test");
        // The state is shared and captured by value, so a callback that comes late still finds it
        // alive.
        auto answer = std::make_shared<Answer>();
        auto returned = std::make_shared<std::atomic<bool>>(false);
        auto done = std::make_shared<std::atomic<int>>(0);
        queue->async([=] {
            TQCColorFamilyFinder::colorForFamilyName(family, value, [=](const gfx::Color& color) {
                answer->colors.push_back(color);
                // Both conditions must hold: a call made during the lookup is on the right queue
                // and yet records false.
                answer->onAskingQueue.push_back(queue->isCurrent() && returned->load());
                if (!returned->load()) ++answer->callsBeforeReturn;
            });
            returned->store(true);
        });
        fnd::testing::waitUntilIdle();
        // The queue is serial, so this empty block runs after everything already queued there.
        // Once it returns, earlier callbacks have finished writing and the answer can be copied.
        queue->sync([] {});
        return *answer;
    }

    static inline tqtest::TempDir* dir = nullptr;
    static inline std::shared_ptr<storetest::FakeSync> sync;
};

}  // namespace

TEST_F(ColorFamilyFinderTest, ADecimalValueFindsItsRangeOnTheAskingQueue) {
    // Of the three score ranges only 40 to 70 holds 55, so one colour arrives.
    auto answer = lookUp("score", fnd::Value(*fnd::Decimal::fromString("55")));
    EXPECT_EQ(answer.colors, (std::vector<gfx::Color>{familyRgb(0xFF, 0xD7, 0x00)}));
    EXPECT_EQ(answer.onAskingQueue, (std::vector<bool>{true}));

    // Bounds are inclusive: 40 lies in two rows.
    answer = lookUp("score", fnd::Value(*fnd::Decimal::fromString("40")));
    EXPECT_EQ(answer.colors, (std::vector<gfx::Color>{familyRgb(0xB2, 0x22, 0x22), familyRgb(0xFF, 0xD7, 0x00)}));
    // The two misses differ: a known family with no matching range makes no call at all, while an
    // unknown family answers the default colour once.
    EXPECT_TRUE(lookUp("score", fnd::Value(*fnd::Decimal::fromString("150"))).colors.empty());
    EXPECT_EQ(lookUp("nobody", fnd::Value(*fnd::Decimal::fromString("5"))).colors,
              (std::vector<gfx::Color>{TQCColorFamilyFinder::defaultColor()}));
}

TEST_F(ColorFamilyFinderTest, ATextValueReadsOnlyTheZeroRow) {
    // Only r4's colour may come back, although the range 0 to 40 starts at 0 as well.
    auto answer = lookUp("score", fnd::Value("high"));
    // The "0" row first, then again because its range 0-0 holds a text (0).
    EXPECT_EQ(answer.colors, (std::vector<gfx::Color>{familyRgb(0x12, 0x34, 0x56), familyRgb(0x12, 0x34, 0x56)}));
}

TEST_F(ColorFamilyFinderTest, AnEmptyFamilyNameAnswersClearAtOnceAndAfterTheQuery) {
    auto answer = lookUp("", fnd::Value(*fnd::Decimal::fromString("5")));
    EXPECT_EQ(answer.colors, (std::vector<gfx::Color>{TQCColorFamilyFinder::defaultColor(),
                                                      TQCColorFamilyFinder::defaultColor()}));
    // One of the two calls comes while the lookup is still running and records false; the other
    // follows on the queue and records true.
    EXPECT_EQ(answer.callsBeforeReturn, 1u);
    EXPECT_EQ(answer.onAskingQueue, (std::vector<bool>{false, true}));
}

TEST(ColorFamilyColoursTest, StringsAndGradients) {
    // The hex pairs d4, 5c and 52 are 212, 92 and 82.
    EXPECT_EQ(TQCColorFamilyFinder::colorForString("#d45c52"), familyRgb(212, 92, 82));
    EXPECT_EQ(TQCColorFamilyFinder::colorForString("d45c52"), TQCColorFamilyFinder::defaultColor());
    EXPECT_EQ(TQCColorFamilyFinder::colorForString(std::nullopt), TQCColorFamilyFinder::defaultColor());
    // With the hash present, unreadable digits count as zero and give black, not the default
    // colour that a missing hash gives.
    EXPECT_EQ(TQCColorFamilyFinder::colorForString("#zz"), familyRgb(0, 0, 0));
    // The pair runs from a lighter shade to the colour itself. Here the lighter one lies halfway
    // to white: 0 becomes 0.5 and 1 stays 1.
    auto pair = TQCColorFamilyFinder::gradientColorsForColor(gfx::Color::rgba(1, 0, 0, 1));
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->first, gfx::Color::rgba(1, 0.5, 0.5, 1));
    EXPECT_EQ(pair->second, gfx::Color::rgba(1, 0, 0, 1));
    EXPECT_FALSE(TQCColorFamilyFinder::gradientColorsForColor(TQCColorFamilyFinder::defaultColor()));
    // A string without a hash reads as the default colour, which has no gradient.
    EXPECT_FALSE(TQCColorFamilyFinder::gradientColorsForString("nohash"));
}
