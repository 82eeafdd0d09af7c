#pragma once
// A survey (item type "Survey"). Its questions and the users' answers items
// are related items, read through the relationships "SurveyToQuestion" and
// "SurveyToAnswers". Fields are read and written by name like any item's.
#include <functional>
#include <memory>
#include <string>

#include "datamodel/TQMItem.h"

namespace tq {

class TQMSurvey : public TQMItem {
public:
    TQMSurvey() : TQMItem(nullptr) {}
    std::string className() const override { return "TQMSurvey"; }

    // The answer for the question (the first with its questionId) counts as
    // answered, by the answer's own type.
    static bool isQuestionAnswered(const TQMItem& question, const fnd::Array& answers);
    // The fraction (0 to 1) of the survey's questions that the account's
    // answers item covers; 0 without answers, account or questions. Read in
    // the background; the block runs on the calling queue.
    void calculateSurveyPercentComplete(std::function<void(float fraction)> block, const std::string& accountId);

    // Registers the survey classes with the class registry (idempotent).
    static void registerClasses();
};

}  // namespace tq
