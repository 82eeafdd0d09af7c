/*
 * Compiles patterns with ICU and runs them over UTF-8 text. ICU matches UTF-16, so each operation
 * first converts the text and then makes a matcher of its own; the compiled pattern is what copies
 * of a Regex share. Offsets therefore refer to the converted text, not to the caller's bytes. When
 * ICU reports an error, a search ends without a further match and a replacement returns the text
 * unchanged.
 */
#include "foundation/Regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace fnd {

struct Regex::Impl {
    std::string source;
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

icu::UnicodeString toIcuString(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

// ICU gives -1 for a group that took no part. An empty match at 3 still counts as found, as {3,
// 0}.
Range rangeOf(int32_t start, int32_t end) {
    if (start < 0 || end < start) return Range::notFound();
    return Range(static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(end - start));
}

// Needs a matcher whose last find() succeeded, since it reads that match's state. Group 0 is the
// whole match, so groups[0] holds capture group 1.
Regex::Match currentMatch(icu::RegexMatcher& m) {
    UErrorCode status = U_ZERO_ERROR;
    Regex::Match match;
    match.range = rangeOf(m.start(status), m.end(status));
    for (int32_t g = 1; g <= m.groupCount(); ++g) {
        match.groups.push_back(rangeOf(m.start(g, status), m.end(g, status)));
    }
    return match;
}

}  // namespace

std::optional<Regex> Regex::make(std::string_view pattern, unsigned options, Error* error) {
    uint32_t flags = 0;
    if (options & kCaseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options & kAnchorsMatchLines) flags |= UREGEX_MULTILINE;
    if (options & kDotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    auto impl = std::make_shared<Impl>();
    // Stored before compiling because the error text below quotes it.
    impl->source = std::string(pattern);
    impl->pattern.reset(icu::RegexPattern::compile(toIcuString(pattern), flags, parseError, status));
    if (U_FAILURE(status) || !impl->pattern) {
        if (error) {
            *error = Error::withDescription("NSCocoaErrorDomain", 2048,
                                            "The value \xE2\x80\x9C" + impl->source + "\xE2\x80\x9D is invalid.");
        }
        return std::nullopt;
    }
    return Regex(std::move(impl));
}

const std::string& Regex::pattern() const { return impl_->source; }

bool Regex::matchesWhole(std::string_view text) const {
    icu::UnicodeString u = toIcuString(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(u, status));
    if (U_FAILURE(status)) return false;
    // The match must reach the end of the text: pattern "a" fails on "ab", where find() would
    // succeed.
    bool whole = m->matches(status);
    return U_SUCCESS(status) && whole;
}

std::optional<Regex::Match> Regex::firstMatch(std::string_view text) const {
    // Must outlive the matcher, which refers to this string instead of copying it.
    icu::UnicodeString u = toIcuString(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(u, status));
    if (U_FAILURE(status) || !m->find(status) || U_FAILURE(status)) return std::nullopt;
    // For "é1" and pattern "[0-9]" the range is {1, 1}, though the digit is at byte offset 2 in
    // UTF-8.
    return currentMatch(*m);
}

std::vector<Regex::Match> Regex::allMatches(std::string_view text) const {
    std::vector<Match> matches;
    icu::UnicodeString u = toIcuString(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(u, status));
    if (U_FAILURE(status)) return matches;
    while (m->find(status) && U_SUCCESS(status)) matches.push_back(currentMatch(*m));
    return matches;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
    icu::UnicodeString u = toIcuString(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(impl_->pattern->matcher(u, status));
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString replaced = m->replaceAll(toIcuString(replacement), status);
    // Reached, for one, when the replacement names a group the pattern lacks, such as "$2" with a
    // single group.
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    replaced.toUTF8String(out);
    return out;
}

}  // namespace fnd
