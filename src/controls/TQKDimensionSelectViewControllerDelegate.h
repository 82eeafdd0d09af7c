/*
 * Carries the dimension screen's choices out to its owner and lets the owner steer what the screen
 * shows. Choosing or clearing a whole level, picking one member and pressing Done must be handled,
 * since those methods are pure virtual. The label and the selected test have default answers and
 * are announced through the bits of implements().
 */
#pragma once
// What the dimension screen reports to its delegate (the selection manager).
// The label and the selected test are optional: the screen asks only those
// implements() names.
#include <cstdint>
#include <memory>
#include <string>

#include "controls/DimensionMember.h"
#include "datamodel/TQMDimension.h"

namespace tq {

class TQKDimensionSelectViewController;

class TQKDimensionSelectViewControllerDelegate {
  public:
    enum Optional : std::uint64_t {
        LabelForDimensionLevel = 1u << 0,
        IsDimensionSelected = 1u << 1,
    };
    virtual ~TQKDimensionSelectViewControllerDelegate() = default;
    // A delegate that overrides one of the two optional methods also returns its bit here, or the
    // override is not asked; with both it returns 1 | 2 = 3.
    virtual std::uint64_t implements() const { return 0; }

    virtual void selectAllDimensionsForLevel(const std::string& level, const DimensionMembers& members) = 0;
    // Only the level is passed, so the delegate itself has to know which of its chosen members
    // belong to it.
    virtual void removeAllDimensionsForLevel(const std::string& level) = 0;
    virtual void dimensionSelectViewControllerDidSelectLevelAndDimension(TQKDimensionSelectViewController& screen,
                                                                         const std::string& level,
                                                                         const DimensionMember& member) = 0;
    // `sender` is none when the screen pressed Done itself.
    virtual void dimensionSelectViewControllerDoneButtonPressed(TQKDimensionSelectViewController& screen,
                                                                const void* sender,
                                                                const TQMDimension::Ptr& parent) = 0;
    virtual std::string dimensionSelectViewControllerLabelForDimensionLevel(TQKDimensionSelectViewController& screen,
                                                                            const std::string& level) {
        (void)screen;
        return level;
    }
    virtual bool dimensionSelectViewControllerIsDimensionSelected(TQKDimensionSelectViewController& screen,
                                                                  const DimensionMember& member) {
        (void)screen, (void)member;
        return false;
    }
};

}  // namespace tq
