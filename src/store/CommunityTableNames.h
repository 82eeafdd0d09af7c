#pragma once
// Completing community-less table references in SQL text.
//
// Configuration and the store's own statements name item tables without their
// community: a blank, "_", a category and "_" and a type (letters and digits
// each), as in "select * from _sales_Customer". Each such reference gets its
// community in front ("north_sales_Customer"). Only the matched references
// are replaced, each by its own type's community, and nothing inside a
// quoted text, a quoted name or a comment is touched (found as the rest of the
// statement code finds them, sqlTopLevelWords), so a searched value that
// happens to look like a table name stays as the user typed it, and an
// apostrophe in a comment or a name opens no text.
#include <functional>
#include <string>

namespace tq {

// communityForType answers the community of a type ("" when none is known; the
// reference then stays without one and the statement fails where it runs).
std::string rewriteCommunityTableNames(const std::string& sql,
                                       const std::function<std::string(const std::string& type)>& communityForType);

}  // namespace tq
