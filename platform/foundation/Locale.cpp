/*
 * Answers questions about names and separators through ICU. A Locale shares one constant Impl,
 * holding the canonical ICU locale and its name, among its copies, and the symbol getters build
 * ICU's symbol tables anew from it on each call. The process-wide state is two optional overrides,
 * the installed locale and the installed language list, both guarded by one mutex. current() and
 * preferredLanguages() look at their override first, then fall back to ICU's default locale and to
 * the current locale's language tag.
 */
#include "foundation/Locale.h"

#include <unicode/dcfmtsym.h>
#include <unicode/dtfmtsym.h>

#include <mutex>

#include "foundation/detail/IcuDates.h"

namespace fnd {

namespace {

std::mutex gLocaleMutex;
std::optional<Locale>& installedLocale() {
    // Never destroyed: the library's threads may use it past the end of main.
    static std::optional<Locale>& locale = *new std::optional<Locale>();
    return locale;
}
std::optional<std::vector<std::string>>& installedLanguages() {
    // Never destroyed: the library's threads may use it past the end of main.
    static std::optional<std::vector<std::string>>& languages =
        *new std::optional<std::vector<std::string>>();
    return languages;
}

// Gives an empty vector when ICU reports an error. The array ICU returns belongs to `dfs`, so the
// names must be copied out before this function returns.
std::vector<std::string> symbols(const icu::Locale& locale, bool months,
                                 icu::DateFormatSymbols::DtWidthType width) {
    std::vector<std::string> out;
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols dfs(locale, status);
    if (U_FAILURE(status)) return out;
    int32_t count = 0;
    const icu::UnicodeString* names = months ? dfs.getMonths(count, icu::DateFormatSymbols::FORMAT, width)
                                             : dfs.getWeekdays(count, icu::DateFormatSymbols::FORMAT, width);
    // Weekday arrays start with an empty entry so that 1 is Sunday.
    for (int32_t i = months ? 0 : 1; i < count; ++i) out.push_back(detail::fromIcu(names[i]));
    return out;
}

// Gives an empty string when ICU reports an error, so a caller cannot tell that from an empty
// symbol.
std::string numberSymbol(const icu::Locale& locale, icu::DecimalFormatSymbols::ENumberFormatSymbol which) {
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols dfs(locale, status);
    if (U_FAILURE(status)) return {};
    return detail::fromIcu(dfs.getSymbol(which));
}

}  // namespace

Locale::Locale(std::string_view identifier) {
    auto impl = std::make_shared<Impl>();
    // ICU wants a zero-terminated string and a view need not be one, hence the copy.
    impl->locale = icu::Locale::createCanonical(std::string(identifier).c_str());
    impl->identifier = impl->locale.getName();
    impl_ = std::move(impl);
}

Locale Locale::current() {
    {
        std::lock_guard lock(gLocaleMutex);
        if (installedLocale()) return *installedLocale();
    }
    return system();
}

std::optional<Locale> Locale::setCurrent(std::optional<Locale> locale) {
    std::lock_guard lock(gLocaleMutex);
    // After the swap the parameter holds what was installed before, possibly nullopt, and that is
    // the answer.
    std::swap(installedLocale(), locale);
    return locale;
}

Locale Locale::posix() {
    // Never destroyed: threads still formatting while the process exits
    // read it after static destructors have run.
    static const Locale& posixLocale = *new Locale("en_US_POSIX");
    return posixLocale;
}

Locale Locale::system() {
    // ICU is asked on every call, so nothing is cached here when its default changes.
    return Locale(icu::Locale::getDefault().getName());
}

// An installed list is returned as it is, even when empty; only nullopt leads to the fallback.
std::vector<std::string> Locale::preferredLanguages() {
    {
        std::lock_guard lock(gLocaleMutex);
        if (installedLanguages()) return *installedLanguages();
    }
    UErrorCode status = U_ZERO_ERROR;
    // The inner block has released the mutex by now: current() locks the same one, which is not
    // recursive, so calling it under the lock would deadlock.
    std::string tag = current().impl().locale.toLanguageTag<std::string>(status);
    if (U_FAILURE(status) || tag.empty()) tag = "en";
    return {tag};
}

void Locale::setPreferredLanguages(std::optional<std::vector<std::string>> languages) {
    std::lock_guard lock(gLocaleMutex);
    installedLanguages() = std::move(languages);
}

const std::string& Locale::identifier() const {
    return impl_->identifier;
}
std::string Locale::languageCode() const {
    return impl_->locale.getLanguage();
}
std::string Locale::countryCode() const {
    return impl_->locale.getCountry();
}

std::vector<std::string> Locale::monthSymbols() const {
    return symbols(impl_->locale, true, icu::DateFormatSymbols::WIDE);
}
std::vector<std::string> Locale::shortMonthSymbols() const {
    return symbols(impl_->locale, true, icu::DateFormatSymbols::ABBREVIATED);
}
std::vector<std::string> Locale::weekdaySymbols() const {
    return symbols(impl_->locale, false, icu::DateFormatSymbols::WIDE);
}

std::string Locale::decimalSeparator() const {
    return numberSymbol(impl_->locale, icu::DecimalFormatSymbols::kDecimalSeparatorSymbol);
}
std::string Locale::groupingSeparator() const {
    return numberSymbol(impl_->locale, icu::DecimalFormatSymbols::kGroupingSeparatorSymbol);
}
std::string Locale::currencySymbol() const {
    return numberSymbol(impl_->locale, icu::DecimalFormatSymbols::kCurrencySymbol);
}

}  // namespace fnd
