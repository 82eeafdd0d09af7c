#pragma once
// Where the item picker gets its rows: the five fetches a picker may choose
// from (a type or a relation, on the device or on the server, and a paged
// function). Each answers its result set at once; paged sets load their
// pages by themselves and report them to their delegate.
//
// The defaults run the data manager's paged searches (by type, and along
// relations), the server searches and the function through their result
// kinds. A host or a test can install other sources with setShared().
// Every fetch answers a result set, never none: a source that cannot answer
// gives an empty single section and logs why.
#include <memory>
#include <optional>
#include <string>

#include "datamodel/TQMItem.h"
#include "results/TQMSearchResults.h"

namespace tq {

class TQMDataManager;
class TQMQueryFilter;

class ItemPickerSources {
  public:
    using Results = std::shared_ptr<results::TQMSearchResults>;
    using Filter = std::shared_ptr<TQMQueryFilter>;

    virtual ~ItemPickerSources() = default;

    virtual Results searchItemsFromSQLiteOfType(const std::string& type, const Filter& queryFilter,
                                                const std::optional<std::string>& orderedBy, bool faultBlocks);
    virtual Results itemsFromSQLiteWithRelationNamed(const std::string& relationName,
                                                     const std::shared_ptr<TQMItem>& item, const Filter& queryFilter,
                                                     const std::optional<std::string>& orderBy, bool orderDesc,
                                                     bool faultBlocks);
    virtual Results searchItemsFromRDSOfType(const std::string& type, const Filter& queryFilter,
                                             const std::optional<std::string>& orderedBy, bool faultBlocks);
    virtual Results itemsFromRDSWithRelationNamed(const std::string& relationName,
                                                  const std::shared_ptr<TQMItem>& item, const Filter& queryFilter,
                                                  const std::optional<std::string>& orderBy, bool orderDesc,
                                                  bool faultBlocks);
    // Page size 0 is the result kind's default; no order takes the
    // function's own.
    virtual Results performPaginatedFunction(const std::shared_ptr<TQMItem>& function, long pageSize,
                                             const std::string& orderBy, bool ascending, const Filter& queryFilter);

    // The installed sources (the defaults until an owner installs its own).
    static std::shared_ptr<ItemPickerSources> shared();
    // None puts the defaults back.
    static void setShared(std::shared_ptr<ItemPickerSources> sources);

  protected:
    // An empty single section, with an error line naming the source.
    static Results emptyResults(const std::string& source, const std::string& why);
};

}  // namespace tq
