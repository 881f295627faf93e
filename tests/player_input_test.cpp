// SPDX-License-Identifier: GPL-2.0-or-later
// The core's one input path, fed with what a front end's devices did: what the game is told
// through the timeline (and when), and what the port is asked for.
#include "console/real_time/player_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/input/input_timeline.h"

namespace gulborin {
namespace {

// Feeds PlayerInput device events at made-up times, in microseconds, and compares the outcome as
// short texts. ExpectCases gives each case a fresh timeline and player, plays its steps in order,
// then has Told spell out what was queued for the game and Asked what was requested of the port.
// The cases cover key holds, bindings and pauses; the last two tests drive PlayerInput directly
// for replays and for the request to end. Time passes only through the moments in the steps, so a
// change due between two of them is seen at the later one.
constexpr int64_t kMs = 1000;

// Something a front end hands in at a moment; with nothing, only the moment (an arrival
// that made no event, or with settle the end of a wait).
struct Step {
  int64_t at_us;
  // Only an Arrive step hands these on. Left empty, it still calls Take, which is enough for a
  // hold that ran out to be noticed.
  std::vector<DeviceEvent> events = {};
  enum What : uint8_t { Arrive, Settle, Deafen, Listen } what = Arrive;
};

// Marks a press that arrives as a byte with no release to follow, so the player has to let the key
// go by time.
DeviceEvent Tapped(DeviceEvent event) {
  event.taps = true;
  return event;
}

const char* Name(HeldKey key) {
  // Indexed by the enum's value, so the names must follow HeldKey's order, and a key added there
  // needs one here or the lookup runs past the end.
  static constexpr const char* kNames[] = {"L", "R", "Z", "X", "S"};
  return kNames[static_cast<int>(key)];
}

// Writes each queued event as its time in whole milliseconds, a colon, and either the typed
// character or the key's letter with + for down and - for up. A tap of Left at 0 reads "0:L+
// 0:\x1D".
std::string Told(const InputTimeline& timeline) {
  std::string out;
  for (const InputEvent& event : timeline.Queued()) {
    out += out.empty() ? "" : " ";
    out += std::to_string(event.at_us / kMs) + ":";
    if (event.action == InputAction::Type) {
      char text[8];
      // Printable ASCII stands for itself, other codes become \x and two hex digits. A typed space
      // therefore shows as a space, which is why some expected texts have two in a row.
      std::snprintf(text, sizeof text, event.ch >= 0x20 && event.ch < 0x7F ? "%c" : "\\x%02X",
                    event.ch);
      out += text;
    } else {
      out += std::string(Name(event.key)) + (event.action == InputAction::Press ? "+" : "-");
    }
  }
  return out;
}

std::string Asked(const std::vector<PortRequest>& requests) {
  std::string out;
  for (const PortRequest& request : requests) {
    out += out.empty() ? "" : " ";
    // The focus requests carry no bound action to look up, so they get names of their own.
    if (request.kind == PortRequest::Kind::FocusLost) {
      out += "focus-lost";
    } else if (request.kind == PortRequest::Kind::FocusBack) {
      out += "focus-back";
    } else {
      // The names are the ones Bind takes, such as "volume-up".
      for (const ActionSpec& row : BoundActions())
        if (row.Is(request.action)) out += row.name;
    }
  }
  return out;
}

// Told and asked are compared in each case, so leaving asked at its default demands that the port
// is asked for nothing. The console and kitty choose the key map.
struct Case {
  const char* name;
  std::vector<Step> steps;
  const char* told;
  const char* asked = "";
  KeyConsole console = KeyConsole::Terminal;
  bool kitty = false;
};

void ExpectCases(const std::vector<Case>& cases, const KeyBindings& bindings = {}) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputTimeline timeline;
    // The player writes into the timeline it is given, so the timeline is declared first and
    // outlives it.
    PlayerInput player(timeline);
    // Set before the first step, since the map decides what each key means.
    player.SetKeyMap(KeyMap(bindings, c.console, c.kitty));
    std::vector<PortRequest> requests;
    for (const Step& step : c.steps) {
      switch (step.what) {
        case Step::Arrive:
          player.Take(step.events, step.at_us);
          break;
        case Step::Settle:
          player.Settle(step.at_us);
          break;
        case Step::Deafen:
          player.Deafen(step.at_us);
          break;
        case Step::Listen:
          player.Listen();
          break;
      }
      // Drained after each step. TakeRequests hands a request over once: two presses of a control
      // in two steps must give "pause pause", not three.
      for (const PortRequest& request : player.TakeRequests()) requests.push_back(request);
    }
    EXPECT_EQ(Told(timeline), c.told);
    EXPECT_EQ(Asked(requests), c.asked);
  }
}

// The last argument is the code the key types; the cursor code shows as \x1D in the expected
// texts.
const DeviceEvent kLeftTap = Tapped(KeyDown(KeyId::Left, HeldKey::Left, kKeyCursorLeft));
const DeviceEvent kSpaceTap = Tapped(KeyDown(KeyId::Space, HeldKey::Space, ' '));

// A byte starts or renews a hold, and the key goes up when the hold has run out and Take or Settle
// is called. The release carries the time of that call, not of the hold's end.
TEST(PlayerInput, KeysWithoutReleasesAreHeldByTheirBytes) {
  using enum Step::What;
  // In the first case Left is still down at 50 and is let go at 100. In the third, both keys get a
  // byte at 30: by 75 Space has run out while the repeated Left holds on, and only the Settle at
  // 400 lets it go. Kitty presses are not marked as taps, so Right stays down for 950 ms until its
  // release, and Z, first seen as a repeat, counts as pressed and is still down at 2000.
  const std::vector<Case> cases = {
      {"a tap is let go at the first arrival after its hold ran out",
       {{0, {kLeftTap}}, {50 * kMs}, {100 * kMs}},
       "0:L+ 0:\\x1D 100:L-"},
      {"or at the end of the wait it ran out in",
       {{0, {kSpaceTap}}, {70 * kMs, {}, Settle}},
       "0:S+ 0:  70:S-"},
      {"a repeat holds on, and a second key runs out on its own",
       {{0, {kLeftTap}}, {30 * kMs, {kLeftTap, kSpaceTap}}, {75 * kMs}, {400 * kMs, {}, Settle}},
       "0:L+ 0:\\x1D 30:\\x1D 30:S+ 30:  75:S- 400:L-"},
      {"releases went unseen: every key up at once, and the next byte is a fresh tap",
       {{0, {kLeftTap}},
        {10 * kMs, {Only(DeviceEvent::Kind::KeysLost)}},
        {40 * kMs, {kLeftTap}},
        {130 * kMs}},
       "0:L+ 0:\\x1D 10:L- 40:L+ 40:\\x1D 130:L-"},
      {"the kitty protocol's releases: held exactly as long, a missed press held by a repeat",
       {{0, {KeyDown(KeyId::Right, HeldKey::Right, kKeyCursorRight)}},
        {900 * kMs, {KeyDown(KeyId::Right, HeldKey::Right, kKeyCursorRight, true)}},
        {950 * kMs, {KeyUp(KeyId::Right, HeldKey::Right)}},
        {960 * kMs, {KeyDown(KeyId::None, HeldKey::Z, 'z', true)}},
        {2000 * kMs, {}, Settle}},
       "0:R+ 0:\\x1C 900:\\x1C 950:R- 960:Z+ 960:z",
       "",
       KeyConsole::Terminal,
       true},
  };
  ExpectCases(cases);
}

TEST(PlayerInput, BoundKeysStandForTheGamesKeysOrThePortsActions) {
  KeyBindings bindings;
  // A failed binding ends the test, as the cases below rest on all three.
  ASSERT_EQ(bindings.Bind("left", "a"), "");
  ASSERT_EQ(bindings.Bind("fire", "ctrl-f"), "");
  ASSERT_EQ(bindings.Bind("volume-up", "u"), "");
  // The event names no game key of its own, so an L+ can only come from the binding.
  const DeviceEvent a = KeyDown(KeyId::A, std::nullopt, 'a');
  // 0x10 is the control byte a terminal sends for Ctrl-P.
  const DeviceEvent ctrl_p = KeyDown(CtrlKey('p'), std::nullopt, 0x10);
  // With a and Left both holding L, the release of a at 10 tells nothing and that of Left at 20
  // gives the one L-. In the terminal case the repeat of Ctrl-P is dropped while the repeat of u
  // counts, hence one pause and two volume-up. On the page nine presses make six requests: the
  // single volume-up belongs to u, because binding an action takes it off its default key, and the
  // last two keys ask for nothing.
  const std::vector<Case> cases = {
      {"a bound key by its bytes: its game key held and typed, its own letter not",
       {{0, {Tapped(a)}}, {33 * kMs, {Tapped(a)}}, {500 * kMs, {}, Step::Settle}},
       "0:L+ 0:\\x1D 33:\\x1D 500:L-"},
      {"two keys holding one game key: up when the last lets go, told once",
       {{0, {KeyDown(KeyId::A, std::nullopt, 'a'), KeyDown(KeyId::Left, HeldKey::Left, 0)}},
        {10 * kMs, {KeyUp(KeyId::A, std::nullopt)}},
        {20 * kMs, {KeyUp(KeyId::Left, HeldKey::Left)}}},
       "0:L+ 0:\\x1D 20:L-",
       "",
       KeyConsole::Terminal,
       true},
      {"the terminal's own keys act once per press; the volume steps repeat",
       {{0, {ctrl_p, KeyDown(CtrlKey('p'), std::nullopt, 0x10, true)}},
        {10 * kMs,
         {KeyDown(LetterKey('u'), std::nullopt, 'u'),
          KeyDown(LetterKey('u'), std::nullopt, 'u', true)}},
        {20 * kMs, {KeyDown(CtrlKey('o'), std::nullopt, 0x0F)}}},
       "",
       "pause volume-up volume-up mute"},
      {"the page: the window's keys and Ctrl-P, the bindings, none of the window's own",
       {{0,
         {KeyDown(KeyId::F1, std::nullopt, 0), KeyDown(CtrlKey('p'), std::nullopt, 0),
          KeyDown(KeyId::Pause, std::nullopt, 0), KeyDown(Offset(KeyId::F1, 1), std::nullopt, 0),
          KeyDown(Offset(KeyId::F1, 2), std::nullopt, 0),
          KeyDown(Offset(KeyId::F1, 3), std::nullopt, 0),
          KeyDown(LetterKey('u'), std::nullopt, 'u'),
          KeyDown(Offset(KeyId::F1, 10), std::nullopt, 0),
          KeyDown(Offset(KeyId::F1, 11), std::nullopt, 0)}}},
       "",
       "pause pause pause mute volume-down volume-up",
       KeyConsole::Page},
      {"Alt+Enter is the window's fullscreen, and types nothing",
       {{0, {[] {
           // The event carries Return's own code, so the empty told shows that Alt keeps it from
           // the game.
           DeviceEvent alt_enter = KeyDown(KeyId::Return, std::nullopt, kKeyReturn);
           alt_enter.alt = true;
           return alt_enter;
         }()}}},
       "",
       "fullscreen",
       KeyConsole::Window},
  };
  ExpectCases(cases, bindings);
}

TEST(PlayerInput, WhileTheGameDoesNotListenNothingReachesIt) {
  using enum Step::What;
  // Not a tap: this key stays down until a release arrives.
  const DeviceEvent left = KeyDown(KeyId::Left, HeldKey::Left, kKeyCursorLeft);
  // Deafen lets go of what is held, at its own time, and Listen presses nothing again. In the
  // second case the release at 200 adds no second L-, and the press at 400 is told as new. In the
  // third, the byte at 50 would still be holding Left at 60 had it counted, since a tap's hold
  // lasts beyond 50 ms; the L+ at 60 shows that it did not.
  const std::vector<Case> cases = {
      {"a key held into the pause is let go at its start; typing meanwhile goes nowhere",
       {{0, {left}},
        {100 * kMs, {}, Deafen},
        {200 * kMs, {Typed('q'), KeyDown(KeyId::Space, HeldKey::Space, ' ')}},
        {300 * kMs, {KeyUp(KeyId::Space, HeldKey::Space)}},
        {300 * kMs, {}, Listen},
        {400 * kMs, {Typed('r')}}},
       "0:L+ 0:\\x1D 100:L- 400:r",
       "",
       KeyConsole::Window},
      {"a key let go during the pause and pressed again after it is seen again",
       {{0, {left}},
        {100 * kMs, {}, Deafen},
        {200 * kMs, {KeyUp(KeyId::Left, HeldKey::Left)}},
        {300 * kMs, {}, Listen},
        {400 * kMs, {left}}},
       "0:L+ 0:\\x1D 100:L- 400:L+ 400:\\x1D",
       "",
       KeyConsole::Window},
      {"bytes during the pause hold nothing after it: the next one presses afresh",
       {{0, {kLeftTap}},
        {20 * kMs, {}, Deafen},
        {50 * kMs, {kLeftTap}},
        {50 * kMs, {}, Listen},
        {60 * kMs, {kLeftTap}}},
       "0:L+ 0:\\x1D 20:L- 60:L+ 60:\\x1D"},
      {"the port's actions still come through",
       {{0, {}, Deafen}, {10 * kMs, {KeyDown(KeyId::F1, std::nullopt, 0)}}},
       "",
       "pause",
       KeyConsole::Window},
      {"and a control's own (the page's pause button) comes through too, typing nothing",
       {{0, {}, Deafen}, {10 * kMs, {Asking(PortAction::Pause)}}},
       "",
       "pause",
       KeyConsole::Page},
  };
  ExpectCases(cases);
}

// Asking carries the action itself, so no key map lookup can lose it. Binding pause to p frees F1,
// which then asks for nothing, and both uses of the control count.
TEST(PlayerInput, AControlAsksItsActionWhicheverKeysAreBoundToIt) {
  KeyBindings bindings;
  ASSERT_EQ(bindings.Bind("pause", "p"), "");
  ExpectCases({{"F1 no longer pauses, the control still does",
                {{0, {KeyDown(KeyId::F1, std::nullopt, 0)}},
                 {10 * kMs, {Asking(PortAction::Pause)}},
                 {20 * kMs, {Asking(PortAction::Pause)}}},
                "",
                "pause pause",
                KeyConsole::Page}},
              bindings);
}

TEST(PlayerInput, APlayersPressOrCharacterDuringAReplayEndsItAndReachesNothing) {
  struct ReplayCase {
    const char* name;
    DeviceEvent event;
    bool ends;
  };
  // A release does not end the replay, so a key held as it starts can be let go without stopping
  // it.
  const ReplayCase cases[] = {
      {"a press", KeyDown(LetterKey('z'), HeldKey::Z, 0), true},
      {"a character", Typed('a'), true},
      {"a release", KeyUp(LetterKey('z'), HeldKey::Z), false},
      {"a controller's button", Pad(PadButton::South, true), true},
  };
  for (const ReplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    InputTimeline timeline;
    // An empty recording is enough to put the timeline into replay.
    timeline.SetReplay({});
    PlayerInput player(timeline);
    player.SetKeyMap(KeyMap(KeyConsole::Window));
    player.Take(std::vector<DeviceEvent>{c.event}, 5 * kMs);
    EXPECT_EQ(player.ReplayKey(), c.ends);
    // Holds in all four cases: the press that ends the replay is used up and not played.
    EXPECT_TRUE(timeline.Queued().empty());
  }
}

// An ordinary character must not set the request, and once End has arrived a later Take without
// events must not clear it.
TEST(PlayerInput, TheEndIsAskedForAndStaysAsked) {
  InputTimeline timeline;
  PlayerInput player(timeline);
  player.Take(std::vector<DeviceEvent>{Typed('x')}, 0);
  EXPECT_FALSE(player.EndRequested());
  player.Take(std::vector<DeviceEvent>{Only(DeviceEvent::Kind::End)}, kMs);
  player.Take(std::vector<DeviceEvent>{}, 2 * kMs);
  EXPECT_TRUE(player.EndRequested());
}

}  // namespace
}  // namespace gulborin
