/*
 * Checks what an item schema read from JSON answers about its fields: the operations mask, lookup
 * by name, inheritance through extendsType, paths into block types and the lists derived from the
 * fields. Each test first creates a Services, which puts the fake store in the shared slot, and
 * then adds its schemas through that store. A schema may be added before the type it names, as the
 * loop test does.
 */
#include <gtest/gtest.h>

#include "Support.h"
#include "datamodel/TQMSchemaField.h"

using namespace tq;
using tqtest::LogCapture;
using tqtest::Services;

TEST(ItemSchema, ReadsOperationsAndFields) {
    Services services;
    LogCapture log;
    const auto schema = services.store->add(
        R"({"type":"T","name":"Tee","category":"c","supportedOperations":["Create","Delete","create","Save"],
            "fields":[null,{"name":"Code","primary":true},{"name":"code"},{"dataType":"int"},{"name":"n","dataType":"int"}]})");
    ASSERT_TRUE(schema);
    // Create, Delete and Save give three bits, 1 + 4 + 8 = 13, and the second spelling "create"
    // adds nothing.
    EXPECT_EQ(schema->supportedOperations(), 1u + 4u + 8u);
    // Of five entries two remain, Code and n: the null is logged and skipped, "code" clashes with
    // Code when case is ignored, and the entry without a name is dropped.
    ASSERT_EQ(schema->fields().size(), 2u);
    EXPECT_EQ(schema->fields()[0]->name(), "Code");
    EXPECT_EQ(schema->fields()[0]->parent(), schema);
    EXPECT_EQ(log.count("****** ERROR ***** NSNull value being used as a dictionary. Name: \"Tee\" type: \"T\""), 1u);
    EXPECT_EQ(schema->primaryFieldName(), "Code");
    EXPECT_FALSE(TQMItemSchema::initWithJSONString("[1]"));
    EXPECT_FALSE(TQMItemSchema::initWithJSONString("not json"));
}

TEST(ItemSchema, ExtendsInheritsAndOwnFieldsWin) {
    Services services;
    services.store->add(R"({"type":"A","fields":[{"name":"code","primary":true},{"name":"Note","label":"from A"},
                                                 {"name":"onlyA"}]})");
    const auto b = services.store->add(R"({"type":"B","extendsType":"A","fields":[{"name":"note","label":"from B"}]})");
    const auto map = b->fieldsByName();
    // B's note and A's Note differ in case, so both stay as keys: one own field plus three
    // inherited ones make four. Own fields come first, which is why a lookup that ignores case
    // meets B's label.
    ASSERT_EQ(map->size(), 4u);
    EXPECT_EQ(map->entries()[0].first, "note");
    EXPECT_EQ(b->schemaFieldForField("NOTE")->label(), "from B");  // own field first
    EXPECT_EQ(b->schemaFieldForField("CODE")->name(), "code");
    EXPECT_EQ(b->schemaFieldForField("onlya")->name(), "onlyA");
    EXPECT_EQ(b->primaryFieldName(), "code");
    EXPECT_EQ(b->inhereitedType(), "A");

    const auto item = services.store->itemInstanceForItemSchema(b);
    item->setValueForKey("code", "K-7");
    EXPECT_EQ(item->primaryKey(), "K-7");
}

TEST(ItemSchema, LoopOfExtendsEnds) {
    Services services;
    const auto a = services.store->add(R"({"type":"A","extendsType":"B","fields":[{"name":"a"}]})");
    const auto b = services.store->add(R"({"type":"B","extendsType":"A","fields":[{"name":"b"}]})");
    const auto self = services.store->add(R"({"type":"S","extendsType":"S","fields":[{"name":"s"}]})");
    // Each type in the loop contributes its fields once, so A and B both see a and b, and S, which
    // extends itself, sees s a single time.
    EXPECT_EQ(a->fieldsByName()->size(), 2u);
    EXPECT_EQ(b->fieldsByName()->size(), 2u);
    EXPECT_EQ(self->fieldsByName()->size(), 1u);
    EXPECT_FALSE(a->schemaFieldForField("zz"));
    EXPECT_EQ(a->schemaFieldForField("B")->name(), "b");
    EXPECT_FALSE(a->primaryFieldName());
    EXPECT_FALSE(a->containsCoordinateField());
    const auto item = services.store->itemInstanceForItemSchema(a);
    // No type in the loop has a primary field, so the item's key falls back to the client id in
    // its header.
    EXPECT_EQ(item->primaryKey(), item->header()->clientId());
    // A block path whose block type extends itself in a loop.
    const auto p = services.store->add(R"({"type":"P","fields":[{"name":"x","dataType":"block","blockType":"P"}]})");
    // Each segment of the path goes one block deeper, so the path's length bounds the walk even
    // though P contains itself.
    EXPECT_FALSE(p->schemaFieldForField("x/x/x/nope"));
    EXPECT_EQ(p->schemaFieldForField("x/x/X")->name(), "x");
}

TEST(ItemSchema, BlockPaths) {
    Services services;
    services.store->add(R"({"type":"Line","category":"block","fields":[{"name":"qty","dataType":"int"}]})");
    const auto order = services.store->add(
        R"({"type":"Order","fields":[{"name":"lines","dataType":"list","listElementType":"block","blockType":"Line"}]})");
    // The part in brackets does not affect which field is found: both spellings lead to qty of
    // Line.
    EXPECT_EQ(order->schemaFieldForField("lines[sku=A]/QTY")->name(), "qty");
    EXPECT_EQ(order->schemaFieldForField("lines/qty")->name(), "qty");
    EXPECT_FALSE(order->schemaFieldForField("lines/nope"));
    EXPECT_FALSE(order->schemaFieldForField("nope/qty"));
    // blockField answers the field that holds the block, not the one the path ends at; a path with
    // a single segment has no such field.
    EXPECT_EQ(order->blockField("lines[sku=A]/qty")->name(), "lines");
    EXPECT_FALSE(order->blockField("lines"));
}

TEST(ItemSchema, DerivedListsAndKinds) {
    Services services;
    services.store->add(R"({"type":"Address","category":"block","fields":[{"name":"latitude"},{"name":"longitude"}]})");
    const auto s = services.store->add(
        R"({"type":"S","schemaType":"ClientComposite","mainParentType":"M","fields":[
            {"name":"d","dataType":"dimension"},{"name":"e","dataType":"enumeration"},{"name":"w","searchIndexType":"UTF8Lucene"},
            {"name":"home","dataType":"block","blockType":"Address"},
            {"name":"others","dataType":"list","listElementType":"block","blockType":"Address"}]})");
    EXPECT_EQ(s->dimensionSchemaFields().size(), 1u);
    ASSERT_EQ(s->enumerationSchemaFields().size(), 1u);
    EXPECT_EQ(s->enumerationSchemaFields()[0]->name(), "e");
    EXPECT_TRUE(s->hasWordLookups());
    // S has no coordinate of its own; the answer comes from latitude and longitude in the Address
    // blocks.
    EXPECT_TRUE(s->containsCoordinateField());
    EXPECT_EQ(s->addressFieldList(false), "home");
    EXPECT_EQ(s->addressFieldList(true), "others");
    EXPECT_TRUE(s->isClientComposite());
    EXPECT_EQ(s->inhereitedType(), "M");
    const auto plain = services.store->add(R"({"type":"C","schemaType":"clientcomposite"})");
    EXPECT_EQ(plain->inhereitedType(), "C");
}

TEST(ItemSchema, CopyKeepsFieldsButNotViewSettings) {
    Services services;
    const auto s = services.store->add(
        R"({"type":"T","extendsType":"X","priority":"3","viewName":"V","supportedOperations":["Create"],
            "fields":[{"name":"a"}]})");
    s->setViewOverrideType("O");
    const auto c = s->copy();
    EXPECT_EQ(c->fields().size(), 1u);
    // The copy holds the same field objects, so a change to a field through one schema shows in
    // the other.
    EXPECT_EQ(c->fields()[0], s->fields()[0]);
    EXPECT_EQ(c->mainParentType(), "X");
    EXPECT_EQ(c->attribute("priority"), fnd::Value("3"));
    EXPECT_EQ(c->supportedOperations(), 0u);
    EXPECT_TRUE(c->viewName().empty());
    EXPECT_TRUE(c->viewOverrideType().empty());
}

TEST(ItemSchema, AddFieldDropsTheCache) {
    Services services;
    const auto s = services.store->add(R"({"type":"T","fields":[{"name":"a"}]})");
    // Asking before the field is added gives the schema a chance to cache the miss; a cache kept
    // past addField would make the last lookup fail.
    EXPECT_FALSE(s->schemaFieldForField("parent"));
    auto f = std::make_shared<TQMSchemaField>();
    f->setName("parent");
    f->setDataType("string");
    s->addField(f);
    s->addField(f);  // same exact name: not added twice
    EXPECT_EQ(s->fields().size(), 2u);
    EXPECT_EQ(s->schemaFieldForField("PARENT"), f);
}
