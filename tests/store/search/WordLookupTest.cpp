#include <sqlite3.h>

#include <algorithm>
#include <functional>

#include "../frame/StoreFixture.h"
#include "store/FullStore.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"

namespace {

using storetest::StoreFixture;
using Strings = std::vector<std::string>;

const char* kPlace = R"({"type":"Place","category":"geo","community":"north","fields":[
  {"name":"code","dataType":"string","primary":true},
  {"name":"name","dataType":"string","searchIndexType":"UTF8Lucene","searchIndexName":"Names"},
  {"name":"city","dataType":"string","searchIndexType":"UTF8Lucene","searchIndexName":"Places"},
  {"name":"size","dataType":"int"}]})";

class WordLookupTest : public StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openWithSchemas({kPlace}));
        sync->synced = true;
        sync->wordLookup = true;
    }
    std::shared_ptr<tq::TQMItem> place(const std::string& clientId, const std::string& name,
                                       const std::string& city = "") {
        auto item = tq::TQMItem::initWithType("Place", fnd::Dictionary{{"code", fnd::Value("K" + clientId)},
                                                                        {"name", fnd::Value(name)},
                                                                        {"city", fnd::Value(city)}},
                                              std::nullopt);
        item->header()->setClientId(clientId);
        item->header()->setValueForKey("id", fnd::Value("S" + clientId));
        return item;
    }
    bool save(const std::vector<std::shared_ptr<tq::TQMItem>>& items) {
        fnd::Array array;
        for (const auto& i : items) array.push_back(fnd::Value(i));
        return store->saveItemsFromArray(array, false, true);
    }
    // The stored id list of a word, "<no row>" when there is none.
    std::string wordRow(const std::string& index, const std::string& word) {
        return readOne("select itemList from north_geo_Place_" + index + "_WORDLOOKUP where word = '" + word + "'");
    }
    Strings filterIds(const std::shared_ptr<tq::TQMQueryFilter>& filter) {
        if (!filter) return {"<none>"};
        const auto& value = filter->queryFilterClauses().at(0)->filterArray().at(0)->value();
        Strings out;
        if (value.isArray()) {
            for (const auto& v : value.array()) out.push_back(v.string());
        } else {
            out.push_back(value.string());
        }
        return out;
    }
    void insertRows(int count, const std::string& name) {
        store->writerQueue()->inTransaction([&](tq::SqlDatabase& db, bool&) {
            for (int i = 0; i < count; ++i) {
                char id[16];
                std::snprintf(id, sizeof id, "%08x", i * 977);
                db.executeUpdate("insert into north_geo_Place (h_clientId, name) values (?, ?)",
                                 {fnd::Value(std::string(id)), fnd::Value(name)});
            }
        });
    }
};

TEST(WordNormalization, Cases) {
    struct Case {
        fnd::Value value;
        Strings words;
    };
    const std::vector<Case> cases = {
        {fnd::Value("The Red-Apple pie, and a TEA"), {"redapple", "pie", "tea"}},
        {fnd::Value("  x"), {}},
        {fnd::Value("Ab"), {"ab"}},
        {fnd::Value(fnd::Array{fnd::Value(fnd::Array{fnd::Value("Foo Bar")}), fnd::Value(fnd::Array{fnd::Value("Baz")})}),
         {"foo", "bar", "baz"}},
        {fnd::Value("\xC3\xA9"), {}},  // é folds to "e", a single letter
        // One fold for stored and typed words: full case folding, marks dropped.
        {fnd::Value("\xC4\xB0stanbul Stra\xC3\x9F" "e"), {"istanbul", "strasse"}},
        {fnd::Value("ΟΔΟΣ οδος"), {"οδοσ", "οδοσ"}},  // the final sigma folds as the capital
        {fnd::Value("Jos\xC3\xA9 Jose\xCC\x81"), {"jose", "jose"}},
        {fnd::Value("with\tan or 3.5"), {"withan", "35"}},
        {fnd::Value(42), {}},
        {fnd::Value(), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(tq::TQMDataManager::normalizeLookupWords(c.value), c.words) << c.value.description();
}

TEST_F(WordLookupTest, UpdatesMoveIdsBetweenWordsOfTheirOwnIndex) {
    ASSERT_TRUE(save({place("C1", "blue lake"), place("C2", "", "Park Lane")}));
    EXPECT_EQ(wordRow("Names", "lake"), "C1");
    EXPECT_EQ(wordRow("Places", "park"), "C2");

    ASSERT_TRUE(save({place("C1", "blue river"), place("C3", "park")}));
    EXPECT_EQ(wordRow("Names", "lake"), "<no row>");  // its last id went: no row
    EXPECT_EQ(wordRow("Names", "river"), "C1");
    EXPECT_EQ(wordRow("Names", "blue"), "C1");
    // A word of one index never takes the ids another index holds for it.
    EXPECT_EQ(wordRow("Names", "park"), "C3");
    EXPECT_EQ(wordRow("Places", "park"), "C2");
    EXPECT_EQ(filterIds(store->wordLookupWithSearchText("park", "Place", {"name"})), (Strings{"C3"}));
    EXPECT_EQ(filterIds(store->wordLookupWithSearchText("park", "Place", {"city"})), (Strings{"C2"}));

    // A deleted item's words lose its id.
    ASSERT_TRUE(store->deleteItems({fnd::Value(place("C3", "park"))}));
    EXPECT_EQ(wordRow("Names", "park"), "<no row>");
}

TEST_F(WordLookupTest, SearchNeedsEveryWordInAnyField) {
    ASSERT_TRUE(save({place("C1", "blue river"), place("C4", "blue lake"), place("C5", "blue", "River Town"),
                      place("C6", "red river")}));
    EXPECT_EQ(filterIds(store->wordLookupWithSearchText("blu riv", "Place", {"name", "city"})),
              (Strings{"C1", "C5"}));
    EXPECT_EQ(filterIds(store->wordLookupWithSearchText("blu xyz", "Place", {"name", "city"})),
              (Strings{"C1", "C4", "C5"}));
    EXPECT_EQ(filterIds(store->wordLookupWithSearchText("green", "Place", {"name"})), (Strings{""}));
    EXPECT_EQ(store->wordLookupWithSearchText("the a", "Place", {"name"}), nullptr);
    auto filter = store->wordLookupWithSearchText("blu riv", "Place", {"name", "city"});
    auto found = store->allItemsOfType("Place", filter);
    EXPECT_EQ(found.size(), 2u);
}

TEST_F(WordLookupTest, FullGenerationPagesFromTheStartAndCapsSearchesAt250) {
    insertRows(4098, "common");
    ASSERT_TRUE(write("insert into north_geo_Place (h_clientId, name) values ('0-legacy', 'legacy item')"));
    ASSERT_TRUE(write("insert into north_geo_Place (h_clientId, name) values ('ff''q', 'quoted legacy')"));
    std::vector<float> fractions;
    store->generateWordLookupForAllTypesWithStatusBlock([&](const std::string& text, float fraction) {
        EXPECT_EQ(text, "Generating word lookup for Place");
        fractions.push_back(fraction);
    });
    ASSERT_EQ(fractions.size(), 4u);  // 4100 rows: three pages and an empty one
    EXPECT_EQ(fractions[0], 0.0f);
    EXPECT_EQ(filterIds(store->wordLookupWithSearchText("legacy", "Place", {"name"})), (Strings{"0-legacy", "ff'q"}));

    auto capped = filterIds(store->wordLookupWithSearchText("comm", "Place", {"name"}));
    ASSERT_EQ(capped.size(), 250u);
    EXPECT_TRUE(std::is_sorted(capped.begin(), capped.end()));
    EXPECT_EQ(capped.front(), "00000000");
    bool logged = false;
    for (const auto& line : log->lines()) {
        if (line.find("Contains words Elapsed Time") == std::string::npos) continue;
        logged = logged || line.find("Items Found: 250") != std::string::npos;
        EXPECT_EQ(line.find("comm"), std::string::npos) << "the search text is the user's: " << line;
    }
    EXPECT_TRUE(logged);
}

TEST_F(WordLookupTest, WithTheGateOffNothingIsKeptOrRead) {
    sync->wordLookup = false;
    ASSERT_TRUE(save({place("C1", "blue lake")}));
    bool called = false;
    store->generateWordLookupForAllTypesWithStatusBlock([&](const std::string&, float) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_EQ(readOne("select count(*) from sqlite_master where name like '%WORDLOOKUP%'"), "0");
    EXPECT_EQ(store->wordLookupWithSearchText("blue", "Place", {"name"}), nullptr);
    for (const auto& line : log->lines()) {
        EXPECT_EQ(line.find("Word Lookup"), std::string::npos) << line;
        EXPECT_EQ(line.find("Contains words"), std::string::npos) << line;
    }
}

}  // namespace

namespace {

class WordFoldTest : public WordLookupTest {
  protected:
    std::string fullTextIds(const std::string& terms) {
        return readOne("select group_concat(h_clientId) from north_geo_Place_Names_FTS where "
                       "north_geo_Place_Names_FTS match '" + terms + "'");
    }
};

TEST_F(WordFoldTest, OtherSpellingsOfAWordFindIt) {
    ASSERT_TRUE(save({place("C1", "İstanbul"), place("C2", "ΟΔΟΣΤΡΩΜΑ"), place("C3", "Straße"),
                      place("C4", "Jos\xC3\xA9 MÜLLER")}));
    struct Case {
        const char* typed;
        Strings words;  // the word search's ids
        const char* fullText;  // the full-text table's ids for the typed prefix
    } cases[] = {
        {"istanbul", {"C1"}, "C1"},
        {"ΟΔΟΣ", {"C2"}, "C2"},
        {"strasse", {"C3"}, ""},  // the tokenizer does not expand "ß"
        {"straße", {"C3"}, "C3"},
        {"jose\xCC\x81", {"C4"}, "C4"},
        {"mü", {"C4"}, "C4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filterIds(store->wordLookupWithSearchText(c.typed, "Place", {"name"})), c.words) << c.typed;
        EXPECT_EQ(fullTextIds(std::string(c.typed) + "*"), c.fullText) << c.typed;
    }
}

TEST_F(WordFoldTest, AnOlderStoreRebuildsItsTextIndexesOnceAtOpen) {
    ASSERT_TRUE(save({place("C1", "İstanbul")}));
    // As an older release left the store: the word stored with its dot above
    // (lowercased, not folded), no fold recorded, and the full-text table
    // made with SQLite's default tokenizer.
    ASSERT_TRUE(write("delete from north_geo_Place_Names_WORDLOOKUP"));
    ASSERT_TRUE(write("insert into north_geo_Place_Names_WORDLOOKUP (word, itemList) values (?, 'C1')",
                      {fnd::Value("i\xCC\x87stanbul")}));
    ASSERT_TRUE(write("delete from TQM_metadata where key = 'wordLookupFold'"));
    ASSERT_TRUE(write("drop table north_geo_Place_Names_FTS"));
    ASSERT_TRUE(write("create virtual table north_geo_Place_Names_FTS using fts4(content=\"north_geo_Place\", "
                      "h_clientId, name, notindexed=h_clientId)"));
    ASSERT_TRUE(write("insert into north_geo_Place_Names_FTS(north_geo_Place_Names_FTS) values('rebuild')"));
    EXPECT_EQ(fullTextIds("istan*"), "");
    EXPECT_EQ(filterIds(store->wordLookupWithSearchText("istanbul", "Place", {"name"})), (Strings{""}));

    ASSERT_TRUE(open());
    EXPECT_EQ(wordRow("Names", "istanbul"), "C1");
    EXPECT_EQ(wordRow("Names", "i\xCC\x87stanbul"), "<no row>");
    EXPECT_EQ(fullTextIds("istan*"), "C1");
    EXPECT_NE(readOne("select sql from sqlite_master where name = 'north_geo_Place_Names_FTS'").find("tokenize=unicode61"),
              std::string::npos);
    // Once: a store already brought up to date is not rebuilt again.
    ASSERT_TRUE(write("insert into north_geo_Place_Names_WORDLOOKUP (word, itemList) values ('kept', 'C9')"));
    ASSERT_TRUE(open());
    EXPECT_EQ(wordRow("Names", "kept"), "C9");
}

}  // namespace

namespace {

// Refuses, on the store's writer connection, the statements of one kind
// that name a table matching the refusal: the failed statement or the full
// disk that cuts a rebuild short at one of its steps.
struct WordLookupRefusal {
    int action = 0;               // SQLITE_DROP_TABLE, SQLITE_INSERT, ...
    std::string table;            // matched against the table the statement names
    bool exact = false;           // the whole name, or a part of it

    bool refuses(int code, const char* first, const char* second) const {
        if (code != action) return false;
        // ALTER TABLE and CREATE INDEX name the table second.
        const char* name = code == SQLITE_ALTER_TABLE || code == SQLITE_CREATE_INDEX ? second : first;
        if (name == nullptr) return false;
        const std::string text(name);
        return exact ? text == table : text.find(table) != std::string::npos;
    }
};

int refuseWordLookupStatement(void* context, int code, const char* first, const char* second, const char*,
                              const char*) {
    return static_cast<const WordLookupRefusal*>(context)->refuses(code, first, second) ? SQLITE_DENY : SQLITE_OK;
}

class WordUpgradeTest : public WordFoldTest {
  protected:
    // A store as an older release left it: words of another fold (the dot
    // above kept, as lower-casing left it) and no fold recorded.
    void makeOlderStore() {
        ASSERT_TRUE(save({place("C1", "İstanbul"), place("C2", "blue lake", "Park")}));
        ASSERT_TRUE(write("delete from north_geo_Place_Names_WORDLOOKUP"));
        ASSERT_TRUE(write("insert into north_geo_Place_Names_WORDLOOKUP (word, itemList) values (?, 'C1')",
                          {fnd::Value("i\xCC\x87stanbul")}));
        ASSERT_TRUE(write("insert into north_geo_Place_Names_WORDLOOKUP (word, itemList) values ('blue', 'C2')"));
        ASSERT_TRUE(write("delete from TQM_metadata where key = 'wordLookupFold'"));
    }
    void refuse(const WordLookupRefusal* refusal) {
        store->writerQueue()->inDatabase([&](tq::SqlDatabase& db) {
            sqlite3_set_authorizer(db.handle(), refusal ? refuseWordLookupStatement : nullptr,
                                   const_cast<WordLookupRefusal*>(refusal));
        });
    }
    std::string mark() { return readOne("select value from TQM_metadata where key = 'wordLookupFold'"); }
    std::string tables() {
        return readOne("select group_concat(name) from (select name from sqlite_master where name like "
                       "'%WORDLOOKUP%' and type = 'table' order by name)");
    }
    // The upgrade done: only words of the current fold, every item's words
    // there, the fold recorded.
    void expectUpgraded() {
        EXPECT_EQ(mark(), "caseFoldedWithoutMarks");
        EXPECT_EQ(wordRow("Names", "istanbul"), "C1");
        EXPECT_EQ(wordRow("Names", "i\xCC\x87stanbul"), "<no row>");
        EXPECT_EQ(wordRow("Names", "lake"), "C2");
        EXPECT_EQ(wordRow("Places", "park"), "C2");
        EXPECT_EQ(tables(), "north_geo_Place_Names_WORDLOOKUP,north_geo_Place_Places_WORDLOOKUP");
    }
    // The table as it was before the upgrade, whole: no word of the new
    // fold beside the old ones.
    void expectAsBefore() {
        EXPECT_EQ(tables(), "north_geo_Place_Names_WORDLOOKUP,north_geo_Place_Places_WORDLOOKUP");
        EXPECT_EQ(mark(), "<no row>");
        EXPECT_EQ(wordRow("Names", "i\xCC\x87stanbul"), "C1");
        EXPECT_EQ(wordRow("Names", "blue"), "C2");
        EXPECT_EQ(wordRow("Names", "istanbul"), "<no row>");
    }
    void startOver() {
        ASSERT_TRUE(open());
        ASSERT_TRUE(write("delete from north_geo_Place"));
        ASSERT_NO_FATAL_FAILURE(makeOlderStore());
    }
};

// The upgrade cut short by a refused statement at each of its steps leaves
// every word table there as it was and the fold unrecorded, and the next
// open finishes it; a rebuild that failed is never marked current.
TEST_F(WordUpgradeTest, AnUpgradeCutShortLeavesTheTablesAndTheNextOpenFinishesIt) {
    struct Case {
        const char* name;
        WordLookupRefusal refusal;
        bool tablesRebuilt = false;  // only the fold's record failed
    };
    const Case cases[] = {
        {"the old table's drop", {SQLITE_DROP_TABLE, "north_geo_Place_Names_WORDLOOKUP", true}},
        {"the new table's creation", {SQLITE_CREATE_TABLE, "_WORDLOOKUP"}},
        {"the new table's fill", {SQLITE_INSERT, "_WORDLOOKUP"}},
        {"the swap", {SQLITE_ALTER_TABLE, "_WORDLOOKUP"}},
        {"the index", {SQLITE_CREATE_INDEX, "_WORDLOOKUP"}},
        {"the fold's record", {SQLITE_INSERT, "TQM_metadata", true}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startOver());
        refuse(&c.refusal);
        store->regenerateWordLookupsOfAnOlderFold();
        refuse(nullptr);
        if (c.tablesRebuilt) {
            EXPECT_EQ(mark(), "<no row>");
            EXPECT_EQ(wordRow("Names", "istanbul"), "C1");
        } else {
            expectAsBefore();
        }
        ASSERT_TRUE(open());
        expectUpgraded();
        EXPECT_EQ(filterIds(store->wordLookupWithSearchText("istanbul", "Place", {"name"})), (Strings{"C1"}));
    }
}

// The disk full after each number of pages the upgrade takes: it is done
// whole or not at all, and the next open with room finishes it.
TEST_F(WordUpgradeTest, AFullDiskAtAnyPageLeavesTheUpgradeWholeOrUndone) {
    bool finished = false;
    for (long pages = 0; pages < 16 && !finished; ++pages) {
        SCOPED_TRACE(std::to_string(pages) + " pages");
        ASSERT_NO_FATAL_FAILURE(startOver());
        ASSERT_TRUE(storetest::limitStoreGrowth(*store, pages));
        store->regenerateWordLookupsOfAnOlderFold();
        ASSERT_TRUE(storetest::liftStoreLimit(*store));
        finished = mark() != "<no row>";
        if (finished) {
            expectUpgraded();
        } else {
            expectAsBefore();
        }
        ASSERT_TRUE(open());
        expectUpgraded();
    }
    EXPECT_TRUE(finished);
}

// No word table left while the fold is unrecorded (an older release's
// upgrade killed between its drop and its creation): the mark alone says
// whether the words are current, so the next open builds the tables again.
TEST_F(WordUpgradeTest, MissingWordTablesAreBuiltAgainWhileTheFoldIsUnrecorded) {
    ASSERT_NO_FATAL_FAILURE(makeOlderStore());
    ASSERT_TRUE(write("drop table north_geo_Place_Names_WORDLOOKUP"));
    ASSERT_TRUE(write("drop table north_geo_Place_Places_WORDLOOKUP"));
    ASSERT_TRUE(open());
    expectUpgraded();
}

// The derived search tables follow every write of an item's row, however it
// comes: renamed on the device (saved, transacted, in a named transaction),
// by the server, or removed.
TEST_F(WordFoldTest, EveryWriteOfARowReachesTheWordLookupAndTheFullText) {
    struct Case {
        const char* name;
        std::function<bool(const std::shared_ptr<tq::TQMItem>& renamed)> write;
    };
    const Case cases[] = {
        {"persisted on the device", [this](const std::shared_ptr<tq::TQMItem>& item) { return store->persistItem(item); }},
        {"transacted on the device",
         [this](const std::shared_ptr<tq::TQMItem>& item) { return store->transactCreateOrUpdateWithItem(item); }},
        {"committed in a named transaction",
         [this](const std::shared_ptr<tq::TQMItem>& item) {
             store->beginTransaction("rename");
             store->persistItemInTransaction(item, "rename");
             return store->commitTransaction("rename");
         }},
        {"received from the server",
         [this](const std::shared_ptr<tq::TQMItem>& item) { return store->saveItemsFromArray({fnd::Value(item)}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write("delete from north_geo_Place"));
        ASSERT_TRUE(write("drop table if exists north_geo_Place_Names_WORDLOOKUP"));
        ASSERT_TRUE(write("delete from zelmore_events"));
        ASSERT_TRUE(save({place("C1", "blue lake"), place("C2", "blue sky")}));
        ASSERT_EQ(filterIds(store->wordLookupWithSearchText("lake", "Place", {"name"})), (Strings{"C1"}));

        ASSERT_TRUE(c.write(place("C1", "green river")));
        EXPECT_EQ(filterIds(store->wordLookupWithSearchText("green", "Place", {"name"})), (Strings{"C1"}));
        EXPECT_EQ(filterIds(store->wordLookupWithSearchText("lake", "Place", {"name"})), (Strings{""}));
        EXPECT_EQ(filterIds(store->wordLookupWithSearchText("blue", "Place", {"name"})), (Strings{"C2"}));
        EXPECT_EQ(fullTextIds("green*"), "C1");
        EXPECT_EQ(fullTextIds("lake*"), "");
    }
    // A local item new to the store (no server id yet) is found too.
    auto fresh = place("C3", "yellow boat");
    fresh->header()->setValueForKey("id", fnd::Value());
    ASSERT_TRUE(store->persistItem(fresh));
    EXPECT_EQ(filterIds(store->wordLookupWithSearchText("yellow", "Place", {"name"})), (Strings{"C3"}));
    // Rows that go take their words with them.
    ASSERT_TRUE(store->truncateType("Place"));
    EXPECT_EQ(filterIds(store->wordLookupWithSearchText("blue", "Place", {"name"})), (Strings{""}));
    EXPECT_EQ(readOne("select count(*) from north_geo_Place_Names_WORDLOOKUP"), "0");
}

// A write whose words cannot follow (a full disk at the word table) does
// not land: the row keeps its old version, found by its old words.
TEST_F(WordUpgradeTest, ARowWhoseWordsCannotFollowIsNotWritten) {
    ASSERT_TRUE(save({place("C1", "blue lake")}));
    const WordLookupRefusal refusal{SQLITE_INSERT, "_WORDLOOKUP"};
    refuse(&refusal);
    EXPECT_FALSE(save({place("C1", "green river")}));
    EXPECT_FALSE(store->persistItem(place("C1", "green river")));
    refuse(nullptr);
    EXPECT_EQ(readOne("select name from north_geo_Place where h_clientId = 'C1'"), "blue lake");
    EXPECT_EQ(filterIds(store->wordLookupWithSearchText("lake", "Place", {"name"})), (Strings{"C1"}));
    EXPECT_EQ(filterIds(store->wordLookupWithSearchText("green", "Place", {"name"})), (Strings{""}));
}

}  // namespace
