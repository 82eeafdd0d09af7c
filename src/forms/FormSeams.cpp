/*
 * Keeps the services that forms borrow from their neighbours in one table for the whole process,
 * guarded by a single mutex. Each getter and setter goes through readSeam or writeSeam with a
 * pointer to the member it means, so the locking is written once. A service can be replaced at any
 * time, and an empty slot reads as null.
 */
#include "forms/FormSeams.h"

#include <mutex>

#include "foundation/DispatchQueue.h"

namespace tq {

namespace {

struct FormSeamTable {
    std::mutex mutex;
    std::shared_ptr<FormsCalendarWriter> calendar;
    std::shared_ptr<FormsCalls> calls;
    std::shared_ptr<FormsGridHeader> gridHeader;
    std::shared_ptr<FormsMonthCalendar> monthCalendar;
};

// Built on first use, so a service can be installed during static initialisation without depending
// on the order of source files.
FormSeamTable& formSeamTable() {
    static FormSeamTable table;
    return table;
}

// Returns a copy of the pointer taken under the lock. The caller then uses the service with the
// mutex free, and the service stays alive even if it is replaced meanwhile.
template <class T>
std::shared_ptr<T> readSeam(std::shared_ptr<T> FormSeamTable::*slot) {
    auto& table = formSeamTable();
    std::lock_guard lock(table.mutex);
    return table.*slot;
}

// The replaced service may be destroyed here while the mutex is held, so its destructor must not
// call FormSeams.
template <class T>
void writeSeam(std::shared_ptr<T> FormSeamTable::*slot, std::shared_ptr<T> value) {
    auto& table = formSeamTable();
    std::lock_guard lock(table.mutex);
    table.*slot = std::move(value);
}

}  // namespace

std::shared_ptr<FormsCalendarWriter> FormSeams::calendarWriter() { return readSeam(&FormSeamTable::calendar); }
void FormSeams::setCalendarWriter(std::shared_ptr<FormsCalendarWriter> w) { writeSeam(&FormSeamTable::calendar, std::move(w)); }
std::shared_ptr<FormsCalls> FormSeams::calls() { return readSeam(&FormSeamTable::calls); }
void FormSeams::setCalls(std::shared_ptr<FormsCalls> c) { writeSeam(&FormSeamTable::calls, std::move(c)); }
std::shared_ptr<FormsGridHeader> FormSeams::gridHeader() { return readSeam(&FormSeamTable::gridHeader); }
void FormSeams::setGridHeader(std::shared_ptr<FormsGridHeader> g) { writeSeam(&FormSeamTable::gridHeader, std::move(g)); }
std::shared_ptr<FormsMonthCalendar> FormSeams::monthCalendar() { return readSeam(&FormSeamTable::monthCalendar); }
void FormSeams::setMonthCalendar(std::shared_ptr<FormsMonthCalendar> c) {
    writeSeam(&FormSeamTable::monthCalendar, std::move(c));
}

void FormSeams::addOrUpdateActivityInCalendar(const std::shared_ptr<TQMItem>& item,
                                              std::function<void(bool success)> completion) {
    if (auto writer = calendarWriter()) {
        writer->addOrUpdateActivityInCalendar(item, std::move(completion));
        return;
    }
    // The refusal is queued instead of called directly, so it arrives on the main thread, as a
    // writer's answer does. An empty completion is allowed here.
    fnd::DispatchQueue::main()->async([completion = std::move(completion)] {
        if (completion) completion(false);
    });
}

void FormSeams::resetForTesting() {
    auto& table = formSeamTable();
    std::lock_guard lock(table.mutex);
    table.calendar.reset();
    table.calls.reset();
    table.gridHeader.reset();
    table.monthCalendar.reset();
}

}  // namespace tq
