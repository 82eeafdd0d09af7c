// Item materialization into the host's or the library's item classes.
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSearch.h"
#include "foundation/ClassRegistry.h"
#include "statements/TQKContextEntry.h"
#include "store/TQMDataManager.h"
#include "store/model/TQMSurvey.h"

namespace tq {

std::optional<std::string> TQMDataManager::classForItemSchema(const TQMItemSchema& schema) {
    TQMSurvey::registerClasses();
    TQMSearch::registerClasses();
    TQKContextEntry::registerClasses();
    // Asked for every item read or received: the prefixes are made once.
    static const std::vector<std::string> prefixes = {"TQK", "TQC", "TQM", "TRS"};
    return fnd::ClassRegistry<fnd::Object>::shared().lookupWithPrefixes(schema.type(), prefixes);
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
