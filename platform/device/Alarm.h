#pragma once
// An alarm of a calendar event: a time relative to the event's start, in
// seconds (negative before the start).
namespace dev {

struct Alarm {
    double relativeOffset = 0;
    friend bool operator==(const Alarm&, const Alarm&) = default;
};

}  // namespace dev
