// The terminal's key decoding (bytes to key events) and the held keys made from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/terminal/held_keys.h"
#include "console/terminal/key_decoder.h"

namespace gulborin {
namespace {

// One event as text, so that a table can say what a byte sequence gives: "k<ch>" a key
// (with "/<held>" and "+"/"*"/"-" for press/repeat/release), "suspend", "kitty<flags>",
// "da", "cpr<row>,<column>".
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
    case KeyEvent::Kind::Key:
      break;
  }
  std::string s = "k" + std::to_string(e.ch);
  if (e.held) {
    static const char* const kNames[] = {"L", "R", "Z", "X", "S"};
    s += std::string("/") + kNames[static_cast<int>(*e.held)];
  }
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
      {"function keys and Home give nothing", "\x1b[15~\x1b[H\x1bOP", ""},
      {"a control byte breaks a sequence off", "\x1b[1\rx", "k13+ k120/X+"},
      {"answers to the start-up queries", "\x1b[?0u\x1b[1;3R\x1b[?62;22c", "kitty0 cpr1,3 da"},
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

TEST(HeldKeys, LegacyHoldLastsPastTheRepeatDelayThenEachRepeat) {
  Keyboard keys;
  HeldKeys held;
  // A tap: held from the press for a little longer than the repeat delay.
  held.Expire(0, keys);
  held.Report(HeldKey::Left, KeyAction::Press, 0, keys);
  EXPECT_TRUE(keys.Held(HeldKey::Left));
  EXPECT_EQ(held.NextExpiry(), HeldKeys::kFirstHoldUs);
  held.Expire(HeldKeys::kFirstHoldUs - 1, keys);
  EXPECT_TRUE(keys.Held(HeldKey::Left));
  held.Expire(HeldKeys::kFirstHoldUs, keys);
  EXPECT_FALSE(keys.Held(HeldKey::Left));
  EXPECT_EQ(held.NextExpiry(), HeldKeys::kNever);

  // Held down: the press, the first repeat after 400 ms, then one every 33 ms, so the key
  // stays held throughout and goes up a repeat hold after the last one.
  int64_t t = 1000 * kMs;
  held.Expire(t, keys);
  held.Report(HeldKey::X, KeyAction::Press, t, keys);
  t += 400 * kMs;
  for (int i = 0; i < 30; ++i, t += 33 * kMs) {
    held.Expire(t, keys);
    ASSERT_TRUE(keys.Held(HeldKey::X)) << "repeat " << i;
    held.Report(HeldKey::X, KeyAction::Press, t, keys);
  }
  const int64_t last = t - 33 * kMs;
  EXPECT_EQ(held.NextExpiry(), last + HeldKeys::kRepeatHoldUs);
  held.Expire(last + HeldKeys::kRepeatHoldUs - 1, keys);
  EXPECT_TRUE(keys.Held(HeldKey::X));
  held.Expire(last + HeldKeys::kRepeatHoldUs, keys);
  EXPECT_FALSE(keys.Held(HeldKey::X));
}

TEST(HeldKeys, ARepeatSoonAfterThePressDoesNotCutTheFirstHoldShort) {
  Keyboard keys;
  HeldKeys held;
  held.Report(HeldKey::Space, KeyAction::Press, 0, keys);
  held.Report(HeldKey::Space, KeyAction::Press, 50 * kMs, keys);  // a second tap
  EXPECT_EQ(held.NextExpiry(), HeldKeys::kFirstHoldUs);
  // Keys run out on their own: Z's hold starts later and ends later.
  held.Report(HeldKey::Z, KeyAction::Press, 300 * kMs, keys);
  held.Expire(HeldKeys::kFirstHoldUs, keys);
  EXPECT_FALSE(keys.Held(HeldKey::Space));
  EXPECT_TRUE(keys.Held(HeldKey::Z));
  EXPECT_EQ(held.NextExpiry(), 300 * kMs + HeldKeys::kFirstHoldUs);
}

TEST(HeldKeys, ExactReportsNeedNoTimer) {
  Keyboard keys;
  HeldKeys held;
  held.SetExact(true);
  held.Report(HeldKey::Right, KeyAction::Press, 0, keys);
  held.Expire(10'000 * kMs, keys);
  EXPECT_TRUE(keys.Held(HeldKey::Right)) << "held as long as the terminal says";
  EXPECT_EQ(held.NextExpiry(), HeldKeys::kNever);
  held.Report(HeldKey::Right, KeyAction::Repeat, 10'001 * kMs, keys);
  EXPECT_TRUE(keys.Held(HeldKey::Right));
  held.Report(HeldKey::Right, KeyAction::Release, 10'002 * kMs, keys);
  EXPECT_FALSE(keys.Held(HeldKey::Right));
  // A repeat whose press was missed (the key went down before the game began) holds it.
  held.Report(HeldKey::Z, KeyAction::Repeat, 10'003 * kMs, keys);
  EXPECT_TRUE(keys.Held(HeldKey::Z));
  held.ReleaseAll(keys);
  EXPECT_FALSE(keys.Held(HeldKey::Z));
}

}  // namespace
}  // namespace gulborin
