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
#include "datamodel/TQMRelationshipSchema.h"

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

    std::shared_ptr<TQMRelationshipSchema> relationshipSchemaNamed(const std::string& name) const override {
        auto it = relationships.find(name);
        return it == relationships.end() ? nullptr : it->second;
    }
    // Reads a relationship schema from its JSON text and registers it by name.
    std::shared_ptr<TQMRelationshipSchema> addRelationship(const std::string& json) {
        auto schema = TQMRelationshipSchema::initWithJSONString(json);
        if (schema) relationships[schema->name()] = schema;
        return schema;
    }

    // Reads a schema from its JSON text and registers it under its type.
    std::shared_ptr<TQMItemSchema> add(const std::string& json) {
        auto schema = TQMItemSchema::initWithJSONString(json);
        if (schema) addItemSchema(schema, schema->type());
        return schema;
    }

    std::map<std::string, std::shared_ptr<TQMItemSchema>> schemas;
    std::map<std::string, std::shared_ptr<TQMRelationshipSchema>> relationships;
};

}  // namespace tq::testing
