// SPDX-License-Identifier: GPL-2.0-or-later
// The real-time core on a fake wall clock and a fake console: what the game's waits become
// on the wall clock, and what a console is asked to do, without a display or a terminal.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/formats/picture.h"
#include "console/input/input_record.h"
#include "console/input/input_timeline.h"
#include "console/input/key_help.h"
#include "console/machine/console.h"
#include "console/real_time/end_signals.h"
#include "console/real_time/live_core.h"
#include "game_state.h"
#include "gulborin.h"
#include "shell/start_up.h"
#include "temp_dir.h"

namespace gulborin {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

const WallTime kT0 = WallTime() + std::chrono::hours(1);

WallTime At(int64_t us) { return kT0 + microseconds(us); }

class FakeClock final : public WallClock {
 public:
  WallTime Now() const override { return now; }
  WallTime now = kT0;
};

// What the player does for the port: the window's own keys for it, and the focus.
enum class PortInput {
  Pause,
  FocusLost,
  FocusBack,
  Mute,
  VolumeDown,
  VolumeUp,
  Fullscreen,
  Screenshot
};

DeviceEvent EventOf(PortInput input) {
  switch (input) {
    case PortInput::FocusLost:
      return Only(DeviceEvent::Kind::FocusLost);
    case PortInput::FocusBack:
      return Only(DeviceEvent::Kind::FocusBack);
    case PortInput::Pause:
      return KeyDown(KeyId::F1, std::nullopt, 0);
    case PortInput::Mute:
      return KeyDown(Offset(KeyId::F1, 1), std::nullopt, 0);
    case PortInput::VolumeDown:
      return KeyDown(Offset(KeyId::F1, 2), std::nullopt, 0);
    case PortInput::VolumeUp:
      return KeyDown(Offset(KeyId::F1, 3), std::nullopt, 0);
    case PortInput::Fullscreen:
      return KeyDown(Offset(KeyId::F1, 10), std::nullopt, 0);
    case PortInput::Screenshot:
      return KeyDown(Offset(KeyId::F1, 11), std::nullopt, 0);
  }
  return {};
}

// Something that reaches the console at a wall time.
struct Arrival {
  // Stall: the sleep that reaches `at` wakes away_us after its time.
  // Port: one of the port's own keys; Hold: cursor right pressed.
  enum Kind { Key, Close, Signal, Suspend, Stall, Port, Hold } kind = Key;
  WallTime at;
  uint8_t ch = 0;
  int64_t away_us = 0;  // Suspend: how long the console keeps the clock stopped
  PortInput port = PortInput::Pause;
};

Arrival PortAt(int64_t wall_us, PortInput key) { return {Arrival::Port, At(wall_us), 0, 0, key}; }

class FakeFrontEnd final : public FrontEnd {
 public:
  struct Presented {
    int64_t at_us;
    bool changed;
    WallTime wall;
  };
  struct Taken {
    uint8_t ch;
    int64_t at_us;
  };

  explicit FakeFrontEnd(FakeClock& clock) : clock_(clock) {}

  // Sleeps to the wake time, or to the first arrival before it (an end signal is raised
  // then, and the sleep ends only because its pipe became readable).
  bool Sleep(WallTime wake) override {
    wakes.push_back(wake);
    for (const Arrival& a : arrivals) {
      if (a.kind != Arrival::Stall || a.at < clock_.now || a.at > wake) continue;
      clock_.now = wake + microseconds(a.away_us);
      return false;
    }
    for (const Arrival& a : arrivals) {
      if (a.kind == Arrival::Stall || a.at < taken_until_ || a.at >= wake) continue;
      clock_.now = std::max(clock_.now, a.at);
      if (a.kind != Arrival::Signal) return true;
      std::raise(SIGTERM);
      pollfd fd{EndSignals::WakeFd(), POLLIN, 0};
      return ::poll(&fd, 1, 0) == 1;
    }
    clock_.now = std::max(clock_.now, wake) + microseconds(oversleep_us);
    return false;
  }

  void TakeInput(LiveInput& input) override {
    for (const Arrival& a : arrivals) {
      if (a.at < taken_until_ || a.at > clock_.now) continue;
      switch (a.kind) {
        case Arrival::Key:
          input.Hand(Typed(a.ch));
          taken.push_back({a.ch, input.at_us});
          break;
        case Arrival::Close:
          input.End();
          break;
        case Arrival::Suspend:
          clock_.now += microseconds(a.away_us);
          break;
        case Arrival::Port:
          input.Hand(EventOf(a.port));
          break;
        case Arrival::Hold:
          input.Hand(KeyDown(KeyId::Right, HeldKey::Right, 0));
          break;
        case Arrival::Signal:
        case Arrival::Stall:
          break;
      }
    }
    taken_until_ = clock_.now + microseconds(1);
  }

  void Present(const Frame& frame) override {
    presented.push_back({frame.at_us, frame.changed, clock_.now});
    if (frame.note_changed) {
      overlays.push_back(frame.note.text);
      notes.push_back({frame.note.text, clock_.now});
    }
  }
  std::string TakeNote() override { return std::exchange(note_, {}); }
  std::chrono::microseconds FrameInterval() const override { return microseconds(16'667); }
  KeyMap Keys() const override { return KeyMap(KeyConsole::Window); }
  void Carry(PortAction action, const Console& console, int64_t at_us) override {
    (void)console;
    carried.push_back({action, at_us});
    if (action == PortAction::Screenshot) note_ = "SAVED shot.png";
  }

  std::vector<Arrival> arrivals;  // in time order
  int64_t oversleep_us = 0;       // every sleep ends this much after its wake time
  std::vector<WallTime> wakes;    // what each sleep was asked to wake at
  std::vector<Taken> taken;
  std::vector<Presented> presented;
  std::vector<std::string> overlays;
  std::vector<std::pair<PortAction, int64_t>> carried;  // what the front end was asked to do
  std::vector<std::pair<std::string, WallTime>> notes;  // each note as it went up

 private:
  FakeClock& clock_;
  std::string note_;
  WallTime taken_until_{};
};

class FakeTones final : public ToneOut {
 public:
  struct Tone {
    WallTime start;
    int hz;
    int64_t length_us;
  };
  void Schedule(WallTime start, int hz, int64_t length_us) override {
    tones.push_back({start, hz, length_us});
  }
  void Drain() override {}
  void SetVolume(int volume) override { volumes.push_back(volume); }
  bool NoDevice() const override { return no_device; }
  std::vector<Tone> tones;
  std::vector<int> volumes;  // each change of the volume, in order
  bool no_device = false;
};

// A console on the core, with the keyboard's changes recorded as they take effect.
class CoreRig {
  testing::TempDir dir_{"real-time-core"};
  std::string path_ = (dir_ / "recording.txt").string();
  InputRecorder recorder_;

 public:
  // drive_a: the directory of drive A:, or none (no disk); start_note: shown as the game opens.
  explicit CoreRig(const std::filesystem::path& drive_a = {}, std::string start_note = {}) {
    auto fake = std::make_unique<FakeFrontEnd>(clock);
    face = fake.get();
    std::string why;
    EXPECT_TRUE(recorder_.Open(path_, "# test\n", why)) << why;
    timeline.SetRecorder(&recorder_);
    LiveOptions options;
    options.input = &timeline;
    options.start_note = std::move(start_note);
    host = std::make_unique<LiveCore>(std::move(fake), options, RealTimeParts{&clock, &tones});
    console = std::make_unique<Console>(*host, ConsoleConfig{.drive_a = drive_a});
  }

  // The recording's lines, as the changes took effect.
  std::vector<std::string> Recorded() const {
    std::vector<std::string> lines;
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line[0] != '#') lines.push_back(line);
    }
    return lines;
  }

  FakeClock clock;
  FakeTones tones;
  InputTimeline timeline;
  FakeFrontEnd* face = nullptr;
  std::unique_ptr<LiveCore> host;
  std::unique_ptr<Console> console;
};

// A recording's line without its newline.
std::string Line(const InputEvent& event) {
  std::string line = InputEventLine(event);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

std::string TypedLine(int64_t at_us, uint8_t ch) {
  InputEvent event;
  event.at_us = at_us;
  event.action = InputAction::Type;
  event.ch = ch;
  return Line(event);
}

std::string EndLine(int64_t at_us) {
  InputEvent event;
  event.at_us = at_us;
  event.action = InputAction::End;
  return Line(event);
}

TEST(RealTimeWait, EachWaitSleepsUntilTheWallTimeOfItsEnd) {
  CoreRig rig;
  rig.console->CountDelay(100'000);
  rig.console->CountDelay(50'000);
  EXPECT_EQ(rig.console->Now(), 150'000);
  EXPECT_EQ(rig.face->wakes, (std::vector<WallTime>{At(100'000), At(150'000)}));
  EXPECT_EQ(rig.clock.now, At(150'000));
}

TEST(RealTimeWait, ShortWaitsRunAheadOfTheWallClockUpToItsLimit) {
  CoreRig rig;
  // Key polls of 1.5 ms: none is slept until one ends 20 ms or more ahead (at 21 ms); that
  // one sleeps to its own end, and the game runs ahead again from there.
  for (int i = 0; i < 40; ++i) rig.console->ReadKey();
  EXPECT_EQ(rig.console->Now(), 60'000);
  EXPECT_EQ(rig.face->wakes, (std::vector<WallTime>{At(21'000), At(42'000)}));
}

TEST(RealTimeWait, AStallRebasesTheClockAndASmallerLagIsCaughtUp) {
  struct Case {
    const char* name;
    int64_t late_us;         // how long after its end the first wait's sleep woke
    int64_t second_wake_us;  // the wall time the next 100 ms wait sleeps to
    int64_t tone_wall_us;    // where a tone at the end of the first wait is heard
  };
  const Case cases[] = {
      // Behind by less than a stall: the next wait sleeps the shorter, the tone is late.
      {"lag of 50 ms", 50'000, 200'000, 100'000},
      // A stall: virtual time goes on from where it was, nothing is hurried through.
      {"stall of 150 ms", 150'000, 350'000, 250'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreRig rig;
    rig.face->oversleep_us = c.late_us;
    rig.console->CountDelay(100'000);
    rig.face->oversleep_us = 0;
    EXPECT_EQ(rig.console->Now(), 100'000);
    rig.console->Tone(1000, 1.0);
    rig.console->CountDelay(100'000);
    ASSERT_EQ(rig.face->wakes.size(), 2u);
    EXPECT_EQ(rig.face->wakes[1], At(c.second_wake_us));
    ASSERT_EQ(rig.tones.tones.size(), 1u);
    EXPECT_EQ(rig.tones.tones[0].start, At(c.tone_wall_us));
    EXPECT_EQ(rig.tones.tones[0].length_us, ToneLength(1.0));
  }
}

TEST(RealTimeWait, ATimeAwayInsideAWaitIsNotHurriedThrough) {
  const struct Case {
    const char* name;
    Arrival away;
  } cases[] = {
      // The console kept the clock stopped (a suspended terminal) at 0.3 s.
      {"suspended while taking input", {Arrival::Suspend, At(300'000), 0, 5'000'000}},
      // The sleep to the blink's change woke 5 s late (the machine stalled).
      {"stalled in a sleep", {Arrival::Stall, At(1'350'000), 0, 5'000'000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreRig rig;
    rig.console->SetColour(16 + 7);
    rig.console->PrintText("BLINK");
    rig.face->arrivals = {c.away};
    // The rest of the pause after the time away is still waited, in full.
    rig.console->Pause(2);
    EXPECT_EQ(rig.console->Now(), 2'000'000);
    EXPECT_EQ(rig.clock.now, At(7'000'000));
    EXPECT_EQ(rig.face->wakes.back(), At(7'000'000));
  }
}

std::string HeldLine(int64_t at_us, InputAction action) {
  InputEvent event;
  event.at_us = at_us;
  event.action = action;
  event.key = HeldKey::Right;
  return Line(event);
}

TEST(RealTimePause, TheClockStandsAndWhatIsTypedMeanwhileNeverReachesTheGame) {
  CoreRig rig;
  rig.face->arrivals = {{Arrival::Hold, At(100'000)},        PortAt(300'000, PortInput::Pause),
                        {Arrival::Key, At(1'300'000), 'a'},  {Arrival::Hold, At(1'400'000)},
                        PortAt(2'300'000, PortInput::Pause), {Arrival::Key, At(2'400'000), 'b'}};
  rig.console->CountDelay(1'000'000);
  EXPECT_EQ(rig.console->Now(), 1'000'000);
  // Paused at 0.3 s of the game for 2 s of the wall clock: the wait ends 2 s late.
  EXPECT_EQ(rig.clock.now, At(3'000'000));
  // The key held into the pause is let go at its start; the pause is not in the recording.
  EXPECT_EQ(rig.Recorded(), (std::vector<std::string>{HeldLine(100'000, InputAction::Press),
                                                      HeldLine(300'000, InputAction::Release),
                                                      TypedLine(400'000, 'b')}));
  EXPECT_FALSE(rig.console->Keys().Held(HeldKey::Right));
  EXPECT_EQ(rig.console->ReadKey(), 'b');
  // The note of the pause lists this console's keys.
  EXPECT_EQ(rig.face->overlays, (std::vector<std::string>{PauseHelp(rig.face->Keys()), ""}));
  EXPECT_EQ(rig.tones.volumes, (std::vector<int>{0, 50})) << "silent while paused";
  // Shown at the moment it stood, with the note and again without it.
  std::vector<WallTime> shown_paused;
  for (const auto& p : rig.face->presented) {
    if (p.at_us == 300'000) shown_paused.push_back(p.wall);
  }
  EXPECT_EQ(shown_paused, (std::vector<WallTime>{At(300'000), At(2'300'000)}));
}

TEST(RealTimePause, FocusPausesUntilItIsBackButNeverEndsThePlayersOwnPause) {
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
    int64_t wait_ends_us;  // on the wall clock, for a wait of 1 s
  };
  const Case cases[] = {
      {"focus away 2 s",
       {PortAt(200'000, PortInput::FocusLost), PortAt(2'200'000, PortInput::FocusBack)},
       3'000'000},
      {"paused by the key: the focus coming back does not resume",
       {PortAt(200'000, PortInput::Pause), PortAt(500'000, PortInput::FocusLost),
        PortAt(900'000, PortInput::FocusBack), PortAt(4'200'000, PortInput::Pause)},
       5'000'000},
      {"the key ends a pause the focus made",
       {PortAt(200'000, PortInput::FocusLost), PortAt(700'000, PortInput::Pause),
        PortAt(800'000, PortInput::FocusBack)},
       1'500'000},
      {"focus back without a pause changes nothing",
       {PortAt(200'000, PortInput::FocusBack)},
       1'000'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreRig rig;
    rig.face->arrivals = c.arrivals;
    rig.console->CountDelay(1'000'000);
    EXPECT_EQ(rig.console->Now(), 1'000'000);
    EXPECT_EQ(rig.clock.now, At(c.wait_ends_us));
  }
}

TEST(RealTimePause, AnEndRequestWhilePausedEndsAtThePausedMoment) {
  CoreRig rig;
  rig.face->arrivals = {PortAt(300'000, PortInput::Pause), {Arrival::Close, At(900'000)}};
  EXPECT_THROW(rig.console->Pause(5), ShutdownRequest);
  EXPECT_EQ(rig.clock.now, At(900'000));
  EXPECT_EQ(rig.Recorded(), (std::vector<std::string>{EndLine(300'000)}));
}

TEST(RealTimePort, WhatOnlyTheFrontEndCanDoReachesItAtItsMomentPausedOrNot) {
  CoreRig rig;
  rig.face->arrivals = {PortAt(100'000, PortInput::Screenshot), PortAt(200'000, PortInput::Pause),
                        PortAt(700'000, PortInput::Fullscreen), PortAt(800'000, PortInput::Pause),
                        PortAt(900'000, PortInput::Fullscreen)};
  rig.console->CountDelay(1'000'000);
  using enum PortAction;
  EXPECT_EQ(rig.face->carried, (std::vector<std::pair<PortAction, int64_t>>{
                                   {Screenshot, 100'000},
                                   {Fullscreen, 200'000},  // paused at 0.2 s of the game
                                   {Fullscreen, 300'000}}));
  EXPECT_TRUE(rig.Recorded().empty()) << "none of it is the game's";
}

TEST(RealTimeSound, TheSoundKeysSetTheVolumeAndShowItForASecond) {
  struct Case {
    const char* name;
    std::vector<PortInput> keys;
    std::vector<int> volumes;
    std::string note;
    bool no_device = false;
  };
  using enum PortInput;
  const Case cases[] = {
      {"mute and back", {Mute, Mute}, {0, 50}, "SOUND ON"},
      {"a volume step unmutes", {Mute, VolumeUp}, {0, 60}, "VOLUME 60"},
      {"down to silence and no further",
       {VolumeDown, VolumeDown, VolumeDown, VolumeDown, VolumeDown, VolumeDown},
       {40, 30, 20, 10, 0, 0},
       "VOLUME 0"},
      {"up to 100 and no further",
       {VolumeUp, VolumeUp, VolumeUp, VolumeUp, VolumeUp, VolumeUp},
       {60, 70, 80, 90, 100, 100},
       "VOLUME 100"},
      // Without a sound device the notes say why nothing is heard.
      {"no device: sound off is off", {Mute}, {0}, "SOUND OFF", true},
      {"no device: sound on says there is none", {Mute, Mute}, {0, 50}, "NO SOUND DEVICE", true},
      {"no device: a volume step too", {VolumeUp}, {60}, "VOLUME 60\nNO SOUND DEVICE", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreRig rig;
    rig.tones.no_device = c.no_device;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      rig.face->arrivals.push_back(PortAt(100'000 + 10'000 * static_cast<int64_t>(i), c.keys[i]));
    }
    rig.console->CountDelay(3'000'000);
    EXPECT_EQ(rig.clock.now, At(3'000'000)) << "the game's clock never stood";
    EXPECT_EQ(rig.tones.volumes, c.volumes);
    ASSERT_GE(rig.face->overlays.size(), 2u);
    EXPECT_EQ(rig.face->overlays[rig.face->overlays.size() - 2], c.note);
    EXPECT_EQ(rig.face->overlays.back(), "") << "the note goes after a second";
    // ... woken for it: a second after the last key, not at the wait's end.
    const WallTime last_key = At(100'000 + 10'000 * static_cast<int64_t>(c.keys.size() - 1));
    bool woke_for_it = false;
    for (const WallTime wake : rig.face->wakes)
      woke_for_it |= wake == last_key + std::chrono::seconds(1);
    EXPECT_TRUE(woke_for_it);
  }
}

TEST(RealTimeNotes, ANoteStaysItsTimeAndThePausesKeysComeBackAfterIt) {
  using Notes = std::vector<std::pair<std::string, WallTime>>;
  const std::string help = PauseHelp(KeyMap(KeyConsole::Window));
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
    Notes notes;
  };
  using enum PortInput;
  const Case cases[] = {
      {"a screenshot's file, for three seconds",
       {PortAt(100'000, Screenshot)},
       {{"SAVED shot.png", At(100'000)}, {"", At(3'100'000)}}},
      {"a screenshot while paused",
       {PortAt(200'000, Pause), PortAt(500'000, Screenshot), PortAt(5'000'000, Pause)},
       {{help, At(200'000)},
        {"SAVED shot.png", At(500'000)},
        {help, At(3'500'000)},
        {"", At(5'000'000)}}},
      {"the volume while paused, for a second",
       {PortAt(200'000, Pause), PortAt(500'000, VolumeUp), PortAt(5'000'000, Pause)},
       {{help, At(200'000)}, {"VOLUME 60", At(500'000)}, {help, At(1'500'000)}, {"", At(5'000'000)}}},
      {"the pause ended before the note's time: both go",
       {PortAt(200'000, Pause), PortAt(500'000, Screenshot), PortAt(1'000'000, Pause)},
       {{help, At(200'000)}, {"SAVED shot.png", At(500'000)}, {"", At(1'000'000)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreRig rig;
    rig.face->arrivals = c.arrivals;
    rig.console->CountDelay(1'000'000);
    rig.console->CountDelay(5'000'000);
    EXPECT_EQ(rig.face->notes, c.notes);
  }
}

TEST(RealTimeNotes, AWarningGivenAtTheStartIsShownForFiveSeconds) {
  CoreRig rig({}, "NO DRIVE A: NOTHING IS SAVED");
  rig.console->CountDelay(7'000'000);
  EXPECT_EQ(rig.face->notes, (std::vector<std::pair<std::string, WallTime>>{
                                 {"NO DRIVE A: NOTHING IS SAVED", At(0)}, {"", At(5'000'000)}}));
  EXPECT_EQ(rig.clock.now, At(7'000'000)) << "the game's clock goes on beneath it";
}

TEST(RealTimeInput, AKeyTakesEffectInsideTheWaitItArrivedIn) {
  struct Case {
    const char* name;
    int64_t arrives_us;  // wall time, as virtual time on the first wait's base
    int64_t late_us;     // the sleep wakes this long after its time
    int64_t at_us;
  };
  // A wait from 0 to 100 ms.
  const Case cases[] = {
      {"during the wait: when it arrived", 40'000, 0, 40'000},
      {"before the wait began: just after its start", -1'000, 0, 1},
      {"woken late: at the wait's end, not past it", 120'000, 30'000, 100'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreRig rig;
    rig.face->oversleep_us = c.late_us;
    rig.face->arrivals = {{Arrival::Key, At(c.arrives_us), 'a'}};
    rig.console->CountDelay(100'000);
    EXPECT_EQ(rig.console->Now(), 100'000);
    EXPECT_EQ(rig.Recorded(), (std::vector<std::string>{TypedLine(c.at_us, 'a')}));
    EXPECT_EQ(rig.console->ReadKey(), 'a');
  }
}

TEST(RealTimeInput, AWaitForAKeyEndsWhenOneTakesEffect) {
  CoreRig rig;
  rig.face->arrivals = {{Arrival::Key, At(300'000), 'x'}};
  rig.console->Pause(1);
  EXPECT_EQ(rig.console->Now(), 300'000);
  EXPECT_EQ(rig.clock.now, At(300'000));
  EXPECT_EQ(rig.face->wakes, (std::vector<WallTime>{At(1'000'000)}));

  // The key stays in the buffer: the next pause ends at once, without sleeping.
  rig.console->Pause(1);
  EXPECT_EQ(rig.console->Now(), 300'000);
  EXPECT_EQ(rig.face->wakes.size(), 1u);
  EXPECT_EQ(rig.console->ReadKey(), 'x');
}

TEST(RealTimeEnd, EveryEndRequestEndsThroughShutdownAtItsMoment) {
  const struct Case {
    const char* name;
    Arrival::Kind kind;
    bool replay;
  } cases[] = {
      {"SIGTERM", Arrival::Signal, false},
      {"the console's close", Arrival::Close, false},
      {"the player's key during a replay", Arrival::Key, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreRig rig;
    if (c.replay) {
      InputEvent later;
      later.at_us = 3'000'000;
      later.ch = 'r';
      rig.timeline.SetReplay({later});
    }
    rig.face->arrivals = {{c.kind, At(200'000), 'k'}};
    EXPECT_THROW(rig.console->Pause(5), ShutdownRequest);
    EXPECT_EQ(rig.console->Now(), 200'000);
    EXPECT_EQ(rig.Recorded(), (std::vector<std::string>{EndLine(200'000)}));
    // The game's Shutdown waits no more, and nothing more comes in.
    const size_t sleeps = rig.face->wakes.size();
    rig.console->CountDelay(1'000'000);
    EXPECT_EQ(rig.face->wakes.size(), sleeps);
    EXPECT_EQ(rig.console->Now(), 1'200'000);
    EXPECT_EQ(rig.console->ReadKey(), kNoKey);
  }
}

TEST(RealTimePicture, PresentedWhenChangedAtMostOnceAFrame) {
  CoreRig rig;
  rig.console->PrintText("A");
  rig.console->CountDelay(5'000);  // shown at once
  rig.console->PrintText("B");
  rig.console->CountDelay(5'000);  // within the frame: not yet
  rig.console->CountDelay(30'000);
  ASSERT_EQ(rig.face->presented.size(), 2u);
  EXPECT_EQ(rig.face->presented[0].wall, At(0));
  EXPECT_TRUE(rig.face->presented[1].changed);
  // A frame after the first, not at the end of the wait.
  EXPECT_EQ(rig.face->presented[1].wall, At(16'667));
  EXPECT_EQ(rig.face->wakes, (std::vector<WallTime>{At(16'667), At(40'000)}));
}

TEST(RealTimePicture, JustAfterAKeyAChangedPictureIsShownWithoutWaitingForTheFrame) {
  CoreRig rig;
  rig.face->arrivals = {{Arrival::Key, At(12'000), 'a'}};
  rig.console->PrintText("A");
  rig.console->CountDelay(25'000);  // the key wakes it at 12 ms, and the game runs ahead
  ASSERT_EQ(rig.clock.now, At(12'000));
  EXPECT_EQ(rig.console->ReadKey(), 'a');
  // What the key did, drawn 4.7 ms before the next frame is due: shown as the game goes to
  // sleep, not at the frame.
  rig.console->PrintText("B");
  rig.console->CountDelay(150'000);
  ASSERT_EQ(rig.face->presented.size(), 2u);
  EXPECT_TRUE(rig.face->presented[1].changed);
  EXPECT_EQ(rig.face->presented[1].wall, At(12'000));

  // Long after the key, the frame pace again.
  const WallTime later = rig.clock.now;
  ASSERT_GE(later, At(12'000) + LiveCore::kPromptAfterInput);
  rig.console->PrintText("C");
  rig.console->CountDelay(5'000);  // shown at once, and run through
  rig.console->PrintText("D");
  rig.console->CountDelay(40'000);
  ASSERT_EQ(rig.face->presented.size(), 4u);
  EXPECT_EQ(rig.face->presented[2].wall, later);
  EXPECT_EQ(rig.face->presented[3].wall, later + microseconds(16'667));
}

TEST(RealTimePicture, AStillPictureWakesNothingButBlinkingTextWakesAtEachChange) {
  {
    CoreRig rig;
    rig.console->PrintText("STILL");
    rig.console->Pause(2);
    EXPECT_EQ(rig.face->wakes, (std::vector<WallTime>{At(2'000'000)}));
    EXPECT_EQ(rig.face->presented.size(), 1u);
  }
  {
    CoreRig rig;
    rig.console->SetColour(16 + 7);
    rig.console->PrintText("BLINK");
    rig.console->Pause(2);
    EXPECT_EQ(rig.face->wakes,
              (std::vector<WallTime>{At(1'350'000), At(1'800'000), At(2'000'000)}));
    ASSERT_EQ(rig.face->presented.size(), 3u);
    EXPECT_EQ(rig.face->presented[1].at_us, 1'350'000);
    EXPECT_EQ(rig.face->presented[2].at_us, 1'800'000);
  }
}

TEST(Blink, NextChangeIsWhereTheHiddenPhaseFlips) {
  const struct {
    int64_t at_us, next_us;
  } cases[] = {
      {0, 1'350'000},         {1'349'999, 1'350'000}, {1'350'000, 1'800'000},
      {1'799'999, 1'800'000}, {1'800'000, 3'150'000}, {-1, 0},
      {-500'000, -450'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at_us);
    EXPECT_EQ(NextBlinkChange(c.at_us), c.next_us);
    EXPECT_NE(BlinkHidden(c.next_us - 1), BlinkHidden(c.next_us));
  }
}

// SIGTERM at a chosen moment of a game over whose score beats the high score: the score is
// kept on the way out from the GAME OVER line on, though the game takes it only after the
// fanfare; a game that beats nothing keeps the file as it was.
TEST(RealTimeEnds, SigtermDuringAGameOverKeepsAScoreThatBeatsTheHighScore) {
  const testing::TempDir dir("sigterm-game-over");
  const auto game_over = [&](int32_t score, std::vector<Arrival> arrivals) {
    std::filesystem::remove_all(dir / "A");
    std::filesystem::create_directories(dir / "A");
    std::ofstream(dir / "A" / "INV.SCO") << " 2000";
    CoreRig rig(dir / "A");
    Game game;
    StartUp(*rig.console, game);
    game.Score = score;
    game.GameState = kCannonDestroyed;
    rig.face->arrivals = std::move(arrivals);
    const int64_t start_us = rig.console->Now();
    EXPECT_THROW(RunSequences(*rig.console, game, Sequence::GameOverSequence), ProgramEnd);
    std::ifstream in(dir / "A" / "INV.SCO", std::ios::binary);
    std::string stored(std::istreambuf_iterator<char>(in), {});
    return std::pair{stored, std::pair{start_us, rig.tones.tones}};
  };
  // Without a signal: when the line's first tone and the fanfare's begin, on the fake clock
  // that stands at the virtual time.
  const auto [whole, run] = game_over(2500, {{Arrival::Close, At(60'000'000)}});
  ASSERT_EQ(whole, " 2500     ");
  int64_t line_us = -1, fanfare_us = -1;
  for (const FakeTones::Tone& tone : run.second) {
    const int64_t at = duration_cast<microseconds>(tone.start - kT0).count();
    if (tone.hz == 2000 && line_us < 0) line_us = at;
    if (tone.hz == 5000 && fanfare_us < 0) fanfare_us = at;
  }
  ASSERT_GT(line_us, run.first);
  ASSERT_GT(fanfare_us, line_us);
  const struct {
    const char* when;
    int32_t score;
    int64_t at_us;
    std::string stored;
  } cases[] = {
      {"during the GAME OVER line", 2500, line_us + 50'000, " 2500     "},
      {"during the fanfare", 2500, fanfare_us + 50'000, " 2500     "},
      {"a score that beats nothing", 1990, line_us + 50'000, " 2000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    const auto [stored, ignored] = game_over(c.score, {{Arrival::Signal, At(c.at_us)}});
    EXPECT_EQ(stored, c.stored);
  }
}

}  // namespace
}  // namespace gulborin
