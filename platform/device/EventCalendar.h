#pragma once
// A calendar of the device's calendar store. Calendars are made by the store
// (or seeded by tests); the library only reads them.
#include <memory>
#include <string>

#include "foundation/Object.h"

namespace dev {

class EventCalendar : public fnd::Object {
  public:
    enum class Type { Local = 0, CalDAV = 1, Exchange = 2, Subscription = 3, Birthday = 4 };

    EventCalendar(std::string identifier, std::string title, std::string source, Type type)
        : identifier_(std::move(identifier)), title_(std::move(title)), source_(std::move(source)), type_(type) {}

    const std::string& identifier() const { return identifier_; }
    const std::string& title() const { return title_; }
    // The account the calendar belongs to ("iCloud", "On My Phone", ...).
    const std::string& source() const { return source_; }
    Type type() const { return type_; }

    bool isEqual(const fnd::Object& other) const override;
    std::string className() const override { return "EventCalendar"; }

  private:
    std::string identifier_, title_, source_;
    Type type_;
};

}  // namespace dev
