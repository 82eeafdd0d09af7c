/*
 * Supplies the schemas and the base fixture that discussion tests build on. Setup runs the store
 * fixture first, then installs the discussions and opens the store with all six schemas; teardown
 * lets outstanding work finish before the store goes. A derived fixture calls this SetUp first,
 * checks for a fatal failure, and only then saves items or creates views.
 */
#pragma once
// A store in a temporary folder with the discussions' item types registered
// locally (community "north") and made the shared store. Messages carry a
// second list field, "watchers", beside their "discussions".
#include <string>
#include <vector>

#include "discussions/TQKDiscussions.h"
#include "store/frame/StoreFixture.h"

namespace discussionstest {

// userId is the primary field, and a new discussion carries it as the mark of its author.
inline const char* kUserSchema = R"({"type":"User","category":"main","community":"north",
  "fields":[{"name":"userId","dataType":"string","primary":true},
            {"name":"firstName","dataType":"string"},{"name":"lastName","dataType":"string"}]})";
inline const char* kDiscussionConfigSchema = R"({"type":"DiscussionConfig","category":"chat","community":"north",
  "fields":[{"name":"itemType","dataType":"string","primary":true},
            {"name":"displayStatement","dataType":"string"},{"name":"touchActions","dataType":"string"}]})";
inline const char* kAccountSchema = R"({"type":"Account","category":"crm","community":"north",
  "fields":[{"name":"accountNo","dataType":"string","primary":true},{"name":"name","dataType":"string"}]})";
// Community, category and type together name the table, north_chat_Discussion, which tests address
// in raw SQL, so changing any of them breaks those statements. No field is primary here; a
// discussion points to its subject through itemType and itemId.
inline const char* kDiscussionSchema = R"({"type":"Discussion","category":"chat","community":"north",
  "supportedOperations":["Create","Update","Save","Delete"],
  "fields":[{"name":"discussionId","dataType":"string"},
            {"name":"discussionType","dataType":"enumeration","enumerationName":"DiscussionType"},
            {"name":"topic","dataType":"string"},{"name":"itemType","dataType":"string"},
            {"name":"itemId","dataType":"string"},{"name":"message","dataType":"string"},
            {"name":"userId","dataType":"string"}]})";
// Both lists hold strings, so code that must pick "discussions" can be told apart from code that
// takes whichever list it meets.
inline const char* kMessageSchema = R"({"type":"Message","category":"chat","community":"north",
  "supportedOperations":["Create","Update","Save","Delete"],
  "fields":[{"name":"message","dataType":"string"},{"name":"messageId","dataType":"string"},
            {"name":"author","dataType":"string"},{"name":"parentMessageId","dataType":"string"},
            {"name":"discussions","dataType":"list","listElementType":"string"},
            {"name":"watchers","dataType":"list","listElementType":"string"}]})";
inline const char* kMessageReportSchema = R"({"type":"MessageReport","category":"chat","community":"north",
  "fields":[{"name":"messageId","dataType":"string"}]})";

class DiscussionStoreFixture : public storetest::StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before the store is used.
        if (HasFatalFailure()) return;
        tq::TQKDiscussions::install();
        ASSERT_TRUE(openWithSchemas({kUserSchema, kDiscussionConfigSchema, kAccountSchema, kDiscussionSchema,
                                     kMessageSchema, kMessageReportSchema}));
    }
    void TearDown() override {
        // Background work and the callbacks it queued on the main thread may still use the store,
        // so both are run to their end before the base class closes it.
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        fnd::testing::drainMainQueue();
        StoreFixture::TearDown();
    }
};

}  // namespace discussionstest
