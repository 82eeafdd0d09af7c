#pragma once
// Test hooks: pin the device locale and time zone for the life of a guard, so
// formats and calendar fields do not depend on the machine running the test;
// and an environment variable (set or cleared), as the process starts with.
//
//   auto locale = fnd::testing::pinLocale("en_US");
//   auto zone = fnd::testing::pinTimeZone("America/New_York");
//
// A guard restores what was installed before it. Guards nest; destroy them in
// reverse order (as scopes do). The library never includes this header.
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Locale.h"
#include "foundation/TimeZone.h"

namespace fnd::testing {

class LocalePin {
  public:
    explicit LocalePin(std::string_view identifier) : previous_(Locale::setCurrent(Locale(identifier))) {}
    ~LocalePin() { Locale::setCurrent(std::move(previous_)); }
    LocalePin(const LocalePin&) = delete;
    LocalePin& operator=(const LocalePin&) = delete;

  private:
    std::optional<Locale> previous_;
};

class TimeZonePin {
  public:
    // An unknown identifier is a mistake in the test: it pins GMT, and ok()
    // answers false so the test can assert on it.
    explicit TimeZonePin(std::string_view identifier) {
        auto zone = TimeZone::withIdentifier(identifier);
        ok_ = zone.has_value();
        previous_ = TimeZone::setDefault(zone ? *zone : TimeZone::utc());
    }
    ~TimeZonePin() { TimeZone::setDefault(std::move(previous_)); }
    TimeZonePin(const TimeZonePin&) = delete;
    TimeZonePin& operator=(const TimeZonePin&) = delete;
    bool ok() const { return ok_; }

  private:
    std::optional<TimeZone> previous_;
    bool ok_ = false;
};

// Installs a C library locale for the whole process, as a host does with
// setlocale(LC_ALL, "") at start (its decimal mark, its case mapping), until
// the guard ends. A machine may lack the locale: ok() answers false then and
// the test skips, naming it (the build compiles the ones the tests use where
// it can: see LOCPATH in the test environment).
class CLocalePin {
  public:
    explicit CLocalePin(const char* name) {
        const char* old = std::setlocale(LC_ALL, nullptr);
        old_ = old ? old : "C";
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~CLocalePin() { std::setlocale(LC_ALL, old_.c_str()); }
    CLocalePin(const CLocalePin&) = delete;
    CLocalePin& operator=(const CLocalePin&) = delete;
    bool ok() const { return ok_; }

  private:
    std::string old_;
    bool ok_ = false;
};

// Sets the variable (nullptr: clears it) until the guard ends.
class EnvironmentPin {
  public:
    EnvironmentPin(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~EnvironmentPin() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    EnvironmentPin(const EnvironmentPin&) = delete;
    EnvironmentPin& operator=(const EnvironmentPin&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

[[nodiscard]] inline LocalePin pinLocale(std::string_view identifier) {
    return LocalePin(identifier);
}
[[nodiscard]] inline TimeZonePin pinTimeZone(std::string_view identifier) {
    return TimeZonePin(identifier);
}

}  // namespace fnd::testing
