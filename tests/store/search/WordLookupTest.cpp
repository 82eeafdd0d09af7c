#include <algorithm>

#include "../frame/StoreFixture.h"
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
        {fnd::Value("\xC3\xA9"), {"e\xCC\x81"}},  // é decomposes into two UTF-16 units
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
    for (const auto& line : log->lines()) logged = logged || line.find("Items Found: 250 Search Text: comm") != std::string::npos;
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
