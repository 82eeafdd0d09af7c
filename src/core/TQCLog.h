#pragma once
// Log statements of the library.
//
//   TQLog("Loaded %d items for %@", count, type);      // verbose, library tag
//   TQLogUXMetric(kRecordFormat, type, id, ...);        // usage metric, no tag
//   TQLogWithFlag(64, "%@", text);                      // any flag, library tag
//
// A statement tests its flag against the global level kTQCLogLevel, and
// whether any logger is registered, before any argument is evaluated or
// formatted: a flag outside the level (debug, 8), or any statement while no
// logger listens, costs one test and writes nothing. Statements are
// asynchronous; TQCLogging::flushLogs waits for the lines. Before
// TQCLogging::setupLogging no logger exists and statements write nothing.
//
// Formats are printf-style (fnd::formatPrintf): "%@" for any value, "%d",
// "%ld", "%.2f", positional "%1$d". Never pass a secret as an argument; wrap
// it in tq::redactSecret().
#include <string>
#include <string_view>
#include <utility>

#include "foundation/Format.h"

namespace tq {

// Error, warning, info, verbose, usage metric and application metric; not debug.
inline constexpr int kTQCLogLevel = 0x77;
// What the database logger keeps: usage metrics only.
inline constexpr int kTQCDBLogLevel = 0x20;

inline constexpr int kTQCLogFlagError = 1;
inline constexpr int kTQCLogFlagWarning = 2;
inline constexpr int kTQCLogFlagInfo = 4;
inline constexpr int kTQCLogFlagDebug = 8;
inline constexpr int kTQCLogFlagVerbose = 16;
inline constexpr int kTQCLogFlagUsageMetric = 32;
inline constexpr int kTQCLogFlagAppMetric = 64;

// The tag that marks a message as the library's own.
inline constexpr const char* kTQCLogTag = "TQC";

// Whether a logger would receive a statement now.
bool logStatementsHaveListener();

// Hands one formatted statement to the log dispatcher; the time stamp is read
// from fnd::Clock now. Use the macros instead.
void emitLogStatement(int flag, const char* file, const char* function, int line, const char* tag,
                      std::string message);

namespace detail {
template <class... Args>
std::string formatLogStatement(std::string_view format, Args&&... args) {
    return fnd::formatPrintf(format, fnd::Array{fnd::Value(std::forward<Args>(args))...});
}
}  // namespace detail

}  // namespace tq

#define TQ_LOG_STATEMENT(flag_, tag_, ...)                                                             \
    do {                                                                                               \
        if (((flag_) & ::tq::kTQCLogLevel) != 0 && ::tq::logStatementsHaveListener())                 \
            ::tq::emitLogStatement((flag_), __FILE__, __PRETTY_FUNCTION__, __LINE__, (tag_),           \
                                   ::tq::detail::formatLogStatement(__VA_ARGS__));                     \
    } while (0)

// An ordinary statement: verbose, with the library tag.
#define TQLog(...) TQ_LOG_STATEMENT(::tq::kTQCLogFlagVerbose, ::tq::kTQCLogTag, __VA_ARGS__)
// A statement with another flag, with the library tag.
#define TQLogWithFlag(flag, ...) TQ_LOG_STATEMENT((flag), ::tq::kTQCLogTag, __VA_ARGS__)
// A usage-metric statement: flag 32 and no tag; its text is a usage-metric record.
#define TQLogUXMetric(...) TQ_LOG_STATEMENT(::tq::kTQCLogFlagUsageMetric, nullptr, __VA_ARGS__)
