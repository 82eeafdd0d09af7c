#pragma once
// A locale: language and region conventions for names of months, separators,
// currencies and formats. A cheap value to copy.
//
// The device locale is `current()`: the host's locale unless a caller (a test
// through fnd::testing::pinLocale, or the host) installed another. The library
// reads it only through `current()` and never changes it itself.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fnd {

class Locale {
  public:
    // "en_US", "de_DE", "fr"; BCP 47 tags ("en-US") are accepted and canonicalised.
    explicit Locale(std::string_view identifier);

    // The device locale. setCurrent(std::nullopt) returns to the host's locale;
    // it answers what was installed before.
    static Locale current();
    static std::optional<Locale> setCurrent(std::optional<Locale> locale);
    static Locale system();
    // "en_US_POSIX": Western digits, the Gregorian calendar and English names
    // whatever the device's language, for text a program reads (a server's
    // date, a stored one): a fixed pattern written in it reads back the same
    // on every device.
    static Locale posix();

    // The user's languages in order of preference, as BCP 47 tags ("en-US").
    // Unless set, one entry: the language of the current locale.
    static std::vector<std::string> preferredLanguages();
    static void setPreferredLanguages(std::optional<std::vector<std::string>> languages);

    const std::string& identifier() const;  // "en_US"
    std::string languageCode() const;       // "en"
    std::string countryCode() const;        // "US", or "" when none

    // Month names in the format context, January first: "January" ... / "Jan" ...
    std::vector<std::string> monthSymbols() const;
    std::vector<std::string> shortMonthSymbols() const;
    // Weekday names, Sunday first.
    std::vector<std::string> weekdaySymbols() const;

    std::string decimalSeparator() const;   // "." in en_US, "," in de_DE
    std::string groupingSeparator() const;  // "," in en_US, "." in de_DE
    std::string currencySymbol() const;     // "$" in en_US

    friend bool operator==(const Locale& a, const Locale& b) { return a.identifier() == b.identifier(); }

    struct Impl;
    const Impl& impl() const { return *impl_; }

  private:
    std::shared_ptr<const Impl> impl_;
};

}  // namespace fnd
