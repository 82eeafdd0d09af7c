/*
 * Covers three keyed containers: a collection of arrays by key, a table addressed by section and
 * row, and a dictionary that remembers insertion order. The tests run a sequence of changes on one
 * object, so later expectations depend on the steps before them. Much of the checking concerns
 * absent keys and positions out of range, which answer nil, zero or nothing rather than failing.
 */
#include <gtest/gtest.h>

#include "core/OrderedDictionary.h"
#include "core/TQCObjectTable.h"

using namespace tq;

TEST(ArrayCollection, ReadsMakeArraysAndDuplicatesFollowTheSwitch) {
    TQCArrayCollection collection;
    // Asking for the count creates the key with an empty array, which is why count() is 1 straight
    // after.
    EXPECT_EQ(collection.countForKey("new"), 0u);
    EXPECT_EQ(collection.count(), 1u);
    collection.addObject("x", "k");
    collection.addObject("x", "k");
    EXPECT_EQ(collection.countForKey("k"), 1u);
    collection.setAllowDuplicates(true);
    collection.addObjectsFromArray({"x", 5}, "k");
    EXPECT_EQ(collection.arrayForKey("k"), (fnd::Array{"x", "x", 5}));
    collection.removeAllObjectsOfKind(fnd::Value::Kind::Int32, "k");
    // Removes both equal "x" values, not just the first. The emptied key remains and still counts
    // below.
    collection.removeObject("x", "k");
    EXPECT_EQ(collection.countForKey("k"), 0u);
    // Unlike a read, removing an absent key does not create it: the keys are still "new" and "k".
    collection.removeAllObjectsForKey("missing");
    EXPECT_EQ(collection.count(), 2u);
    collection.removeAllObjectsForKey("k");
    EXPECT_EQ(collection.keys(), std::vector<std::string>{"new"});
}

TEST(ObjectTable, IndexPathsAddressSectionsAndRows) {
    TQCObjectTable table;
    table.addSectionKeys({"A", "B"});
    table.addObjectsFromArray({"a0", "a1", "a2"}, "A");
    EXPECT_EQ(table.numberOfSections(), 2u);
    EXPECT_EQ(table.numberOfRowsForSection(0), 3u);
    EXPECT_EQ(table.sectionForSectionKey("B"), 1u);
    EXPECT_EQ(table.sectionForSectionKey("Z"), TQCObjectTable::kNotFound);

    const struct {
        fnd::IndexPath path;
        bool called;
        std::string key;
        fnd::Value object;
    } cases[] = {
        {fnd::IndexPath::forRow(1, 0), true, "A", "a1"},
        {fnd::IndexPath::forRow(5, 0), true, "A", fnd::Value()},
        {fnd::IndexPath::forRow(0, 1), true, "B", fnd::Value()},
        {fnd::IndexPath::forRow(0, 9), false, "", fnd::Value()},
    };
    for (const auto& c : cases) {
        // The expectations inside the callback run only if it is called, so the flag is what
        // catches a missing call.
        bool called = false;
        table.dataForIndexPath(c.path, [&](const std::string& key, const fnd::Value& object) {
            called = true;
            EXPECT_EQ(key, c.key);
            EXPECT_EQ(object, c.object);
        });
        EXPECT_EQ(called, c.called) << c.path.description();
    }
    EXPECT_EQ(table.numberOfRowsForSection(9), 0u);
    table.removeDataForIndexPath(fnd::IndexPath::forRow(7, 0));
    table.removeDataForIndexPath(fnd::IndexPath::forRow(0, 0));
    EXPECT_EQ(table.arrayForKey("A"), (fnd::Array{"a1", "a2"}));
}

TEST(OrderedDictionary, KeepsInsertionOrder) {
    OrderedDictionary d;
    d.setObject(1, "b");
    d.setObject(2, "a");
    d.setObject(3, "c");
    // Setting an existing key replaces its value but keeps its place, so the values read 1, 4, 3.
    d.setObject(4, "a");
    EXPECT_EQ(d.allKeys(), (std::vector<fnd::Value>{"b", "a", "c"}));
    EXPECT_EQ(d.allValues(), (std::vector<fnd::Value>{1, 4, 3}));
    // Inserting an existing key moves it: "a" leaves position 1 for position 0, and no second
    // entry appears.
    d.insertObject(5, "a", 0);
    EXPECT_EQ(d.allKeys(), (std::vector<fnd::Value>{"a", "b", "c"}));
    EXPECT_EQ(d.reverseKeys(), (std::vector<fnd::Value>{"c", "b", "a"}));
    d.removeObjectAtIndex(1);
    d.removeObjectAtIndex(9);
    EXPECT_EQ(d.allKeys(), (std::vector<fnd::Value>{"a", "c"}));
    EXPECT_EQ(d.objectForKey("a"), fnd::Value(5));
    EXPECT_EQ(d.keyAtIndex(2), std::nullopt);
    d.removeObjectForKey("a");
    EXPECT_EQ(d.count(), 1u);
    EXPECT_TRUE(d.objectForKey("a").isNil());
}

TEST(OrderedDictionary, DescriptionWithANestedDictionary) {
    auto inner = std::make_shared<OrderedDictionary>();
    inner->setObject("deep", "k");
    OrderedDictionary outer;
    outer.setObject("plain text", "name");
    outer.setObject(fnd::Value(inner), "child");
    outer.setObject(fnd::Array{1, 2}, 7);
    // Level 1 indents the braces by 4 spaces and the entries by 8. The nested dictionary is
    // written at level 2 with its own indentation and closing newline, hence the wide gap after
    // "child =" and the semicolon on a line of its own. The array's text is inserted without extra
    // indentation.
    EXPECT_EQ(outer.descriptionWithLocale(1),
              "    {\n"
              "        name = plain text;\n"
              "        child =         {\n"
              "            k = deep;\n"
              "        }\n"
              ";\n"
              "        7 = (\n    1,\n    2\n);\n"
              "    }\n");
}
