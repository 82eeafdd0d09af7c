/*
 * Covers two item collections and the permission checks on items. The change set measures edits
 * against the items it started with and sorts them into added, modified and removed by a unique
 * value. The item set keeps an ordered list of client ids that resolve to items. The permission
 * checks turn a code from the shared user services into read and write answers, so that test swaps
 * the shared object and clears it at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Support.h"
#include "datamodel/ItemPermissions.h"
#include "datamodel/TQMItemChangeSet.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSet.h"
#include "datamodel/TQMUserServices.h"

using namespace tq;
using tqtest::Services;

namespace {
const char* kTask = R"({"type":"Task","community":"north","category":"crm","fields":[{"name":"code"},{"name":"title"}]})";

// The code is built from the client id ("A" gives "K-A"), so two tasks with one client id also
// collide on "code".
std::shared_ptr<TQMItem> task(Services& services, const std::string& clientId, const std::string& title) {
    auto item = services.store->itemInstanceForTypeName("Task");
    item->header()->setClientId(clientId);
    item->setValueForKey("title", fnd::Value(title));
    item->setValueForKey("code", fnd::Value("K-" + clientId));
    return item;
}
// Sorted, so comparisons with the result say nothing about order in the collection; order is
// checked through itemAtIndex.
std::vector<std::string> titles(const std::vector<std::shared_ptr<TQMItem>>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item ? item->valueForKey("title").stringValue() : "<none>");
    std::sort(out.begin(), out.end());
    return out;
}
using Titles = std::vector<std::string>;
}  // namespace

TEST(ItemChangeSet, RecordsAddedModifiedAndRemovedAgainstTheStart) {
    Services services;
    services.store->add(kTask);
    auto a = task(services, "A", "a"), b = task(services, "B", "b"), dup = task(services, "A", "a twin");
    TQMItemChangeSet set({fnd::Value(a), fnd::Value(b), fnd::Value(dup)});
    // The twin shares its client id and code with the first item, so three inputs leave two
    // entries and the earlier one is kept.
    EXPECT_EQ(set.count(), 2u);
    EXPECT_EQ(set.itemAtIndex(0), a);

    // Same unique value: a modification, in place.
    set.replaceItemAtIndex(0, task(services, "A", "a v2"));
    EXPECT_EQ(titles(set.modifiedItems()), Titles{"a v2"});
    EXPECT_TRUE(set.addedItems().empty());
    EXPECT_EQ(set.itemAtIndex(0)->valueForKey("title"), fnd::Value("a v2"));

    // A removed original added back: out of removed, added, at the end.
    set.removeItemAtIndex(1);
    EXPECT_EQ(titles(set.removedItems()), Titles{"b"});
    set.addItem(task(services, "C", "c"));
    set.addItem(b);
    EXPECT_TRUE(set.removedItems().empty());
    EXPECT_EQ(titles(set.addedItems()), (Titles{"b", "c"}));
    // The order is now a v2, c, b: the returning item does not get its old index 1 back.
    EXPECT_EQ(set.itemAtIndex(2), b);

    // An added item removed again simply disappears.
    set.removeItemAtIndex(1);
    EXPECT_EQ(titles(set.addedItems()), Titles{"b"});
    // "c" was not there at the start, so its removal leaves no trace in the removed list.
    EXPECT_TRUE(set.removedItems().empty());
    // An index equal to the count is one past the end, and the call changes nothing.
    set.removeItemAtIndex(set.count());
    EXPECT_EQ(set.count(), 2u);
    EXPECT_EQ(set.itemAtIndex(9), nullptr);
}

TEST(ItemChangeSet, ReplacingWithAnotherItemAndRefusingDuplicates) {
    Services services;
    services.store->add(kTask);
    auto a = task(services, "A", "a"), b = task(services, "B", "b");
    // The second argument names the field that supplies the unique value, here "code".
    TQMItemChangeSet set({fnd::Value(a), fnd::Value(b)}, "code");
    EXPECT_EQ(set.uniqueValueForItem(*a), fnd::Value("K-A"));
    // The unique value changes from K-A to K-X, so this counts as one removal and one addition,
    // not as a modification.
    set.replaceItemAtIndex(0, task(services, "X", "x"));
    EXPECT_EQ(titles(set.addedItems()), Titles{"x"});
    EXPECT_EQ(titles(set.removedItems()), Titles{"a"});
    {
        tqtest::LogCapture log;
        // K-B is still held at index 1. Putting it at index 0 as well would break uniqueness, so
        // the call logs and leaves the list alone.
        set.replaceItemAtIndex(0, task(services, "B", "b again"));
        EXPECT_EQ(log.count("Item change set already holds "), 1u);
    }
    EXPECT_EQ(titles(set.allItems()), (Titles{"b", "x"}));
}

TEST(ItemSet, KeepsOrderByClientIdAndTheLaterItem) {
    Services services;
    services.store->add(kTask);
    auto first = task(services, "A", "first"), later = task(services, "A", "later");
    TQMItemSet set({fnd::Value(first), fnd::Value(later)});
    // Both slots of the list remain although they carry the same id. The id resolves to one item,
    // the later one, so both indexes return it.
    EXPECT_EQ(set.count(), 2u);
    EXPECT_EQ(set.itemAtIndex(0), later);
    EXPECT_EQ(set.itemAtIndex(1), later);
    set.addItem(task(services, "B", "b"));
    // A known id gets no new slot; the item behind it is replaced. The slots are A, A, B.
    set.addItem(task(services, "B", "b2"));
    EXPECT_EQ(set.count(), 3u);
    EXPECT_EQ(set.itemForId("B")->valueForKey("title"), fnd::Value("b2"));
    // Slot 2 now carries C, and the item for B goes with its id.
    set.replaceItemAtIndex(2, task(services, "C", "c"));
    EXPECT_EQ(set.itemForId("B"), nullptr);
    set.removeItemAtIndex(0);
    // Removal by index takes one slot, so the second A is still listed.
    EXPECT_EQ(set.keys(), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(set.itemAtIndex(5), nullptr);
}

TEST(ItemPermissions, CodesFromTheUserServicesDecideReadAndWrite) {
    Services services;
    services.store->add(kTask);
    auto item = services.store->itemInstanceForTypeName("Task");
    // The permission checks read the type from the header, as the change to "ReadOnly" further
    // down shows.
    item->header()->setValueForKey("type", "Task");
    // The default seam grants nothing.
    EXPECT_FALSE(hasReadPermission(*item));
    EXPECT_FALSE(hasWritePermission(*item));

    // Returns the code per type: 1 for read and write, 0 for read alone, 2 for neither.
    class PermissionStub : public TQMUserServices {
    public:
        int permissionsForType(const std::string& type) override {
            return type == "Writable" ? 1 : type == "ReadOnly" ? 0 : 2;
        }
        std::shared_ptr<TQMItem> getSystemUser() override { return nullptr; }
    };
    TQMUserServices::setShared(std::make_shared<PermissionStub>());
    const struct {
        const char* type;
        bool read, write, none;
    } cases[] = {{"Writable", true, true, false}, {"ReadOnly", true, false, false}, {"Hidden", false, false, true}};
    // The second argument asks for read (0), write (1) or no access (2). It is not a plain
    // comparison with the code: "Writable" has code 1 and still answers yes to 0.
    for (const auto& c : cases) {
        EXPECT_EQ(itemTypeHasPermission(c.type, 0), c.read) << c.type;
        EXPECT_EQ(itemTypeHasPermission(c.type, 1), c.write) << c.type;
        EXPECT_EQ(itemTypeHasPermission(c.type, 2), c.none) << c.type;
    }
    item->header()->setValueForKey("type", "ReadOnly");
    EXPECT_TRUE(hasReadPermission(*item));
    EXPECT_FALSE(hasWritePermission(*item));
    // The shared services outlive this test, so the stub has to be taken out again.
    TQMUserServices::setShared(nullptr);
}
