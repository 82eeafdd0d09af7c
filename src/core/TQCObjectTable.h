#pragma once
// A TQCArrayCollection with an ordered list of section keys, addressed by
// index paths (section, row) as tables and collections address their cells.
// A section index beyond the section keys addresses nothing.
#include <functional>
#include <optional>

#include "core/TQCArrayCollection.h"
#include "foundation/IndexPath.h"
#include "foundation/Range.h"

namespace tq {

class TQCObjectTable : public TQCArrayCollection {
public:
    static constexpr std::size_t kNotFound = static_cast<std::size_t>(fnd::kNotFound);

    // Appends the key (a key added twice is listed twice) and makes sure it
    // has an array.
    void addSectionKey(const std::string& key);
    void addSectionKeys(const std::vector<std::string>& keys);

    std::size_t numberOfSections() const { return sectionKeys_.size(); }
    std::size_t numberOfRowsForSection(std::size_t section);
    std::optional<std::string> sectionKeyForSection(std::size_t section) const;
    std::size_t sectionForSectionKey(const std::string& key) const;

    // Calls the block with the section's key and the object at the row, or
    // nil when the row is beyond the section's objects.
    void dataForIndexPath(const fnd::IndexPath& indexPath,
                          const std::function<void(const std::string& sectionKey, const fnd::Value& object)>& block);
    void removeDataForIndexPath(const fnd::IndexPath& indexPath);

    std::vector<std::string>& sectionKeys() { return sectionKeys_; }

private:
    std::vector<std::string> sectionKeys_;
};

}  // namespace tq
