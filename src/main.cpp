// The entry: reads the host's options, builds the host and the Console, runs the game and
// turns its end into the process's exit status. The game itself reads no option and no
// environment variable; everything here belongs to the host.
#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "console/machine/console.h"
#include "console/drive/drive_a_policy.h"
#include "console/headless/headless_host.h"
#include "console/input/input_record.h"
#include "console/input/input_timeline.h"
#include "console/input/recorded_drive.h"
#include "console/terminal/terminal_host.h"
#include "console/window/window_host.h"
#include "console/window/window_state.h"
#include "entry/command_files.h"
#include "entry/options.h"
#include "entry/settings.h"
#include "gulborin.h"

namespace {

using namespace gulborin;

constexpr int kUsageError = 2;
constexpr int64_t kDefaultUntilMs = 600'000;

// The console the session offers when none is named; the command line's checks that
// depend on it. Empty never: a session with nothing to play on is a usage error.
std::string ChooseConsole(Options& options) {
  std::string console = options.console;
  if (console.empty()) {
    if (DisplayAvailable()) {
      console = "window";
    } else if (TerminalAvailable()) {
      console = "terminal";
    }
  }
  for (const auto& [name, consoles] : options.host_specific) {
    if (consoles.find(console.empty() ? "-" : console) == std::string_view::npos) {
      throw UsageError{name + " is for " + ConsoleList(consoles)};
    }
  }
  if (console.empty()) {
    throw UsageError{
        "no display and no terminal; use --console headless, or run it in a terminal or under "
        "X11/Wayland"};
  }
  const bool headless = console == "headless";
  if (headless && !options.snap_us.empty() && !options.screen && !options.png) {
    throw UsageError{"--snap needs --screen or --png"};
  }
  // Headless, --replay is another name for --input: the script is the only keyboard there.
  if (headless && options.replay) {
    if (options.input) throw UsageError{"--replay and --input name the same thing; give one"};
    options.input = std::move(options.replay);
    options.replay.reset();
  }
  return console;
}

void RefuseOverwritingInputs(const Options& options) {
  std::vector<NamedFile> inputs;
  if (options.input) inputs.push_back({"--input", *options.input});
  if (options.replay) inputs.push_back({"--replay", *options.replay});
  std::vector<NamedFile> outputs;
  if (options.trace) outputs.push_back({"--trace", *options.trace, true});
  if (options.screen) outputs.push_back({"--screen", *options.screen, true});
  if (options.record) outputs.push_back({"--record", *options.record});
  RefuseOutputsOverInputs(inputs, outputs);
}

// Everything a run needs beside its host, made before anything runs so that every fault
// of the command line is told first.
struct Session {
  std::string console_name;
  HeadlessOptions headless;
  InputTimeline timeline;
  OutputFile trace;
  OutputFile screen;
  InputRecorder recorder;
  TemporaryDrive replay_drive;
  std::optional<RecordedDrive> recorded_drive;  // what a recording's start-up found
  TemporaryRecordedDrive replay_recorded_drive;
  std::filesystem::path drive_a;
};

void Prepare(const Options& options, Session& session) {
  const bool headless = session.console_name == "headless";
  if (headless && options.input) {
    InputScript script = ReadScript(*options.input);
    session.headless.events = std::move(script.events);
    session.recorded_drive = std::move(script.drive);
  }
  if (options.replay) {
    InputScript script = ReadScript(*options.replay);
    session.timeline.SetReplay(std::move(script.events));
    session.recorded_drive = std::move(script.drive);
  }

  if (options.trace && !session.trace.Open(*options.trace)) {
    throw UsageError{"cannot write " + *options.trace + ": " + std::strerror(errno)};
  }
  // A real-time console's trace can be followed while the game runs (and survives a kill).
  if (session.trace.stream && !headless) *session.trace.stream << std::unitbuf;
  if (headless) {
    if (options.screen && !session.screen.Open(*options.screen)) {
      throw UsageError{"cannot write " + *options.screen + ": " + std::strerror(errno)};
    }
    std::string why;
    if (options.png && !MakePrivateDirectories(*options.png, why)) {
      throw UsageError{"cannot use --png " + why};
    }
  }
  if (options.record) {
    std::string why;
    const std::string header = RecordingHeader(GULBORIN_VERSION, session.console_name);
    if (!session.recorder.Open(*options.record, header, why)) {
      throw UsageError{"cannot write " + *options.record + ": " + why};
    }
    session.timeline.SetRecorder(&session.recorder);
    session.headless.recorder = &session.recorder;
  }

  std::string why;
  if (options.drive_a) {
    session.drive_a = *options.drive_a;  // used as it is: a directory that is not there is no disk
  } else if (session.recorded_drive) {
    if (!session.replay_recorded_drive.Make(*session.recorded_drive, why)) {
      throw UsageError{"cannot make the recording's drive A: " + why};
    }
    session.drive_a = session.replay_recorded_drive.Path();
  } else if (options.replay) {
    if (!session.replay_drive.Make(DefaultDriveA(), why)) {
      throw UsageError{"cannot make a drive A: for the replay: " + why};
    }
    session.drive_a = session.replay_drive.Path();
  } else {
    session.drive_a = DefaultDriveA();
    if (session.drive_a.empty()) {
      std::cerr << "gulborin: no home directory; drive A: has no disk\n";
    } else if (!MakePrivateDirectories(session.drive_a, why)) {
      std::cerr << "gulborin: cannot create " << why << "; drive A: has no disk\n";
    }
  }
}

std::unique_ptr<Host> OpenHost(const Options& options, Session& session) {
  if (session.console_name == "headless") {
    HeadlessOptions& headless = session.headless;
    headless.until_us = options.until_us.value_or(kDefaultUntilMs * 1000);
    headless.snap_us = options.snap_us;
    headless.screen = session.screen.stream;
    if (options.png) headless.png_dir = *options.png;
    headless.messages = &std::cerr;
    return std::make_unique<HeadlessHost>(std::move(headless));
  }
  std::string why;
  std::unique_ptr<Host> host;
  if (session.console_name == "window") {
    WindowOptions window;
    const std::filesystem::path state_file = WindowStatePath();
    const WindowState start =
        StartingWindowState(options.scale, options.fullscreen,
                            state_file.empty() ? std::nullopt : ReadWindowState(state_file));
    window.scale = start.scale;
    window.aspect_4_3 = options.aspect_4_3;
    window.fullscreen = start.fullscreen;
    window.focus_pause = options.focus_pause;
    if (options.volume) window.live.volume = *options.volume;
    window.live.mute = options.mute;
    window.live.keys = options.keys;
    window.live.input = &session.timeline;
    host = OpenWindowHost(window, why);
  } else {
    TerminalOptions terminal;
    if (options.volume) terminal.live.volume = *options.volume;
    terminal.live.mute = options.mute;
    terminal.live.keys = options.keys;
    terminal.live.input = &session.timeline;
    host = OpenTerminalHost(terminal, why);
  }
  if (!host) {
    throw UsageError{why.empty() ? "the " + session.console_name + " console cannot start" : why};
  }
  return host;
}

// Runs the game to its end; the program's status.
int Play(Host& host, Session& session, const Options& options) {
  ConsoleConfig config;
  config.drive_a = session.drive_a;
  config.trace = session.trace.stream;
  config.trace_all = options.trace_all;
  if (options.record) config.drive_files = &session.recorder;
  if (session.console_name == "headless") config.initial_user_glyph = HeadlessUserGlyph;
  Console console(host, std::move(config));
  try {
    RunGulborin(console);
  } catch (const ProgramEnd& end) {
    host.Finish(console);
    return end.status;
  } catch (const RunStopped& stopped) {
    // Stopped by --until: nothing more runs, so nothing is saved.
    if (session.trace.stream) *session.trace.stream << stopped.at_us << " Stopped\n";
    host.Finish(console);
  }
  return 0;
}

// A run that could not write what was asked of it fails, unless the game's own status
// already says more.
int CheckOutputs(int status, const Session& session, const Options& options) {
  auto failed = [&status] { status = status == 0 ? 1 : status; };
  if (session.trace.stream) {
    session.trace.stream->flush();
    if (!*session.trace.stream) {
      std::cerr << "gulborin: cannot write " << *options.trace << "\n";
      failed();
    }
  }
  if (session.screen.stream) session.screen.stream->flush();
  if (session.recorder.Failed()) {
    std::cerr << "gulborin: cannot write " << *options.record << "\n";
    failed();
  }
  return status;
}

int Run(int argc, char** argv) {
  Options options = ParseCommandLineAndSettings(argc, argv, std::cerr);
  if (options.help) {
    std::cout << UsageText();
    return 0;
  }
  if (options.version) {
    std::cout << "gulborin " << GULBORIN_VERSION << "\n";
    return 0;
  }
  Session session;
  session.console_name = ChooseConsole(options);
  RefuseOverwritingInputs(options);
  Prepare(options, session);
  const std::unique_ptr<Host> host = OpenHost(options, session);
  int status = CheckOutputs(Play(*host, session, options), session, options);
  if (const auto* headless = dynamic_cast<const HeadlessHost*>(host.get());
      headless && headless->OutputFailed() && status == 0) {
    status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  OpenClosedStandardDescriptors();
  try {
    return Run(argc, argv);
  } catch (const UsageError& error) {
    std::cerr << "gulborin: " << error.message << "\n";
    return kUsageError;
  } catch (const std::exception& error) {
    std::cerr << "gulborin: " << error.what() << "\n";
    return 1;
  }
}
