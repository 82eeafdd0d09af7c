#pragma once
// A compiled regular expression (ICU syntax) run over UTF-8 text, reporting
// ranges in UTF-16 code units of that text. A Regex is immutable and may be
// shared between threads.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Range.h"

namespace fnd {

class Regex {
public:
    enum Options : unsigned {
        kNone = 0,
        kCaseInsensitive = 1,
        kAnchorsMatchLines = 2,         // "^" and "$" at every line
        kDotMatchesLineSeparators = 4,
    };

    struct Match {
        Range range;                // the whole match
        std::vector<Range> groups;  // capture groups 1..n; Range::notFound() when a group took no part
    };

    // nullopt (and `error` filled, domain "NSCocoaErrorDomain", code 2048) when
    // the pattern does not compile.
    static std::optional<Regex> make(std::string_view pattern, unsigned options = kNone, Error* error = nullptr);

    const std::string& pattern() const;

    // Whether the whole text matches.
    bool matchesWhole(std::string_view text) const;
    std::optional<Match> firstMatch(std::string_view text) const;
    std::vector<Match> allMatches(std::string_view text) const;
    // Every match replaced by `replacement`, where "$1" names a group and "\$"
    // is a literal dollar sign.
    std::string replaceAll(std::string_view text, std::string_view replacement) const;

private:
    struct Impl;
    explicit Regex(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
};

}  // namespace fnd
