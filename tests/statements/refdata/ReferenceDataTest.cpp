/*
 * Checks how dimensions and enumerations are looked up, cached and loaded from a small seeded
 * store. The sync's synced flag splits the behaviour: while it is off, lookups hand out
 * placeholder objects and leave the store alone, and once it is on, objects fill themselves from
 * their rows. Both types keep process-wide caches, so repeated lookups give the same pointer and
 * the fixture evicts everything before and after each test. The store's query counter, zeroed
 * after seeding, shows when a lookup reached the database.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"
#include "foundation/DispatchQueue.h"
#include "foundation/testing/RunLoopTesting.h"
#include "statements/StoreFixture.h"

using tq::TQMDimension;
using tq::TQMEnumeration;

namespace {

// The table name is built from community, category and type, here north_dimension_Dimension. The
// h_clientId column used by the inserts is not listed as a field; the store adds it.
const char* kDimensionSchema =
    R"({"type":"Dimension","community":"north","category":"dimension","fields":[
        {"name":"path","dataType":"string"},{"name":"display","dataType":"string"},
        {"name":"sortOrder","dataType":"int"},{"name":"description","dataType":"string"},
        {"name":"depth","dataType":"int"},{"name":"level","dataType":"string"},
        {"name":"parent","dataType":"string"}]})";
// An enumeration member is known by name and element together, and it points to its parent by the
// matching pair parent and parentElement.
const char* kEnumerationSchema =
    R"({"type":"Enumeration","community":"north","category":"enumeration","fields":[
        {"name":"name","dataType":"string"},{"name":"element","dataType":"string"},
        {"name":"parent","dataType":"string"},{"name":"parentElement","dataType":"string"},
        {"name":"display","dataType":"string"},{"name":"sortOrder","dataType":"int"}]})";

// Seeds one dimension tree and a few enumerations. The display texts mostly differ from the member
// values, so a test can tell a loaded object from a placeholder by its string.
class ReferenceData : public ::testing::Test {
protected:
    void SetUp() override {
        // The caches outlive a test, so a member left by an earlier one would hide the rows seeded
        // here.
        TQMDimension::evictAllForTesting();
        TQMEnumeration::evictAllForTesting();
        s.store->add(kDimensionSchema);
        s.store->add(kEnumerationSchema);
        // Geo has two regions. North, with sortOrder 2, has the children Spain and O'Town, while
        // South, with sortOrder 1, has none. A level is the path without its bracketed members, so
        // /Geo/Region[North]/Country[Spain] has the level /Geo/Region/Country. The doubled quotes
        // store O'Town, which puts a quote into the data.
        ASSERT_TRUE(s.store->exec(
            "insert into north_dimension_Dimension (h_clientId, path, display, sortOrder, depth, level, parent) values "
            "('1', '/Geo', 'Geography', 1, 0, '/Geo', NULL),"
            "('2', '/Geo/Region[North]', 'The North', 2, 1, '/Geo/Region', '/Geo'),"
            "('3', '/Geo/Region[South]', 'The South', 1, 1, '/Geo/Region', '/Geo'),"
            "('4', '/Geo/Region[North]/Country[Spain]', 'Spain', 1, 2, '/Geo/Region/Country', '/Geo/Region[North]'),"
            "('5', '/Geo/Region[North]/City[O''Town]', 'O''Town', 2, 2, '/Geo/Region/City', '/Geo/Region[North]')"))
            << s.store->lastError;
        // Sean is a Member under the family O'Hara and Rex a Pet under the family Smith, so each
        // family has a child of a different name. Status stands alone, with a display that differs
        // from its element.
        ASSERT_TRUE(s.store->exec(
            "insert into north_enumeration_Enumeration (h_clientId, name, element, parent, parentElement, display, "
            "sortOrder) values "
            "('e1', 'Family', 'O''Hara', NULL, NULL, 'The O''Haras', 1),"
            "('e2', 'Family', 'Smith', NULL, NULL, 'Smiths', 2),"
            "('e3', 'Member', 'Sean', 'Family', 'O''Hara', 'Sean', 1),"
            "('e4', 'Pet', 'Rex', 'Family', 'Smith', 'Rex', 1),"
            "('e5', 'Status', 'Open', NULL, NULL, 'Is open', 1)"))
            << s.store->lastError;
        // From here on the counter holds only the queries a test causes itself.
        s.store->queries = 0;
    }
    void TearDown() override {
        TQMDimension::evictAllForTesting();
        TQMEnumeration::evictAllForTesting();
    }
    // A new fixture object is made for each test, so each one starts with its own installed store
    // and the synced flag is switched on only by the tests that need it.
    tqtest::InstalledStore s;
};

// Depth, level, last member and parent all come from the path text alone, which is why a
// placeholder can answer them.
TEST_F(ReferenceData, PathGrammar) {
    // Depth counts the segments after the first: /Geo/Region[North]/Country[Spain] has three, so
    // 2. The parent is the path with its last segment cut off, and the root has an empty one. In
    // /Geo/[x] the member has no name before its bracket, so the level ends in a slash.
    struct Case {
        const char* path;
        long long depth;
        const char* level;
        const char* last;
        const char* parent;
    } cases[] = {{"/Geo/Region[North]/Country[Spain]", 2, "/Geo/Region/Country", "Spain", "/Geo/Region[North]"},
                 {"/Geo", 0, "/Geo", "Geo", ""},
                 {"/Geo/[x]", 1, "/Geo/", "x", "/Geo"}};
    for (const auto& c : cases) {
        const auto d = TQMDimension::dimensionForPath(c.path);  // not synced: placeholders
        ASSERT_TRUE(d);
        EXPECT_EQ(d->valueForKey("depth").integerValue(), c.depth) << c.path;
        EXPECT_EQ(d->valueForKey("level").stringValue(), c.level) << c.path;
        EXPECT_EQ(d->lastMemberValue(), c.last) << c.path;
        EXPECT_EQ(d->parentPath(), c.parent) << c.path;
    }
    // An empty path gives no object at all, not a placeholder.
    EXPECT_EQ(TQMDimension::dimensionForPath(""), nullptr);
    EXPECT_EQ(TQMDimension::dimensionFromCacheForPath(""), nullptr);
    EXPECT_EQ(TQMDimension::dimensionForPath("Geo")->parentDimension(), nullptr);
    const auto spain = TQMDimension::dimensionForPath("/Geo/Region[North]/Country[Spain]");
    // Compares pointers: the parent is the same cached object that a direct lookup gives.
    EXPECT_EQ(spain->parentDimension(), TQMDimension::dimensionForPath("/Geo/Region[North]"));
    // The last member value matches without regard to case, but only as a whole.
    EXPECT_TRUE(spain->hasLastMemberValue("SPAIN"));
    EXPECT_FALSE(spain->hasLastMemberValue("Spai"));
    // In plain byte order the capital B would come before the small a, so this holds only when
    // case is ignored.
    EXPECT_LT(TQMDimension("/a[apple]").localizedCaseInsensitiveCompare(TQMDimension("/a[Banana]")), 0);
    // Nothing above, parent lookups included, may read the store before the sync is done.
    EXPECT_EQ(s.store->queries, 0);
}

// Follows one member through its life: placeholder, loaded, refreshed by a received row, evicted,
// and loaded again as a new object.
TEST_F(ReferenceData, DimensionLifecycle) {
    const auto placeholder = TQMDimension::dimensionForPath("/Geo/Region[North]");
    // faulted() tells whether the object was filled from the store. Until then sortOrder reads 0,
    // although the stored row has 2, and the string is the last member value.
    EXPECT_FALSE(placeholder->faulted());
    EXPECT_EQ(placeholder->valueForKey("sortOrder").integerValue(), 0);
    EXPECT_EQ(placeholder->stringValue(), "North");
    EXPECT_EQ(TQMDimension::dimensionForPath("/Geo/Region[North]"), placeholder);
    EXPECT_EQ(s.store->queries, 0);

    // Two placeholders of the same path are equal and hash alike.
    const TQMDimension a("/Geo/Region[North]"), b("/Geo/Region[North]"), c("/Geo/Region[South]");
    EXPECT_TRUE(a.isEqual(b));
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_FALSE(a.isEqual(c));

    // Flipping the flag loads nothing by itself; the next read of the placeholder does.
    s.sync->synced = true;
    EXPECT_EQ(placeholder->stringValue(), "The North");  // loaded into the same object
    EXPECT_TRUE(placeholder->faulted());
    EXPECT_TRUE(placeholder->isEqualToString("The North"));
    EXPECT_TRUE(placeholder->isEqualToString("/Geo/Region[North]"));
    // Once a display is loaded, the comparison accepts the display or the full path, and no longer
    // the bare member value.
    EXPECT_FALSE(placeholder->isEqualToString("North"));

    // A received row refreshes the cached object in place.
    const auto received =
        TQMDimension::fromRow(fnd::Dictionary{{"path", "/Geo/Region[North]"}, {"display", "Northern lands"}});
    TQMDimension::dimensionReceived(received);
    EXPECT_EQ(placeholder->stringValue(), "Northern lands");
    // The received row has no sortOrder, and the loaded value 2 is gone: a received row replaces
    // the old values instead of being merged into them.
    EXPECT_EQ(placeholder->valueForKey("sortOrder").integerValue(), 0);
    EXPECT_EQ(TQMDimension::dimensionForPath("/Geo/Region[North]"), placeholder);

    // After an eviction the member is faulted again from the store.
    TQMDimension::evictForTesting("/Geo/Region[North]");
    const int before = s.store->queries;
    const auto again = TQMDimension::dimensionForPath("/Geo/Region[North]");
    // The evicted object lives on through the test's pointer, but it is no longer the one that
    // lookups give.
    EXPECT_NE(again, placeholder);
    EXPECT_GT(s.store->queries, before);
    EXPECT_TRUE(again->faulted());
    EXPECT_EQ(again->stringValue(), "The North");
    // The two now show different strings, "The North" and "Northern lands", yet they are equal
    // because their paths are.
    EXPECT_TRUE(again->isEqual(*placeholder));

    // A path the store lacks still shows its last member value.
    EXPECT_EQ(TQMDimension::dimensionForPath("/Geo/Region[West]")->stringValue(), "West");
}

TEST_F(ReferenceData, LevelsChildrenAndOrdering) {
    s.sync->synced = true;
    const auto geo = TQMDimension::dimensionForPath("/Geo");
    const auto regions = TQMDimension::dimensionsForLevel("/Geo/Region", geo);
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0]->path(), "/Geo/Region[South]");  // sortOrder 1 first
    EXPECT_TRUE(regions[0]->faulted());
    EXPECT_LT(regions[1]->compare(*regions[0]), 0);  // greater sortOrder sorts first
    // sortOrderCompare puts the smaller sortOrder first, the reverse of compare, so the two cannot
    // stand in for each other.
    EXPECT_LT(regions[0]->sortOrderCompare(*regions[1]), 0);

    const auto north = TQMDimension::dimensionForPath("/Geo/Region[North]");
    // The order of the levels is part of the check: Country comes before City, so they are not
    // sorted by name.
    EXPECT_EQ(TQMDimension::childLevelsForParentDimension(north),
              (std::vector<std::string>{"/Geo/Region/Country", "/Geo/Region/City"}));
    EXPECT_TRUE(TQMDimension::childLevelsForParentDimension(nullptr).empty());
    // A quote in the parent path is bound, not spliced into the statement.
    EXPECT_TRUE(TQMDimension::childLevelsForParentDimension(TQMDimension::dimensionForPath("/Geo/R[a'b]")).empty());
    // The empty list above would also come from a statement that failed, so the error text has to
    // be checked as well.
    EXPECT_TRUE(s.store->lastError.empty()) << s.store->lastError;

    const auto spain = TQMDimension::dimensionForPath("/Geo/Region[North]/Country[Spain]");
    // Looks up the path for the ancestor at the given level. Spain's ancestor at /Geo/Region is
    // North. A level that skips Region, goes deeper than Spain or starts at another root has no
    // ancestor and gives null.
    EXPECT_EQ(TQMDimension::dimensionForLevel("/Geo/Region", spain), north);
    EXPECT_EQ(TQMDimension::dimensionForLevel("/Geo/Country", spain), nullptr);
    EXPECT_EQ(TQMDimension::dimensionForLevel("/Geo/Region/Country/Town", spain), nullptr);
    EXPECT_EQ(TQMDimension::dimensionForLevel("/Other/Region", spain), nullptr);

    EXPECT_TRUE(north->hasChildren());
    EXPECT_FALSE(spain->hasChildren());
    // A manual dimension made with sort order 0 has a sortOrder that tests false, while 3 comes
    // back as 3.
    EXPECT_FALSE(TQMDimension::initManualDimensionWithPath("/x", "X", 0)->sortOrder());
    EXPECT_EQ(TQMDimension::initManualDimensionWithPath("/x", "X", 3)->sortOrder().integerValue(), 3);
}

TEST_F(ReferenceData, ManyPathsLevelsAndDepthGroups) {
    s.sync->synced = true;
    const auto south = TQMDimension::dimensionForPath("/Geo/Region[South]");  // cached now
    const int before = s.store->queries;
    // The array may mix path strings and dimension objects. The number and the empty string are
    // dropped, so four entries give two results.
    const auto many = TQMDimension::dimensionsForPaths(
        fnd::Array{fnd::Value("/Geo/Region[North]"), fnd::Value(south), fnd::Value(7), fnd::Value("")});
    EXPECT_EQ(s.store->queries, before + 1);  // only the uncached path is read
    ASSERT_EQ(many.size(), 2u);
    EXPECT_EQ(many[0], south);  // sortOrder 1 before 2
    EXPECT_EQ(many[1]->path(), "/Geo/Region[North]");
    // A member read as part of the list also enters the cache, as the same object.
    EXPECT_EQ(TQMDimension::dimensionFromCacheForPath("/Geo/Region[North]"), many[1]);
    EXPECT_TRUE(TQMDimension::dimensionsForPaths(fnd::Array{}).empty());

    // The result is one list across both levels. /Geo, with sortOrder 1, comes before O'Town, with
    // 2, although its level was asked for last.
    const auto levels = TQMDimension::dimensionsForLevels({"/Geo/Region/City", "/Geo"});
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0]->path(), "/Geo");

    // Groups the member itself and those below it, with the depth as a string key: North alone
    // under "1", Spain and O'Town under "2".
    const fnd::Dictionary byDepth = TQMDimension::dimensionByDepthForLevel("/Geo/Region[North]");
    ASSERT_EQ(byDepth.size(), 2u);
    EXPECT_EQ(byDepth.at("1").count(), 1u);
    EXPECT_EQ(byDepth.at("2").count(), 2u);
    // Wildcards in the prefix match only themselves.
    EXPECT_TRUE(TQMDimension::dimensionByDepthForLevel("/Geo/%").empty());
    // Goes the other way, from the child up to its ancestor at the given level.
    EXPECT_EQ(south->dimensionFromChildForLevel("/Geo")->path(), "/Geo");
}

// Each handler must come back on the queue that made the call. The handlers write to locals by
// reference, so the test waits for each of them before it goes on.
TEST_F(ReferenceData, AsynchronousFormsAnswerOnTheCallingQueue) {
    s.sync->synced = true;
    auto caller = fnd::DispatchQueue::current();
    TQMDimension::Ptr found;
    bool onCaller = false;
    TQMDimension::dimensionForPath("/Geo/Region[North]", [&](TQMDimension::Ptr d) {
        found = d;
        onCaller = caller->isCurrent();
    });
    // Fatal on purpose, because found is dereferenced just below.
    ASSERT_TRUE(fnd::testing::runUntil([&] { return found != nullptr; }));
    EXPECT_TRUE(onCaller);
    EXPECT_EQ(found->stringValue(), "The North");

    std::vector<TQMEnumeration::Ptr> members;
    bool done = false;
    TQMEnumeration::enumerationsNamedWithParent("Member", TQMEnumeration::enumerationNamed("Family", "O'Hara"),
                                                [&](std::vector<TQMEnumeration::Ptr> list) {
                                                    members = std::move(list);
                                                    done = true;
                                                });
    ASSERT_TRUE(fnd::testing::runUntil([&] { return done; }));
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0]->element(), "Sean");

    // Without a handler the work still runs.
    TQMDimension::dimensionsForLevel("/Geo/Region", TQMDimension::ListHandler());
    // Lets the work without a handler finish while the store is still there, before TearDown
    // evicts the caches.
    EXPECT_TRUE(fnd::testing::waitUntilIdle());
}

// The initialization runs twice to show that it can be repeated: there is still a single view in
// the database and one schema registered for it.
TEST_F(ReferenceData, DecoratedViewCountsChildren) {
    s.sync->synced = true;
    TQMDimension::initializeDimensions();
    TQMDimension::initializeDimensions();
    EXPECT_EQ(s.store->column("select count(*) as n from sqlite_master where type = 'view' and name = "
                              "'north_dimension_DecoratedDimension'",
                              "n"),
              (std::vector<std::string>{"1"}));
    EXPECT_EQ(s.store->schemas.count("DecoratedDimension"), 1u);
    EXPECT_EQ(s.store->schemas.at("DecoratedDimension")->tableName(), "north_dimension_DecoratedDimension");

    const auto regions = TQMDimension::decoratedDimensionsForLevel("/Geo/Region");
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[1]->path(), "/Geo/Region[North]");
    // North counts Spain and O'Town, so 2. South has no children, and hasChildren() is false for
    // it.
    EXPECT_EQ(regions[1]->valueForKey("childCount").integerValue(), 2);
    EXPECT_TRUE(regions[1]->hasChildren());
    EXPECT_FALSE(regions[0]->hasChildren());
}

// With no Dimension schema there is nothing to build the view on, so neither an update nor a new
// schema may follow.
TEST_F(ReferenceData, InitializeWithoutSchemaDoesNothing) {
    s.store->schemas.erase("Dimension");
    TQMDimension::initializeDimensions();
    EXPECT_EQ(s.store->updates, 0);
    EXPECT_EQ(s.store->schemas.count("DecoratedDimension"), 0u);
}

TEST_F(ReferenceData, EnumerationPlaceholdersAndFaulting) {
    EXPECT_EQ(TQMEnumeration::keyNamed("Status", "Open"), "Status.Open");
    // An empty element gives null, as an empty path does for dimensions.
    EXPECT_EQ(TQMEnumeration::enumerationNamed("Status", ""), nullptr);
    const auto open = TQMEnumeration::enumerationNamed("Status", "Open");
    EXPECT_FALSE(open->faulted());
    EXPECT_EQ(open->stringValue(), "Open");
    EXPECT_EQ(TQMEnumeration::enumerationNamed("Status", "Open"), open);
    EXPECT_EQ(s.store->queries, 0);

    EXPECT_TRUE(open->isEqualToString("Open"));
    // An enumeration also matches its path-like spelling, the name followed by the element in
    // brackets. Unlike the last member of a dimension, the element is compared with regard to
    // case.
    EXPECT_TRUE(open->isEqualToString("/Status[Open]"));
    EXPECT_FALSE(open->isEqualToString("open"));
    EXPECT_FALSE(open->hasLastMemberValue("open"));
    const TQMEnumeration x("Status", "Open"), y("Status", "Open");
    EXPECT_TRUE(x.isEqual(y));
    EXPECT_EQ(x.hash(), y.hash());

    s.sync->synced = true;
    // The placeholder loads in place on the first read after the sync, and its string changes from
    // the element to the display.
    EXPECT_EQ(open->stringValue(), "Is open");
    EXPECT_TRUE(open->faulted());

    const auto sean = TQMEnumeration::enumerationNamed("Member", "Sean");
    // Asked for its own name, the member gives itself; asked for its parent's name, it gives that
    // parent. A name found on neither gives null.
    EXPECT_EQ(sean->enumerationFromChildNamed("Member"), sean);
    const auto family = sean->enumerationFromChildNamed("Family");
    ASSERT_TRUE(family);
    EXPECT_EQ(family->element(), "O'Hara");
    EXPECT_EQ(sean->enumerationFromChildNamed("Nothing"), nullptr);

    // Dimension-shaped calls still answer, and each warns once.
    tqtest::VerboseLog log;
    EXPECT_EQ(sean->level(), "Member");
    // For an enumeration this is the parent's element and not a path.
    EXPECT_EQ(sean->parentPath(), "O'Hara");
    EXPECT_EQ(sean->depth().integerValue(), 1);
    EXPECT_EQ(sean->parentDimension(), family);
    EXPECT_EQ(log.count("WARNING: calling a Dimension method on an Enumeration object"), 4u);
}

TEST_F(ReferenceData, EnumerationQueriesBindTheirValues) {
    s.sync->synced = true;
    const auto ohara = TQMEnumeration::enumerationNamed("Family", "O'Hara");
    // O'Hara has only a Member below it and Smith only a Pet, so each child name picks exactly one
    // family.
    const auto withMembers = TQMEnumeration::enumerationsNamedWithParentWithChildrenNamed("Family", nullptr, "Member");
    ASSERT_EQ(withMembers.size(), 1u);
    EXPECT_EQ(withMembers[0]->element(), "O'Hara");
    const auto withPets = TQMEnumeration::enumerationsNamedWithParentWithChildrenNamed("Family", nullptr, "Pet");
    ASSERT_EQ(withPets.size(), 1u);
    EXPECT_EQ(withPets[0]->element(), "Smith");

    const auto members = TQMEnumeration::enumerationsNamedWithParent("Member", ohara);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0]->element(), "Sean");
    EXPECT_TRUE(members[0]->faulted());

    // Child names go by the parent's name and not by its element: Rex belongs to Smith, yet Pet is
    // listed for O'Hara too.
    EXPECT_EQ(TQMEnumeration::childNamesForParentEnumeration(ohara), (std::vector<std::string>{"Member", "Pet"}));
    EXPECT_TRUE(TQMEnumeration::childNamesForParentEnumeration(nullptr).empty());

    // An element without a row is left out, so three names give two members.
    const auto byElements = TQMEnumeration::enumerationsNamedWithElements("Family", {"Smith", "O'Hara", "Nobody"});
    EXPECT_EQ(byElements.size(), 2u);
    // O'Hara went through these queries as a value; spliced in as text, its quote would have ended
    // the literal early and left an error here.
    EXPECT_TRUE(s.store->lastError.empty()) << s.store->lastError;
}

TEST_F(ReferenceData, EnumerationsUsedByAnotherType) {
    s.sync->synced = true;
    // Adds a type whose family field is an enumeration, to find the members that its rows really
    // use.
    s.store->add(R"({"type":"Customer","community":"north","category":"sales","fields":[
        {"name":"family","dataType":"enumeration"},{"name":"name","dataType":"string"}]})");
    ASSERT_TRUE(s.store->exec("insert into north_sales_Customer (h_clientId, family, name) values "
                              "('c1', 'Smith', 'a'), ('c2', 'Smith', 'b')"))
        << s.store->lastError;
    const auto used = TQMEnumeration::enumerationsNamedFromTypeFromField("Family", nullptr, "Customer", "family", nullptr);
    // Both customers name Smith, which is still listed once, and O'Hara is left out because no
    // customer uses it.
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used[0]->element(), "Smith");

    const int before = s.store->queries;
    tqtest::VerboseLog log;
    // The schema has no field of this name. A column name cannot be a bound parameter in SQL, so
    // it is checked against the schema, and the refusal leaves one line in the log.
    EXPECT_TRUE(TQMEnumeration::enumerationsNamedFromTypeFromField("Family", nullptr, "Customer", "famliy", nullptr)
                    .empty());
    EXPECT_EQ(log.count("No field famliy in type Customer"), 1u);
    // A type the store does not know gives an empty list as well.
    EXPECT_TRUE(
        TQMEnumeration::enumerationsNamedFromTypeFromField("Family", nullptr, "Nobody", "family", nullptr).empty());
    EXPECT_EQ(s.store->queries, before);  // refused before any statement ran
}

}  // namespace
