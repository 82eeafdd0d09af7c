/*
 * Tests the survey items (completion, answered checks, display texts, defaults) together with
 * typed item creation, permissions and the storing of appended blocks. The store is replaced by
 * one that serves relations from a map, so a test fills in questions and answers directly and
 * nothing has to be saved for them. Completion is computed away from the calling thread and
 * delivered back on it, which the fixture helper waits for and checks. Only the last test writes
 * to the database, to see how blocks come back after a save.
 */
#include <map>
#include <thread>

#include "../frame/StoreFixture.h"
#include "datamodel/ItemPermissions.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMSearch.h"
#include "datamodel/TQMSearchResultsStatic.h"
#include "datamodel/TQMUserServices.h"
#include "foundation/testing/RunLoopTesting.h"
#include "store/model/TQKItemReporting.h"
#include "store/model/TQMAnswer.h"
#include "store/model/TQMAnswers.h"
#include "store/model/TQMSurvey.h"

namespace {

using storetest::StoreFixture;
using namespace tq;

// Order is the type that gets saved, and its lines hold Line blocks. An Answer has a separate
// field for each kind of value, and its answerType decides which of them counts.
const std::vector<const char*> kSurveySchemas = {
    R"({"type":"Survey","category":"survey","community":"north","fields":[{"name":"surveyId"},{"name":"title"}]})",
    R"({"type":"Question","category":"survey","community":"north","fields":[{"name":"questionId"},
        {"name":"answerType"},{"name":"defaultValue"}]})",
    R"({"type":"Answer","category":"survey","community":"north","fields":[{"name":"answerId"},{"name":"questionId"},
        {"name":"answerType"},{"name":"answerSelection"},{"name":"answerInt","dataType":"int"},
        {"name":"answerDecimal","dataType":"double"},{"name":"answerDimension","dataType":"dimension"},
        {"name":"answerMultiSelection","dataType":"list"}]})",
    R"({"type":"Answers","category":"survey","community":"north","fields":[{"name":"answersId"},{"name":"accountId"},
        {"name":"answers","dataType":"list","listElementType":"block","blockType":"Answer"}]})",
    R"({"type":"Search","category":"search","community":"north","fields":[{"name":"name"},{"name":"itemType"},
        {"name":"queryFilter"},{"name":"userId"},{"name":"useIdentifier"},{"name":"sort"}]})",
    R"({"type":"ItemReporting","category":"survey","community":"north","fields":[{"name":"itemType"},{"name":"action"}]})",
    R"({"type":"Line","category":"block","community":"north","fields":[{"name":"sku","dataType":"string"}]})",
    R"({"type":"Order","category":"sales","community":"north","supportedOperations":["Create","Update","Save"],
        "fields":[{"name":"code","dataType":"string"},
                  {"name":"lines","dataType":"list","listElementType":"block","blockType":"Line"}]})",
};

// Order may be written; nothing else may be read.
class OrderWriter : public TQMUserServices {
public:
    // The last test expects 1 to allow both reading and writing, and 2 to refuse reading.
    int permissionsForType(const std::string& type) override { return type == "Order" ? 1 : 2; }
    std::shared_ptr<TQMItem> getSystemUser() override { return nullptr; }
};

// Serves the survey relations from tables the test fills.
class RelationStore : public TQMDataManager {
public:
    // Looks at the relation name alone and ignores the item and every filter, so choosing the
    // right account's answers is left to the code under test. A name that was never filled gives
    // an empty result, because the map's index operator creates the entry.
    std::shared_ptr<TQMSearchResultsStatic> itemsWithRelationNamed(const std::string& relationName,
                                                                   const std::shared_ptr<TQMItem>&,
                                                                   const fnd::Array&,
                                                                   const std::shared_ptr<TQMQueryFilter>&,
                                                                   bool) override {
        readOnThread = std::this_thread::get_id();
        return std::make_shared<TQMSearchResultsStatic>(relations[relationName]);
    }
    // Read from the thread that does the calculation, so a test may change it only before a
    // calculation starts or after its result has arrived.
    std::map<std::string, fnd::Array> relations;
    std::thread::id readOnThread;
};

class SurveyTest : public StoreFixture {
protected:
    // The replacement has to be in place before the schemas are opened, so that they are loaded
    // into it. Both pointers refer to the same object; relationStore merely keeps the derived type
    // at hand for filling relations.
    void SetUp() override {
        StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        relationStore = std::make_shared<RelationStore>();
        store = relationStore;
        ASSERT_TRUE(openWithSchemas(kSurveySchemas));
    }
    std::shared_ptr<TQMItem> make(const std::string& type, const fnd::Dictionary& values) {
        auto item = store->itemInstanceForTypeName(type);
        for (const auto& [key, value] : values) item->setValueForKey(key, value);
        return item;
    }
    // An empty field name gives an answer that has a question and a type but no value, which
    // several tests use as the unanswered case.
    std::shared_ptr<TQMItem> answer(const std::string& questionId, const std::string& type, const std::string& field,
                                    fnd::Value value) {
        fnd::Dictionary values{{"questionId", questionId}, {"answerType", type}};
        if (!field.empty()) values[field] = std::move(value);
        return make("Answer", values);
    }
    // Runs the calculation and blocks until its callback has fired, turning it into a plain call.
    // The callback writes to locals of this function, so returning before it has run would leave
    // it with dangling references.
    float fractionFor(const std::shared_ptr<TQMItem>& survey, const std::string& account) {
        auto typed = std::dynamic_pointer_cast<TQMSurvey>(survey);
        EXPECT_TRUE(typed);
        std::optional<float> result;
        std::thread::id calledOn;
        typed->calculateSurveyPercentComplete(
            [&](float f) {
                result = f;
                calledOn = std::this_thread::get_id();
            },
            account);
        EXPECT_TRUE(fnd::testing::runUntil([&] { return result.has_value(); }));
        // The callback has to arrive on the thread that asked, although the relations are read on
        // another one.
        EXPECT_EQ(calledOn, std::this_thread::get_id());
        // -1 lies outside the range of a fraction, so a missing result can't be mistaken for a
        // survey with nothing answered.
        return result.value_or(-1);
    }
    std::shared_ptr<RelationStore> relationStore;
};

TEST_F(SurveyTest, TypedItemsComeFromTheStore) {
    EXPECT_TRUE(std::dynamic_pointer_cast<TQMSurvey>(store->itemInstanceForTypeName("Survey")));
    EXPECT_TRUE(std::dynamic_pointer_cast<TQMAnswer>(store->itemInstanceForTypeName("Answer")));
    auto search = std::dynamic_pointer_cast<tq::TQMSearch>(make("Search", {{"name", "Open orders"}, {"userId", "demo"}}));
    ASSERT_TRUE(search);
    EXPECT_EQ(search->name(), "Open orders");
    EXPECT_EQ(search->userId(), "demo");
    auto reporting = std::dynamic_pointer_cast<TQKItemReporting>(store->itemInstanceForTypeName("ItemReporting"));
    ASSERT_TRUE(reporting);
    // The typed property and the value under the same key are separate: after both are set,
    // itemType still gives Order while the key gives Visit. Name and userId of a search, in
    // contrast, are read from the keyed values.
    reporting->setItemType("Order");
    reporting->setValueForKey("itemType", "Visit");
    EXPECT_EQ(reporting->itemType(), "Order");
    EXPECT_EQ(reporting->valueForKey("itemType"), fnd::Value("Visit"));
}

TEST_F(SurveyTest, CompletionFractionOfTheAccountsAnswers) {
    auto survey = store->itemInstanceForTypeName("Survey");
    fnd::Array questions;
    for (const char* id : {"Q1", "Q2", "Q3"}) questions.emplace_back(make("Question", {{"questionId", id}}));
    auto mine = make("Answers", {{"accountId", "ACC"}});
    // Q1 has a text and counts. Q2 counts too, since a slider at 0.0 holds a value even though it
    // is zero. Q3 has an empty selection and doesn't count, which leaves two of three.
    mine->setValueForKey("answers", fnd::Array{fnd::Value(answer("Q1", answertype::kFreeFormText, "answerSelection", "x")),
                                               fnd::Value(answer("Q2", answertype::kOnePointSlider, "answerDecimal", 0.0)),
                                               fnd::Value(answer("Q3", answertype::kRadioList, "answerSelection", ""))});
    auto theirs = make("Answers", {{"accountId", "OTHER"}});
    relationStore->relations["SurveyToQuestion"] = questions;
    // The other account's answers come first, so simply taking the first entry would give 0 and
    // not 2/3.
    relationStore->relations["SurveyToAnswers"] = {fnd::Value(theirs), fnd::Value(mine)};

    const float fraction = fractionFor(survey, "ACC");
    EXPECT_EQ(fraction, 2.0f / 3.0f);
    // The relations were read on a different thread, so the calling thread is not held up by the
    // store.
    EXPECT_NE(relationStore->readOnThread, std::this_thread::get_id());
    EXPECT_EQ(fractionFor(survey, "NOBODY"), 0.0f);
    EXPECT_EQ(fractionFor(survey, ""), 0.0f);
    // With no questions the result is 0; a plain division would be 0 by 0.
    relationStore->relations["SurveyToQuestion"] = {};
    EXPECT_EQ(fractionFor(survey, "ACC"), 0.0f);
}

TEST_F(SurveyTest, AnsweredTestsAndDisplayTexts) {
    auto question = make("Question", {{"questionId", "Q"}});
    // Each row names the answer type, the field that is filled and the expected verdict. A value
    // counts only in the field belonging to its type: a slider with 5 in answerSelection is
    // unanswered because its number is expected in answerDecimal. An empty list or text is no
    // answer, and a type outside the known ones is never answered, even with a text.
    const struct {
        const char* type;
        const char* field;
        fnd::Value value;
        bool answered;
    } cases[] = {
        {answertype::kOnePointSlider, "answerDecimal", 0.0, true},
        {answertype::kOnePointSlider, "answerSelection", "5", false},
        {answertype::kMultiSelectButtons, "answerMultiSelection", fnd::Array{"a"}, true},
        {answertype::kMultiSelectButtons, "answerMultiSelection", fnd::Array{}, false},
        {answertype::kFreeFormText, "answerSelection", "text", true},
        {answertype::kYesNo, "answerSelection", "", false},
        {"/Data/answerType[Other]", "answerSelection", "text", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TQMSurvey::isQuestionAnswered(*question, {fnd::Value(answer("Q", c.type, c.field, c.value))}), c.answered)
            << c.type << " " << c.field;
    // The first answer for the question decides.
    EXPECT_FALSE(TQMSurvey::isQuestionAnswered(
        *question, {fnd::Value(answer("Q", answertype::kYesNo, "", {})),
                    fnd::Value(answer("Q", answertype::kYesNo, "answerSelection", "Yes"))}));

    // Keeps two outcomes apart: <nil> means the answer has no text to show, <no answer> that the
    // item was not a TQMAnswer at all.
    auto text = [&](const char* type, const char* field, fnd::Value value) {
        auto a = std::dynamic_pointer_cast<TQMAnswer>(answer("Q", type, field, std::move(value)));
        return a ? a->stringValue().value_or("<nil>") : "<no answer>";
    };
    EXPECT_EQ(text(answertype::kMultiSelectButtons, "answerMultiSelection", fnd::Array{"a", "b"}), "[a,b]");
    // An empty list still gives a text, a pair of brackets, although the same answer counts as
    // unanswered above.
    EXPECT_EQ(text(answertype::kMultiSelectButtons, "answerMultiSelection", fnd::Array{}), "[]");
    // Dimensions in a list are shown by their paths, joined in the same way as plain strings.
    auto north = TQMDimension::dimensionForPath("/Geography/Region[North]");
    auto south = TQMDimension::dimensionForPath("/Geography/Region[South]");
    EXPECT_EQ(text(answertype::kMultiSelectDimensions, "answerMultiSelection",
                   fnd::Array{fnd::Value(north), fnd::Value(south)}),
              "[/Geography/Region[North],/Geography/Region[South]]");
    // A type that is not recognised still shows the value it holds, here the integer 3.
    EXPECT_EQ(text("/Data/answerType[Unknown]", "answerInt", 3), "3");
    EXPECT_EQ(text(answertype::kRadioList, "", {}), "<nil>");
}

TEST_F(SurveyTest, DefaultsAndOneAnswerPerQuestion) {
    // Gives back both whether a default was applied and the answer itself, so a test can check the
    // flag and the field it went to.
    auto defaults = [&](const char* type, const char* field, fnd::Value value, const char* defaultValue) {
        auto a = std::dynamic_pointer_cast<TQMAnswer>(answer("Q", type, field, std::move(value)));
        const bool set = a->setDefaults(*make("Question", {{"questionId", "Q"}, {"defaultValue", defaultValue}}));
        return std::make_pair(set, a);
    };
    // A value the user has already chosen wins: Mine stays and the call reports that nothing was
    // set.
    auto [radioSet, radio] = defaults(answertype::kRadioList, "answerSelection", "Mine", "Default");
    EXPECT_FALSE(radioSet);
    EXPECT_EQ(radio->valueForKey("answerSelection"), fnd::Value("Mine"));
    // The default of a multi-select answer goes into answerSelection, not into the list field that
    // the answered check reads for this type.
    auto [buttonsSet, buttons] = defaults(answertype::kMultiSelectButtons, "", {}, "Default");
    EXPECT_TRUE(buttonsSet);
    EXPECT_EQ(buttons->valueForKey("answerSelection"), fnd::Value("Default"));
    // For a dimension type the default is a path, which is resolved so that the answer holds a
    // dimension object and not a string.
    auto [dimSet, dim] = defaults(answertype::kRadioDimensionsList, "", {}, "/Geography/Region[North]");
    EXPECT_TRUE(dimSet);
    auto chosen = dim->valueForKey("answerDimension").objectAs<TQMDimension>();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->path(), "/Geography/Region[North]");
    EXPECT_FALSE(defaults(answertype::kYesNo, "", {}, "").first);

    auto answers = std::dynamic_pointer_cast<TQMAnswers>(make("Answers", {{"accountId", "ACC"}}));
    ASSERT_TRUE(answers);
    auto kept = answer("Q2", answertype::kYesNo, "answerSelection", "Yes");
    // Starts with an answer to a question that is no longer asked and one that is still valid, so
    // a single call shows both removal and reuse.
    answers->setValueForKey("answers", fnd::Array{fnd::Value(answer("Gone", answertype::kYesNo, "", {})), fnd::Value(kept)});
    // The new list follows the order of the questions. Gone is dropped, Q1 gets a fresh answer
    // with its own id and the question's type, and Q2 keeps the answer it had.
    answers->populateAnswersForQuestions(
        {fnd::Value(make("Question", {{"questionId", "Q1"}, {"answerType", answertype::kRadioList}})),
         fnd::Value(make("Question", {{"questionId", "Q2"}}))});
    const fnd::Value list = answers->valueForKey("answers");
    ASSERT_EQ(list.count(), 2u);
    auto fresh = list[0].objectAs<TQMItem>();
    EXPECT_EQ(fresh->valueForKey("questionId"), fnd::Value("Q1"));
    EXPECT_EQ(fresh->valueForKey("answerType"), fnd::Value(answertype::kRadioList));
    EXPECT_EQ(fresh->valueForKey("answerId").stringValue().size(), 36u);
    // Compares the object itself: the existing answer is reused, not copied, so the Yes it holds
    // is not lost.
    EXPECT_EQ(list[1].objectAs<TQMItem>(), kept);
}

TEST_F(SurveyTest, PermissionsAndBlockAppendsOnTheStore) {
    auto order = make("Order", {{"code", "O-1"}});
    // The services above decide by type name alone, so the header is given its type before
    // permissions are asked for.
    order->header()->setValueForKey("type", "Order");
    TQMUserServices::setShared(std::make_shared<OrderWriter>());
    EXPECT_TRUE(hasReadPermission(*order));
    EXPECT_TRUE(hasWritePermission(*order));
    auto survey = make("Survey", {});
    survey->header()->setValueForKey("type", "Survey");
    EXPECT_FALSE(hasReadPermission(*survey));
    // The services are shared by the whole process; they are removed here so that neither the save
    // below nor later tests run under these restrictions.
    TQMUserServices::setShared(nullptr);

    auto line = [&](const char* sku) { return fnd::Value(make("Line", {{"sku", sku}})); };
    // Three appends of two, zero and two blocks. The empty one must leave the list as it is, and
    // the last must add to the first two instead of replacing them.
    addBlocks(*order, {line("a"), line("b")}, "lines");
    addBlocks(*order, {}, "lines");
    addBlocks(*order, {line("c"), line("d")}, "lines");
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(order));

    const std::string clientId = order->header()->clientId();
    // Reads the order back from the database, so the checks below see what was stored and not the
    // object still in memory.
    const auto rows = store->fetchItemsOfType("Order", "select * from _sales_Order t where h_clientId = '" + clientId + "'");
    ASSERT_EQ(rows.size(), 1u);
    const fnd::Value lines = rows[0].objectAs<TQMItem>()->valueForKey("lines");
    ASSERT_EQ(lines.count(), 4u);
    const char* skus[] = {"a", "b", "c", "d"};
    for (std::size_t i = 0; i < 4; ++i) {
        auto block = lines[i].objectAs<TQMItem>();
        ASSERT_TRUE(block);
        EXPECT_EQ(block->valueForKey("sku"), fnd::Value(skus[i]));
        // Numbering starts at 0 and runs on across separate appends: c and d, added by a later
        // call, get 2 and 3 rather than 0 and 1 again.
        EXPECT_EQ(block->header()->valueForKey("parent_sequence").intValue(), static_cast<int>(i));
        EXPECT_EQ(block->header()->valueForKey("parent_type"), fnd::Value("Order"));
        // Type, id and field name together lead from a block back to its place: this order, in its
        // lines field.
        EXPECT_EQ(block->header()->valueForKey("parent_id"), fnd::Value(clientId));
        EXPECT_EQ(block->header()->valueForKey("parent_fieldName"), fnd::Value("lines"));
    }
}

}  // namespace
