// The POSIX host's local time, which keeps each day's offset from UTC, against localtime_r
// itself: on days when the clock changes, at their edges, before 1970, in zones whose change
// is half an hour or that change at other times than the full hour.
#include <time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host.h"
#include "tests/testing.h"

namespace tamblo {
namespace {

TEST(PosixLocalTimeTest, EveryTimeAsLocaltimeGivesIt) {
  const char* zones[] = {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                         "Asia/Kolkata", "UTC", "right/Europe/Berlin", "Europe/Amsterdam",
                         "America/St_Johns"};
  // Around changes of the clock (UTC): Berlin spring and autumn 2024, New York autumn 2023,
  // Lord Howe's half hour in April 2024; a day before 1970; the start of the epoch; Amsterdam's
  // offset of 19 minutes 32 seconds becoming 20 minutes in July 1937; St. John's spring 2024.
  const int64_t around[] = {1711846800, 1729990800, 1699164000, 1712419200, -86400 * 400 + 1234,
                            0, 1700000000, -1025740800, 1710048600};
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

// Threads converting at once, in one zone and then another, days far apart (more days than
// a table of them holds, so that days share its places): each time as localtime_r gives it.
TEST(PosixLocalTimeTest, ThreadsAtOnceGetEveryTimeAsLocaltimeGivesIt) {
  std::unique_ptr<Host> host = MakeSystemHost();
  for (const char* zone : {"Europe/Amsterdam", "America/St_Johns"}) {
    SCOPED_TRACE(zone);
    ScopedEnvironment tz("TZ", zone);
    ::tzset();
    // From 1850 to 2250, every 29 days and 7 hours and a bit, so every hour of the day comes.
    std::vector<int64_t> times;
    std::vector<LocalTime> want;
    for (int64_t t = -3786825600; t < 8836128000; t += 29 * 86400 + 7 * 3600 + 421) {
      const time_t tt = static_cast<time_t>(t);
      struct tm tm {};
      ASSERT_NE(nullptr, localtime_r(&tt, &tm));
      times.push_back(t);
      want.push_back(LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min});
    }
    std::atomic<size_t> wrong{0};
    std::vector<std::thread> threads;
    for (size_t k = 0; k < 8; ++k) {
      threads.emplace_back([&, k] {
        for (size_t round = 0; round < 3; ++round) {
          for (size_t i = k; i < times.size() + k; ++i) {
            const size_t at = (i * 7919) % times.size();  // each thread in its own order
            const LocalTime got = host->ToLocalTime(times[at]);
            const LocalTime& w = want[at];
            if (got.year != w.year || got.month != w.month || got.day != w.day ||
                got.hour != w.hour || got.minute != w.minute) {
              ++wrong;
            }
          }
        }
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(0u, wrong.load());
  }
  ::tzset();
}

// A run takes the zone it starts in: each run in its own, one after another on one host, and
// the conversions outside a run in the zone of the moment.
TEST(PosixLocalTimeTest, EachRunTakesTheZoneItStartsIn) {
  ScratchDir tree;
  std::unique_ptr<Host> host = MakeSystemHost();
  const int64_t times[] = {1711846800, 1729990800, 1712419200, -86400 * 400 + 1234};
  auto check = [&](const char* zone) {
    SCOPED_TRACE(zone);
    for (const int64_t t : times) {
      const time_t tt = static_cast<time_t>(t);
      struct tm tm {};
      ASSERT_NE(nullptr, localtime_r(&tt, &tm));
      const LocalTime got = host->ToLocalTime(t);
      EXPECT_EQ(tm.tm_mday, got.day) << t;
      EXPECT_EQ(tm.tm_hour, got.hour) << t;
      EXPECT_EQ(tm.tm_min, got.minute) << t;
    }
  };
  for (const char* zone : {"Australia/Lord_Howe", "America/St_Johns", "UTC", "Asia/Kolkata"}) {
    ScopedEnvironment tz("TZ", zone);
    ::tzset();
    host->Anchor(tree.path());
    check(zone);
    host->Anchor(std::string());
    check(zone);
  }
  ::tzset();
}

}  // namespace
}  // namespace tamblo
