// SPDX-License-Identifier: GPL-2.0-or-later
// How the window's game ends and starts: the close button and the signals end it through
// its Shutdown, as does the X server going away; without a display it says so, without
// sound it plays on, and its window carries the game's invader as its icon.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/headless/headless_host.h"
#include "console/machine/console.h"
#include "game_state.h"
#include "gulborin.h"
#include "shell/start_up.h"
#include "xvfb_fixture.h"

namespace gulborin {
namespace {

namespace fs = std::filesystem;
using live::Lines;
using live::Slurp;

using WindowFrontEnd = xvfb::WindowTest;

// Asks the window to close as a window manager does when its close button is pressed: a
// WM_DELETE_WINDOW message, sent through libX11 loaded at run time. The two Xlib records it
// needs are spelled out here, as Xlib lays them out.
using XDisplay = struct XDisplayTag;
using XAtom = unsigned long;
struct XClientMessage {
  int type;
  unsigned long serial;
  int send_event;
  XDisplay* display;
  unsigned long window;
  XAtom message_type;
  int format;
  long l[5];
};
union XEventRecord {
  int type;
  XClientMessage client;
  long pad[24];
};
constexpr int kClientMessage = 33;

bool SendCloseRequest(const std::string& display, unsigned long window) {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!x11) return false;
  auto open = reinterpret_cast<XDisplay* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
  auto atom = reinterpret_cast<XAtom (*)(XDisplay*, const char*, int)>(dlsym(x11, "XInternAtom"));
  auto send = reinterpret_cast<int (*)(XDisplay*, unsigned long, int, long, XEventRecord*)>(
      dlsym(x11, "XSendEvent"));
  auto flush = reinterpret_cast<int (*)(XDisplay*)>(dlsym(x11, "XFlush"));
  auto close = reinterpret_cast<int (*)(XDisplay*)>(dlsym(x11, "XCloseDisplay"));
  bool sent = false;
  if (open && atom && send && flush && close) {
    if (XDisplay* d = open(display.c_str())) {
      XEventRecord event{};
      event.client.type = kClientMessage;
      event.client.window = window;
      event.client.message_type = atom(d, "WM_PROTOCOLS", 0);
      event.client.format = 32;
      event.client.l[0] = static_cast<long>(atom(d, "WM_DELETE_WINDOW", 0));
      event.client.l[1] = 0;  // CurrentTime
      sent = send(d, window, 0, 0, &event) != 0;
      flush(d);
      close(d);
    }
  }
  dlclose(x11);
  return sent;
}

// Destroys the window as another X client may: XDestroyWindow on its id, through libX11
// loaded at run time.
bool DestroyWindow(const std::string& display, unsigned long window) {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!x11) return false;
  auto open = reinterpret_cast<XDisplay* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
  auto destroy = reinterpret_cast<int (*)(XDisplay*, unsigned long)>(dlsym(x11, "XDestroyWindow"));
  auto sync = reinterpret_cast<int (*)(XDisplay*, int)>(dlsym(x11, "XSync"));
  auto close = reinterpret_cast<int (*)(XDisplay*)>(dlsym(x11, "XCloseDisplay"));
  bool done = false;
  if (open && destroy && sync && close) {
    if (XDisplay* d = open(display.c_str())) {
      destroy(d, window);
      done = sync(d, 0) != 0;
      close(d);
    }
  }
  dlclose(x11);
  return done;
}

// The end of a run through the game's Shutdown: the screen cleared, the patterns given
// back, `speed` saved after that.
void ExpectShutdownSaved(const std::string& trace, const char* speed) {
  const std::vector<std::string> lines = Lines(trace);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines.back().find("EndProgram"), std::string::npos);
  const size_t clear = trace.rfind("ClearScreen");
  EXPECT_NE(trace.find("DefineGlyph 7650", clear), std::string::npos);
  EXPECT_NE(trace.find(std::string("WriteBytes \"") + speed + "\" -> ok", clear),
            std::string::npos);
}

TEST_F(WindowFrontEnd, ClosingOrSignalsEndThroughShutdownAndSaveSpeed) {
  struct Way {
    const char* name;
    int signal;  // 0: the close button
  };
  const Way ways[] = {{"close", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    xvfb::WindowRun run(std::string("end-") + way.name);
    ASSERT_TRUE(run.ServerUp());
    run.Start();
    ASSERT_TRUE(run.WaitFor("the title", xvfb::TitleWritten) && run.WaitUntil("the window", [&] {
      return run.Window() != 0;
    })) << run.Diagnostics();
    if (way.signal != 0) {
      run.Game().Signal(way.signal);
    } else {
      EXPECT_TRUE(SendCloseRequest(run.Server().Display(), run.Window()));
    }
    EXPECT_EQ(run.Game().Wait(), 0) << run.Diagnostics();
    EXPECT_EQ(Slurp(run.Dir() / "A" / "INV.SPD"), " 5        ");
    ExpectShutdownSaved(run.Trace(), " 5        ");
  }
}

// The window's X server goes away under a running game: the game ends through its
// Shutdown, as when the window is closed, and saves the speed, instead of Xlib ending the
// program on the spot.
TEST_F(WindowFrontEnd, KillingTheXServerEndsThroughShutdownAndSavesTheSpeed) {
  xvfb::WindowRun run("xlost", "1024x768x24");
  ASSERT_TRUE(run.ServerUp());
  std::ofstream(run.Dir() / "A" / "INV.SPD") << " 3        ";
  run.Start({{"--mute"}, {"SDL_AUDIODRIVER=dummy"}});
  // The game is on its title when the server dies.
  ASSERT_TRUE(run.WaitFor("the title", [](const std::string& trace) {
    return trace.find("PrintText") != std::string::npos;
  })) << run.Diagnostics();
  const size_t lines_at_kill = run.TraceLines();
  run.Server().Kill();
  EXPECT_EQ(run.Game().Wait(60), 0) << run.Diagnostics();
  const std::string err = Slurp(run.Dir() / "stderr.txt");
  EXPECT_EQ(err.find("broken"), std::string::npos) << err;
  // The save comes after the server died, from the game's Shutdown.
  const std::string trace = run.Trace();
  size_t at_kill = 0;
  for (size_t n = lines_at_kill; n > 0; --n) at_kill = trace.find('\n', at_kill) + 1;
  EXPECT_NE(trace.find("WriteBytes \" 3        \" -> ok", at_kill), std::string::npos) << err;
  EXPECT_NE(trace.rfind("EndProgram"), std::string::npos);
  EXPECT_EQ(Slurp(run.Dir() / "A" / "INV.SPD"), " 3        ");
}

// An aiming player, played headless at the fastest speed: it stands under the nearest
// invader with the fire key held and steps aside from bombs, and its keys are written as an
// input script until its game shows a new high score. Of a few tempers, the one whose high
// score comes soonest, within 70 s of play; none when none does.
struct WinningKeys {
  std::string script;
  int64_t shown_us = 0;  // when the new high score was taken
  int32_t score = 0;
};
std::optional<WinningKeys> AimingPlayersKeys(const fs::path& drive) {
  struct Shown {};
  constexpr int64_t kWithin = 70'000'000;
  std::optional<WinningKeys> soonest;
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    std::mt19937_64 rng(seed);
    std::string script;
    Game game;
    Sequence running = Sequence::TitleScreen;
    HeadlessHost* host = nullptr;
    int64_t next = 1'500'000;
    bool held[kHeldKeyCount] = {};
    int target = 0;
    auto add = [&](int64_t at, InputAction action, HeldKey key) {
      static const char* const kNames[] = {"left", "right", "z", "x", "space"};
      InputEvent event;
      event.at_us = at;
      event.action = action;
      event.key = key;
      event.ch = action == InputAction::Type ? ' ' : 0;
      host->Add(event);
      char line[64];
      std::snprintf(line, sizeof line, "%.3f %s %s\n", static_cast<double>(at) / 1000.0,
                    action == InputAction::Type    ? "type"
                    : action == InputAction::Press ? "hold"
                                                   : "up",
                    kNames[static_cast<int>(key)]);
      script += line;
    };
    auto unsafe = [&](int column) {
      for (int k = 1; k <= 3; ++k) {
        const BombRecord& bomb = game.BombSlot[k];
        if (bomb.State == 1 && bomb.Row >= 12 && std::abs(bomb.Column - column) <= 3) return true;
      }
      return false;
    };
    HeadlessOptions options;
    options.until_us = kWithin;
    options.on_wait = [&](Console& console, int64_t until_us, bool until_key) {
      if (game.HiScoreUnsaved) throw Shown{};
      for (; next <= until_us; next += 4000 + static_cast<int64_t>(rng() % 4000)) {
        const int64_t at = std::max(next, console.Now());
        if (running == Sequence::TitleScreen) {
          if (!console.Keys().HasKey()) add(at, InputAction::Type, HeldKey::Space);
          next = at + 300'000;
        } else if (running == Sequence::TickLoop) {
          const InvaderTableRecord& invaders = game.InvaderTable;
          if (target == 0 || invaders.Points[target] <= 0 || rng() % 8 == 0) {
            target = 0;
            for (int i = 1; i <= 55; ++i) {
              if (invaders.Points[i] > 0 &&
                  (target == 0 || std::abs(invaders.Column[i] - game.CannonCol) <
                                      std::abs(invaders.Column[target] - game.CannonCol))) {
                target = i;
              }
            }
          }
          const int here = game.CannonCol;
          const int there = target == 0 ? here : invaders.Column[target];
          int step = there < here ? -2 : there > here ? 2 : 0;
          if (unsafe(here)) {
            step = unsafe(here + 6) ? -2 : 2;
          } else if (step != 0 && unsafe(here + step)) {
            step = 0;
          }
          const bool want[kHeldKeyCount] = {step<0, step> 0, false, false, true};
          for (int k = 0; k < kHeldKeyCount; ++k) {
            if (held[k] == want[k]) continue;
            held[k] = want[k];
            add(at, want[k] ? InputAction::Press : InputAction::Release, static_cast<HeldKey>(k));
          }
        }
        if (until_key) {
          next = std::max(next, at) + 4000;
          return;
        }
      }
    };
    HeadlessHost headless(std::move(options));
    host = &headless;
    ConsoleConfig config;
    config.drive_a = drive;
    Console console(headless, std::move(config));
    try {
      StartUp(console, game);
      for (;;) running = RunSequence(console, game, running);
    } catch (const Shown&) {
      if (!soonest || console.Now() < soonest->shown_us) {
        soonest = WinningKeys{script, console.Now(), game.Score};
      }
    } catch (...) {
      // Its game ended or ran out of time without a new high score.
    }
  }
  return soonest;
}

// A new high score is on the screen, being celebrated, when another program destroys the
// window: it is saved all the same, as the game's own end would have saved it.
TEST_F(WindowFrontEnd, AWindowDestroyedAfterANewHighScoreIsShownSavesIt) {
  xvfb::WindowRun run("taken-after-a-high-score");
  ASSERT_TRUE(run.ServerUp());
  const fs::path bot_drive = run.Dir() / "bot";
  fs::create_directories(bot_drive);
  std::ofstream(bot_drive / "INV.SPD") << " 1        ";
  std::ofstream(run.Dir() / "A" / "INV.SPD") << " 1        ";
  const std::optional<WinningKeys> keys = AimingPlayersKeys(bot_drive);
  ASSERT_TRUE(keys) << "no aiming player beat the high score";
  std::ofstream(run.Dir() / "keys.txt") << keys->script;
  const std::string field = std::string(" ") + std::to_string(keys->score);
  const std::string saved = field + std::string(10 - field.size(), ' ');

  run.Start({{"--mute", "--replay", (run.Dir() / "keys.txt").string()}});
  // The high-score message is being written: the new score is on the panel.
  const std::string message = "PrintText \"あ\"";
  ASSERT_TRUE(live::PollUntil([&] { return run.Trace().find(message) != std::string::npos; }, 180))
      << live::Tail(run.Trace(), 5) << run.Diagnostics();
  const size_t lines_at_destroy = run.TraceLines();
  ASSERT_TRUE(DestroyWindow(run.Server().Display(), run.Window()));
  EXPECT_EQ(run.Game().Wait(60), 0) << run.Diagnostics();
  EXPECT_EQ(Slurp(run.Dir() / "A" / "INV.SCO"), saved);
  // Saved by the end the window's loss brought, before the celebration's rising tones were
  // over (its own save comes after the last of them, at 3000 Hz).
  const std::string trace = run.Trace();
  EXPECT_EQ(trace.find(" Tone 3000 ", trace.find(message)), std::string::npos);
  const std::vector<std::string> lines = Lines(run.Trace());
  ASSERT_GT(lines.size(), lines_at_destroy);
  std::string after;
  for (size_t i = lines_at_destroy; i < lines.size(); ++i) after += lines[i] + "\n";
  EXPECT_NE(after.find("WriteBytes \"" + saved + "\" -> ok"), std::string::npos)
      << live::Tail(run.Trace(), 40);
  EXPECT_NE(lines.back().find("EndProgram"), std::string::npos);
}

// Another program takes the window away: destroys it, or has the X server drop the game's
// connection (xdotool windowkill). Neither is the player's asking, and Xlib would end the
// program on the spot (BadWindow, exit 1): the game ends through its Shutdown instead, as
// when the window is closed, and says in one line what happened.
TEST_F(WindowFrontEnd, AWindowTakenAwayByAnotherProgramEndsThroughShutdown) {
  struct Way {
    const char* name;
    bool destroy;  // else windowkill
    const char* says;
  };
  const Way ways[] = {
      {"destroyed", true, "gulborin: the window was destroyed by another program; the game ends"},
      {"windowkill", false, "gulborin: the connection to the display was lost; the game ends"},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    xvfb::WindowRun run(std::string("taken-") + way.name);
    ASSERT_TRUE(run.ServerUp());
    run.Start({{"--mute"}});
    ASSERT_TRUE(run.WaitFor("the title", xvfb::TitleWritten) && run.WaitUntil("the window", [&] {
      return run.Window() != 0;
    })) << run.Diagnostics();
    if (way.destroy) {
      ASSERT_TRUE(DestroyWindow(run.Server().Display(), run.Window()));
    } else {
      ASSERT_TRUE(run.Xdotool({"windowkill", std::to_string(run.Window())}));
    }
    EXPECT_EQ(run.Game().Wait(60), 0) << run.Diagnostics();
    EXPECT_EQ(Lines(Slurp(run.Dir() / "stderr.txt")), std::vector<std::string>{way.says});
    EXPECT_EQ(Slurp(run.Dir() / "A" / "INV.SPD"), " 5        ");
    ExpectShutdownSaved(run.Trace(), " 5        ");
  }
}

// --- Without a display, and without sound -------------------------------------------------

TEST(WindowConsoleStart, WithoutADisplaySaysSoInOneLineAndExits2) {
  struct Case {
    std::vector<std::string> env;  // after every display variable is unset
    const char* says;
  };
  const Case cases[] = {
      {{}, "gulborin: no display"},
      // A compositor named but not there, and no X: no libwayland line either.
      {{"WAYLAND_DISPLAY=gulborin-no-such-socket"}, "gulborin: no display"},
      // An X server that does not answer: named, rather than SDL's stale error.
      {{"DISPLAY=:79"}, "gulborin: cannot open the display ':79'"},
      {{"DISPLAY=:79", "WAYLAND_DISPLAY=gulborin-no-such-socket"},
       "gulborin: cannot open the display ':79'"},
  };
  const testing::TempDir dir("nodisplay");
  const fs::path err = dir / "stderr.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.empty() ? "" : c.env.front() + (c.env.size() > 1 ? " ..." : ""));
    std::vector<std::string> env = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    env.insert(env.end(), c.env.begin(), c.env.end());
    EXPECT_EQ(xvfb::Run({{GULBORIN_BINARY, "--console", "window"}, env, {}, err}), 2);
    const std::vector<std::string> lines = Lines(Slurp(err));
    ASSERT_EQ(lines.size(), 1u) << Slurp(err);
    EXPECT_EQ(lines[0].rfind(c.says, 0), 0u) << lines[0];
  }
}

// Outside an install there is no desktop icon to find by name: the window carries the game's
// own invader.
TEST_F(WindowFrontEnd, TheWindowCarriesTheGamesInvaderAsItsIcon) {
  if (!live::Have("xprop")) GTEST_SKIP() << "xprop is needed (apt-get install x11-utils)";
  xvfb::WindowRun run("icon");
  ASSERT_TRUE(run.ServerUp());
  run.Start({{"--mute"}});
  std::string icon;
  ASSERT_TRUE(run.WaitUntil("the window's icon", [&] {
    const unsigned long window = run.Window();
    if (window == 0) return false;
    icon = xvfb::Output(run.Server(), run.Dir(),
                        {"xprop", "-id", std::to_string(window), "_NET_WM_ICON"});
    return icon.find("Icon") != std::string::npos;
  })) << run.Diagnostics();
  run.Terminate();
  EXPECT_NE(icon.find("Icon (64 x 64)"), std::string::npos) << icon;
  // The invader's red dots on the dark tile, as xprop draws an icon's lit pixels.
  EXPECT_NE(icon.find("\u2588"), std::string::npos) << icon;
}

TEST_F(WindowFrontEnd, WithoutSoundTheGameRunsOn) {
  struct Case {
    const char* name;
    std::vector<std::string> env;   // the game's besides the usual
    std::vector<std::string> args;  // after its usual ones
    size_t stderr_lines;
  };
  const Case cases[] = {
      {"nodevice", {"SDL_AUDIODRIVER=no-such-driver"}, {}, 1},
      // ALSA prints lines of its own for a device it cannot find: ours is the only one.
      {"nocard", {"SDL_AUDIODRIVER=alsa", "AUDIODEV=no-such-device"}, {}, 1},
      {"mute", {}, {"--mute"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xvfb::WindowRun run(std::string("quiet-") + c.name);
    ASSERT_TRUE(run.ServerUp());
    run.Start({c.args, c.env});
    ASSERT_TRUE(run.WaitFor("the title", xvfb::TitleWritten)) << run.Diagnostics();
    EXPECT_EQ(run.Terminate(), 0);
    const std::vector<std::string> err = Lines(Slurp(run.Dir() / "stderr.txt"));
    EXPECT_EQ(err.size(), c.stderr_lines) << Slurp(run.Dir() / "stderr.txt");
    if (!err.empty()) {
      EXPECT_EQ(err[0].rfind("gulborin: no sound", 0), 0u) << err[0];
    }
    EXPECT_FALSE(fs::exists(run.Dir() / "audio.raw")) << "no device was opened";
  }
}

}  // namespace
}  // namespace gulborin
