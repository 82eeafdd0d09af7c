/*
 * Builds the name of a full-text table and splits text into words by Unicode character category.
 */
#include "statements/FullTextTable.h"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "datamodel/SqlText.h"
#include "datamodel/TQMItemSchema.h"

namespace tq {

std::optional<std::string> fullTextTableName(const TQMItemSchema& schema, const std::string& searchIndex) {
    if (searchIndex.empty() || !isValidIdentifierPart(searchIndex) || !schema.hasValidTableName()) return std::nullopt;
    return schema.tableName() + "_" + searchIndex + "_FTS";
}

std::vector<std::string> fullTextWords(const std::string& text) {
    std::vector<std::string> words;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t at = 0, start = -1;
    while (at < length) {
        const std::int32_t from = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        // U8_NEXT gives a negative value for ill-formed bytes; the zero mask then makes them a
        // separator.
        const auto mask = c < 0 ? 0 : U_GET_GC_MASK(c);
        const bool wordCharacter = (mask & (U_GC_L_MASK | U_GC_N_MASK | U_GC_CO_MASK)) != 0;
        const bool mark = (mask & U_GC_MN_MASK) != 0;
        if (wordCharacter || (mark && start >= 0)) {
            if (start < 0) start = from;
            continue;
        }
        // The word ends before the separator, which begins at from. In "ab, c" the comma gives
        // from = 2, so substr(0, 2) yields "ab"; "c" reaches the end of the text and is added
        // after the loop.
        if (start >= 0) words.push_back(text.substr(start, from - start));
        start = -1;
    }
    if (start >= 0) words.push_back(text.substr(start));
    return words;
}

}  // namespace tq
