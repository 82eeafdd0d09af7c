#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>

#include "../frame/StoreFixture.h"
#include "store/FullStore.h"
#include "store/StoreTestSupport.h"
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
        sync->wordLookup = wordIndexKept;
        // As the first download's optimization leaves a store: its word
        // tables recorded current.
        if (wordIndexKept) store->regenerateWordLookupsOfAnOlderFold();
    }
    bool wordIndexKept = true;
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

// A word read cut at its time limit gives no filter (the caller searches the
// rows themselves), never one of the ids read before the cut.
TEST_F(WordLookupTest, ACutWordReadGivesNoFilter) {
    ASSERT_TRUE(write("with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
                      "insert into north_geo_Place_Names_WORDLOOKUP (word, itemList) "
                      "select 'wd' || i, printf('I%05d', i) from n"));
    {
        storetest::ScopedReadTimeLimit limit(1e-6);
        EXPECT_EQ(filterIds(store->wordLookupWithSearchText("wd", "Place", {"name"})), (Strings{"<none>"}));
    }
    const auto whole = filterIds(store->wordLookupWithSearchText("wd", "Place", {"name"}));
    ASSERT_EQ(whole.size(), 250u);
    EXPECT_EQ(whole.front(), "I00001");
}

class WordLookupGateOffTest : public WordLookupTest {
  protected:
    WordLookupGateOffTest() { wordIndexKept = false; }
};

TEST_F(WordLookupGateOffTest, WithTheGateOffNothingIsKeptOrRead) {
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
    // The places a name filter on a value the user typed finds, sorted;
    // {"<failed>"} when the read fails.
    Strings typedIds(const fnd::Value& typed) {
        auto condition = tq::TQMFilter::initWithField("name", typed, 4);
        condition->setValueIsTyped(true);
        const auto found = store->allItemsOfTypeOrFailure("Place", tq::TQMQueryFilter::withFilter(condition));
        if (!found) return {"<failed>"};
        Strings ids;
        for (const auto& item : *found) ids.push_back(item.objectAs<tq::TQMItem>()->header()->clientId());
        std::sort(ids.begin(), ids.end());
        return ids;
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

// A contains-search on an indexed field reads the full-text table with each
// word the tokenizer makes of the typed text as a prefix: punctuation next to
// or between words neither drops the search nor the prefix, and punctuation
// alone finds nothing, as an empty text does; every read succeeds.
TEST_F(WordFoldTest, TypedWordsAreSplitAsTheIndexSplitsThem) {
    ASSERT_TRUE(save({place("C1", "Hello world"), place("C2", "Help: desk"), place("C3", "it's blue"),
                      place("C4", "Jos\xC3\xA9 M\xC3\xBCller")}));
    struct Case {
        std::string typed;
        Strings ids;
    } cases[] = {
        {"hel", {"C1", "C2"}},
        {"hel !!!", {"C1", "C2"}},
        {"hel:", {"C1", "C2"}},
        {"(hel) \"wor\"", {"C1"}},
        {"hel,desk", {"C2"}},
        {"it's", {"C3"}},
        {"jose\xCC\x81 m\xC3\xBC.", {"C4"}},
        {"!!! -- ::", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(typedIds(fnd::Value(c.typed)), c.ids) << c.typed;
}

// Several typed values find a row holding all the words of any one of them,
// and a typed text of thousands of words is still read (the index refuses an
// expression of that many phrases in one match).
TEST_F(WordFoldTest, ManyTypedValuesAndWordsAreRead) {
    ASSERT_TRUE(save({place("C1", "Hello world"), place("C2", "blue desk"), place("C3", "red desk")}));
    std::string repeated, distinct;
    for (int i = 0; i < 5000; ++i) {
        repeated += "hel ";
        distinct += "w" + std::to_string(i) + " ";
    }
    struct Case {
        fnd::Value typed;
        Strings ids;
    } cases[] = {
        {fnd::Value(fnd::Array{fnd::Value("hel wor"), fnd::Value("blue desk")}), {"C1", "C2"}},
        {fnd::Value(fnd::Array{fnd::Value("red x"), fnd::Value("blue desk")}), {"C2"}},
        {fnd::Value(repeated), {"C1"}},
        {fnd::Value(distinct), {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(typedIds(cases[i].typed), cases[i].ids) << "case " << i;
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
    // Tables not recorded current give no filter, not one that misses C1.
    EXPECT_EQ(filterIds(store->wordLookupWithSearchText("istanbul", "Place", {"name"})), (Strings{"<none>"}));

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
        EXPECT_EQ(mark(), "caseFoldedWithoutMarks, every write, also before the start");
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
    // Rows that go take their words with them; a row a truncation keeps for
    // its unsent change keeps its words.
    ASSERT_TRUE(write("delete from zelmore_events"));
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(place("C4", "purple hill")));
    ASSERT_TRUE(store->truncateType("Place"));
    EXPECT_EQ(filterIds(store->wordLookupWithSearchText("blue", "Place", {"name"})), (Strings{""}));
    EXPECT_EQ(filterIds(store->wordLookupWithSearchText("purple", "Place", {"name"})), (Strings{"C4"}));
    EXPECT_EQ(fullTextIds("purple*"), "C4");
    EXPECT_EQ(fullTextIds("yellow*"), "");
    EXPECT_EQ(readOne("select group_concat(word) from (select word from north_geo_Place_Names_WORDLOOKUP order by word)"), "hill,purple");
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

namespace {

// The statements the store's writer connection runs on word tables, with
// their values, while it lives.
class WordTableStatements {
  public:
    explicit WordTableStatements(tq::TQMDataManager& store) : store_(store) {
        store_.writerQueue()->inDatabase([this](tq::SqlDatabase& db) {
            sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, &WordTableStatements::traced, this);
        });
    }
    ~WordTableStatements() {
        store_.writerQueue()->inDatabase(
            [](tq::SqlDatabase& db) { sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr); });
    }
    WordTableStatements(const WordTableStatements&) = delete;
    WordTableStatements& operator=(const WordTableStatements&) = delete;

    // The words the statements named ("word = 'x'" and the word written).
    Strings wordsTouched() const {
        Strings words;
        for (const auto& sql : statements_) {
            if (sql.find("WORDLOOKUP") == std::string::npos) continue;
            for (const char* marker : {"where word = '", "values('"}) {
                const auto at = sql.find(marker);
                if (at == std::string::npos) continue;
                const auto start = at + std::strlen(marker);
                words.push_back(sql.substr(start, sql.find('\'', start) - start));
            }
        }
        std::sort(words.begin(), words.end());
        words.erase(std::unique(words.begin(), words.end()), words.end());
        return words;
    }

  private:
    static int traced(unsigned, void* context, void* statement, void*) {
        char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
        if (sql) static_cast<WordTableStatements*>(context)->statements_.emplace_back(sql);
        sqlite3_free(sql);
        return 0;
    }
    tq::TQMDataManager& store_;
    Strings statements_;
};

class WordUpkeepTest : public WordUpgradeTest {
  protected:
    // The store's optimization, run as the sync controller runs it after
    // the first download.
    void optimize() {
        std::atomic<bool> done{false};
        store->asyncWriteQueue()->async([&] { store->optimizeDataWithCompletedBlock([&] { done = true; }, nullptr); });
        while (!done) fnd::testing::drainMainQueue();
    }
    Strings found(const std::string& text, const std::vector<std::string>& fields = {"name"}) {
        return filterIds(store->wordLookupWithSearchText(text, "Place", fields));
    }
};

// An edit reads and writes only the words whose ids change: the words it
// keeps are left alone, however many items share them.
TEST_F(WordUpkeepTest, AnEditTouchesOnlyTheWordsItGainsOrLoses) {
    ASSERT_TRUE(save({place("C1", "blue lake", "Park"), place("C2", "blue sky", "Park")}));
    {
        WordTableStatements statements(*store);
        ASSERT_TRUE(store->persistItem(place("C1", "Blue river", "park")));
        EXPECT_EQ(statements.wordsTouched(), (Strings{"lake", "river"}));
    }
    EXPECT_EQ(wordRow("Names", "blue"), "C1,C2");
    EXPECT_EQ(wordRow("Names", "river"), "C1");
    EXPECT_EQ(wordRow("Names", "lake"), "<no row>");
    EXPECT_EQ(wordRow("Places", "park"), "C1,C2");
    // An item written twice in one call ends with its last version's words,
    // and a word held by both fields of one index is one word.
    ASSERT_TRUE(save({place("C2", "red sky"), place("C2", "sky sky high")}));
    EXPECT_EQ(wordRow("Names", "blue"), "C1");
    EXPECT_EQ(wordRow("Names", "red"), "<no row>");
    EXPECT_EQ(wordRow("Names", "sky"), "C2");
    EXPECT_EQ(wordRow("Names", "high"), "C2");
    EXPECT_EQ(wordRow("Places", "park"), "C1");
}

// A store whose words an earlier release kept is rebuilt once at open, for
// each record such a release wrote: one whose device edits never reached
// the word tables, and one whose writes made before the controller started
// kept no words.
TEST_F(WordUpkeepTest, WordsThePreviousReleaseKeptAreRebuiltOnceAtOpen) {
    for (const char* record : {"caseFoldedWithoutMarks", "caseFoldedWithoutMarks, every write"}) {
        SCOPED_TRACE(record);
        ASSERT_TRUE(save({place("C1", "blue lake"), place("C2", "red sky")}));
        // As that release left such a write: the row renamed, its words not.
        ASSERT_TRUE(write("update north_geo_Place set name = 'green river' where h_clientId = 'C1'"));
        ASSERT_TRUE(write("insert or replace into TQM_metadata (key, value) values ('wordLookupFold', ?)",
                          {fnd::Value(record)}));
        ASSERT_TRUE(open());
        EXPECT_EQ(found("green"), (Strings{"C1"}));
        EXPECT_EQ(found("lake"), (Strings{""}));
        EXPECT_EQ(found("red"), (Strings{"C2"}));
        EXPECT_NE(mark(), record);
        EXPECT_NE(mark(), "<no row>");
    }
}

// During the first download the writes keep no words: they mark the tables
// behind, and the optimization that ends the download builds them whole.
// Killed before that, the next open builds them.
TEST_F(WordUpkeepTest, TheFirstDownloadsWordsAreBuiltByItsOptimizationOrTheNextOpen) {
    ASSERT_TRUE(open());  // the tables current and recorded so
    ASSERT_NE(mark(), "<no row>");
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed before the optimization" : "optimized");
        for (const char* table : {"north_geo_Place", "north_geo_Place_Names_WORDLOOKUP", "north_geo_Place_Places_WORDLOOKUP"})
            ASSERT_TRUE(write(std::string("delete from ") + table));
        sync->synced = false;
        ASSERT_TRUE(save({place("C1", "blue lake", "Park"), place("C2", "red sky")}));
        ASSERT_TRUE(store->persistItem(place("C3", "blue boat")));
        ASSERT_TRUE(store->deleteItems({fnd::Value(place("C2", "red sky"))}));
        EXPECT_EQ(wordRow("Names", "lake"), "<no row>");
        EXPECT_EQ(mark(), "<no row>");
        // Opened again before the download ends: nothing is built yet.
        ASSERT_TRUE(open());
        EXPECT_EQ(mark(), "<no row>");
        sync->synced = true;
        if (killed)
            ASSERT_TRUE(open());
        else
            optimize();
        EXPECT_NE(mark(), "<no row>");
        EXPECT_EQ(found("blue"), (Strings{"C1", "C3"}));
        EXPECT_EQ(found("park", {"city"}), (Strings{"C1"}));
        EXPECT_EQ(found("red"), (Strings{""}));
        // From now on the writes keep the words themselves.
        ASSERT_TRUE(store->persistItem(place("C3", "green boat")));
        EXPECT_EQ(found("blue"), (Strings{"C1"}));
        EXPECT_NE(mark(), "<no row>");
    }
}

// A schema that changes what a type's word tables hold rebuilds them from
// the stored rows: a plain field made searchable, a field moved to another
// index, a searchable field added with a default value.
TEST_F(WordUpkeepTest, ASchemaChangeRebuildsTheTypesWordTables) {
    struct Case {
        const char* name;
        const char* schema;
        const char* field;
        const char* typed;
        const char* table;  // the word table it is now found in
    };
    const Case cases[] = {
        {"a plain field made searchable",
         R"({"type":"Place","category":"geo","community":"north","fields":[
  {"name":"code","dataType":"string","primary":true,"searchIndexType":"UTF8Lucene","searchIndexName":"Codes"},
  {"name":"name","dataType":"string","searchIndexType":"UTF8Lucene","searchIndexName":"Names"},
  {"name":"city","dataType":"string","searchIndexType":"UTF8Lucene","searchIndexName":"Places"},
  {"name":"size","dataType":"int"}]})",
         "code", "kc1", "Codes"},
        {"a field moved to another index",
         R"({"type":"Place","category":"geo","community":"north","fields":[
  {"name":"code","dataType":"string","primary":true},
  {"name":"name","dataType":"string","searchIndexType":"UTF8Lucene","searchIndexName":"Labels"},
  {"name":"city","dataType":"string","searchIndexType":"UTF8Lucene","searchIndexName":"Places"},
  {"name":"size","dataType":"int"}]})",
         "name", "lake", "Labels"},
        {"a searchable field added with a default",
         R"({"type":"Place","category":"geo","community":"north","fields":[
  {"name":"code","dataType":"string","primary":true},
  {"name":"name","dataType":"string","searchIndexType":"UTF8Lucene","searchIndexName":"Names"},
  {"name":"city","dataType":"string","searchIndexType":"UTF8Lucene","searchIndexName":"Places"},
  {"name":"size","dataType":"int"},
  {"name":"state","dataType":"string","defaultValue":"pending review","searchIndexType":"UTF8Lucene","searchIndexName":"States"}]})",
         "state", "pending", "States"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A store of its own.
        const std::string name = "Schema" + std::to_string(++number);
        ASSERT_TRUE(open(name));
        ASSERT_TRUE(storetest::registerSchemas(*store, {kPlace}));
        ASSERT_TRUE(save({place("C1", "blue lake")}));
        ASSERT_TRUE(open(name));  // the tables current and recorded so
        ASSERT_TRUE(storetest::registerSchemas(*store, {c.schema}));
        EXPECT_EQ(found(c.typed, {c.field}), (Strings{"C1"}));
        EXPECT_EQ(readOne(std::string("select itemList from north_geo_Place_") + c.table + "_WORDLOOKUP where word = '" +
                          c.typed + "'"),
                  "C1");
        EXPECT_NE(mark(), "<no row>");
        // The rebuild refused (a full disk): the next open rebuilds every table.
        ASSERT_TRUE(storetest::registerSchemas(*store, {kPlace}));
        ASSERT_NE(mark(), "<no row>");
        const WordLookupRefusal refusal{SQLITE_INSERT, "_WORDLOOKUP"};
        refuse(&refusal);
        ASSERT_TRUE(storetest::registerSchemas(*store, {c.schema}));
        refuse(nullptr);
        EXPECT_EQ(mark(), "<no row>");
        ASSERT_TRUE(open(name));
        EXPECT_EQ(found(c.typed, {c.field}), (Strings{"C1"}));
        EXPECT_NE(mark(), "<no row>");
    }
}

// Writes the word tables cannot follow as they land, each then opened again
// with the words kept: every row is found by its words and by no other.
TEST_F(WordUpkeepTest, WritesWithoutTheirWordsLeaveNoStaleWordBehind) {
    struct Case {
        const char* name;
        std::function<void()> edit;  // C1 "plain name"/"Oslo" becomes "Ökonomie Größe"/"Malmö"
    };
    auto renamed = [this] { ASSERT_TRUE(store->persistItem(place("C1", "Ökonomie Größe", "Malmö"))); };
    const Case cases[] = {
        {"the host keeps no words meanwhile",
         [&] {
             sync->wordLookup = false;
             renamed();
             sync->wordLookup = true;
         }},
        // A host writes between its open and the controller's start.
        {"before the sync controller is there",
         [&] {
             tq::SyncServices::setShared(nullptr);
             renamed();
             tq::SyncServices::setShared(sync);
         }},
        {"a received page replaces it by its server id",
         [this] {
             auto replacing = place("C9", "Ökonomie Größe", "Malmö");
             replacing->header()->setValueForKey("id", fnd::Value("SC1"));
             ASSERT_TRUE(save({place("C1", "Ankara Brücke", "Oslo"), replacing}));
         }},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "Upkeep" + std::to_string(++number);
        ASSERT_TRUE(open(name));
        ASSERT_TRUE(storetest::registerSchemas(*store, {kPlace}));
        ASSERT_TRUE(save({place("C1", "plain name", "Oslo"), place("C2", "plain road", "Bergen")}));
        ASSERT_TRUE(open(name));  // the tables current and recorded so
        ASSERT_NE(mark(), "<no row>");
        ASSERT_NO_FATAL_FAILURE(c.edit());
        ASSERT_TRUE(open(name));
        const std::string renamedId = readOne("select h_clientId from north_geo_Place where h_id = 'SC1'");
        EXPECT_EQ(found("ökonomie"), (Strings{renamedId}));
        EXPECT_EQ(found("malmo", {"city"}), (Strings{renamedId}));
        EXPECT_EQ(found("plain"), (Strings{"C2"}));
        EXPECT_EQ(found("oslo", {"city"}), (Strings{""}));
        // No id of a row that is gone stays behind in a word's list.
        EXPECT_EQ(wordRow("Names", "ankara"), "<no row>");
        EXPECT_EQ(wordRow("Names", "brucke"), "<no row>");
        EXPECT_NE(mark(), "<no row>");
    }
}

// The optimization holds polls back from its first step to its last: a
// schema a poll brought could mark the word tables behind between their
// generation and the record that they are current.
TEST_F(WordUpkeepTest, TheOptimizationIsInProgressFromItsFirstStepToItsLast) {
    ASSERT_TRUE(save({place("C1", "blue lake")}));
    std::vector<bool> inProgress;
    std::atomic<bool> done{false};
    store->asyncWriteQueue()->async([&] {
        store->optimizeDataWithCompletedBlock([&] { done = true; },
                                              [&](const std::string&, float) {
                                                  inProgress.push_back(store->optimizationInProgress());
                                              });
    });
    while (!done) fnd::testing::drainMainQueue();
    ASSERT_FALSE(inProgress.empty());
    EXPECT_EQ(std::count(inProgress.begin(), inProgress.end(), false), 0);
    EXPECT_FALSE(store->optimizationInProgress());
}

// Block rows keep no word tables: rewritten with their parent, under the
// same client ids, they would keep the words of their earlier version.
TEST_F(WordUpkeepTest, BlockTypesKeepNoWordTables) {
    const char* trip = R"({"type":"Trip","category":"geo","community":"north","fields":[
  {"name":"code","dataType":"string","primary":true},
  {"name":"title","dataType":"string","searchIndexType":"UTF8Lucene","searchIndexName":"Titles"},
  {"name":"stops","dataType":"list","listElementType":"block","blockType":"Stop"}]})";
    const char* stop = R"({"type":"Stop","category":"block","community":"north","fields":[
  {"name":"label","dataType":"string","searchIndexType":"UTF8Lucene","searchIndexName":"Labels"}]})";
    ASSERT_TRUE(storetest::registerSchemas(*store, {stop, trip}));
    auto tripWith = [](const std::string& label) {
        auto item = tq::TQMItem::initWithType(
            "Trip",
            fnd::Dictionary{{"code", fnd::Value("T1")},
                            {"title", fnd::Value("North tour")},
                            {"stops", fnd::Value(fnd::Array{fnd::Value(fnd::Dictionary{{"label", fnd::Value(label)}})})}},
            std::nullopt);
        item->header()->setClientId("T1");
        return item;
    };
    ASSERT_TRUE(save({tripWith("Ölberg sunset")}));
    ASSERT_TRUE(open());
    ASSERT_TRUE(save({tripWith("Kraków dawn")}));
    EXPECT_EQ(readOne("select label from north_block_Stop where parent_id = 'T1'"), "Kraków dawn");
    EXPECT_EQ(store->wordLookupWithSearchText("olberg", "Stop", {"label"}), nullptr);
    EXPECT_EQ(readOne("select count(*) from sqlite_master where name like 'north_block_Stop%WORDLOOKUP'"), "0");
    EXPECT_EQ(filterIds(store->wordLookupWithSearchText("north", "Trip", {"title"})), (Strings{"T1"}));
}

// A received item whose server id another row holds replaces that row: its
// words go with it.
TEST_F(WordUpkeepTest, ARowReplacedThroughItsServerIdTakesItsWords) {
    ASSERT_TRUE(save({place("C1", "İstanbul Köprü"), place("C2", "köprü")}));
    auto replacing = place("C9", "Ankara Köprü");
    replacing->header()->setValueForKey("id", fnd::Value("SC1"));
    ASSERT_TRUE(save({replacing}));
    EXPECT_EQ(readOne("select group_concat(h_clientId) from north_geo_Place"), "C2,C9");
    EXPECT_EQ(wordRow("Names", "istanbul"), "<no row>");
    EXPECT_EQ(wordRow("Names", "kopru"), "C2,C9");
    EXPECT_EQ(found("ankara"), (Strings{"C9"}));
}

}  // namespace
