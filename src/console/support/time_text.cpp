// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/support/time_text.h"

#include <algorithm>

namespace gulborin {

namespace {

// Converts between decimal milliseconds as text and whole microseconds. ParseWrittenTime splits
// and checks the text, and WrittenTime then compares the digits exactly or rounds them up;
// MillisecondsText goes the other way. The fraction stays a view, so the parsed text must outlive
// the WrittenTime. This limit also keeps ms * 1000 well inside int64_t.
constexpr int64_t kMaxMilliseconds = 999'999'999'999;

}  // namespace

bool WrittenTime::Before(const WrittenTime& other) const {
  if (ms != other.ms) return ms < other.ms;
  const size_t n = std::max(fraction.size(), other.fraction.size());
  for (size_t i = 0; i < n; ++i) {
    // A missing digit counts as 0, so 12.5 and 12.50 are equal and neither is before the other.
    const char a = i < fraction.size() ? fraction[i] : '0';
    const char b = i < other.fraction.size() ? other.fraction[i] : '0';
    if (a != b) return a < b;
  }
  return false;
}

int64_t WrittenTime::Microseconds() const {
  int64_t micro = 0;
  bool beyond = false;  // a non-zero digit past the microseconds: round up
  for (size_t i = 0; i < fraction.size(); ++i) {
    const int digit = fraction[i] - '0';
    if (i < 3) {
      micro = micro * 10 + digit;
    } else if (digit != 0) {
      beyond = true;
    }
  }
  // Scales a short fraction to three digits: .5 is read as 5 and becomes 500.
  for (size_t i = fraction.size(); i < 3; ++i) micro *= 10;
  return ms * 1000 + micro + (beyond ? 1 : 0);
}

bool ParseWrittenTime(std::string_view text, WrittenTime& time) {
  const size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  time.fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  if (whole.empty() || (dot != std::string_view::npos && time.fraction.empty())) return false;
  time.ms = 0;
  for (const char ch : whole) {
    if (ch < '0' || ch > '9') return false;
    time.ms = time.ms * 10 + (ch - '0');
    // Checked after each digit, so a long run of digits returns before ms can overflow.
    if (time.ms > kMaxMilliseconds) return false;
  }
  for (const char ch : time.fraction)
    if (ch < '0' || ch > '9') return false;
  return true;
}

bool ParseMilliseconds(std::string_view text, int64_t& us) {
  WrittenTime time;
  if (!ParseWrittenTime(text, time)) return false;
  us = time.Microseconds();
  return true;
}

std::string MillisecondsText(int64_t us) {
  std::string text = std::to_string(us / 1000);
  int64_t fraction = us % 1000;
  if (fraction != 0) {
    int digits = 3;
    while (fraction % 10 == 0) {
      fraction /= 10;
      --digits;
    }
    std::string tail = std::to_string(fraction);
    text += '.';
    // Puts back the zeros to_string drops: 1050 us leaves 5 with digits = 2, so one zero gives
    // 1.05.
    text.append(static_cast<size_t>(digits) - tail.size(), '0');
    text += tail;
  }
  return text;
}

}  // namespace gulborin
