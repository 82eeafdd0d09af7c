#pragma once
// The name of the full-text table that indexes a schema's search index:
// the schema's table name, "_", the search index name and "_FTS". None when
// the index name is not a plain identifier part, so data cannot shape the SQL.
#include <optional>
#include <string>
#include <vector>

namespace tq {

class TQMItemSchema;

std::optional<std::string> fullTextTableName(const TQMItemSchema& schema, const std::string& searchIndex);

// The words the full-text tables' tokenizer (unicode61) makes of a text, in
// order and as written: runs of letters, digits and private-use characters,
// where a combining mark continues a word but starts none. Everything else
// (blanks, punctuation, symbols, bytes that are not UTF-8) separates words,
// so a text of punctuation alone has none.
std::vector<std::string> fullTextWords(const std::string& text);

}  // namespace tq
