#pragma once
// The function library that statements call by name. Only functions in its
// registry can be reached: the library's own and those a host registers at run
// time. A one-argument function is registered as "name:", a function without
// argument as "name"; an unknown name answers nil and logs nothing.
//
// The path and variables a statement is evaluated with belong to the calling
// thread: each thread reads back the last values it set. The shared
// formatters keep their settings between calls, except the date formatters'
// zone: each step starts in the device's current zone, whatever an earlier
// step or an earlier default set. Each formatter is guarded by its own mutex,
// held for a whole configure-and-format step (use the with...() functions).
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <string>

#include "foundation/DateFormatter.h"
#include "foundation/TimeZone.h"
#include "foundation/NumberFormatter.h"
#include "foundation/Value.h"
#include "statements/TQMItemPath.h"

namespace tq {

class TQMFunctionManager {
public:
    using Function0 = std::function<fnd::Value()>;
    using Function1 = std::function<fnd::Value(const fnd::Value& argument)>;

    // The one manager, made on first use (thread-safe) and never released.
    static TQMFunctionManager& sharedInstance();

    // Registry. `name` is the plain name; registerFunction1 stores it as "name:".
    void registerFunction0(const std::string& name, Function0 function);
    void registerFunction1(const std::string& name, Function1 function);

    // Calls by name: the one-argument function "name:" with the argument (nil
    // included), or the function without argument. Unknown names answer nil.
    fnd::Value executeMethodNamed(const std::optional<std::string>& name) const;
    fnd::Value executeMethodNamedWithArgument(const std::optional<std::string>& name,
                                              const fnd::Value& argument) const;

    // The calling thread's evaluation state.
    void setPath(TQMItemPathPtr path);
    TQMItemPathPtr path() const;
    void setVarDict(std::optional<fnd::Dictionary> varDict);
    std::optional<fnd::Dictionary> varDict() const;

    // Shared formatters, each under its own mutex for the whole step.
    template <class F>
    auto withNumberFormatter(F&& step) { return guarded(numberMutex_, *numberFormatter_, step); }
    template <class F>
    auto withNonZeroNumberFormatter(F&& step) { return guarded(nonZeroMutex_, *nonZeroNumberFormatter_, step); }
    template <class F>
    auto withDateFormatter(F&& step) { return guardedInZone(dateMutex_, *dateFormatter_, step); }
    template <class F>
    auto withShortDateFormatter(F&& step) { return guardedInZone(shortDateMutex_, *shortDateFormatter_, step); }
    template <class F>
    auto withLongDateFormatter(F&& step) { return guardedInZone(longDateMutex_, *longDateFormatter_, step); }
    // A date formatter in the zone "GMT", one per thread, in the device
    // locale in force at the call (a site writing a fixed pattern for a
    // program sets fnd::Locale::posix() on it after).
    static fnd::DateFormatter& gmtFormatter();
    // The ISO 8601 form of fnd::Iso8601::format: "yyyy-MM-dd'T'HH:mm:ss" in
    // the device zone, then "Z" or "+hhmm" (GMT's text where the zone's has
    // none), in Western digits whatever the device locale; "" for a date
    // with no four-digit year.
    static std::string isoString(fnd::Date date);
    static std::optional<fnd::Date> isoDate(std::string_view text);

    // Library functions of the manager itself.
    // Evaluates the statement on the path's current item; falls back to the
    // statement text when that gives nothing or blank text.
    fnd::Value parse(const fnd::Value& statement) const;
    static std::string uuid();

    TQMFunctionManager(const TQMFunctionManager&) = delete;
    TQMFunctionManager& operator=(const TQMFunctionManager&) = delete;

private:
    TQMFunctionManager();
    // The shared formatters follow the device locale in force at each call
    // (a host may install its own after the first statement ran), as they
    // follow the device zone.
    template <class Formatter, class F>
    static auto guarded(std::mutex& mutex, Formatter& formatter, F& step) {
        std::lock_guard<std::mutex> lock(mutex);
        formatter.setLocale(fnd::Locale::current());
        return step(formatter);
    }
    template <class F>
    static auto guardedInZone(std::mutex& mutex, fnd::DateFormatter& formatter, F& step) {
        std::lock_guard<std::mutex> lock(mutex);
        formatter.setTimeZone(fnd::TimeZone::defaultZone());
        formatter.setLocale(fnd::Locale::current());
        return step(formatter);
    }
    void registerLibrary();

    mutable std::shared_mutex registryMutex_;
    std::map<std::string, Function0> functions0_;
    std::map<std::string, Function1> functions1_;

    std::mutex numberMutex_, nonZeroMutex_, dateMutex_, shortDateMutex_, longDateMutex_;
    std::unique_ptr<fnd::NumberFormatter> numberFormatter_, nonZeroNumberFormatter_;
    std::unique_ptr<fnd::DateFormatter> dateFormatter_, shortDateFormatter_, longDateFormatter_;
};

}  // namespace tq
