// SPDX-License-Identifier: GPL-2.0-or-later
// Recording and replaying: a game whose keys arrive at moments a real-time console would
// give them (anywhere inside the waits, as the wall clock has it) is recorded, and the
// recording played by the headless console traces the same game line for line.
#include <gtest/gtest.h>

#include <array>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "console/machine/console.h"
#include "console/headless/headless_host.h"
#include "console/input/input_record.h"
#include "console/input/input_script.h"
#include "console/input/input_timeline.h"
#include "console/real_time/player_input.h"
#include "gulborin.h"
#include "shell_fixture.h"

namespace gulborin {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// What the player does, by (virtual) time: the host delivers it in the first wait that
// reaches the time, stamped somewhere inside that wait.
struct Act {
  int64_t at_us;
  enum Kind { Down, Up, Type, Close } kind;
  HeldKey key = HeldKey::Space;
  uint8_t ch = 0;
};

// Where in a wait (start, until] a change that arrived during it is stamped.
enum class Stamping {
  Jittered,     // anywhere after the start, as the wall clock has it
  AtWaitStart,  // at the wait's start: a fault, the instant's operations are already done
};

// A host like the real-time ones: its keys go through a PlayerInput (held keys typing their
// character, as a keyboard does), the changes go through the timeline, and each is stamped
// at a moment inside the wait it arrives in; nothing arrives in a wait that lets no time
// pass.
class JitterHost : public Host {
 public:
  JitterHost(std::vector<Act> acts, Stamping stamping, InputRecorder& recorder)
      : acts_(std::move(acts)), stamping_(stamping), player_(timeline_) {
    timeline_.SetRecorder(&recorder);
  }

  int64_t RunUntil(Console& console, int64_t until_us, bool until_key) override {
    const int64_t start = console.Now();
    if (until_key && console.Keys().HasKey()) return start;
    if (until_us <= start) return start;
    int64_t stamp = start;
    while (next_ < acts_.size() && acts_[next_].at_us <= until_us) {
      const Act& act = acts_[next_++];
      if (stamping_ == Stamping::Jittered) {
        std::uniform_int_distribution<int64_t> within(std::max(stamp, start + 1), until_us);
        stamp = within(random_);
      }
      static constexpr uint8_t kTyped[] = {kKeyCursorLeft, kKeyCursorRight, 'z', 'x', ' '};
      switch (act.kind) {
        case Act::Down:
          player_.Take(
              std::array{KeyDown(KeyId::None, act.key, kTyped[static_cast<int>(act.key)])},
              stamp);
          break;
        case Act::Up:
          player_.Take(std::array{KeyUp(KeyId::None, act.key)}, stamp);
          break;
        case Act::Type:
          player_.Take(std::array{Typed(act.ch)}, stamp);
          break;
        case Act::Close:
          timeline_.EndAt(console, stamp);
          return stamp;
      }
      if (const auto stop = timeline_.Run(console, stamp, until_key)) return *stop;
    }
    return until_us;
  }

 private:
  std::vector<Act> acts_;
  size_t next_ = 0;
  Stamping stamping_;
  InputTimeline timeline_;
  PlayerInput player_;
  std::mt19937_64 random_{20241220};
};

// The first line at which two traces differ, or "" when they are the same.
std::string FirstDifference(const std::string& a, const std::string& b) {
  std::istringstream in_a(a), in_b(b);
  std::string line_a, line_b;
  for (int number = 1;; ++number) {
    const bool more_a = static_cast<bool>(std::getline(in_a, line_a));
    const bool more_b = static_cast<bool>(std::getline(in_b, line_b));
    if (!more_a && !more_b) return "";
    if (!more_a || !more_b || line_a != line_b) {
      return "line " + std::to_string(number) + ": recorded \"" + (more_a ? line_a : "(end)") +
             "\", replayed \"" + (more_b ? line_b : "(end)") + "\"";
    }
  }
}

// A session: the title, a game at speed 1 with moves both ways, shots, the speed keys
// (two typed in one wait), the game over, the title again, and the window closed.
std::vector<Act> Session() {
  std::vector<Act> acts = {
      {1'200'000, Act::Down, HeldKey::Space},
      {1'260'000, Act::Up, HeldKey::Space},
  };
  int64_t t = 2'000'000;
  const HeldKey moves[] = {HeldKey::Left, HeldKey::Z, HeldKey::Right, HeldKey::X};
  for (int i = 0; i < 24; ++i, t += 230'000) {
    const HeldKey move = moves[i % 4];
    acts.push_back({t, Act::Down, move});
    acts.push_back({t + 20'000, Act::Down, HeldKey::Space});
    acts.push_back({t + 21'000, Act::Up, HeldKey::Space});
    acts.push_back({t + 90'000 + 7'000 * (i % 5), Act::Up, move});
    if (i % 6 == 2) {
      acts.push_back({t + 150'000, Act::Type, HeldKey::Space, '-'});
      acts.push_back({t + 150'100, Act::Type, HeldKey::Space, '-'});
    }
    if (i % 6 == 5) acts.push_back({t + 150'000, Act::Type, HeldKey::Space, '+'});
  }
  // The formation comes down on the cannon by itself; the title is back by 40 s.
  acts.push_back({40'000'000, Act::Close});
  return acts;
}

struct Played {
  std::string trace;
  std::string recording;
};

Played PlayOn(Host& host, const std::filesystem::path& drive) {
  std::ostringstream trace;
  ConsoleConfig config{drive, &trace, true, HeadlessUserGlyph, {}};
  {
    Console console(host, config);
    try {
      RunGulborin(console);
    } catch (const ProgramEnd&) {
    } catch (const RunStopped& stopped) {
      trace << stopped.at_us << " Stopped\n";
    }
  }
  return {trace.str(), {}};
}

TEST(Replay, ARecordingPlayedHeadlessTracesTheRecordedGameExactly) {
  struct Case {
    Stamping stamping;
    bool same;
  };
  for (const Case& c : {Case{Stamping::Jittered, true}, Case{Stamping::AtWaitStart, false}}) {
    SCOPED_TRACE(c.stamping == Stamping::Jittered ? "jittered stamps" : "stamps at wait start");
    TempDir dir;
    const std::string speed = " 1        ";
    std::filesystem::create_directory(dir.path() / "A");
    std::filesystem::create_directory(dir.path() / "B");
    WriteFile(dir.path() / "A" / "INV.SPD", speed);
    WriteFile(dir.path() / "B" / "INV.SPD", speed);
    const std::filesystem::path record = dir.path() / "game.txt";

    std::string recorded_trace;
    {
      InputRecorder recorder;
      std::string why;
      ASSERT_TRUE(recorder.Open(record.string(), RecordingHeader("test", "jitter"), why)) << why;
      JitterHost host(Session(), c.stamping, recorder);
      recorded_trace = PlayOn(host, dir.path() / "A").trace;
    }
    const std::string text = ReadFile(record).value_or("");
    const InputScript script = ParseInputScript(text, "game.txt");
    ASSERT_TRUE(script.ok()) << script.error;
    ASSERT_GT(script.events.size(), 100u);

    HeadlessOptions options;
    options.events = script.events;
    options.until_us = 120'000'000;
    HeadlessHost replay(std::move(options));
    const std::string replayed_trace = PlayOn(replay, dir.path() / "B").trace;

    const std::string difference = FirstDifference(recorded_trace, replayed_trace);
    if (!c.same) {
      EXPECT_NE(difference, "") << "stamps at the wait's start went unnoticed";
      continue;
    }
    // The game was played: shots, both speed keys, the game over, the end through Shutdown.
    EXPECT_NE(recorded_trace.find("Tone 1200"), std::string::npos);
    EXPECT_NE(recorded_trace.find("ReadKey -> \"-\""), std::string::npos);
    EXPECT_NE(recorded_trace.find("ReadKey -> \"+\""), std::string::npos);
    EXPECT_NE(recorded_trace.find("Pause 2"), std::string::npos);  // the game over
    EXPECT_EQ(recorded_trace.substr(recorded_trace.rfind(' ', recorded_trace.size() - 2) + 1),
              "EndProgram\n");
    EXPECT_EQ(difference, "");
  }
}

}  // namespace
}  // namespace gulborin
