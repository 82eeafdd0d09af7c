#pragma once
// One section of a paged result: its name (the group value of the segment
// query), its place and size in rows and pages. A section of unknown size
// (a stored procedure without a segment query) grows as its pages arrive.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/Object.h"

namespace tq::results {

class TQMSectionData : public fnd::Object {
  public:
    using Ptr = std::shared_ptr<TQMSectionData>;

    std::string sectionName() const;
    void setSectionName(std::string name);
    int sectionIndex = 0;
    int startAbsoluteRow = 0;
    int endAbsoluteRow = 0;
    int numRowsInSection = 0;
    int numPagesInSection = 0;
    bool unknownSize = false;
    bool didReceiveLastPage = false;

    // "2: 'M' size=300 (2)"
    std::string description() const override;
    std::string className() const override { return "TQMSectionData"; }

  private:
    mutable std::mutex mutex_;
    std::string sectionName_;
};

}  // namespace tq::results
