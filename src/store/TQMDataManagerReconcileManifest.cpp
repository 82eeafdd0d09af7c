// The device's side of manifest reconciliation: a checksum per item type and
// a detail file of every row's id and revision.
#include <limits>
#include <set>

#include "core/StringHelpers.h"
#include "core/TQCLog.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Crc32.h"
#include "foundation/FileWriter.h"
#include "foundation/Files.h"
#include "foundation/Format.h"
#include "store/TQMDataManager.h"

namespace tq {
namespace {

// Builds two JSON texts from the local tables. The summary walks the registered schemas, leaves
// out blocks, ignored types and names in the clientCompositeItems definitions, and folds the ids
// and revisions of each remaining table into one CRC. The detail form writes the rows themselves
// for the types its caller names, marking those with unsent changes. Both read rows ordered by
// h_id and treat a read that ended early as a failure: the summary by this value, the detail by
// leaving no file. The value lies above the 32-bit range, so no CRC can equal it.
constexpr std::uint64_t kManifestChecksumFailure = std::numeric_limits<std::uint64_t>::max();

std::string quotedManifestText(const std::string& text) { return "\"" + jsonEscapedString(text) + "\""; }

}  // namespace

void TQMDataManager::setReconcileMessageSink(std::function<void(const std::string&)> sink) {
    // Pairs with the locked copy in buildTypeSummaryManifest. An empty function sends the progress
    // messages back to the log.
    std::lock_guard lock(stateMutex_);
    reconcileMessageSink_ = std::move(sink);
}

bool TQMDataManager::shoudlIgnoreType(const std::string& type) {
    return type == "Community" || type == "DecoratedDimension" || type == "SystemUser";
}

bool TQMDataManager::summaryManifestCovers(const std::string& type) {
    const auto schema = itemSchemaByNameForItemType(type);
    if (!schema || schema->category() == "block" || shoudlIgnoreType(type)) return false;
    const auto composites = definitionsByNameForDefinitionType("clientCompositeItems");
    // A missing definition list excludes nothing: the type is then covered.
    return !composites || composites->count(type) == 0;
}

std::string TQMDataManager::buildTypeSummaryManifest() {
    std::function<void(const std::string&)> sink;
    {
        // The sink is copied under the lock and called outside it, so a sink that calls back into
        // this object does not meet a mutex already held.
        std::lock_guard lock(stateMutex_);
        sink = reconcileMessageSink_;
    }
    std::string manifest = "{ ";
    // itemSchemas() returns a copy of a sorted map: types may be registered during the walk, and
    // entries come out in type-name order.
    for (const auto& [type, schema] : itemSchemas()) {
        if (!schema || !summaryManifestCovers(type)) continue;
        const std::string message = fnd::formatPrintf("Calculating CRC for %@", {fnd::Value(type)});
        if (sink)
            sink(message);
        else
            TQLog("%@", message);
        manifest += quotedManifestText(type) + ":" + quotedManifestText(std::to_string(crc32ForType(type))) + ",";
    }
    // Drops the comma after the last entry. With no type covered it drops the space of "{ "
    // instead and the result is "{}", so the opening text must keep that space.
    manifest.pop_back();
    return manifest + "}";
}

std::uint64_t TQMDataManager::crc32ForType(const std::string& type) {
    const auto schema = itemSchemaByNameForItemType(type);
    // An unknown type gives 0, the same as a table without rows.
    if (!schema) return 0;
    const std::string table = fnd::formatPrintf("_%@_%@", {fnd::Value(schema->category()), fnd::Value(type)});
    const std::string sql = populateCommunityNameForSQLStatement(
        fnd::formatPrintf("SELECT h_id, h_revisionId from %@ order by h_id", {fnd::Value(table)}));
    // A graph's revisions change without the data the server compares.
    const bool graph = schema->category() == "graph";
    std::uint64_t crc = 0;
    SqlResultSet rows = executeSelect(sql);
    while (rows.next()) {
        const std::string id = rows.stringForColumn("h_id");
        if (id.empty()) return kManifestChecksumFailure;
        // Each call continues from the previous CRC, so the result depends on row order as well as
        // content; the "order by h_id" makes equal tables give equal checksums.
        crc = fnd::crc32(id, crc);
        crc = fnd::crc32(graph ? std::string("Any") : rows.stringForColumn("h_revisionId"), crc);
    }
    // A read cut short is not the checksum of the type's rows.
    if (!rows.readToEnd()) {
        TQLog("The rows of %@ could not be read for its checksum", type);
        return kManifestChecksumFailure;
    }
    return crc;
}

bool TQMDataManager::buildDetailManifest(const std::vector<std::string>& types, const std::string& filename) {
    fnd::FileWriter file(filename, fnd::Files::kPrivateMode);
    if (!file.open()) {
        TQLog("Could not write the detail manifest %@", filename);
        return false;
    }
    // Client ids of rows with unsent changes, gathered before any row is written, since the row
    // loop looks each one up.
    std::set<std::string> pending;
    for (const std::uint64_t eventType : {0u, 1u}) {
        // Unsent changes read part-way would list a changed row by its
        // stored revision: no file is left.
        const auto events = incompleteEventsOfTypeOrFailure(eventType);
        if (!events) {
            TQLog("The unsent changes could not be read for the detail manifest");
            file.close();
            fnd::Files::remove(filename);
            return false;
        }
        for (const auto& [clientId, event] : *events) pending.insert(clientId);
    }
    file.append("{");
    for (std::size_t i = 0; i < types.size(); ++i) {
        const std::string& type = types[i];
        // Two types, the second without rows or schema, give {"A" : [
        // "id1:rev1","id2:Pending"],"B" : [ ]}.
        file.append(quotedManifestText(type) + " : [ ");
        if (const auto schema = itemSchemaByNameForItemType(type)) {
            const std::string table =
                fnd::formatPrintf("_%@_%@", {fnd::Value(schema->category()), fnd::Value(type)});
            SqlResultSet rows = executeSelect(populateCommunityNameForSQLStatement(fnd::formatPrintf(
                "SELECT h_id, h_clientId, h_revisionId from %@ order by h_id", {fnd::Value(table)})));
            bool first = true;
            while (rows.next()) {
                const std::string id = rows.stringForColumn("h_id");
                const std::string clientId = rows.stringForColumn("h_clientId");
                // A row without an h_id is still listed, by its client id: "clientId:c7:Pending"
                // for an unsent one. In crc32ForType such a row fails the whole checksum.
                const std::string key =
                    id.empty() ? fnd::formatPrintf("clientId:%@", {fnd::Value(clientId)}) : id;
                const std::string revision =
                    pending.count(clientId) != 0 ? std::string("Pending") : rows.stringForColumn("h_revisionId");
                file.append((first ? "" : ",") + quotedManifestText(key + ":" + revision));
                first = false;
            }
            // Part of the rows is not the type's list: no file is left.
            if (!rows.readToEnd()) {
                TQLog("The rows of %@ could not be read for the detail manifest", type);
                file.close();
                fnd::Files::remove(filename);
                return false;
            }
        }
        file.append(i + 1 < types.size() ? "]," : "]}");
    }
    if (types.empty()) file.append("}");
    // A chunk that did not reach the file (a full disk) leaves no file: the
    // server would read a list short of rows, or no list at all.
    if (!file.close()) {
        TQLog("Could not write the detail manifest %@", filename);
        fnd::Files::remove(filename);
        return false;
    }
    return true;
}

}  // namespace tq
