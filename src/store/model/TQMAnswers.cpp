/*
 * Looks up answers by question id and rebuilds the answer list to fit a list of questions, reusing
 * what the look-up finds.
 */
#include "store/model/TQMAnswers.h"

#include "datamodel/StoreServices.h"
#include "datamodel/TQMItemHeader.h"

namespace tq {

std::shared_ptr<TQMItem> TQMAnswers::answerForQuestionId(const std::string& questionId) const {
    for (const auto& value : valueForKey("answers").array()) {
        auto answer = value.objectAs<TQMItem>();
        if (!answer) continue;
        // A stored id that is not a string never matches, so its answer is passed over.
        const fnd::Value id = answer->valueForKey("questionId");
        if (id.isString() && id.string() == questionId) return answer;
    }
    return nullptr;
}

void TQMAnswers::populateAnswersForQuestions(const fnd::Array& questions) {
    auto store = StoreServices::shared();
    fnd::Array answers;
    for (const auto& value : questions) {
        auto question = value.objectAs<TQMItem>();
        if (!question) continue;
        const fnd::Value questionId = question->valueForKey("questionId");
        if (auto existing = answerForQuestionId(questionId.stringValue())) {
            answers.emplace_back(existing);
            continue;
        }
        auto answer = store ? store->itemInstanceForTypeName("Answer") : nullptr;
        if (!answer) continue;
        answer->setValueForKey("answerId", fnd::Value(generateId()));
        answer->setValueForKey("questionId", questionId);
        answer->setValueForKey("answerType", question->valueForKey("answerType"));
        answers.emplace_back(answer);
    }
    // The list is replaced after the loop because answerForQuestionId reads the old one until
    // then. Old answers whose question is not in the given list are dropped here.
    setValueForKey("answers", fnd::Value(std::move(answers)));
}

}  // namespace tq
