#pragma once
// One user's answers to one survey for one account (item type "Answers").
#include <memory>
#include <string>

#include "datamodel/TQMItem.h"

namespace tq {

class TQMAnswers : public TQMItem {
public:
    TQMAnswers() : TQMItem(nullptr) {}
    std::string className() const override { return "TQMAnswers"; }

    // The first answer in "answers" with that questionId, or none.
    std::shared_ptr<TQMItem> answerForQuestionId(const std::string& questionId) const;
    // "answers" becomes one answer per question, in the questions' order:
    // the existing one, else a new "Answer" item with a new id, the question's
    // id and answer type. A question for which no Answer can be made is left
    // without one.
    void populateAnswersForQuestions(const fnd::Array& questions);
};

}  // namespace tq
