#pragma once
// The pieces both grid hosts use when they step an achievement's status or
// make an achievement for a goal: the "/Data/achievementStatus[...]"
// statuses, the copy of the fields two schemas share, and a new item of a
// type. Stateless.
#include <memory>
#include <string>

#include "datamodel/TQMItem.h"
#include "foundation/Value.h"

namespace tq {

class TQMDataManager;

class TQKAchievementItems {
  public:
    static constexpr const char* kStatusInProgress = "/Data/achievementStatus[InProgress]";
    static constexpr const char* kStatusCompleted = "/Data/achievementStatus[Completed]";
    static constexpr const char* kStatusInvalid = "/Data/achievementStatus[Invalid]";

    // The path of a dimension value, or the text itself; "" otherwise.
    static std::string statusPath(const fnd::Value& value);
    // The dimension of the path, or the path as text when it names none.
    static fnd::Value statusDimension(const std::string& path);
    // Neither nothing nor an empty text.
    static bool hasValue(const fnd::Value& value);
    // Copies every field of the target's schema that the source's schema
    // also has and for which the source has a value, in schema order.
    static void copySharedFields(const TQMItemPtr& target, const TQMItemPtr& source);
    // A new item of the type (its header typed), none without a schema.
    static TQMItemPtr newItem(TQMDataManager& store, const std::string& type);
};

}  // namespace tq
