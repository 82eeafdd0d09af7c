/*
 * Answers statement calls by name from a registry of functions, and holds the formatters and
 * evaluation state those functions work with. The constructor configures the formatters and then
 * fills the registry; a host can add or replace entries later. A call by name looks its entry up
 * under the registry lock and runs it after the lock is released. The path and variables are kept
 * per thread, so a thread has to set its path before "parse" can evaluate a statement there.
 */
#include "statements/TQMFunctionManager.h"

#include <cstdio>
#include <cstdlib>

#include "core/TQCThreadLocal.h"
#include "foundation/Iso8601.h"
#include "foundation/Text.h"
#include "foundation/TimeZone.h"
#include "statements/TQMStatementEvaluator.h"
#include "statements/functions/TQMDateFunctions.h"
#include "statements/functions/TQMItemFunctions.h"
#include "statements/functions/TQMNumberTextFunctions.h"

namespace tq {

namespace {

// The evaluation state of the calling thread: each thread sees only what it set.
thread_local TQMItemPathPtr tPath;
thread_local std::optional<fnd::Dictionary> tVarDict;

}  // namespace

TQMFunctionManager& TQMFunctionManager::sharedInstance() {
    static TQMFunctionManager* manager = new TQMFunctionManager();  // lives for the process
    return *manager;
}

TQMFunctionManager::TQMFunctionManager()
    : numberFormatter_(std::make_unique<fnd::NumberFormatter>()),
      nonZeroNumberFormatter_(std::make_unique<fnd::NumberFormatter>()),
      dateFormatter_(std::make_unique<fnd::DateFormatter>()),
      shortDateFormatter_(std::make_unique<fnd::DateFormatter>()),
      longDateFormatter_(std::make_unique<fnd::DateFormatter>()) {
    // These settings are made once. Before each step guarded() sets only the locale again, so a
    // step that changes the style or rounding leaves that change for the next caller.
    nonZeroNumberFormatter_->setCurrencySymbol("");
    nonZeroNumberFormatter_->setRoundingIncrement(0);
    nonZeroNumberFormatter_->setMaximumFractionDigits(0);
    nonZeroNumberFormatter_->setRoundingMode(fnd::NumberFormatter::Rounding::HalfDown);
    nonZeroNumberFormatter_->setStyle(fnd::NumberFormatter::Style::Currency);
    shortDateFormatter_->setDateStyle(fnd::DateFormatter::Style::Short);
    // guardedInZone() sets the zone again before each step; the pattern below is set only here and
    // has to persist.
    longDateFormatter_->setTimeZone(fnd::TimeZone::defaultZone());
    longDateFormatter_->setPattern("MMM/dd/yyyy hh:mm:ss a");
    // This still runs inside the initialisation of the static in sharedInstance(). Code reached
    // from here must use the manager it is handed: calling sharedInstance() again on this thread
    // would re-enter that unfinished initialisation.
    registerLibrary();
}

void TQMFunctionManager::registerLibrary() {
    // Capturing this is sound because the one manager is never destroyed. The entry is stored as
    // "parse:", so it is found only by the call with an argument.
    registerFunction1("parse", [this](const fnd::Value& statement) { return parse(statement); });
    registerFunction0("uuid", [] { return fnd::Value(uuid()); });
    TQMDateFunctions::registerIn(*this);
    TQMNumberTextFunctions::registerIn(*this);
    TQMItemFunctions::registerIn(*this);
}

void TQMFunctionManager::registerFunction0(const std::string& name, Function0 function) {
    std::unique_lock<std::shared_mutex> lock(registryMutex_);
    // Assignment replaces an entry of the same name, so a host's later registration wins over the
    // library's.
    functions0_[name] = std::move(function);
}

void TQMFunctionManager::registerFunction1(const std::string& name, Function1 function) {
    std::unique_lock<std::shared_mutex> lock(registryMutex_);
    functions1_[name + ":"] = std::move(function);
}

fnd::Value TQMFunctionManager::executeMethodNamed(const std::optional<std::string>& name) const {
    if (!name) return {};
    // The function is copied out and run without the lock. It can therefore register or call other
    // functions without deadlocking on registryMutex_, and the copy stays valid if another thread
    // replaces the entry meanwhile.
    Function0 function;
    {
        std::shared_lock<std::shared_mutex> lock(registryMutex_);
        auto it = functions0_.find(*name);
        if (it == functions0_.end()) return {};
        function = it->second;
    }
    return function();
}

fnd::Value TQMFunctionManager::executeMethodNamedWithArgument(const std::optional<std::string>& name,
                                                              const fnd::Value& argument) const {
    if (!name) return {};
    Function1 function;
    {
        std::shared_lock<std::shared_mutex> lock(registryMutex_);
        auto it = functions1_.find(*name + ":");
        if (it == functions1_.end()) return {};
        function = it->second;
    }
    return function(argument);
}

void TQMFunctionManager::setPath(TQMItemPathPtr path) { tPath = std::move(path); }

TQMItemPathPtr TQMFunctionManager::path() const { return tPath; }

void TQMFunctionManager::setVarDict(std::optional<fnd::Dictionary> varDict) { tVarDict = std::move(varDict); }

std::optional<fnd::Dictionary> TQMFunctionManager::varDict() const { return tVarDict; }

namespace {

// A formatter as a per-thread value.
struct FormatterBox : fnd::Object {
    fnd::DateFormatter formatter;
};

fnd::DateFormatter& perThread(const std::shared_ptr<TQCThreadLocal>& holder) {
    // The reference belongs to the calling thread's box and must not be handed to another thread,
    // since no mutex guards it.
    return holder->get().objectAs<FormatterBox>()->formatter;
}

const std::shared_ptr<TQCThreadLocal>& gmtHolder() {
    // Never destroyed: the library's threads may use it past the end of main.
    static const auto& holder = *new auto(TQCThreadLocal::threadLocalWithInitialValueBlock([] {
        auto box = std::make_shared<FormatterBox>();
        box->formatter.setTimeZone(fnd::TimeZone::withIdentifier("GMT").value_or(fnd::TimeZone::utc()));
        return fnd::Value(box);
    }));
    return holder;
}

}  // namespace

fnd::DateFormatter& TQMFunctionManager::gmtFormatter() {
    auto& formatter = perThread(gmtHolder());
    // Set on every call, which also undoes a locale the previous user on this thread chose. Code
    // that sets its own locale must do so after this call, and a nested call resets it.
    formatter.setLocale(fnd::Locale::current());
    return formatter;
}

std::string TQMFunctionManager::isoString(fnd::Date date) { return fnd::Iso8601::format(date); }

std::optional<fnd::Date> TQMFunctionManager::isoDate(std::string_view text) { return fnd::Iso8601::parse(text); }

fnd::Value TQMFunctionManager::parse(const fnd::Value& statement) const {
    const auto path = this->path();
    // Without a path or a current item nothing is evaluated, and the statement itself is returned
    // below.
    const auto item = path ? path->currentItem() : nullptr;
    const fnd::Value value =
        item && statement.isString() ? TQMStatementEvaluator::valueForStatementUsingPath(item, statement.string(), path)
                                     : fnd::Value();
    if (value.isNil()) return statement;
    // A blank result such as "  " gives back the statement text, while a non-string result such as
    // the number 0 is returned as it is.
    if (value.isString())
        return !value.string().empty() && !fnd::text::trim(value.string()).empty() ? value : statement;
    return value;
}

std::string TQMFunctionManager::uuid() { return TQMItem::generateId(); }

}  // namespace tq
