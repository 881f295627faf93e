// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal's key decoding (bytes to key events) and the held keys made from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "console/input/key_bindings.h"
#include "console/real_time/held_keys.h"
#include "console/terminal/key_decoder.h"

namespace gulborin {
namespace {

// One event as text, so that a table can say what a byte sequence gives: "k<ch>" a key
// (with "/<held>" and "+"/"*"/"-" for press/repeat/release), "suspend", "kitty<flags>",
// "da", "cpr<row>,<column>", "size<rows>x<columns>".
std::string Describe(const KeyEvent& e) {
  switch (e.kind) {
    case KeyEvent::Kind::Suspend:
      return "suspend";
    case KeyEvent::Kind::KittyFlags:
      return "kitty" + std::to_string(e.column);
    case KeyEvent::Kind::DeviceAttributes:
      return "da";
    case KeyEvent::Kind::CursorPosition:
      return "cpr" + std::to_string(e.row) + "," + std::to_string(e.column);
    case KeyEvent::Kind::TextAreaSize:
      return "size" + std::to_string(e.row) + "x" + std::to_string(e.column);
    case KeyEvent::Kind::Key:
      break;
  }
  std::string s = "k" + std::to_string(e.ch);
  if (e.held) {
    static const char* const kNames[] = {"L", "R", "Z", "X", "S"};
    s += std::string("/") + kNames[static_cast<int>(*e.held)];
  }
  if (e.ch == 0) s += "[" + KeyNameOf(e.key).name + "]";  // a key only a binding reads
  s += e.action == KeyAction::Press ? "+" : e.action == KeyAction::Repeat ? "*" : "-";
  return s;
}

std::string Decode(KeyDecoder& decoder, std::string_view bytes) {
  std::vector<KeyEvent> events;
  decoder.Feed({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, events);
  std::string out;
  for (const KeyEvent& e : events) out += (out.empty() ? "" : " ") + Describe(e);
  return out;
}

std::string Expire(KeyDecoder& decoder) {
  std::vector<KeyEvent> events;
  decoder.Expire(events);
  std::string out;
  for (const KeyEvent& e : events) out += (out.empty() ? "" : " ") + Describe(e);
  return out;
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::string events;
  bool pending = false;  // an unfinished sequence waits at the end
};

TEST(KeyDecoder, LegacyBytesAndSequences) {
  const std::vector<DecodeCase> cases = {
      {"printable", "a+;-!", "k97+ k43+ k59+ k45+ k33+"},
      {"held keys", " zZxX", "k32/S+ k122/Z+ k90/Z+ k120/X+ k88/X+"},
      {"CR and LF are RETURN", "\r\n", "k13+ k13+"},
      {"Ctrl-C is a character", "\x03", "k3+"},
      {"Ctrl-Z suspends", "\x1a", "suspend"},
      {"Backspace's DEL", "\x7f", "k8+"},
      {"NUL and non-ASCII give nothing", std::string("\0\xc3\xa9q", 4), "k113+"},
      {"lone ESC waits", "\x1b", "", true},
      {"ESC ESC: the first is a key", "\x1b\x1b", "k27+", true},
      {"ESC and a key (Alt)", "\x1bq", "k27+ k113+"},
      {"CSI cursor keys", "\x1b[D\x1b[C\x1b[A\x1b[B", "k29/L+ k28/R+ k30+ k31+"},
      {"SS3 cursor keys", "\x1bOD\x1bOC\x1bOA\x1bOB", "k29/L+ k28/R+ k30+ k31+"},
      {"cursor keys with modifiers", "\x1b[1;5D\x1b[1;2C", "k29/L+ k28/R+"},
      {"keypad in application mode", "\x1bOk\x1bOm\x1bOM\x1bOp", "k43+ k45+ k13+ k48+"},
      {"function keys and Home type nothing", "\x1b[15~\x1b[H\x1bOP", "k0[f5]+ k0[home]+ k0[f1]+"},
      {"a control byte breaks a sequence off", "\x1b[1\rx", "k13+ k120/X+"},
      {"answers to the start-up queries", "\x1b[?0u\x1b[1;3R\x1b[?62;22c", "kitty0 cpr1,3 da"},
      {"the text area's size, and other window reports", "\x1b[8;24;80t\x1b[4;600;800t\x1b[8;25t",
       "size24x80 size25x0"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    EXPECT_EQ(Decode(decoder, c.bytes), c.events);
    EXPECT_EQ(decoder.Pending(), c.pending);
  }
}

TEST(KeyDecoder, KittyProtocolReports) {
  const std::vector<DecodeCase> cases = {
      {"press, repeat and release of z", "\x1b[122u\x1b[122;1:2u\x1b[122;1:3u",
       "k122/Z+ k122/Z* k122/Z-"},
      {"cursor left press, repeat, release", "\x1b[D\x1b[1;1:2D\x1b[1;1:3D",
       "k29/L+ k29/L* k29/L-"},
      {"space with its text", "\x1b[32;;32u\x1b[32;1:3u", "k32/S+ k32/S-"},
      {"shifted key with its text", "\x1b[61:43;2;43u", "k43+"},
      {"shifted key without text", "\x1b[61:43;2u", "k43+"},
      {"shift z: Z, still the held Z", "\x1b[122;2u", "k90/Z+"},
      {"caps lock aside", "\x1b[120;65u", "k120/X+"},
      {"Enter, Escape and Backspace", "\x1b[13u\x1b[27u\x1b[127u", "k13+ k27+ k8+"},
      {"Ctrl-C", "\x1b[99;5u\x1b[99;5:3u", "k3+ k3-"},
      {"Ctrl-Z suspends on its press only", "\x1b[122;5u\x1b[122;5:3u", "suspend"},
      {"keypad keys", "\x1b[57413u\x1b[57414u\x1b[57417u", "k43+ k13+ k29/L+"},
      {"modifier keys alone give nothing", "\x1b[57441;2u\x1b[57441;1:3u", ""},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    EXPECT_EQ(Decode(decoder, c.bytes), c.events);
    EXPECT_FALSE(decoder.Pending());
  }
}

// Which key each event came from, for the player's bindings: "a a ctrl-p f5".
std::string KeysOf(std::string_view bytes) {
  KeyDecoder decoder;
  std::vector<KeyEvent> events;
  decoder.Feed({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, events);
  decoder.Expire(events);
  std::string out;
  for (const KeyEvent& e : events) out += (out.empty() ? "" : " ") + KeyNameOf(e.key).name;
  return out;
}

TEST(KeyDecoder, EachKeySaysWhichKeyItWasForTheBindings) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"aA7 \t\x7f\x08", "a a 7 space tab backspace backspace"},
      // Shifted characters as on a US keyboard.
      {"!@{+_~", "1 2 bracket-left equals minus backquote"},
      {"\x10\x0f\x04\x15\x03", "ctrl-p ctrl-o ctrl-d ctrl-u ctrl-c"},
      {"\r\n\x1b", "return return escape"},
      {"\x1bOP\x1bOS\x1b[15~\x1b[17~\x1b[24~", "f1 f4 f5 f6 f12"},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[1~\x1b[4~\x1b[F",
       "insert delete page-up page-down home end end"},
      {"\x1b[A\x1bOD\x1bOq", "up left kp-1"},
      // The kitty protocol: the key itself, whatever it types.
      {"\x1b[97;2u\x1b[112;5u\x1b[109;5u\x1b[57402u\x1b[57413u\x1b[57362u",
       "a ctrl-p ctrl-m kp-3 kp-plus pause"},
      {"\x1b[1;1:3P\x1b[13~", "f1 f3"},
  };
  for (const auto& [bytes, keys] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(KeysOf(bytes), keys);
  }
}

TEST(KeyDecoder, SequencesSplitAcrossReadsAndTheLoneEsc) {
  // Every sequence gives the same events however the bytes are split between reads.
  const std::vector<DecodeCase> cases = {
      {"CSI", "\x1b[D", "k29/L+"},
      {"SS3", "\x1bOC", "k28/R+"},
      {"kitty release", "\x1b[120;1:3u", "k120/X-"},
      {"keys around a sequence", "a\x1b[Bb", "k97+ k31+ k98+"},
  };
  for (const DecodeCase& c : cases) {
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(cut));
      KeyDecoder decoder;
      std::string got = Decode(decoder, c.bytes.substr(0, cut));
      const std::string rest = Decode(decoder, c.bytes.substr(cut));
      got += (got.empty() || rest.empty() ? "" : " ") + rest;
      EXPECT_EQ(got, c.events);
      EXPECT_FALSE(decoder.Pending());
    }
  }

  KeyDecoder decoder;
  EXPECT_EQ(Decode(decoder, "\x1b"), "");
  EXPECT_EQ(Expire(decoder), "k27+") << "the wait ran out: the ESC key";
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(Decode(decoder, "\x1b["), "");
  EXPECT_EQ(Expire(decoder), "k27+ k91+") << "ESC and '[' typed";
  EXPECT_EQ(Decode(decoder, "\x1b[1;5"), "");
  EXPECT_EQ(Expire(decoder), "") << "a broken sequence is dropped";
  EXPECT_EQ(Decode(decoder, "z"), "k122/Z+") << "and decoding goes on";
}

TEST(KeyDecoder, OverlongSequenceIsDroppedToItsEnd) {
  KeyDecoder decoder;
  const std::string noise = "\x1b[" + std::string(200, '1') + "Dq";
  EXPECT_EQ(Decode(decoder, noise), "k113+");
  EXPECT_FALSE(decoder.Pending());
}

// --- Held keys ---

constexpr int64_t kMs = 1000;

// When a key counts as held, given the times its bytes come at (no releases), until `end`:
// the spans [down, up) it is held for, each change seen at the moment it happens.
struct Span {
  int64_t down, up;
  bool operator==(const Span&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Span& s) {
  return out << "[" << s.down << " us, " << s.up << " us)";
}

std::vector<Span> HeldSpans(HeldKeys& held, HeldKey key, const std::vector<int64_t>& bytes,
                            int64_t end) {
  std::vector<Span> spans;
  const auto note = [&](int64_t at) {
    const bool open = !spans.empty() && spans.back().up < 0;
    if (held.Held(key) && !open) spans.push_back({at, -1});
    if (!held.Held(key) && open) spans.back().up = at;
  };
  size_t next = 0;
  for (int64_t t = 0; t <= end;) {
    held.Expire(t);
    note(t);
    for (; next < bytes.size() && bytes[next] == t; ++next) {
      held.Report(key, true, t);
      note(t);
    }
    t = std::min({end + 1, held.NextExpiry(), next < bytes.size() ? bytes[next] : end + 1});
  }
  if (!spans.empty() && spans.back().up < 0) spans.back().up = end;
  return spans;
}

// A key held down: its press, then after `delay` one repeat every `interval` until
// `length`, each repeat off its beat by up to `jitter` (alternately late and early).
std::vector<int64_t> HeldDown(int64_t start, int64_t delay, int64_t interval, int64_t length,
                              int64_t jitter = 0) {
  std::vector<int64_t> bytes = {start};
  int i = 0;
  for (int64_t t = start + delay; t <= start + length; t += interval, ++i)
    bytes.push_back(t + (i % 2 ? -jitter : jitter));
  return bytes;
}

TEST(HeldKeys, ATapIsHeldJustLongEnoughForItsKey) {
  struct Case {
    HeldKey key;
    int64_t hold;
  };
  // Space: long enough to be polled, too short for a second shot; the others: a short step.
  for (const Case c :
       {Case{HeldKey::Space, 40 * kMs}, Case{HeldKey::Left, 80 * kMs},
        Case{HeldKey::Right, 80 * kMs}, Case{HeldKey::Z, 80 * kMs}, Case{HeldKey::X, 80 * kMs}}) {
    SCOPED_TRACE(static_cast<int>(c.key));
    HeldKeys held;
    EXPECT_EQ(HeldSpans(held, c.key, {3 * kMs}, 1000 * kMs),
              (std::vector<Span>{{3 * kMs, 3 * kMs + c.hold}}));
    EXPECT_EQ(held.NextExpiry(), HeldKeys::kNever);
    // Two taps, far enough apart: two holds, and nothing is learnt as a repeat.
    EXPECT_EQ(HeldSpans(held, c.key, {0, 400 * kMs}, 1000 * kMs),
              (std::vector<Span>{{0, c.hold}, {400 * kMs, 400 * kMs + c.hold}}));
    EXPECT_EQ(held.RepeatIntervalUs(), 0);
  }
}

TEST(HeldKeys, AutoRepeatHoldsFromTheFirstRepeatUntilJustAfterTheLast) {
  struct Case {
    const char* name;
    int64_t delay, interval, jitter;
  };
  const std::vector<Case> cases = {
      {"500 ms delay, 33 ms interval", 500 * kMs, 33 * kMs, 0},
      {"the same, 8 ms jitter", 500 * kMs, 33 * kMs, 8 * kMs},
      {"250 ms delay, 25 ms interval", 250 * kMs, 25 * kMs, 3 * kMs},
      {"600 ms delay, 50 ms interval", 600 * kMs, 50 * kMs, 5 * kMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldKeys held;
    const std::vector<int64_t> bytes = HeldDown(0, c.delay, c.interval, 2000 * kMs, c.jitter);
    const std::vector<Span> spans = HeldSpans(held, HeldKey::Right, bytes, 3000 * kMs);
    // The press is a tap, then the key is up until the first repeat: a pause, as in an
    // editor, not a jump.
    ASSERT_EQ(spans.size(), 2u) << ::testing::PrintToString(spans);
    EXPECT_EQ(spans[0], (Span{0, HeldKeys::kMoveTapUs}));
    EXPECT_EQ(spans[1].down, bytes[1]) << "held again from the first repeat";
    EXPECT_GT(spans[1].up, bytes.back()) << "held through every repeat";
    EXPECT_LE(spans[1].up, bytes.back() + 100 * kMs) << "up soon after the last repeat";
    EXPECT_LE(std::abs(held.RepeatIntervalUs() - c.interval), c.jitter * 2) << "learnt";
  }
}

TEST(HeldKeys, TheIntervalIsLearntFromRepeatsAndShortensTheHold) {
  HeldKeys held;
  EXPECT_EQ(held.RepeatHoldUs(), HeldKeys::kMaxRepeatHoldUs) << "before any repeat";
  // A press, then repeats 33 ms apart with one late one: the median ignores it.
  const std::vector<int64_t> bytes = {0, 500, 533, 566, 660, 693, 726};
  for (const int64_t ms : bytes) {
    held.Expire(ms * kMs);
    held.Report(HeldKey::Left, true, ms * kMs);
  }
  EXPECT_EQ(held.RepeatIntervalUs(), 33 * kMs);
  EXPECT_EQ(held.RepeatHoldUs(), 2 * 33 * kMs + HeldKeys::kRepeatMarginUs);
  EXPECT_EQ(held.NextExpiry(), 726 * kMs + held.RepeatHoldUs());
  // A slow keyboard: the hold after a repeat never goes past its ceiling.
  HeldKeys slow;
  for (const int64_t ms : {0, 500, 600, 700, 800}) {
    slow.Expire(ms * kMs);
    slow.Report(HeldKey::X, true, ms * kMs);
  }
  EXPECT_EQ(slow.RepeatHoldUs(), HeldKeys::kMaxRepeatHoldUs);
}

TEST(HeldKeys, ARepeatNeverShortensAHoldAndKeysRunOutApart) {
  HeldKeys held;
  for (const int64_t ms : {0, 500, 533, 566, 599}) {  // learns 33 ms: a hold of 76 ms
    held.Expire(ms * kMs);
    held.Report(HeldKey::Z, true, ms * kMs);
  }
  held.Expire(700 * kMs);
  ASSERT_FALSE(held.Held(HeldKey::Z));
  // A tap of Right and a second byte 2 ms later (a bounce): the tap's 80 ms stand.
  held.Report(HeldKey::Right, true, 1000 * kMs);
  held.Report(HeldKey::Right, true, 1002 * kMs);
  EXPECT_EQ(held.NextExpiry(), 1080 * kMs);
  // Space tapped meanwhile runs out on its own, before Right.
  held.Report(HeldKey::Space, true, 1030 * kMs);
  held.Expire(1070 * kMs);
  EXPECT_FALSE(held.Held(HeldKey::Space));
  EXPECT_TRUE(held.Held(HeldKey::Right));
  held.Expire(1080 * kMs);
  EXPECT_FALSE(held.Held(HeldKey::Right));
  // After a suspension every key is up and no byte before it counts as a repeat's partner.
  held.Report(HeldKey::X, true, 2000 * kMs);
  held.ReleaseAll();
  EXPECT_FALSE(held.Held(HeldKey::X));
  held.Report(HeldKey::X, true, 2010 * kMs);
  EXPECT_EQ(held.NextExpiry(), 2010 * kMs + HeldKeys::kMoveTapUs) << "a tap, not a repeat";
}

TEST(HeldKeys, LettingGoKeepsWhatTheRepeatsTaught) {
  HeldKeys held;
  for (const int64_t ms : {0, 500, 533, 566}) {
    held.Expire(ms * kMs);
    held.Report(HeldKey::Left, true, ms * kMs);
  }
  held.LetGo();
  EXPECT_FALSE(held.Held(HeldKey::Left));
  EXPECT_EQ(held.NextExpiry(), HeldKeys::kNever);
  // The next byte 33 ms on is still a repeat: held for the repeat's time, not a tap's.
  held.Report(HeldKey::Left, true, 599 * kMs);
  EXPECT_TRUE(held.Held(HeldKey::Left));
  EXPECT_EQ(held.NextExpiry(), 599 * kMs + held.RepeatHoldUs());
  // A release, which such terminals never send, is taken as it says.
  held.Report(HeldKey::Left, false, 600 * kMs);
  EXPECT_FALSE(held.Held(HeldKey::Left));
  EXPECT_EQ(held.NextExpiry(), HeldKeys::kNever);
}

}  // namespace
}  // namespace gulborin
