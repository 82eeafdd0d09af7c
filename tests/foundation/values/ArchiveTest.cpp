/*
 * Sends values through fnd::archive, which writes text, and fnd::unarchive, which reads it back,
 * and checks what each refuses. Objects take part through fnd::Coding and are made again by the
 * class name they were written under, so the fixture registers the test classes in the shared
 * registry before a test body runs. Failure shows as an empty result, with the reason in an
 * fnd::Error of domain "Archive" when the caller passes one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "foundation/Archive.h"
#include "foundation/ClassRegistry.h"

using fnd::Value;

namespace {

// A filter clause with a list of sub-filters, archived by key.
class TestClause : public fnd::Object, public fnd::Coding {
public:
    // Must match the name SetUp registers, which is not the C++ type name; reading looks the class
    // up by this string.
    std::string className() const override { return "ArchiveTestClause"; }
    void encodeWithCoder(fnd::ArchiveEncoder& coder) const override {
        // The keys here and in initWithCoder must agree. Since filters may hold further clauses,
        // encoding it can lead back into this method for nested objects.
        coder.encode("name", name);
        coder.encode("filterArray", filters);
    }
    bool initWithCoder(const fnd::ArchiveDecoder& coder) override {
        // The check comes before any assignment, so a refused clause keeps its members unchanged.
        // Returning false makes the whole unarchive call fail.
        if (!coder.decode("name").isString()) return false;  // a clause always has a name
        name = coder.decode("name");
        filters = coder.decode("filterArray");
        return true;
    }
    Value name, filters;
};

// An Object without Coding. It is registered all the same, so its failure on reading comes from
// the missing Coding and not from an unknown name.
class NotArchivable : public fnd::Object {
public:
    std::string className() const override { return "ArchiveTestPlain"; }
};

class ArchiveTest : public ::testing::Test {
protected:
    // Runs before each TEST_F, so the same names are registered repeatedly in the one shared
    // registry.
    void SetUp() override {
        fnd::ClassRegistry<fnd::Object>::shared().add<TestClause>("ArchiveTestClause");
        fnd::ClassRegistry<fnd::Object>::shared().add<NotArchivable>("ArchiveTestPlain");
    }
};

TEST_F(ArchiveTest, EveryKindComesBackWithItsKind) {
    Value root;
    root.set("null", Value::null());
    root.set("yes", true);
    root.set("i32", 7);
    root.set("i64", Value::int64(7));
    // This is 2^53 + 1, the smallest positive integer a double cannot hold; a detour through
    // double would bring back 9007199254740992.
    root.set("big", Value::int64(9007199254740993LL));
    root.set("double", 2.0);
    root.set("nan", std::nan(""));
    root.set("decimal", *fnd::Decimal::fromString("0.10"));
    root.set("text", "\xC3\xA9 \"$dict\"");
    root.set("date", fnd::Date(1234.5));
    root.set("data", fnd::Data{0, 255, 10});
    root.set("list", fnd::Array{1, "two", fnd::Array{}});
    fnd::Dictionary tricky;
    tricky["$class"] = "not a class";  // a plain key that looks like a tag
    root.set("dict", tricky);

    fnd::Error error;
    auto text = fnd::archive(root, &error);
    ASSERT_TRUE(text) << error.description();
    Value back = fnd::unarchive(*text, &error);
    ASSERT_TRUE(back.isDictionary()) << error.description();

    // Equality must count the two NaN members as equal, unlike == on doubles. It does not prove
    // the kinds, since Value(1) and Value(1.0) are equal too, hence the checks that follow.
    EXPECT_TRUE(back == root);
    EXPECT_TRUE(back["i32"].isInt32());
    EXPECT_TRUE(back["i64"].isInt64());
    EXPECT_EQ(back["big"].integerValue(), 9007199254740993LL);
    EXPECT_TRUE(back["double"].isDouble());
    EXPECT_TRUE(std::isnan(back["nan"].doubleValue()));
    EXPECT_TRUE(back["decimal"].isDecimal());
    EXPECT_TRUE(back["yes"].isBoolean());
    EXPECT_TRUE(back["null"].isNull());
    EXPECT_TRUE(back["date"].isDate());
    EXPECT_EQ(back["dict"]["$class"].string(), "not a class");
    // Key order survives too.
    std::vector<std::string> keys;
    for (const auto& [k, v] : back.dictionary()) keys.push_back(k);
    EXPECT_EQ(keys.front(), "null");
    EXPECT_EQ(keys.back(), "dict");
}

TEST_F(ArchiveTest, ObjectsAreMadeAgainByClassName) {
    auto inner = std::make_shared<TestClause>();
    inner->name = "inner";
    auto outer = std::make_shared<TestClause>();
    outer->name = "outer";
    outer->filters = fnd::Array{Value(inner), "text"};
    Value root;
    root.set("queryFilterClauses", fnd::Array{Value(outer)});

    auto text = fnd::archive(root);
    ASSERT_TRUE(text);
    Value back = fnd::unarchive(*text);
    auto clause = back["queryFilterClauses"][0].objectAs<TestClause>();
    ASSERT_TRUE(clause);
    // Compares pointers: reading must build a new object, not hand back the one that was written.
    EXPECT_NE(clause, outer);
    EXPECT_EQ(clause->name.string(), "outer");
    auto innerBack = clause->filters[0].objectAs<TestClause>();
    ASSERT_TRUE(innerBack);
    EXPECT_EQ(innerBack->name.string(), "inner");
    EXPECT_EQ(clause->filters[1].string(), "text");
}

TEST_F(ArchiveTest, WritingFailsForWhatCannotBeArchived) {
    fnd::Error error;
    EXPECT_FALSE(fnd::archive(Value(std::make_shared<NotArchivable>()), &error));
    EXPECT_EQ(error.domain(), "Archive");

    auto loop = std::make_shared<TestClause>();
    loop->name = "loop";
    loop->filters = fnd::Array{Value(loop)};
    // Cleared so that the message checked below can only come from the second failure.
    error = fnd::Error();
    EXPECT_FALSE(fnd::archive(Value(loop), &error));
    EXPECT_NE(error.localizedDescription().find("contains itself"), std::string::npos);
    loop->filters = Value();  // break the cycle so the test does not leak

    EXPECT_FALSE(fnd::archive(Value()));
    // The same object twice (not a cycle) is fine.
    auto shared = std::make_shared<TestClause>();
    shared->name = "s";
    // Refusal must depend on an object lying inside itself, not on its being met twice. The unset
    // filters also show that a default Value() is accepted inside a clause, though refused as the
    // root just above.
    EXPECT_TRUE(fnd::archive(Value(fnd::Array{Value(shared), Value(shared)})));
}

TEST_F(ArchiveTest, ReadingFailsWithAnError) {
    // Plain dictionaries need a tag as well, which is why {"a":1} fails. The last text has a good
    // first element, yet one bad element spoils the whole list.
    const char* bad[] = {
        "",
        "not json",
        "{\"$class\":\"NoSuchClass\",\"$fields\":{}}",
        "{\"$class\":\"ArchiveTestPlain\",\"$fields\":{}}",
        "{\"$class\":\"ArchiveTestClause\",\"$fields\":{}}",  // refuses: no name
        "{\"$int64\":\"x\"}",
        "{\"a\":1}",  // an untagged dictionary
        "{\"$data\":\"Z\"}",
        "[1,{\"$decimal\":\"abc\"}]",
    };
    for (const char* text : bad) {
        // A fresh error for each text keeps an earlier failure from satisfying the domain check.
        fnd::Error error;
        EXPECT_TRUE(fnd::unarchive(text, &error).isNil()) << text;
        EXPECT_EQ(error.domain(), "Archive") << text;
    }
}

}  // namespace
