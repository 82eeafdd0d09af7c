#pragma once
// A manifest source over a test's store, by the manifest rules the server
// checks against: per type (block types, "Community", "DecoratedDimension"
// and "SystemUser" left out) the CRC-32 of each row's id and revision in id
// order, and a detail file of "<id>:<revision>" per row, "Pending" for rows
// with a waiting submit or receive event. It records the types asked for.
#include <fstream>
#include <mutex>
#include <set>

#include "datamodel/TQMItemSchema.h"
#include "foundation/Crc32.h"
#include "store/ReconcileManifestSource.h"
#include "store/TQMDataManager.h"

namespace reconciletest {

class StoreManifestDouble : public tq::ReconcileManifestSource {
  public:
    explicit StoreManifestDouble(std::shared_ptr<tq::TQMDataManager> store) : store_(std::move(store)) {}

    std::string buildTypeSummaryManifest() override {
        std::string text = "{ ";
        for (const auto& [type, schema] : store_->itemSchemas()) {
            if (!included(type, schema->category())) continue;
            sink()("Calculating CRC for " + type);
            std::uint64_t crc = 0;
            auto rows = select("SELECT h_id, h_revisionId FROM " + table(type, schema->category()) + " ORDER BY h_id");
            while (rows.next()) {
                const std::string id = rows.stringForColumn(0);
                if (id.empty()) {
                    crc = ~std::uint64_t{0};
                    break;
                }
                const std::string revision = schema->category() == "graph" ? "Any" : rows.stringForColumn(1);
                crc = fold(fold(crc, id), revision);
            }
            text += "\"" + type + "\":\"" + std::to_string(crc) + "\",";
        }
        text.back() = '}';
        return text;
    }

    void buildDetailManifest(const std::vector<std::string>& types, const std::string& filename) override {
        {
            std::lock_guard lock(mutex_);
            detailRequests.push_back(types);
        }
        std::set<std::string> pending;
        for (std::uint64_t kind : {0u, 1u})
            for (const auto& [clientId, event] : store_->incompleteEventsOfType(kind)) pending.insert(clientId);
        std::ofstream out(filename, std::ios::binary | std::ios::trunc);
        out << "{";
        bool firstType = true;
        for (const auto& type : types) {
            if (!firstType) out << "],";
            firstType = false;
            out << "\"" << type << "\" : [ ";
            auto schema = store_->itemSchemaByNameForItemType(type);
            if (schema) {
                auto rows = select("SELECT h_id, h_clientId, h_revisionId FROM " + table(type, schema->category()) +
                                   " ORDER BY h_id");
                bool firstRow = true;
                while (rows.next()) {
                    const std::string id = rows.stringForColumn(0);
                    const std::string clientId = rows.stringForColumn(1);
                    const std::string key = id.empty() ? "clientId:" + clientId : id;
                    const std::string revision = pending.count(clientId) ? "Pending" : rows.stringForColumn(2);
                    out << (firstRow ? "" : ",") << "\"" << key << ":" << revision << "\"";
                    firstRow = false;
                }
            }
        }
        out << (types.empty() ? "}" : "]}");
    }

    void setReconcileMessageSink(MessageSink sink) override {
        std::lock_guard lock(mutex_);
        sink_ = std::move(sink);
    }

    std::vector<std::vector<std::string>> detailRequestsSnapshot() {
        std::lock_guard lock(mutex_);
        return detailRequests;
    }

  private:
    static bool included(const std::string& type, const std::string& category) {
        return category != "block" && type != "Community" && type != "DecoratedDimension" && type != "SystemUser";
    }
    static std::uint64_t fold(std::uint64_t crc, const std::string& text) {
        return fnd::crc32(text, crc);
    }
    static std::string table(const std::string& type, const std::string& category) {
        return "_" + category + "_" + type;
    }
    tq::SqlResultSet select(const std::string& sql) {
        return store_->executeSelect(store_->populateCommunityNameForSQLStatement(sql));
    }
    MessageSink sink() {
        std::lock_guard lock(mutex_);
        return sink_ ? sink_ : [](const std::string&) {};
    }

    std::shared_ptr<tq::TQMDataManager> store_;
    std::mutex mutex_;
    MessageSink sink_;
    std::vector<std::vector<std::string>> detailRequests;
};

}  // namespace reconciletest
