#pragma once
// The navigation path of items a user went through, oldest first. Statements
// read the current (last) item and the most recent item of a type from it.
// Used by one thread at a time.
#include <memory>
#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

namespace tq {

class TQMItemPath : public fnd::Object {
public:
    void addItem(const TQMItemPtr& item);
    const std::vector<TQMItemPtr>& items() const { return items_; }
    // The last item added; nil for an empty path.
    TQMItemPtr currentItem() const;
    // The most recent item whose header type is `type`.
    TQMItemPtr lastItemOfType(const std::string& type) const;
    // Header type -> the most recent item of that type.
    fnd::Dictionary relationshipsDict() const;

    std::string className() const override { return "TQMItemPath"; }

private:
    std::vector<TQMItemPtr> items_;
};

using TQMItemPathPtr = std::shared_ptr<TQMItemPath>;

}  // namespace tq
