/*
 * Converts values between the program's value type and SQLite's storage, one parameter or column
 * at a time. Binding switches on the value's kind and hands back SQLite's own result code, which
 * SqlDatabase's bindArgument turns into a recorded error. Dates go out through one text
 * conversion, which custom function results share, and the reader also accepts numbers and ISO
 * 8601 text. No state is kept between calls.
 */
#include "store/sqlite/SqlBinding.h"

#include <charconv>
#include <cmath>

#include <sqlite3.h>

#include "foundation/Iso8601.h"
#include "foundation/Json.h"

namespace tq {

std::string storedDateText(fnd::Date date) {
    // The value's own number text is the shortest round-trip form, whole
    // numbers without a point, in the C locale.
    return fnd::Value(date.timeIntervalSince1970()).stringValue();
}

std::optional<fnd::Date> dateFromStoredValue(const fnd::Value& stored) {
    if (stored.isInteger() || stored.isDouble() || stored.isDecimal()) {
        return fnd::Date::fromTimeIntervalSince1970(stored.doubleValue());
    }
    if (stored.isDate()) return stored.date();
    if (!stored.isString()) return std::nullopt;
    const std::string& text = stored.string();
    // Without a "T", a plain day such as "2016-03-03" goes to the number parser, which stops after
    // 2016, so it gives no date.
    if (text.find('T') != std::string::npos) return fnd::Iso8601::parse(text);
    double seconds = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars takes a leading minus but not a plus, so "+5" needs its sign skipped.
    if (begin != end && *begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, seconds);
    // Empty text fails with an error code, "12 " leaves ptr short of end, and "inf" or "nan" parse
    // without error, so each needs its own test.
    if (ec != std::errc() || ptr != end || !std::isfinite(seconds)) return std::nullopt;
    return fnd::Date::fromTimeIntervalSince1970(seconds);
}

int bindSqlValue(sqlite3_stmt* statement, int index, const fnd::Value& value, bool valueOutlivesRun) {
    using Kind = fnd::Value::Kind;
    // Only the value's own bytes may be bound in place; converted texts below
    // are temporaries and are always copied.
    const auto inPlace = valueOutlivesRun ? SQLITE_STATIC : SQLITE_TRANSIENT;
    switch (value.kind()) {
        case Kind::Nil:
        // bindArgument skips nil and null before it gets here, relying on cleared bindings; a
        // direct caller gets an explicit NULL that replaces an earlier binding.
        case Kind::Null: return sqlite3_bind_null(statement, index);
        case Kind::Boolean: return sqlite3_bind_int64(statement, index, value.boolValue() ? 1 : 0);
        case Kind::Int32:
        case Kind::Int64: return sqlite3_bind_int64(statement, index, value.integerValue());
        case Kind::Double:
        case Kind::Decimal: return sqlite3_bind_double(statement, index, value.doubleValue());
        case Kind::String: {
            const std::string& s = value.string();
            return sqlite3_bind_text64(statement, index, s.data(), s.size(), inPlace, SQLITE_UTF8);
        }
        case Kind::Date: {
            std::string text = storedDateText(value.date());
            return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        case Kind::Data: {
            // An empty container's data() may be a null pointer, which SQLite would bind as NULL.
            const fnd::Data& d = value.data();
            // An empty blob still binds as a zero-length blob, not as NULL.
            return sqlite3_bind_blob64(statement, index, d.empty() ? "" : static_cast<const void*>(d.data()),
                                       d.size(), inPlace);
        }
        case Kind::Array:
        case Kind::Dictionary: {
            auto json = fnd::Json::write(value);
            // A value that can't be written as JSON is stored as NULL, and the caller sees only
            // that bind's code.
            if (!json) return sqlite3_bind_null(statement, index);
            return sqlite3_bind_text64(statement, index, json->data(), json->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        case Kind::Object: break;
    }
    std::string text = value.stringValue();
    return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace tq
