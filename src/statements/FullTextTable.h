#pragma once
// The name of the full-text table that indexes a schema's search index:
// the schema's table name, "_", the search index name and "_FTS". None when
// the index name is not a plain identifier part, so data cannot shape the SQL.
#include <optional>
#include <string>

namespace tq {

class TQMItemSchema;

std::optional<std::string> fullTextTableName(const TQMItemSchema& schema, const std::string& searchIndex);

}  // namespace tq
