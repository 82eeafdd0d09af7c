// Item materialization into the host's or the library's item classes.
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSearch.h"
#include "foundation/ClassRegistry.h"
#include "statements/TQKContextEntry.h"
#include "store/TQMDataManager.h"
#include "store/model/TQMSurvey.h"

namespace tq {

namespace {

// The class names found for item types, good while no class is registered.
struct ClassNamesByType {
    std::mutex mutex;
    std::uint64_t generation = 0;
    std::unordered_map<std::string, std::optional<std::string>> names;
};

}  // namespace

std::optional<std::string> TQMDataManager::classForItemSchema(const TQMItemSchema& schema) {
    TQMSurvey::registerClasses();
    TQMSearch::registerClasses();
    TQKContextEntry::registerClasses();
    // Asked for every item read or received, and of a few types: the answer
    // for a type is kept until the registry changes, instead of trying each
    // prefix again.
    // Never destroyed: the library's threads may use it past the end of main.
    static const std::vector<std::string>& prefixes =
        *new std::vector<std::string>{"TQK", "TQC", "TQM", "TRS"};
    // Never destroyed: the library's threads may use it past the end of main.
    static ClassNamesByType& known = *new ClassNamesByType();
    auto& registry = fnd::ClassRegistry<fnd::Object>::shared();
    const std::uint64_t generation = registry.generation();
    {
        std::lock_guard lock(known.mutex);
        if (known.generation != generation) {
            known.names.clear();
            known.generation = generation;
        }
        const auto it = known.names.find(schema.type());
        if (it != known.names.end()) return it->second;
    }
    auto name = registry.lookupWithPrefixes(schema.type(), prefixes);
    std::lock_guard lock(known.mutex);
    // Looked up under an older registry: not kept, the next call looks again.
    if (known.generation == generation) known.names.emplace(schema.type(), name);
    return name;
}

std::shared_ptr<TQMItem> TQMDataManager::itemInstanceForItemSchema(const std::shared_ptr<TQMItemSchema>& schema,
                                                                   const fnd::Dictionary& dict, bool convertBlocks,
                                                                   bool performCaseCheck) {
    auto item = StoreServices::itemInstanceForItemSchema(schema, dict, convertBlocks, performCaseCheck);
    if (!item) return nullptr;
    return itemAsRegisteredClass(schema, std::move(item));
}

std::shared_ptr<TQMItem> TQMDataManager::itemAsRegisteredClass(const std::shared_ptr<TQMItemSchema>& schema,
                                                               std::shared_ptr<TQMItem> item) {
    if (!item || !schema) return item;
    auto name = classForItemSchema(*schema);
    auto& registry = fnd::ClassRegistry<fnd::Object>::shared();
    if (!name || *name == "TQMItem" || !registry.derivesFrom(*name, "TQMItem")) return item;
    auto typed = std::dynamic_pointer_cast<TQMItem>(registry.make(*name));
    if (!typed) return item;
    // The registered class takes over the state the plain item was given.
    typed->setItemSchema(schema);
    typed->setItemSource(item->itemSource());
    typed->setHeader(item->header());
    typed->copyDataFromDictionary(item->dataDict());
    return typed;
}

}  // namespace tq
