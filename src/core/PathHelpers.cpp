/*
 * Splits a path at its slashes, picks a piece from the list and takes it apart with the text
 * helpers; displayForLevel alone works on the raw text. The list has at least one piece even for
 * an empty path, so front(), back() and size() - 1 need no check.
 */
#include "core/PathHelpers.h"

#include "core/StringHelpers.h"

namespace tq::path {

std::vector<std::string> pathComponents(const std::string& path) {
    const std::string rest = !path.empty() && path[0] == '/' ? path.substr(1) : path;
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = rest.find('/', start);
        if (slash == std::string::npos) {
            pieces.push_back(rest.substr(start));
            return pieces;
        }
        pieces.push_back(rest.substr(start, slash - start));
        start = slash + 1;
    }
}

std::size_t depth(const std::string& path) { return pathComponents(path).size() - 1; }

std::string value(const std::string& path) {
    const std::string last = pathComponents(path).back();
    // Empty brackets count as no member: "Status[]" comes back whole.
    return stringBetweenString(last, "[", "]").value_or(last);
}

std::optional<std::string> valueForMember(const std::string& path, const std::string& level) {
    const auto pieces = pathComponents(path);
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        const std::string name = it->substr(0, it->find('['));
        // The nearest match from the end decides, even when it has no member; earlier pieces of
        // that name are then not tried.
        if (isCaseInsensitiveEqualToString(name, level)) return stringBetweenString(*it, "[", "]");
    }
    return std::nullopt;
}

std::string family(const std::string& path) { return "/" + pathComponents(path).front(); }

std::optional<std::string> lastLevel(const std::string& path) {
    // No value comes back when the last piece is empty or begins with "[".
    return stringUntilString(pathComponents(path).back(), "[");
}

std::string displayForLevel(const std::string& path) {
    const auto slash = path.rfind('/');
    if (path.empty() || slash == std::string::npos) return "N/A";
    return wordsFromCamelCase(path.substr(slash + 1));
}

}  // namespace tq::path
