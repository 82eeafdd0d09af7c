#include "core/DeCamelCase.h"

#include "foundation/Regex.h"
#include "foundation/Range.h"
#include "foundation/Text.h"

namespace tq {

std::string deCamelCase(const std::string& text) {
    // Never destroyed: the library's threads may use it past the end of main.
    static const auto& wordPattern = *new auto(fnd::Regex::make("((?:^|[A-Z])[a-z]+)"));
    if (!wordPattern) return {};
    std::string joined;
    for (const auto& match : wordPattern->allMatches(text)) {
        joined += ' ';
        joined += fnd::text::substring(text, match.range);
    }
    return fnd::text::capitalized(joined);
}

}  // namespace tq
