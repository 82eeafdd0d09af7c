/*
 * Works out how much of a survey one account has answered, and registers the survey item classes.
 * The calculation hands two closures to the store: the first reads the related answers and
 * questions and tests each question against the account's answers, the second passes the result to
 * the caller's block. They share one float that starts at 0, so every early exit of the first
 * reports 0.
 */
#include "store/model/TQMSurvey.h"

#include <mutex>

#include "datamodel/TQMSearchResultsStatic.h"
#include "foundation/ClassRegistry.h"
#include "foundation/DispatchQueue.h"
#include "store/TQMDataManager.h"
#include "store/model/TQKItemReporting.h"
#include "store/model/TQMAnswer.h"
#include "store/model/TQMAnswers.h"
#include "store/model/TQMQuestion.h"

namespace tq {

namespace {

bool isNonEmptyAnswerText(const fnd::Value& value) { return value.isString() && !value.string().empty(); }

// A lookup that gives no result set becomes an empty array, so callers need only test for empty.
fnd::Array relatedItems(TQMDataManager& store, const std::string& relation, const std::shared_ptr<TQMItem>& item) {
    auto results = store.itemsWithRelationNamed(relation, item, {}, nullptr, true);
    return results ? results->allItems() : fnd::Array{};
}

}  // namespace

bool TQMSurvey::isQuestionAnswered(const TQMItem& question, const fnd::Array& answers) {
    const fnd::Value questionId = question.valueForKey("questionId");
    for (const auto& value : answers) {
        auto answer = value.objectAs<TQMItem>();
        if (!answer) continue;
        const fnd::Value id = answer->valueForKey("questionId");
        // Ids match only as strings: two missing ids are not taken as equal.
        if (!id.isString() || !questionId.isString() || id.string() != questionId.string()) continue;
        const std::string type = answer->valueForKey("answerType").stringValue();
        // Only nil or null is unanswered here, so a slider left at 0 counts as answered.
        if (type == answertype::kOnePointSlider) return !answer->valueForKey("answerDecimal").isNilOrNull();
        if (type == answertype::kMultiSelectButtons) return answer->valueForKey("answerMultiSelection").count() > 0;
        if (type == answertype::kRadioList || type == answertype::kYesNo || type == answertype::kFreeFormText)
            return isNonEmptyAnswerText(answer->valueForKey("answerSelection"));
        if (type == answertype::kMultiSelectDimensions || type == answertype::kRadioDimensionsList)
            return !answer->valueForKey("answerDimension").isNilOrNull();
        // An unlisted type ends the search as unanswered; a later answer with the same questionId
        // is not tried.
        return false;
    }
    return false;
}

void TQMSurvey::calculateSurveyPercentComplete(std::function<void(float fraction)> block, const std::string& accountId) {
    if (!block) return;
    // The survey must already be owned by a shared_ptr, or shared_from_this throws; the captured
    // pointer keeps it alive during the background read.
    auto self = std::static_pointer_cast<TQMItem>(shared_from_this());
    auto store = std::dynamic_pointer_cast<TQMDataManager>(StoreServices::shared());
    auto fraction = std::make_shared<float>(0.0f);
    auto work = [store, self, accountId, fraction] {
        if (!store) return;
        const fnd::Array answersItems = relatedItems(*store, "SurveyToAnswers", self);
        const fnd::Array questions = relatedItems(*store, "SurveyToQuestion", self);
        // Having no questions must stop here, since their count is the divisor below.
        if (answersItems.empty() || accountId.empty() || questions.empty()) return;
        for (const auto& value : answersItems) {
            auto answers = value.objectAs<TQMItem>();
            const fnd::Value account = answers ? answers->valueForKey("accountId") : fnd::Value();
            if (!account.isString() || account.string() != accountId) continue;
            const fnd::Array given = answers->valueForKey("answers").array();
            int answered = 0;
            for (const auto& q : questions)
                if (auto question = q.objectAs<TQMItem>(); question && isQuestionAnswered(*question, given)) ++answered;
            *fraction = static_cast<float>(answered) / static_cast<float>(questions.size());
            // The account's first answers item decides, and later ones are ignored. With 3 of 4
            // questions answered the fraction is 3 / 4 = 0.75.
            return;
        }
    };
    auto completion = [block = std::move(block), fraction] { block(*fraction); };
    if (store)
        store->executeAsynch(std::move(work), std::move(completion));
    else
        StoreServices::runOnGlobalQueue(std::move(work), std::move(completion));
}

void TQMSurvey::registerClasses() {
    static std::once_flag once;
    // Concurrent callers wait here until the first has registered every class.
    std::call_once(once, [] {
        auto& registry = fnd::ClassRegistry<fnd::Object>::shared();
        registry.add<TQMSurvey>("TQMSurvey", "TQMItem");
        registry.add<TQMQuestion>("TQMQuestion", "TQMItem");
        registry.add<TQMAnswer>("TQMAnswer", "TQMItem");
        registry.add<TQMAnswers>("TQMAnswers", "TQMItem");
        registry.add<TQKItemReporting>("TQKItemReporting", "TQMItem");
    });
}

}  // namespace tq
