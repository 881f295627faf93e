// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop entry: the front ends it offers (headless, the window, the terminal) and how
// each is opened; the entry session does the rest. The game itself reads no option and no
// environment variable; everything here belongs to the front ends.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "console/headless/headless_host.h"
#include "console/terminal/terminal_host.h"
#include "console/window/window_host.h"
#include "console/window/window_state.h"
#include "entry/command_files.h"
#include "entry/session.h"

namespace {

using namespace gulborin;

// Ten minutes; OpenHeadless multiplies it by 1000, giving 600,000,000 microseconds, and uses it
// only when no until_us was given.
constexpr int64_t kDefaultUntilMs = 600'000;

class DesktopFrontEnds final : public FrontEnds {
 public:
  // A named front end is returned without probing whether it is available, so a failure to start
  // shows up only in Open. With no name the window is tried before the terminal, and an empty
  // string means neither is available.
  std::string Choose(const std::string& named) const override {
    if (!named.empty()) return named;
    if (DisplayAvailable()) return "window";
    if (TerminalAvailable()) return "terminal";
    return "";
  }

  // Any name other than "headless" or "window" takes the terminal branch.
  std::unique_ptr<Host> Open(Session& session) override {
    const std::string& name = session.FrontEndName();
    if (name == "headless") return OpenHeadless(session);
    std::string why;
    std::unique_ptr<Host> host =
        name == "window" ? OpenWindow(session, why) : OpenTerminal(session, why);
    // The opener's own reason is preferred; the general sentence appears only when a null host
    // came back with why still empty.
    if (!host) throw UsageError{why.empty() ? "the " + name + " console cannot start" : why};
    return host;
  }

  // Null until OpenHeadless has run, so the answer depends on whether Open came first.
  UserGlyphs InitialUserGlyphs() const override { return headless_ ? HeadlessUserGlyph : nullptr; }
  bool OutputFailed() const override { return headless_ && headless_->OutputFailed(); }

 private:
  std::unique_ptr<Host> OpenHeadless(Session& session) {
    const Options& options = session.GetOptions();
    HeadlessOptions headless;
    headless.events = session.TakeScript();
    headless.recorder = session.Recorder();
    headless.until_us = options.until_us.value_or(kDefaultUntilMs * 1000);
    headless.snap_us = options.snap_us;
    headless.screen = session.Screen();
    if (options.png) headless.png_dir = *options.png;
    headless.messages = &std::cerr;
    auto host = std::make_unique<HeadlessHost>(std::move(headless));
    // Taken before the return hands ownership to the caller; the object stays at the same address,
    // but this pointer must not be used once the caller destroys the host.
    headless_ = host.get();
    return host;
  }

  static LiveOptions Live(Session& session) {
    const Options& options = session.GetOptions();
    LiveOptions live;
    if (options.volume) live.volume = *options.volume;
    live.mute = options.mute;
    live.keys = options.keys;
    // A pointer into the session, so the session has to outlive the host's use of it.
    live.input = &session.Timeline();
    live.start_note = session.StartNote();
    live.start_warning = session.StartWarning();
    return live;
  }

  static std::unique_ptr<Host> OpenWindow(Session& session, std::string& why) {
    const Options& options = session.GetOptions();
    WindowOptions window;
    const std::filesystem::path state_file = WindowStatePath();
    // options.mute alone cannot tell "not asked" from "asked for sound": without mute_given a
    // false is passed on as nullopt, with it as false.
    const WindowAsked asked{options.scale, options.scale_from_settings, options.fullscreen,
                            options.volume,
                            options.mute_given ? std::optional(options.mute) : std::nullopt};
    const WindowStart start =
        StartingWindow(asked, state_file.empty() ? std::nullopt : ReadWindowState(state_file));
    window.scale = start.scale;
    window.scale_from = start.scale_from;
    window.aspect_4_3 = options.aspect_4_3;
    window.fullscreen = start.fullscreen;
    window.focus_pause = options.focus_pause;
    window.fill = options.fill;
    window.crt = options.look_crt;
    // Live replaces the whole struct, so it must come before the two lines that put the starting
    // volume and mute over it.
    window.live = Live(session);
    if (start.volume) window.live.volume = *start.volume;
    window.live.mute = start.mute;
    return OpenWindowHost(window, why);
  }

  static std::unique_ptr<Host> OpenTerminal(Session& session, std::string& why) {
    TerminalOptions terminal;
    terminal.live = Live(session);
    return OpenTerminalHost(terminal, why);
  }

  // Not owned; stays null for the window and the terminal, which makes OutputFailed false there.
  const HeadlessHost* headless_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  // Must come before anything opens a file: a file opened while descriptor 2 is closed could be
  // given that number, and std::cerr would then write into it.
  OpenClosedStandardDescriptors();
  DesktopFrontEnds front_ends;
  return RunSession(argc, argv, front_ends);
}
