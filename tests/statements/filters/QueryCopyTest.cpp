#include <gtest/gtest.h>

#include "statements/TQMItemPath.h"
#include "statements/TQMQuery.h"

using namespace tq;

TEST(QueryDefinition, CopyIsAQueryWithoutPath) {
    TQMQuery::registerClass();
    auto query = TQMQuery::initWithDict(
        fnd::Dictionary{{"orderBy", fnd::Value("name")}, {"limit", fnd::Value(5)}, {"descending", fnd::Value(true)}});
    query->setPath(std::make_shared<TQMItemPath>());
    auto copy = std::dynamic_pointer_cast<TQMQuery>(query->copy());
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->path());
    EXPECT_EQ(copy->orderBy(), "name");  // the subclass read its keys
    EXPECT_TRUE(copy->descending());
    EXPECT_EQ(copy->limit(), 5);
    EXPECT_EQ(copy->JSONString(), query->JSONString());
}
