#include "core/DeCamelCase.h"

#include "foundation/Regex.h"
#include "foundation/Range.h"
#include "foundation/Text.h"

namespace tq {

std::string deCamelCase(const std::string& text) {
    static const auto wordPattern = fnd::Regex::make("((?:^|[A-Z])[a-z]+)");
    if (!wordPattern) return {};
    std::string joined;
    for (const auto& match : wordPattern->allMatches(text)) {
        joined += ' ';
        joined += fnd::text::substring(text, match.range);
    }
    return fnd::text::capitalized(joined);
}

}  // namespace tq
