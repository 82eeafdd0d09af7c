#pragma once
// A store that knows item schemas and nothing else: items have no stored
// blocks or lists. For tests, fuzz targets and benchmarks of code that only
// needs schema lookups; the library never includes it.
#include <map>
#include <memory>
#include <string>

#include "datamodel/StoreServices.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"

namespace tq::testing {

class SchemaOnlyStore : public StoreServices {
public:
    std::shared_ptr<TQMItemSchema> itemSchemaByNameForItemType(const std::string& type) const override {
        auto it = schemas.find(type);
        return it == schemas.end() ? nullptr : it->second;
    }
    void addItemSchema(std::shared_ptr<TQMItemSchema> schema, const std::string& type) override {
        schemas[type] = std::move(schema);
    }
    fnd::Array blocksForField(const std::string&, const TQMItem&) override { return {}; }
    std::shared_ptr<TQMItem> blockForField(const std::string&, const TQMItem&) override { return nullptr; }
    fnd::Array listsForField(const std::string&, const TQMItem&) override { return {}; }

    // Reads a schema from its JSON text and registers it under its type.
    std::shared_ptr<TQMItemSchema> add(const std::string& json) {
        auto schema = TQMItemSchema::initWithJSONString(json);
        if (schema) addItemSchema(schema, schema->type());
        return schema;
    }

    std::map<std::string, std::shared_ptr<TQMItemSchema>> schemas;
};

}  // namespace tq::testing
