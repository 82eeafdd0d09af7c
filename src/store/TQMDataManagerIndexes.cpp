// The indexes the store derives from schemas, relationships and list
// settings, and the optimization the sync client runs after the first
// download.
#include <exception>

#include "core/TQCLog.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMDefinition.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMIndex.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMRelationshipSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Clock.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Thread.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace tq {

namespace {

bool indexNameHasHeaderMark(const std::string& name) { return name.find("h_") != std::string::npos; }

std::shared_ptr<TQMIndex> singleFieldIndex(const std::optional<std::string>& category, const std::string& type,
                                           const std::string& field) {
    return TQMIndex::initWithCategory(category, type, {field});
}

}  // namespace

bool TQMDataManager::rememberIndex(const std::shared_ptr<TQMIndex>& index) {
    std::lock_guard lock(indexesMutex_);
    for (const auto& known : indexesToCreate_) {
        if (known->isEqual(*index)) return false;
    }
    indexesToCreate_.push_back(index);
    return true;
}

std::vector<std::shared_ptr<TQMIndex>> TQMDataManager::indexesToCreate() const {
    std::lock_guard lock(indexesMutex_);
    return indexesToCreate_;
}

void TQMDataManager::forgetIndexesForTesting() {
    std::lock_guard lock(indexesMutex_);
    indexesToCreate_.clear();
    madeIndexes_.clear();
}

void TQMDataManager::addIndexToBeCreatedLater(const std::shared_ptr<TQMIndex>& index) {
    if (!index) return;
    // Screens ask each time they show: an index is made once, or waits for
    // the first download with the others. One asked for before the sync
    // controller started is made when it starts (completeOpenWithSyncState).
    rememberIndex(index);
    auto sync = SyncServices::shared();
    if (!sync || !sync->zelmoreHasSynced()) return;
    createRememberedIndex(index);
}

void TQMDataManager::createRememberedIndex(const std::shared_ptr<TQMIndex>& index) {
    const auto sql = index ? index->createSQLStatement() : std::nullopt;
    auto queue = writerQueue();
    if (!sql || !queue) return;  // a refused definition is logged by the index itself
    {
        std::lock_guard lock(indexesMutex_);
        if (madeIndexes_.count(*sql)) return;
    }
    bool ok = false;
    const bool committed = queue->inDeferredTransaction([&](SqlDatabase& db, bool& rollback) {
        logRuntimeOfBlock([&] { ok = db.executeUpdate(*sql); }, *sql);
        rollback = !ok;
        if (!ok) logDBErrors(db);
    });
    if (!ok || !committed) return;
    std::lock_guard lock(indexesMutex_);
    madeIndexes_.insert(*sql);
}

std::vector<std::shared_ptr<TQMIndex>> TQMDataManager::derivedIndexes() const {
    std::vector<std::shared_ptr<TQMIndex>> out;
    const auto schemas = itemSchemas();
    const auto composites = definitionsByNameForDefinitionType("clientCompositeItems");
    auto usable = [&schemas](const std::string& type) -> std::shared_ptr<TQMItemSchema> {
        auto found = schemas.find(type);
        if (found == schemas.end() || !found->second || found->second->isClientComposite()) return nullptr;
        return found->second;
    };
    for (const auto& [type, schema] : schemas) {
        if (!schema || schema->isClientComposite()) continue;
        if (composites && composites->count(type)) continue;
        const std::string& category = schema->category();
        for (const auto& field : schema->dimensionSchemaFields())
            out.push_back(singleFieldIndex(category, schema->type(), field->name()));
        for (const auto& field : schema->enumerationSchemaFields())
            out.push_back(singleFieldIndex(category, schema->type(), field->name()));
        for (const auto& field : schema->fields()) {
            if (field->primary() && !indexNameHasHeaderMark(field->name()))
                out.push_back(singleFieldIndex(category, schema->type(), field->name()));
        }
        const std::vector<std::string> header =
            category == "block" ? std::vector<std::string>{"parent_id", "parent_type", "parent_fieldName"}
                                : std::vector<std::string>{"h_clientId", "h_updatedAt", "h_createdAt", "h_processedAt"};
        for (const auto& column : header) out.push_back(singleFieldIndex(category, schema->type(), column));
    }
    out.push_back(singleFieldIndex(std::nullopt, "TQM_lists", "type"));
    out.push_back(singleFieldIndex(std::nullopt, "TQM_lists", "listField"));
    out.push_back(singleFieldIndex(std::string("dimension"), "Dimension", "parent"));
    out.push_back(singleFieldIndex(std::string("dimension"), "Dimension", "level"));
    for (const auto& [name, relationship] : relationshipSchemas()) {
        if (!relationship) continue;
        const std::pair<const std::string*, const std::vector<std::string>*> sides[] = {
            {&relationship->toType(), &relationship->toField()},
            {&relationship->fromType(), &relationship->fromField()}};
        for (const auto& [sideType, sideFields] : sides) {
            auto schema = usable(*sideType);
            if (!schema) continue;
            const auto fields = schema->fieldsByName();
            for (const auto& field : *sideFields) {
                if (fields->contains(field) && !indexNameHasHeaderMark(field))
                    out.push_back(singleFieldIndex(schema->category(), schema->type(), field));
            }
        }
    }
    if (auto cellDefs = definitionsByNameForDefinitionType("cellDef")) {
        for (const auto& [type, cellDef] : *cellDefs) {
            auto schema = usable(type);
            if (!schema || !cellDef) continue;
            const fnd::Value searchOn = cellDef->valueForKey("searchOn");
            if (!searchOn.isArray()) continue;
            for (const auto& entry : searchOn.array()) {
                if (entry.isString() && !indexNameHasHeaderMark(entry.string()))
                    out.push_back(singleFieldIndex(schema->category(), schema->type(), entry.string()));
            }
        }
    }
    return out;
}

bool TQMDataManager::createIndexesWithStatusBlock(const StatusBlock& status) {
    bool result = true;
    const double start = fnd::Clock::current().monotonic();
    TQLog("Creating Indexes...");
    for (const auto& index : derivedIndexes()) rememberIndex(index);
    const auto indexes = indexesToCreate();
    auto queue = writerQueue();
    if (queue) {
        const bool committed = queue->inDeferredTransaction([&](SqlDatabase& db, bool&) {
            try {
                const float n = static_cast<float>(indexes.size());
                for (std::size_t i = 0; i < indexes.size(); ++i) {
                    if (status) status("Indexing " + indexes[i]->type() + " Data...", static_cast<float>(i + 1) / n);
                    // A definition whose names are refused, or whose type has
                    // no table, fails like a statement that SQLite rejects.
                    const auto sql = indexes[i]->createSQLStatement();
                    bool ok = false;
                    if (sql) logRuntimeOfBlock([&] { ok = db.executeUpdate(*sql); }, *sql);
                    // Every index is tried; one that failed fails the whole.
                    result = ok && result;
                }
            } catch (const std::exception& e) {
                TQLog("****** EXCEPTION *****\n%@", std::string(e.what()));
            }
        });
        result = committed && result;
    }
    TQLog("Created Indexes in %fs.", fnd::Clock::current().monotonic() - start);
    return result;
}

void TQMDataManager::optimizeDataWithCompletedBlock(std::function<void()> completed, const StatusBlock& status) {
    auto report = [&status](const std::string& text, float fraction) {
        if (status) status(text, fraction);
    };
    // Polls wait meanwhile: a schema they bring could mark word tables
    // behind between their generation and the record that they are current.
    setOptimizationInProgress(true);
    report("Indexing Data...", 0.0f);
    createIndexesWithStatusBlock(status);
    report("Creating Composite Views...", 0.0f);
    createViewsForClientCompositeItems();
    report("Generating word lookups...", 0.5f);
    // The first download wrote its rows without their words.
    generateWordLookupsAndRecordThem(status);
    generateFTSForAllTypes(status);
    report("Optimizing Dimensions...", 0.75f);
    TQMDimension::initializeDimensions();
    loadRolesFromDatabase();
    report("Done!", 1.0f);
    auto finish = [this, completed = std::move(completed)] {
        setOptimizationInProgress(false);
        if (!completed) return;
        logUXMetricRecord("/uxMetric/type[Action]", "/Data/action[RegistrationCompleted]", "", "", "", "");
        completed();
    };
    if (fnd::Thread::isMainThread()) {
        // Waiting for the main queue from the main thread would never end.
        TQLog("optimizeDataWithCompletedBlock called on the main thread");
        finish();
        return;
    }
    // Posted, not waited for: the write queue this runs on never waits for
    // the main thread, which may itself be waiting for that queue (a
    // controller started there completes the store's open on it).
    if (auto self = weak_from_this().lock()) {
        fnd::DispatchQueue::main()->async([self, finish = std::move(finish)] { finish(); });
        return;
    }
    fnd::DispatchQueue::main()->sync(finish);  // a store not held by a shared pointer (a test's own)
}

}  // namespace tq
