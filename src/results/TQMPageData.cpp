/*
 * Keeps the rows and the retry state of one page behind a single mutex, while the requested and
 * responded flags are separate atomics. Each call is consistent in itself, but two calls in a row
 * may see different states. The fetching code reports each outcome, then asks backoffElapsed()
 * before it tries again.
 */
#include "results/TQMPageData.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "foundation/Clock.h"
#include "foundation/Format.h"

namespace tq::results {

TQMPageData::Ptr TQMPageData::stubForSection(int section, int pageInSection) {
    return std::make_shared<TQMPageData>(section, pageInSection);
}

TQMPageData::Ptr TQMPageData::pageWithPage(const TQMPageData& page) {
    return stubForSection(page.section(), page.pageInSection());
}

std::string TQMPageData::pageNameFor(int section, int pageInSection) {
    // Written in place into one short string: lists look pages up by name
    // for every row they read.
    char text[2 * 12 + 1];
    // An int takes at most 11 characters ("-2147483648"), so two of them and the dash need 23 of
    // the 25 bytes.
    char* end = std::to_chars(text, text + sizeof text, section).ptr;
    *end++ = '-';
    end = std::to_chars(end, text + sizeof text, pageInSection).ptr;
    return std::string(text, end);
}

std::optional<fnd::Array> TQMPageData::data() const {
    std::lock_guard lock(mutex_);
    return data_;
}

void TQMPageData::setData(std::optional<fnd::Array> data) {
    std::lock_guard lock(mutex_);
    data_ = std::move(data);
}

fnd::Value TQMPageData::rowAt(std::size_t index) const {
    std::lock_guard lock(mutex_);
    // Bound and row are checked under one lock, so a setData() in between cannot shorten the
    // array.
    return data_ && index < data_->size() ? (*data_)[index] : fnd::Value();
}

std::size_t TQMPageData::rowCount() const {
    std::lock_guard lock(mutex_);
    return data_ ? data_->size() : 0;
}

double TQMPageData::recordFailure() {
    std::lock_guard lock(mutex_);
    ++failures_;
    // Failures 1, 2 and 5 give 1, 2 and 16 s; the sixth would give 32 and is cut to 30. Capping
    // the exponent keeps the power small however long the failures go on.
    const double delay = std::min(30.0, std::ldexp(1.0, std::min(failures_ - 1, 10)));
    retryAt_ = fnd::Clock::current().monotonic() + delay;
    return delay;
}

void TQMPageData::recordSuccess() {
    std::lock_guard lock(mutex_);
    failures_ = 0;
    retryAt_ = 0;
}

int TQMPageData::failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

bool TQMPageData::backoffElapsed() const {
    std::lock_guard lock(mutex_);
    return failures_ == 0 || fnd::Clock::current().monotonic() >= retryAt_;
}

std::string TQMPageData::description() const {
    return "Page " + pageName() + " req:" + (requested() ? "1" : "0") + " resp:" + (responded() ? "1" : "0") +
           ", rows:" + std::to_string(rowCount());
}

}  // namespace tq::results
