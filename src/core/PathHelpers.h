#pragma once
// Taking apart "/"-separated reference-data paths ("/Data/CartType[Open]/Status[Paid]")
// without touching the store: pieces, depth, member values, family, last level
// and the display text of a level. The grammar is "/" family, then per level
// "/" level-name "[" member "]". Stateless and thread-safe.
#include <optional>
#include <string>
#include <vector>

namespace tq::path {

// The path with at most one leading "/" removed, split at every "/"; empty
// pieces are kept, and an empty path is one empty piece.
std::vector<std::string> pathComponents(const std::string& path);
std::size_t depth(const std::string& path);  // pieces minus one
// The member of the last piece, or the last piece itself when it has none.
std::string value(const std::string& path);
// The member of the last piece whose level name matches (ignoring case).
std::optional<std::string> valueForMember(const std::string& path, const std::string& level);
std::string family(const std::string& path);                    // "/" + the first piece
std::optional<std::string> lastLevel(const std::string& path);  // last piece up to "["
// "N/A" without a "/"; otherwise the words of the text after the last "/".
// Brackets stay inside the words ("Status[ Paid]").
std::string displayForLevel(const std::string& path);

}  // namespace tq::path
