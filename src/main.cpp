// The entry: reads the host's options, builds the host and the Console, runs the game and
// turns its end into the process's exit status. The game itself reads no option and no
// environment variable; everything here belongs to the host.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "console/console.h"
#include "console/headless/headless_host.h"
#include "console/input/input_script.h"
#include "console/input/input_record.h"
#include "console/input/input_timeline.h"
#include "console/terminal/terminal_host.h"
#include "console/window/window_host.h"
#include "gulborin.h"

namespace {

using namespace gulborin;

constexpr int kUsageError = 2;
constexpr int64_t kDefaultUntilMs = 600'000;

constexpr std::string_view kUsage =
    "usage: gulborin [--console headless|window|terminal] [--drive-a DIR] [--trace FILE] "
    "[--trace-all]\n"
    "                [--help] [--version]\n"
    "  --console C     where the game runs: window (the default under X11/Wayland), terminal\n"
    "                  (the default elsewhere in a terminal) or headless (virtual clock, no I/O)\n"
    "  --drive-a DIR   the directory that stands for drive A: (default\n"
    "                  $XDG_DATA_HOME/gulborin/A, else ~/.local/share/gulborin/A)\n"
    "  --trace FILE    one line per console operation ('-' for standard output)\n"
    "  --trace-all     also trace empty key reads and every key-group read\n"
    "  --record FILE   write the keyboard's changes as an input script, as the game goes\n"
    "window and terminal: --replay FILE  play a recording (or any input script) instead of\n"
    "          the keyboard, at real pace, on a copy of drive A:; a key of yours ends it\n"
    "headless: --input FILE  key events       --until MS   stop there (default 600000)\n"
    "          --screen FILE screen dumps     --png DIR    PNG snapshots\n"
    "          --snap MS     when to dump or snap (repeatable)\n"
    "window:   --scale N  --aspect 16:10|4:3  --fullscreen\n"
    "window and terminal: --volume 0..100  --mute\n"
    "See docs/headless.md for the headless formats.\n";

struct UsageError {
  std::string message;
};

struct Options {
  std::string console;  // empty: chosen by what the session offers
  std::optional<std::filesystem::path> drive_a;
  std::optional<std::string> trace;
  bool trace_all = false;
  std::optional<std::string> record;
  std::optional<std::string> replay;
  bool help = false;
  bool version = false;

  std::optional<std::string> input;
  std::optional<int64_t> until_us;
  std::optional<std::string> screen;
  std::optional<std::filesystem::path> png;
  std::vector<int64_t> snap_us;

  WindowOptions window;
  std::optional<int> volume;
  bool mute = false;

  // Host-specific options as given, and the consoles they belong to.
  std::vector<std::pair<std::string, std::string_view>> host_specific;
};

int ParseInt(std::string_view name, std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
    throw UsageError{"bad value '" + std::string(text) + "' for " + std::string(name) +
                     " (a whole number " + std::to_string(low) + ".." + std::to_string(high) + ")"};
  }
  return value;
}

int64_t ParseMs(std::string_view name, std::string_view text) {
  int64_t us = 0;
  if (!ParseMilliseconds(text, us)) {
    throw UsageError{"bad value '" + std::string(text) + "' for " + std::string(name) +
                     " (milliseconds, such as 1500 or 12.5)"};
  }
  return us;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::optional<std::string_view> attached;
    if (arg.starts_with("--")) {
      if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
        attached = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
      }
    }
    const std::string name(arg);
    auto value = [&]() -> std::string_view {
      if (attached) return *attached;
      if (i + 1 >= argc) throw UsageError{name + " needs a value"};
      return argv[++i];
    };
    auto flag = [&]() {
      if (attached) throw UsageError{name + " takes no value"};
    };
    auto belongs = [&](std::string_view consoles) {
      options.host_specific.emplace_back(name, consoles);
    };

    if (arg == "--console") {
      const std::string_view c = value();
      if (c != "headless" && c != "window" && c != "terminal") {
        throw UsageError{"bad value '" + std::string(c) +
                         "' for --console (headless, window or terminal)"};
      }
      options.console = c;
    } else if (arg == "--drive-a") {
      const std::string_view dir = value();
      if (dir.empty()) throw UsageError{"--drive-a needs a directory"};
      options.drive_a = std::filesystem::path(dir);
    } else if (arg == "--trace") {
      const std::string_view file = value();
      if (file.empty()) throw UsageError{"--trace needs a file name"};
      options.trace = std::string(file);
    } else if (arg == "--record") {
      const std::string_view file = value();
      if (file.empty()) throw UsageError{"--record needs a file name"};
      options.record = std::string(file);
    } else if (arg == "--replay") {
      const std::string_view file = value();
      if (file.empty()) throw UsageError{"--replay needs a file name"};
      options.replay = std::string(file);
    } else if (arg == "--trace-all") {
      flag();
      options.trace_all = true;
    } else if (arg == "--help" || arg == "-h") {
      flag();
      options.help = true;
    } else if (arg == "--version") {
      flag();
      options.version = true;
    } else if (arg == "--input") {
      options.input = std::string(value());
      belongs("headless");
    } else if (arg == "--until") {
      options.until_us = ParseMs(name, value());
      belongs("headless");
    } else if (arg == "--screen") {
      options.screen = std::string(value());
      belongs("headless");
    } else if (arg == "--png") {
      options.png = std::filesystem::path(value());
      belongs("headless");
    } else if (arg == "--snap") {
      options.snap_us.push_back(ParseMs(name, value()));
      belongs("headless");
    } else if (arg == "--scale") {
      options.window.scale = ParseInt(name, value(), 1, 16);
      belongs("window");
    } else if (arg == "--aspect") {
      const std::string_view aspect = value();
      if (aspect != "16:10" && aspect != "4:3") {
        throw UsageError{"bad value '" + std::string(aspect) + "' for --aspect (16:10 or 4:3)"};
      }
      options.window.aspect_4_3 = aspect == "4:3";
      belongs("window");
    } else if (arg == "--fullscreen") {
      flag();
      options.window.fullscreen = true;
      belongs("window");
    } else if (arg == "--volume") {
      options.volume = ParseInt(name, value(), 0, 100);
      belongs("window terminal");
    } else if (arg == "--mute") {
      flag();
      options.mute = true;
      belongs("window terminal");
    } else {
      throw UsageError{"unknown option '" + std::string(argv[i]) +
                       "' (gulborin --help lists them)"};
    }
  }
  return options;
}

std::string ConsoleList(std::string_view consoles) {
  return consoles == "window terminal" ? "--console window or terminal"
                                       : "--console " + std::string(consoles);
}

// mkdir -p with private new directories.
bool MakeDirectories(const std::filesystem::path& dir, std::string& why) {
  std::filesystem::path built;
  for (const auto& part : dir) {
    built /= part;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
      why = built.string() + ": " + std::strerror(errno);
      return false;
    }
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = dir.string() + ": not a directory";
    return false;
  }
  return true;
}

std::filesystem::path DefaultDriveA() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home && data_home[0] == '/') return std::filesystem::path(data_home) / "gulborin" / "A";
  std::filesystem::path home;
  if (const char* env = std::getenv("HOME"); env && env[0] != '\0') {
    home = env;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  }
  if (home.empty()) return {};
  return home / ".local" / "share" / "gulborin" / "A";
}

bool ReadWholeFile(const std::string& path, std::string& text, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = std::strerror(errno);
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) {
    why = "read error";
    return false;
  }
  text = std::move(buffer).str();
  return true;
}

// An output file named on the command line, '-' for standard output.
struct OutputFile {
  std::ofstream file;
  std::ostream* stream = nullptr;

  bool Open(const std::string& path) {
    if (path == "-") {
      stream = &std::cout;
      return true;
    }
    file.open(path, std::ios::binary | std::ios::trunc);
    stream = file ? &file : nullptr;
    return stream != nullptr;
  }
};

// Reads an input script (--input, --replay); its errors stop the program before it starts.
InputScript ReadScript(const std::string& path) {
  std::string text;
  std::string why;
  if (!ReadWholeFile(path, text, why)) throw UsageError{"cannot read " + path + ": " + why};
  InputScript script = ParseInputScript(text, path);
  if (!script.ok()) throw UsageError{script.error};
  if (!script.note.empty()) std::cerr << "gulborin: " << script.note << "\n";
  return script;
}

// A replay plays on a drive A: of its own, a temporary directory holding copies of the
// saved files, so that a replayed game never changes the player's own high score or speed.
class TemporaryDrive {
 public:
  TemporaryDrive() = default;
  TemporaryDrive(const TemporaryDrive&) = delete;
  TemporaryDrive& operator=(const TemporaryDrive&) = delete;
  ~TemporaryDrive() {
    if (dir_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // Copies INV.SCO and INV.SPD of `from` (those that are there); false with the reason.
  bool Make(const std::filesystem::path& from, std::string& why) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/gulborin-A-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      why = pattern + ": " + std::strerror(errno);
      return false;
    }
    dir_ = pattern;
    for (const char* name : {"INV.SCO", "INV.SPD"}) {
      std::error_code error;
      if (from.empty() || !std::filesystem::is_regular_file(from / name, error)) continue;
      std::filesystem::copy_file(from / name, dir_ / name, error);
      if (error) {
        why = (from / name).string() + ": " + error.message();
        return false;
      }
    }
    return true;
  }
  const std::filesystem::path& Path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

int Run(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  if (options.version) {
    std::cout << "gulborin " << GULBORIN_VERSION << "\n";
    return 0;
  }

  std::string console_name = options.console;
  if (console_name.empty()) {
    if (DisplayAvailable()) {
      console_name = "window";
    } else if (TerminalAvailable()) {
      console_name = "terminal";
    }
  }
  for (const auto& [name, consoles] : options.host_specific) {
    if (consoles.find(console_name.empty() ? "-" : console_name) == std::string_view::npos) {
      throw UsageError{name + " is for " + ConsoleList(consoles)};
    }
  }
  if (console_name.empty()) {
    throw UsageError{
        "no display and no terminal; use --console headless, or run it in a terminal or under "
        "X11/Wayland"};
  }
  const bool headless = console_name == "headless";
  if (headless && !options.snap_us.empty() && !options.screen && !options.png) {
    throw UsageError{"--snap needs --screen or --png"};
  }

  // Headless, --replay is another name for --input: the script is the only keyboard there.
  if (headless && options.replay) {
    if (options.input) throw UsageError{"--replay and --input name the same thing; give one"};
    options.input = std::move(options.replay);
    options.replay.reset();
  }

  // Everything that can be wrong with the command line is told before anything runs.
  HeadlessOptions headless_options;
  if (headless && options.input) headless_options.events = ReadScript(*options.input).events;
  InputTimeline timeline;
  if (options.replay) timeline.SetReplay(ReadScript(*options.replay).events);

  OutputFile trace;
  if (options.trace && !trace.Open(*options.trace)) {
    throw UsageError{"cannot write " + *options.trace + ": " + std::strerror(errno)};
  }
  // A real-time console's trace can be followed while the game runs (and survives a kill).
  if (trace.stream && console_name != "headless") *trace.stream << std::unitbuf;
  OutputFile screen;
  if (headless) {
    if (options.screen && !screen.Open(*options.screen)) {
      throw UsageError{"cannot write " + *options.screen + ": " + std::strerror(errno)};
    }
    if (options.png) {
      std::string why;
      if (!MakeDirectories(*options.png, why)) throw UsageError{"cannot use --png " + why};
    }
  }

  InputRecorder recorder;
  if (options.record) {
    std::string why;
    if (!recorder.Open(*options.record, RecordingHeader(GULBORIN_VERSION, console_name), why))
      throw UsageError{"cannot write " + *options.record + ": " + why};
    timeline.SetRecorder(&recorder);
    headless_options.recorder = &recorder;
  }

  std::filesystem::path drive_a;
  TemporaryDrive replay_drive;
  if (options.drive_a) {
    drive_a = *options.drive_a;  // used as it is: a directory that is not there is no disk
  } else if (options.replay) {
    std::string why;
    if (!replay_drive.Make(DefaultDriveA(), why))
      throw UsageError{"cannot make a drive A: for the replay: " + why};
    drive_a = replay_drive.Path();
  } else {
    drive_a = DefaultDriveA();
    std::string why;
    if (drive_a.empty()) {
      std::cerr << "gulborin: no home directory; drive A: has no disk\n";
    } else if (!MakeDirectories(drive_a, why)) {
      std::cerr << "gulborin: cannot create " << why << "; drive A: has no disk\n";
    }
  }

  std::unique_ptr<Host> host;
  HeadlessHost* headless_host = nullptr;
  ConsoleConfig config;
  config.drive_a = drive_a;
  config.trace = trace.stream;
  config.trace_all = options.trace_all;
  if (headless) {
    headless_options.until_us = options.until_us.value_or(kDefaultUntilMs * 1000);
    headless_options.snap_us = options.snap_us;
    headless_options.screen = screen.stream;
    if (options.png) headless_options.png_dir = *options.png;
    headless_options.messages = &std::cerr;
    auto owned = std::make_unique<HeadlessHost>(std::move(headless_options));
    headless_host = owned.get();
    host = std::move(owned);
    config.initial_user_glyph = HeadlessUserGlyph;
  } else {
    std::string why;
    if (console_name == "window") {
      if (options.volume) options.window.live.volume = *options.volume;
      options.window.live.mute = options.mute;
      options.window.live.input = &timeline;
      host = OpenWindowHost(options.window, why);
    } else {
      TerminalOptions terminal;
      terminal.live.input = &timeline;
      if (options.volume) terminal.live.volume = *options.volume;
      terminal.live.mute = options.mute;
      host = OpenTerminalHost(terminal, why);
    }
    if (!host)
      throw UsageError{why.empty() ? "the " + console_name + " console cannot start" : why};
  }

  int status = 0;
  {
    Console console(*host, std::move(config));
    try {
      RunGulborin(console);
    } catch (const ProgramEnd& end) {
      host->Finish(console);
      status = end.status;
    } catch (const RunStopped& stopped) {
      // Stopped by --until: nothing more runs, so nothing is saved.
      if (trace.stream) *trace.stream << stopped.at_us << " Stopped\n";
      host->Finish(console);
    }
  }
  if (trace.stream) {
    trace.stream->flush();
    if (!*trace.stream) {
      std::cerr << "gulborin: cannot write " << *options.trace << "\n";
      status = status == 0 ? 1 : status;
    }
  }
  if (screen.stream) screen.stream->flush();
  if (recorder.Failed()) {
    std::cerr << "gulborin: cannot write " << *options.record << "\n";
    status = status == 0 ? 1 : status;
  }
  if (headless_host && headless_host->OutputFailed() && status == 0) status = 1;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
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
