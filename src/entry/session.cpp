// SPDX-License-Identifier: GPL-2.0-or-later
#include "entry/session.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "console/support/shown_text.h"
#include "entry/settings.h"
#include "gulborin.h"

namespace gulborin {
namespace {

constexpr int kUsageError = 2;
constexpr size_t kNoteWidth = 76;  // the widest line of a note on the live screens

void RefuseOverwritingInputs(const Options& options) {
  std::vector<NamedFile> inputs;
  if (options.input) inputs.push_back({"--input", *options.input});
  if (options.replay) inputs.push_back({"--replay", *options.replay});
  // What the program reads besides: its settings and the saved files of the drive it plays on.
  if (!options.no_settings) {
    inputs.push_back({"gulborin", options.settings.value_or(DefaultSettingsFile()).string()});
  }
  const std::filesystem::path drive = options.drive_a.value_or(DefaultDriveA());
  if (!drive.empty()) {
    for (const char* name : {"INV.SCO", "INV.SPD"}) {
      inputs.push_back({"the game", (drive / name).string()});
    }
  }
  std::vector<NamedFile> outputs;
  if (options.trace) outputs.push_back({"--trace", *options.trace, true});
  if (options.screen) outputs.push_back({"--screen", *options.screen, true});
  if (options.record) outputs.push_back({"--record", *options.record});
  RefuseOutputsOverInputs(inputs, outputs);
}

// The session from the command line to the game's end, inside RunSession's catches so that
// the front end is closed (the terminal given back) before any fault is told.
int Run(int argc, const char* const* argv, FrontEnds& front_ends) {
  Options options = front_ends.ReadsSettings() ? ParseCommandLineAndSettings(argc, argv, std::cerr)
                                               : ParseOptions(argc, argv);
  if (options.help || options.version) {
    if (options.help) {
      std::cout << UsageText();
    } else {
      std::cout << "gulborin " << GULBORIN_VERSION << "\n"
                << "Licence GPL-2.0-or-later: the GNU General Public License, version 2 or later.\n"
                << "This is free software; there is NO WARRANTY, to the extent permitted by law.\n";
    }
    // Output that was lost (a full disk, a closed pipe) is an error, not a success.
    if (!std::cout.flush()) {
      std::cerr << "gulborin: cannot write the standard output: " << std::strerror(errno) << "\n";
      return 1;
    }
    return 0;
  }
  Session session(std::move(options));
  session.Choose(front_ends);
  RefuseOverwritingInputs(session.GetOptions());
  session.Prepare(front_ends);
  const std::unique_ptr<Host> host = front_ends.Open(session);
  // A live front end tells it as it opens, where the player can read it; after a front end
  // that cannot open, its fault is the one line.
  if (session.FrontEndName() == "headless" && !session.StartWarning().empty()) {
    std::cerr << session.StartWarning() << "\n";
  }
  const int played = session.Play(*host, front_ends);
  front_ends.WriteBackDrive();
  int status = session.CheckOutputs(played);
  if (front_ends.OutputFailed() && status == 0) status = 1;
  return status;
}

}  // namespace

void Session::Choose(const FrontEnds& front_ends) {
  front_end_ = front_ends.Choose(options_.console);
  for (const auto& [name, consoles] : options_.host_specific) {
    if (consoles.find(front_end_.empty() ? "-" : front_end_) == std::string_view::npos) {
      throw UsageError{name + " is for " + ConsoleList(consoles)};
    }
  }
  if (front_end_.empty()) {
    throw UsageError{
        "no display and no terminal; use --console headless, or run it in a terminal or under "
        "X11/Wayland"};
  }
  const bool headless = front_end_ == "headless";
  if (headless && !options_.snap_us.empty() && !options_.screen && !options_.png) {
    throw UsageError{"--snap needs --screen or --png"};
  }
  // Headless, --replay is another name for --input: the script is the only keyboard there.
  if (headless && options_.replay) {
    if (options_.input) throw UsageError{"--replay and --input name the same thing; give one"};
    options_.input = std::move(options_.replay);
    options_.replay.reset();
  }
}

void Session::Prepare(FrontEnds& front_ends) {
  if (front_end_ == "headless" && options_.input) {
    InputScript script = ReadScript(*options_.input);
    script_ = std::move(script.events);
    recorded_drive_ = std::move(script.drive);
  }
  if (options_.replay) {
    InputScript script = ReadScript(*options_.replay);
    timeline_.SetReplay(std::move(script.events));
    recorded_drive_ = std::move(script.drive);
  }
  OpenOutputs(front_ends);
  ChooseDriveA(front_ends);
}

void Session::OutputFault(const FrontEnds& front_ends, const std::string& message) {
  if (front_ends.OutputsRequired()) throw UsageError{message};
  std::cerr << "gulborin: " << message << "\n";
}

void Session::OpenOutputs(const FrontEnds& front_ends) {
  const bool headless = front_end_ == "headless";
  if (options_.trace && !trace_.Open(*options_.trace)) {
    OutputFault(front_ends,
                "cannot write " + ShownName(*options_.trace) + ": " + std::strerror(errno));
  }
  // A real-time front end's trace can be followed while the game runs (and survives a kill).
  if (trace_.stream && !headless) *trace_.stream << std::unitbuf;
  if (headless) {
    if (options_.screen && !screen_.Open(*options_.screen)) {
      throw UsageError{"cannot write " + ShownName(*options_.screen) + ": " + std::strerror(errno)};
    }
    std::string why;
    if (options_.png && !MakePrivateDirectories(*options_.png, why)) {
      throw UsageError{"cannot use --png " + why};
    }
  }
  if (options_.record) {
    std::string why;
    const std::string header = RecordingHeader(GULBORIN_VERSION, front_end_);
    recording_ = recorder_.Open(*options_.record, header, why);
    if (recording_) {
      timeline_.SetRecorder(&recorder_);
    } else {
      OutputFault(front_ends, "cannot write " + ShownName(*options_.record) + ": " + why);
    }
  }
}

void Session::ChooseDriveA(FrontEnds& front_ends) {
  std::string why;
  // A replay plays on the recording's own drive, or a copy of the player's: a drive-a of the
  // settings file names the player's drive, which only the command line may hand a replay.
  const bool replay = recorded_drive_ || options_.replay;
  if (replay && options_.drive_a_from_settings) {
    const std::filesystem::path players = *options_.drive_a;
    options_.drive_a.reset();
    if (!recorded_drive_) {
      if (!replay_drive_.Make(players, why)) {
        throw UsageError{"cannot make a drive A: for the replay: " + why};
      }
      drive_a_ = replay_drive_.Path();
      return;
    }
  }
  if (options_.drive_a) {
    drive_a_ = *options_.drive_a;  // used as it is: a directory that is not there is no disk
    front_ends.MountDrive(drive_a_);
    // Without a word the player would find the high score gone only at the next start. (The
    // page makes its drive itself, and says so when the browser keeps no storage.)
    std::error_code error;
    if (front_end_ != "web" && !std::filesystem::is_directory(drive_a_, error)) {
      std::string shown = ShownName(drive_a_.string());
      start_warning_ = "gulborin: drive-a " + shown + " is not a directory; nothing is saved";
      if (shown.size() > kNoteWidth) shown = "..." + shown.substr(shown.size() - (kNoteWidth - 3));
      start_note_ = "NO DRIVE A: NOTHING IS SAVED\n" + shown;
    }
  } else if (recorded_drive_) {
    if (!replay_recorded_drive_.Make(*recorded_drive_, why)) {
      throw UsageError{"cannot make the recording's drive A: " + why};
    }
    drive_a_ = replay_recorded_drive_.Path();
  } else if (options_.replay) {
    if (!replay_drive_.Make(DefaultDriveA(), why)) {
      throw UsageError{"cannot make a drive A: for the replay: " + why};
    }
    drive_a_ = replay_drive_.Path();
  } else {
    drive_a_ = DefaultDriveA();
    if (drive_a_.empty()) {
      std::cerr << "gulborin: no home directory; drive A: has no disk\n";
    } else if (!MakePrivateDirectories(drive_a_, why)) {
      std::cerr << "gulborin: cannot create " << why << "; drive A: has no disk\n";
    } else {
      front_ends.MountDrive(drive_a_);
    }
  }
}

// The machine's hooks, all set here.
ConsoleConfig Session::MakeConsoleConfig(const FrontEnds& front_ends) {
  ConsoleConfig config;
  config.drive_a = drive_a_;
  config.trace = trace_.stream;
  config.trace_all = options_.trace_all;
  // On a recording's own drive, root reads only what the recorded player could.
  config.reads_by_mode_bits = !replay_recorded_drive_.Path().empty();
  // The recording keeps what the start-up found on the drive, so that it replays on any.
  if (recording_) config.drive_files = &recorder_;
  config.initial_user_glyph = front_ends.InitialUserGlyphs();
  return config;
}

int Session::Play(Host& host, const FrontEnds& front_ends) {
  Console console(host, MakeConsoleConfig(front_ends));
  try {
    RunGulborin(console);
  } catch (const ProgramEnd& end) {
    host.Finish(console);
    return end.status;
  } catch (const RunStopped& stopped) {
    // Stopped at the front end's limit (--until): nothing more runs, so nothing is saved.
    if (trace_.stream) *trace_.stream << stopped.at_us << " Stopped\n";
    host.Finish(console);
  }
  return 0;
}

int Session::CheckOutputs(int status) {
  auto failed = [&status] { status = status == 0 ? 1 : status; };
  if (trace_.stream) {
    trace_.stream->flush();
    if (!*trace_.stream) {
      std::cerr << "gulborin: cannot write " << *options_.trace << "\n";
      failed();
    }
  }
  if (screen_.stream) screen_.stream->flush();
  if (recorder_.Failed()) {
    std::cerr << "gulborin: cannot write " << *options_.record << "\n";
    failed();
  }
  return status;
}

int RunSession(int argc, const char* const* argv, FrontEnds& front_ends) {
  try {
    return Run(argc, argv, front_ends);
  } catch (const UsageError& error) {
    std::cerr << "gulborin: " << error.message << "\n";
    return kUsageError;
  } catch (const std::exception& error) {
    std::cerr << "gulborin: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace gulborin
