/*
 * Checks how an item is reached by key: complex keys with dots and {field=value} selectors, for
 * reading and for writing, then the primary string, the checksum and the coordinates. The tests
 * build a world of their own, whose store holds the schemas, and may add a schema midway to change
 * how an existing item answers. Where a call refuses quietly, a log capture made beforehand counts
 * the message it leaves.
 */
#include <gtest/gtest.h>

#include "EvalFixture.h"
#include "datamodel/TQMDimension.h"
#include "foundation/Locale.h"
#include "foundation/testing/Pin.h"
#include "statements/TQMStatementEvaluator.h"

namespace {

// A checksum of the order's own data.
std::uint64_t sum(const tq::TQMItemPtr& item) { return item->crc32(item->dataDict()); }

}  // namespace

// The order holds the lines A1 with qty 2 and A2 with qty 3.
TEST(ComplexKey, ReadsThroughSelectorsAndPlainParts) {
    evaltest::World world;
    evaltest::LogCapture log;
    const auto order = world.order();
    struct Case {
        std::string key;
        fnd::Value expected;
    };
    // A selector picks a list element, and a blank after it serves as well as a dot. An unknown
    // first part gives the key back as text, while a known field that leads nowhere, or a selector
    // without "=", gives nil.
    const std::vector<Case> cases = {
        {"lines{sku=A2}.qty", fnd::Value(3)},
        {"lines{sku=A1} qty", fnd::Value(2)},
        {"lines{sku=ZZ}.qty", fnd::Value()},
        {"status", fnd::Value("open")},
        {"nosuch.qty", fnd::Value("nosuch.qty")},
        {"status.qty", fnd::Value()},  // a text has no fields to walk into
        {"lines{sku}.qty", fnd::Value()},
    };
    for (const auto& c : cases) EXPECT_EQ(order->valueForComplexKey(c.key), c.expected) << c.key;
    EXPECT_TRUE(order->valueForComplexKey(std::nullopt).isNil());
    // One message in total: the malformed selector {sku} gives nil without claiming that a search
    // failed.
    EXPECT_EQ(log.count("couldnt find an item in the list of lines with sku = ZZ"), 1u);
}

TEST(ComplexKey, WritesMakeBlocksAndLists) {
    evaltest::World world;
    evaltest::LogCapture log;
    auto order = world.make("Order", {{"number", 7}});
    // Set before the write, because the address block made by it takes this id as its parent_id.
    order->header()->setClientId("C-1");

    // The missing address block is made on the way, and its header records the parent's id, type
    // and field name.
    order->setValueForComplexKey("Paris", "address.city");
    const auto address = order->valueForKey("address").objectAs<tq::TQMItem>();
    ASSERT_TRUE(address);
    EXPECT_EQ(address->header()->valueForKey("parent_id"), fnd::Value("C-1"));
    EXPECT_EQ(address->header()->valueForKey("parent_type"), fnd::Value("Order"));
    EXPECT_EQ(address->header()->valueForKey("parent_fieldName"), fnd::Value("address"));
    EXPECT_EQ(address->header()->type(), "Address");
    EXPECT_EQ(order->valueForComplexKey("address.city"), fnd::Value("Paris"));

    // No line matches, so one is added and gets the selector's own pair too: sku=A1 and qty=5.
    // Without the sku the read below could not find it again.
    order->setValueForComplexKey(5, "lines{sku=A1}.qty");
    ASSERT_EQ(order->valueForKey("lines").count(), 1u);
    EXPECT_EQ(order->valueForComplexKey("lines{sku=A1}.qty"), fnd::Value(5));

    // A selector in the last part that already matches writes nothing.
    order->setValueForComplexKey("A1", "lines{sku=A1}");
    EXPECT_EQ(order->valueForKey("lines").count(), 1u);
    // Here nothing matches, so a second line is added with sku B2.
    order->setValueForComplexKey("B2", "lines{sku=B2}");
    EXPECT_EQ(order->valueForKey("lines").count(), 2u);
    EXPECT_EQ(order->valueForComplexKey("lines{sku=B2}.sku"), fnd::Value("B2"));

    // Malformed selectors, fields that are no blocks and walks into plain
    // values write nothing.
    order->setValueForComplexKey("x", "lines{sku}.qty");
    // The status is still unset here, and no block may be made for it, since the field is not a
    // block field.
    order->setValueForComplexKey("x", "status.city");
    order->setValueForKey("status", "open");
    order->setValueForComplexKey("x", "status.city");
    EXPECT_EQ(order->valueForKey("lines").count(), 2u);
    // One message for each of the three refused writes: the bad selector, status while unset, and
    // status holding "open".
    EXPECT_EQ(log.count("couldnt set complex key "), 3u);
}

TEST(PrimaryString, JoinsPrimaryValuesElseClientId) {
    evaltest::World world;
    auto order = world.make("Order", {{"number", 3}, {"status", "A"}});
    EXPECT_EQ(order->primaryStringWithDelimiter("~"), "3~A");
    // A dimension enters the primary string as its path.
    order->setValueForKey("status", fnd::Value(std::make_shared<tq::TQMDimension>("Region/North")));
    EXPECT_EQ(order->primaryString(), "3~Region/North");
    // Header primaries follow the item's own, by the header schema.
    world.store->add(R"({"type":"SchemaHeader","category":"x","fields":[{"name":"type","primary":true},
        {"name":"id"}]})");
    EXPECT_EQ(order->primaryStringWithDelimiter("|"), "3|Region/North|Order");
    // The false leaves out the header's primaries, here the type "Order".
    EXPECT_EQ(order->primaryStringWithDelimiter("|", false), "3|Region/North");
    auto bare = world.make("Customer", {{"name", "x"}});
    // The header schema added above makes the type a primary value, so it has to be cleared before
    // the string can fall back to the client id.
    bare->header()->setValueForKey("type", fnd::Value());
    bare->header()->setClientId("CID");
    EXPECT_EQ(bare->primaryString(), "CID");
}

TEST(Checksum, FollowsDataAndIgnoresNoise) {
    // The keys are sorted by locale before they are summed, so the locale is fixed.
    auto locale = fnd::testing::LocalePin("en_US");
    evaltest::World world;
    auto order = world.order();
    order->setValueForKey("price", 1.0001);
    const auto base = sum(order);
    // An empty dictionary sums to 0, so a base of 0 would mean that no field was counted.
    EXPECT_NE(base, 0u);

    // Noise: createdAt, null values, unknown keys, fraction below 1/1000.
    order->setValueForKey("createdAt", "2020");
    order->setValueForKey("unknown", "zzz");
    order->setValueForKey("f", fnd::Value::null());
    order->setValueForKey("price", 1.0004);
    EXPECT_EQ(sum(order), base);

    // Key order does not matter.
    fnd::Dictionary reversed;
    const auto& data = order->dataDict();
    // The same pairs go in from last to first; the sum must not depend on how the dictionary was
    // filled.
    for (auto it = data.rbegin(); it != data.rend(); ++it) reversed[it->first] = it->second;
    EXPECT_EQ(order->crc32(reversed), base);

    // A nested block's field, and the order of blocks, count.
    const auto lines = order->valueForKey("lines").array();
    // This writes to the block that the order itself holds, not to a copy, so the order's sum has
    // to move.
    lines[1].objectAs<tq::TQMItem>()->setValueForKey("sku", "A3");
    const auto changed = sum(order);
    EXPECT_NE(changed, base);
    order->setValueForKey("lines", fnd::Array{lines[1], lines[0]});
    EXPECT_NE(sum(order), changed);

    // Every UTF-8 byte counts, and a huge decimal saturates.
    order->setValueForKey("status", "\xC3\xA9\xC3\xA9");
    // The two texts differ in their final byte alone, A9 against A8, which a sum over characters
    // cut to their lead bytes would miss.
    const auto accented = sum(order);
    order->setValueForKey("status", "\xC3\xA9\xC3\xA8");
    EXPECT_NE(sum(order), accented);
    // Both prices lie beyond the cap, so 3e6 and 4e6 count alike.
    order->setValueForKey("price", 3e6);
    const auto huge = sum(order);
    order->setValueForKey("price", 4e6);
    EXPECT_EQ(sum(order), huge);
    EXPECT_EQ(order->crc32({}), 0u);
}

TEST(Checksum, ListsOfTextsCountTheirTexts) {
    evaltest::World world;
    world.store->add(R"({"type":"Tagged","category":"x","fields":[{"name":"tags","dataType":"list"}]})");
    auto item = world.make("Tagged");
    // The lists have the same length, so the sums can differ through their texts alone.
    const auto a = item->crc32({{"tags", fnd::Array{"a", "b"}}});
    EXPECT_NE(a, item->crc32({{"tags", fnd::Array{"a", "c"}}}));
    EXPECT_EQ(item->crc32({{"tags", fnd::Array{1, 2}}}), 2u);  // the count alone
}

TEST(Location, UpdateMakesAnAddressThatStatementsRead) {
    evaltest::World world;
    tq::TQMStatementEvaluator::installHooks();
    auto order = world.make("Order");
    // The order has no address yet; the update makes the block, and coordinate() must then return
    // the same pair.
    EXPECT_TRUE(order->updateLocation(48.1, 11.5));
    const auto address = order->valueForKey("address").objectAs<tq::TQMItem>();
    ASSERT_TRUE(address);
    EXPECT_EQ(address->valueForKey("latitude"), fnd::Value(48.1));
    EXPECT_EQ(address->valueForKey("longitude"), fnd::Value(11.5));
    EXPECT_EQ(order->coordinate(), std::make_pair(48.1, 11.5));
}

TEST(Location, CoordinateFieldsAreCachedUntilTheNextUpdate) {
    evaltest::World world;
    evaltest::LogCapture log;
    auto place = world.make("Address", {{"latitude", 48.1}, {"longitude", 11.5}});
    EXPECT_EQ(place->coordinate(), std::make_pair(48.1, 11.5));
    // A plain write does not drop the cached pair, so the next read still gives 48.1. The pair is
    // renewed by updateLocation.
    place->setValueForKey("latitude", 10.0);
    EXPECT_EQ(place->coordinate(), std::make_pair(48.1, 11.5));
    EXPECT_TRUE(place->updateLocation(1.0, 2.0));
    EXPECT_EQ(place->coordinate(), std::make_pair(1.0, 2.0));

    // The address field of this type is a list, so there is no single address to update: the call
    // returns false and logs the field's name.
    world.store->add(R"({"type":"Route","category":"x","fields":[
        {"name":"stops","dataType":"list","listElementType":"block","blockType":"Address"}]})");
    auto route = world.make("Route");
    EXPECT_FALSE(route->updateLocation(1.0, 2.0));
    EXPECT_EQ(log.countContaining(
                  " has a an Address list field named stops. No support to update scan location on address lists"),
              1u);
    // With no address and no coordinate fields the update is refused, and the coordinate reads as
    // 0, 0.
    auto none = world.make("Customer");
    EXPECT_FALSE(none->updateLocation(1.0, 2.0));
    EXPECT_EQ(none->coordinate(), std::make_pair(0.0, 0.0));
}

// A stored item's checksum does not move: keys that sort differently by
// locale (case, accents, digits) give the values an earlier build gave, in
// each locale.
TEST(ComplexKey, ChecksumOfLocaleSortedKeysIsPinned) {
    evaltest::World world;
    const char* const keys[] = {"Zeta", "alpha", "\xC3\x84pfel", "apfel", "Apfel", "Beta", "\xC3\xA4hnlich", "\xC3\x96l",
                                "zebra", "\xC3\x85re", "\xC3\xB8st", "oe", "ss", "\xC3\x9F", "_x", "10", "9", "a b"};
    std::string fields;
    // The schema has to declare the keys, because the checksum skips keys it does not know and the
    // pinned sums would then cover nothing.
    for (const char* key : keys) fields += std::string(fields.empty() ? "" : ",") + "{\"name\":\"" + key + "\"}";
    world.store->add("{\"type\":\"Probe\",\"category\":\"crm\",\"fields\":[" + fields + "]}");
    auto probe = world.make("Probe");
    fnd::Dictionary dict;
    int i = 0;
    // Values run from v1 to v18 in the order of the array, so a pair that sorts elsewhere changes
    // the sum.
    for (const char* key : keys) dict.insert_or_assign(key, fnd::Value(std::string("v") + std::to_string(++i)));
    // Locales that sort these keys alike share a sum, as en_US, de_DE and C do; Swedish, Danish
    // and Turkish order them differently. A change in these numbers means that checksums already
    // stored no longer match.
    const std::pair<const char*, std::uint64_t> pinned[] = {
        {"en_US", 32540174916ULL}, {"de_DE", 32540174916ULL}, {"sv_SE", 34232379636ULL},
        {"da_DK", 31488690751ULL}, {"tr_TR", 28857555628ULL}, {"C", 32540174916ULL}};
    for (const auto& [id, expected] : pinned) {
        // The locale is global to the process. EXPECT_EQ does not leave the loop on failure, so
        // the restore below is reached either way.
        const auto previous = fnd::Locale::setCurrent(fnd::Locale(id));
        EXPECT_EQ(probe->crc32(dict), expected) << id;
        fnd::Locale::setCurrent(previous);
    }
    // Nested blocks are pinned as well, through the order and its lines.
    EXPECT_EQ(sum(world.order()), 7200883075ULL);
}
