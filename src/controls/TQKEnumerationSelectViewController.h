#pragma once
// The item picker over the members of one enumeration: all of them, those
// under a parent member, those that have members in a child enumeration, or
// those whose element some item of another type holds in a field. Rows,
// search, buttons, selection and the result contract are the item picker's.
//
// Members are values, not items, so each becomes a row item of type
// "Enumeration" made from its stored fields; the "Enumeration" cellDef,
// search and check marks then work unchanged, and enumerationForItem()
// answers the member a row item stands for.
//
// The members are read on the store's background queue; the result set, the
// table and the overlay are touched only on the main queue, and a picker
// released before the members arrive is left alone. Only the newest read's
// answer is shown and takes the overlay away: an older one that lands
// later, or earlier, changes nothing.
#include <cstdint>
#include <memory>
#include <string>

#include "controls/TQKItemSelectViewController.h"
#include "datamodel/TQMEnumeration.h"

namespace tq {

class TQKEnumerationSelectViewController : public TQKItemSelectViewController {
  public:
    using Ptr = std::shared_ptr<TQKEnumerationSelectViewController>;
    static constexpr const char* kEnumerationType = "Enumeration";

    TQKEnumerationSelectViewController();

    static Ptr enumerationSelector();
    static Ptr enumerationSelectorWithName(const std::string& name, const TQMEnumeration::Ptr& parent,
                                           const std::string& childName);

    // The member a row item stands for (cached process-wide), or none.
    static TQMEnumeration::Ptr enumerationForItem(const std::shared_ptr<TQMItem>& item);

    void viewDidLoad() override;
    void fetchData() override;

    const std::string& enumerationName() const { return enumerationName_; }
    void setEnumerationName(std::string v) { enumerationName_ = std::move(v); }
    const TQMEnumeration::Ptr& enumerationParent() const { return enumerationParent_; }
    void setEnumerationParent(TQMEnumeration::Ptr v) { enumerationParent_ = std::move(v); }
    const std::string& enumerationChildName() const { return enumerationChildName_; }
    void setEnumerationChildName(std::string v) { enumerationChildName_ = std::move(v); }
    const std::string& fromType() const { return fromType_; }
    void setFromType(std::string v) { fromType_ = std::move(v); }
    const std::string& fromField() const { return fromField_; }
    void setFromField(std::string v) { fromField_ = std::move(v); }
    const Filter& typeQueryFilter() const { return typeQueryFilter_; }
    void setTypeQueryFilter(Filter f) { typeQueryFilter_ = std::move(f); }

  private:
    // The row items of the members, in their order.
    static results::Items rowItemsForMembers(const std::vector<TQMEnumeration::Ptr>& members);

    std::string enumerationName_;
    TQMEnumeration::Ptr enumerationParent_;
    std::string enumerationChildName_;
    std::string fromType_;
    std::string fromField_;
    Filter typeQueryFilter_;
    std::uint64_t memberReadGeneration_ = 0;  // main queue only
};

}  // namespace tq
