// SPDX-License-Identifier: GPL-2.0-or-later
// Times in milliseconds as the program's own files and its command line write them: the
// input scripts and recordings, the snapshots' headings, the options that take a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gulborin {

// A time exactly as written: whole milliseconds and the digits after the point.
struct WrittenTime {
  int64_t ms = 0;
  std::string_view fraction;

  // Compares the written values exactly (199.9999 is before 200, though both are seen
  // from the same microsecond).
  bool Before(const WrittenTime& other) const;
  // In whole microseconds, rounded up.
  int64_t Microseconds() const;
};

// Reads "1500" or "12.5": digits, then optionally a point and at least one digit; false for
// anything else, and for a time beyond 999999999999 ms (over 31 years, taken as a typo).
// `time` keeps a view into `text`.
bool ParseWrittenTime(std::string_view text, WrittenTime& time);

// The same, in whole microseconds rounded up.
bool ParseMilliseconds(std::string_view text, int64_t& us);

// Microseconds as milliseconds: whole numbers plain, fractions without trailing zeros
// (1500 us -> "1.5"). ParseMilliseconds reads it back to the same microsecond.
std::string MillisecondsText(int64_t us);

}  // namespace gulborin
