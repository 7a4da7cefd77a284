// The POSIX host's local time, which keeps each day's offset from UTC, against localtime_r
// itself: on days when the clock changes, at their edges, before 1970, in zones whose change
// is half an hour or that change at other times than the full hour.
#include <time.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/host.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

TEST(PosixLocalTimeTest, EveryTimeAsLocaltimeGivesIt) {
  const char* zones[] = {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                         "Asia/Kolkata", "UTC", "right/Europe/Berlin"};
  // Around changes of the clock (UTC): Berlin spring and autumn 2024, New York autumn 2023,
  // Lord Howe's half hour in April 2024; a day before 1970; the start of the epoch.
  const int64_t around[] = {1711846800, 1729990800, 1699164000, 1712419200, -86400 * 400 + 1234,
                            0, 1700000000};
  std::unique_ptr<Host> host = MakeSystemHost();
  for (const char* zone : zones) {
    SCOPED_TRACE(zone);
    ScopedEnvironment tz("TZ", zone);
    ::tzset();
    for (const int64_t centre : around) {
      // Every 7 minutes for a day and a half around it, and the seconds at a minute's edge.
      for (int64_t t = centre - 64800; t <= centre + 64800; t += 419) {
        for (const int64_t s : {t, t - t % 60, t - t % 60 - 1}) {
          const time_t tt = static_cast<time_t>(s);
          struct tm tm {};
          ASSERT_NE(nullptr, localtime_r(&tt, &tm));
          const LocalTime got = host->ToLocalTime(s);
          ASSERT_EQ(tm.tm_year + 1900, got.year) << s;
          ASSERT_EQ(tm.tm_mon + 1, got.month) << s;
          ASSERT_EQ(tm.tm_mday, got.day) << s;
          ASSERT_EQ(tm.tm_hour, got.hour) << s;
          ASSERT_EQ(tm.tm_min, got.minute) << s;
        }
      }
    }
  }
  ::tzset();
}

}  // namespace
}  // namespace tamblo
