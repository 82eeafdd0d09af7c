#include "statements/FullTextTable.h"

#include "datamodel/SqlText.h"
#include "datamodel/TQMItemSchema.h"

namespace tq {

std::optional<std::string> fullTextTableName(const TQMItemSchema& schema, const std::string& searchIndex) {
    if (searchIndex.empty() || !isValidIdentifierPart(searchIndex) || !schema.hasValidTableName()) return std::nullopt;
    return schema.tableName() + "_" + searchIndex + "_FTS";
}

}  // namespace tq
