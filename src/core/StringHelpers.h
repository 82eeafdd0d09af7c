#pragma once
// Stateless text operations shared by the whole library: the expression-text
// tests of the statement language, marker-based substrings, case-insensitive
// comparisons, the case switch, camel-case words and millisecond times.
//
// Texts are UTF-8 std::string; every length, index and count is in UTF-16 code
// units, as callers observe them. Operations that can answer "missing" return
// std::optional; none of them throws or keeps state, so all are thread-safe.
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/Date.h"

namespace tq {

// Expression-text tests.
bool containsBlock(const std::string& text);                    // holds "/"
bool containsFunction(const std::string& text);                 // holds "("
bool containsQueryFilter(const std::string& text);              // holds "QueryFilter."
bool containsRelation(const std::string& text);                 // "." or "->", never with "QueryFilter."
bool containsBlockWithValueSpecifier(const std::string& text);  // second "/" piece holds "["
bool isLiteral(const std::string& text);                        // starts with a double quote

// Searches. An empty argument never occurs.
bool containsString(const std::string& text, const std::string& part);
bool containsAnyString(const std::string& text, const std::vector<std::string>& parts);
bool containsStrings(const std::string& text, const std::vector<std::string>& parts);
bool beginsWithString(const std::string& text, const std::string& prefix);
std::size_t utf16Length(const std::string& text);
std::size_t countOfCharacter(const std::string& text, char16_t unit);
std::size_t numberOfLines(const std::string& text);

// Marker cuts. The marker is expected to occur; when it does not, the answer
// is missing rather than a crash.
std::optional<std::string> stringAfterString(const std::string& text, const std::string& marker);
std::optional<std::string> stringAfterLastOccuranceOfString(const std::string& text, const std::string& marker);
std::optional<std::string> stringBeforeLastOccuranceOfString(const std::string& text, const std::string& marker);
// Scanning cuts: markers are found ignoring case.
std::optional<std::string> stringUntilString(const std::string& text, const std::string& marker);
std::optional<std::string> stringBetweenString(const std::string& text, const std::string& start,
                                               const std::string& end);
std::optional<std::string> stringBetweenStringAndLastOccuranceOfString(const std::string& text,
                                                                       const std::string& start,
                                                                       const std::string& end);
std::optional<std::string> stringBetweenLastOccuranceOfStringAndString(const std::string& text,
                                                                       const std::string& start,
                                                                       const std::string& end);

// Trimming, quotes and comments.
std::string stringByTrimmingWhiteSpace(const std::string& text);
std::string stringByRemovingOuterQuotes(const std::string& text);
std::string stringByRemovingOuterSingleQuotes(const std::string& text);
// Every "/*…*/" comment (no "*" or "/" inside) removed, with those the
// removal closes up, in time linear in the text.
std::string stringAfterRemovingComments(const std::string& text);
// The text as the inside of a JSON string: quote, backslash and control
// characters escaped, everything else as it is.
std::string jsonEscapedString(const std::string& text);
std::string stringWithNegativeFormatByStrippingParenthesis(const std::string& text);

// Comparisons ("ignoring case" is full Unicode case folding).
bool isCaseInsensitiveEqualToString(const std::string& text, const std::optional<std::string>& other);
// The list ends at its first null entry, as the variadic form did.
bool isEqualToAnyString(const std::string& text, std::initializer_list<const char*> list);
bool isCaseInsensitiveEqualToAnyString(const std::string& text, std::initializer_list<const char*> list);
bool isCaseInsensitiveEqualToAnyStringInArray(const std::string& text, const std::vector<std::string>& list);
std::string caseFolded(const std::string& text);  // key for case-insensitive lookups
bool isISO8601Timestamp(const std::string& text);
bool isLongString(const std::string& text);
bool isDateString(const std::string& text);  // "yyyy-MM-dd HH:mm:ss", device zone
bool doesMatchRegStringExp(const std::string& text, const std::string& pattern);  // whole match; NO if invalid

// Case switch: entries are case texts and blocks, each text written before its
// block. A block answers YES to stop the fall-through.
using SwitchEntry = std::variant<std::string, std::function<bool()>>;
void blockSwitch(const std::string& text, const std::vector<SwitchEntry>& entries);
void blockSwitchWithDefault(const std::string& text, const std::function<void()>& defaultBlock,
                            const std::vector<SwitchEntry>& entries);

// Words and identifiers.
std::string wordsFromCamelCase(const std::string& text);
std::string camelCaseFromNaturalLanguage(const std::string& text, bool upperFirst = false);

// A seconds or milliseconds text to a date in the device's calendar, rounded
// to five minutes.
fnd::Date javaTimeToDate(const std::string& text);

// Appends delimiter + part when part is present and not empty.
void appendStringWithDelimiter(std::string& target, const std::optional<std::string>& part,
                               const std::string& delimiter);

}  // namespace tq
