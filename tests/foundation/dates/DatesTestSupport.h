#pragma once
// Shared helpers of the date tests: moments written as UTC fields, and a fixture
// that pins en_US and a zone for each test.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "foundation/Date.h"
#include "foundation/testing/Pin.h"

namespace datetest {

// A moment given by its UTC calendar fields.
inline fnd::Date utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return fnd::Date(static_cast<double>(timegm(&tm)));
}

// Pins en_US and the zone returned by zone() for the length of each test.
class PinnedTest : public ::testing::Test {
  protected:
    virtual const char* zone() const { return "America/New_York"; }
    void SetUp() override {
        locale_ = std::make_unique<fnd::testing::LocalePin>("en_US");
        zone_ = std::make_unique<fnd::testing::TimeZonePin>(zone());
        ASSERT_TRUE(zone_->ok());
    }
    void TearDown() override {
        zone_.reset();
        locale_.reset();
    }

  private:
    std::unique_ptr<fnd::testing::LocalePin> locale_;
    std::unique_ptr<fnd::testing::TimeZonePin> zone_;
};

}  // namespace datetest
