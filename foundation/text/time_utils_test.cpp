#include "foundation/text/time_utils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "testing/test_env.h"

namespace {

// Central European time with its daylight saving rule, independent of the
// host's zone files.
class LocalTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    hadZone_ = old != nullptr;
    if (old) oldZone_ = old;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  void TearDown() override {
    if (hadZone_) setenv("TZ", oldZone_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  bool hadZone_ = false;
  std::string oldZone_;
};

std::int64_t CivilSeconds(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
  using namespace std::chrono;
  const sys_days date = year{y} / month{m} / day{d};
  return date.time_since_epoch().count() * 86400LL + hh * 3600 + mm * 60 + ss;
}

TEST(MakeTimeTest, UtcFields) {
  struct Case {
    int y, mo, d, h, mi, s;
    std::int64_t expected;
  };
  const Case cases[] = {
      {2000, 2, 29, 12, 0, 0, 951825600},
      {1970, 1, 1, 0, 0, 0, 0},
      {1969, 12, 31, 23, 59, 59, -1},
      {2024, 1, 31, 8, 15, 30, CivilSeconds(2024, 1, 31, 8, 15, 30)},
      {2024, 2, 28, 0, 0, 0, CivilSeconds(2024, 2, 28, 0, 0, 0)},
      {2024, 3, 1, 0, 0, 0, CivilSeconds(2024, 3, 1, 0, 0, 0)},
      {2023, 12, 31, 23, 59, 59, CivilSeconds(2023, 12, 31, 23, 59, 59)},
      {2038, 1, 19, 3, 14, 8, 2147483648LL},  // one past the largest signed 32-bit value
      {2040, 6, 1, 12, 0, 0, 2222164800LL},
      {2099, 12, 31, 0, 0, 0, CivilSeconds(2099, 12, 31, 0, 0, 0)},
      {2100, 3, 1, 0, 0, 0, CivilSeconds(2100, 3, 1, 0, 0, 0)},  // 2100 is no leap year
      {2107, 1, 1, 0, 0, 0, CivilSeconds(2107, 1, 1, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y * 10000 + c.mo * 100 + c.d);
    TimeValue t = 123;
    EXPECT_TRUE(MakeTime(t, c.y, c.mo, c.d, c.h, c.mi, c.s, true));
    EXPECT_EQ(t, c.expected);
  }
  for (int badMonth : {0, 13, -1}) {
    TimeValue t = 123;
    EXPECT_FALSE(MakeTime(t, 2020, badMonth, 1, 0, 0, 0, true));
    EXPECT_EQ(t, 0);
  }
}

TEST(MakeTimeTest, FileFieldsHoldTimesUnsigned) {
  struct Case {
    TimeValue time;
    std::uint32_t stored;
  } cases[] = {{0, 0}, {1, 1}, {2222251200LL, 2222251200u}, {0xFFFFFFFFLL, 0xFFFFFFFFu}, {0x100000000LL, 0}, {-5, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(TimeToFileSeconds(c.time), c.stored) << c.time;
    if (c.stored) {
      EXPECT_EQ(TimeFromFileSeconds(c.stored), c.time);
    }
  }
}

TEST_F(LocalTimeTest, MakeTimeFromLocalFields) {
  struct Case {
    int y, mo, d, h, mi, s;
    std::int64_t utc;
  };
  const Case cases[] = {
      {2024, 1, 15, 12, 0, 0, CivilSeconds(2024, 1, 15, 11, 0, 0)},  // winter: UTC+1
      {2024, 7, 15, 12, 0, 0, CivilSeconds(2024, 7, 15, 10, 0, 0)},  // summer: UTC+2
      {2024, 1, 31, 25, 0, 0, CivilSeconds(2024, 2, 1, 0, 0, 0)},    // hours carry over
      {2024, 3, 1, -1, 30, 0, CivilSeconds(2024, 2, 29, 22, 30, 0)}, // and back
      {2040, 7, 15, 12, 0, 0, CivilSeconds(2040, 7, 15, 10, 0, 0)},  // past 2038
      {2024, 3, 31, 3, 0, 0, CivilSeconds(2024, 3, 31, 1, 0, 0)},    // the hour after the spring change
      {2024, 10, 27, 4, 0, 0, CivilSeconds(2024, 10, 27, 3, 0, 0)},  // after the autumn change
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y * 10000 + c.mo * 100 + c.d);
    TimeValue t = 0;
    EXPECT_TRUE(MakeTime(t, c.y, c.mo, c.d, c.h, c.mi, c.s, false));
    EXPECT_EQ(t, c.utc);
  }
  // Another zone gives another answer for the same fields at once.
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  tzset();
  TimeValue t = 0;
  EXPECT_TRUE(MakeTime(t, 2024, 1, 15, 12, 0, 0, false));
  EXPECT_EQ(t, CivilSeconds(2024, 1, 15, 17, 0, 0));
}

// Local times of whole years, through both daylight-saving changes, agree
// with the C library's own answer, whatever zone was asked before.
TEST_F(LocalTimeTest, LocalTimesAcrossDaylightSavingChanges) {
  for (const char* zone : {"Europe/Berlin", "America/Chicago", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    tzset();
    for (const int year : {2024, 2041}) {
      const std::int64_t from = CivilSeconds(year, 1, 1, 0, 0, 0);
      for (std::int64_t local = from; local < from + 366 * 86400LL; local += 47 * 60 + 13) {
        const std::int64_t days = local / 86400;
        const std::int64_t second = local % 86400;
        const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
        TimeValue t = 0;
        ASSERT_TRUE(MakeTime(t, static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
                             static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(second / 3600),
                             static_cast<int>(second / 60 % 60), static_cast<int>(second % 60), false));
        // The time reads back as the same local fields, and is the first such
        // time in the hour repeated in autumn; a time in the hour skipped in
        // spring lands an hour later.
        const auto localOf = [](std::int64_t utc) {
          const time_t when = static_cast<time_t>(utc);
          tm back{};
          localtime_r(&when, &back);
          return CivilSeconds(back.tm_year + 1900, static_cast<unsigned>(back.tm_mon + 1),
                              static_cast<unsigned>(back.tm_mday), back.tm_hour, back.tm_min, back.tm_sec);
        };
        if (localOf(t) == local) {
          EXPECT_NE(localOf(t - 3600), local) << "local " << local;
        } else {
          EXPECT_EQ(localOf(t), local + 3600) << "local " << local;
        }
      }
    }
  }
  // The hours around Chicago's spring change, in the order a log would hold them.
  setenv("TZ", "America/Chicago", 1);
  tzset();
  TimeValue t = 0;
  ASSERT_TRUE(MakeTime(t, 2024, 3, 9, 12, 0, 0, false));
  EXPECT_EQ(t, CivilSeconds(2024, 3, 9, 18, 0, 0));  // CST: UTC-6
  ASSERT_TRUE(MakeTime(t, 2024, 3, 10, 1, 59, 59, false));
  EXPECT_EQ(t, CivilSeconds(2024, 3, 10, 7, 59, 59));
  ASSERT_TRUE(MakeTime(t, 2024, 3, 10, 3, 0, 0, false));
  EXPECT_EQ(t, CivilSeconds(2024, 3, 10, 8, 0, 0));  // CDT: UTC-5
  ASSERT_TRUE(MakeTime(t, 2024, 3, 11, 12, 0, 0, false));
  EXPECT_EQ(t, CivilSeconds(2024, 3, 11, 17, 0, 0));
}

// UTC times of whole years, through both daylight-saving changes, read as the
// same local fields as the C library gives, whatever zone was asked before.
TEST_F(LocalTimeTest, LocalFieldsOfUtcTimesAcrossDaylightSavingChanges) {
  for (const char* zone : {"Europe/Berlin", "America/Chicago", "Australia/Lord_Howe", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    tzset();
    for (const int year : {2024, 2041}) {
      const std::int64_t from = CivilSeconds(year, 1, 1, 0, 0, 0);
      for (std::int64_t utc = from; utc < from + 366 * 86400LL; utc += 29 * 60 + 7) {
        const time_t when = static_cast<time_t>(utc);
        tm expected{};
        ASSERT_TRUE(localtime_r(&when, &expected));
        SYSTEMTIME st{};
        ASSERT_TRUE(platform::UtcToLocalFields(utc, st));
        ASSERT_EQ(CivilSeconds(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond),
                  CivilSeconds(expected.tm_year + 1900, static_cast<unsigned>(expected.tm_mon + 1),
                               static_cast<unsigned>(expected.tm_mday), expected.tm_hour, expected.tm_min,
                               expected.tm_sec))
            << "utc " << utc;
        ASSERT_EQ(st.wDayOfWeek, expected.tm_wday) << "utc " << utc;
      }
    }
  }
}

// UTC fields agree with the C library's over four centuries either side of
// 1970, leap days and negative times included.
TEST(UtcFieldsTest, AgreeWithTheCLibrary) {
  for (std::int64_t t = -12'600'000'000LL; t < 12'600'000'000LL; t += 86400LL * 37 + 3671) {
    const time_t when = static_cast<time_t>(t);
    tm expected{};
    ASSERT_TRUE(gmtime_r(&when, &expected));
    SYSTEMTIME st{};
    platform::UtcToFields(t, st);
    ASSERT_EQ(st.wYear, expected.tm_year + 1900) << t;
    ASSERT_EQ(st.wMonth, expected.tm_mon + 1) << t;
    ASSERT_EQ(st.wDay, expected.tm_mday) << t;
    ASSERT_EQ(st.wDayOfWeek, expected.tm_wday) << t;
    ASSERT_EQ(st.wHour * 3600 + st.wMinute * 60 + st.wSecond, expected.tm_hour * 3600 + expected.tm_min * 60 + expected.tm_sec) << t;
    ASSERT_EQ(platform::FieldsToUtc(st), t);
  }
}

TEST_F(LocalTimeTest, StampsAndDateNumbers) {
  struct Case {
    std::int64_t utc;
    const char16_t* date;
    const char16_t* dateTime;
    int number;
  };
  const Case cases[] = {
      {951825600, u"20000229", u"20000229_130000", 20000229},
      {CivilSeconds(2000, 2, 29, 23, 30, 5), u"20000301", u"20000301_003005", 20000301},  // local midnight passed
      {CivilSeconds(2024, 7, 1, 21, 59, 59), u"20240701", u"20240701_235959", 20240701},
  };
  for (const Case& c : cases) {
    const auto t = static_cast<TimeValue>(c.utc);
    EXPECT_EQ(FormatDateStamp(t), c.date);
    EXPECT_EQ(FormatDateTimeStamp(t), c.dateTime);
    EXPECT_EQ(TimeToDateNumber(t), c.number);
  }
  EXPECT_EQ(TimeToDateNumber(0), 0);
}

// The user's locale's time (without seconds) and short date: 12 hours with a
// month-first date, 24 hours with a day-first one.
TEST_F(LocalTimeTest, LocaleTexts) {
  const auto winter = static_cast<TimeValue>(CivilSeconds(2000, 2, 29, 12, 5, 30));
  const auto summer = static_cast<TimeValue>(CivilSeconds(2024, 7, 4, 20, 0, 0));
  struct Case {
    const char* locale;
    const char16_t* winterTime;
    const char16_t* summerTimeWithZone;
    const char16_t* winterDate;
    const char16_t* summerDate;
  } cases[] = {
      // The standard name also in summer.
      {"en_US.UTF-8", u"01:05 PM", u"10:00 PM CET", u"02/29/2000", u"07/04/2024"},
      {"de_DE.UTF-8", u"13:05", u"22:00 CET", u"29.02.2000", u"04.07.2024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    testing_env::UserLocale locale(c.locale);
    EXPECT_EQ(FormatTimeText(winter, false), c.winterTime);
    EXPECT_EQ(FormatTimeText(winter, true), CString(c.winterTime) + u" CET");
    EXPECT_EQ(FormatTimeText(summer, true), c.summerTimeWithZone);
    EXPECT_EQ(FormatDateText(winter), c.winterDate);
    EXPECT_EQ(FormatDateText(summer), c.summerDate);
  }
}

TEST(TimeValueTest, UnsetAndEquals) {
  EXPECT_TRUE(IsTimeUnset(0));
  EXPECT_FALSE(IsTimeUnset(1));
  EXPECT_TRUE(TimeEquals(951825600, 951825600));
  EXPECT_FALSE(TimeEquals(951825600, 951825601));
}

}  // namespace
