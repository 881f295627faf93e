// SPDX-License-Identifier: GPL-2.0-or-later
// One run of the program, the same for the desktop and the browser: the options and the
// settings, drive A:, the trace and the other outputs, the recording with what its start-up
// found, a replay, the game and its end, and the exit status. An entry only says which front
// ends it has and opens the one chosen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "console/drive/drive_a_policy.h"
#include "console/input/input_event.h"
#include "console/input/input_record.h"
#include "console/input/input_timeline.h"
#include "console/input/recorded_drive.h"
#include "console/machine/console.h"
#include "entry/command_files.h"
#include "entry/options.h"

namespace gulborin {

class Session;

// What an entry offers a session: its front ends, and what only it can do around them.
class FrontEnds {
 public:
  virtual ~FrontEnds() = default;

  // The front end to run on, given the console named on the command line (empty: none
  // named); empty when there is none to offer.
  virtual std::string Choose(const std::string& named) const = 0;
  // Opens the chosen front end (session.FrontEndName()); throws UsageError when it cannot start.
  virtual std::unique_ptr<Host> Open(Session& session) = 0;

  // The settings file is read: the page keeps the player's choices itself.
  virtual bool ReadsSettings() const { return true; }
  // A trace or recording that cannot be written stops the run before it starts. Where
  // nobody typed the command line (the page) it is told and the game runs without it.
  virtual bool OutputsRequired() const { return true; }

  // The player's own drive A: (named, or the default one), before the game runs: where it
  // lives in storage of its own, it is brought in here. A replay's drive never comes here.
  virtual void MountDrive(const std::filesystem::path& dir) { (void)dir; }
  // The game has ended and its console is gone: drive A: back to its storage.
  virtual void WriteBackDrive() {}

  // The patterns the user-defined codes hold before the game defines one; null: the
  // machine's own.
  using UserGlyphs = GlyphRecord (*)(uint16_t jis);
  virtual UserGlyphs InitialUserGlyphs() const { return nullptr; }
  // An output of the front end's own (a screen dump, a PNG) could not be written.
  virtual bool OutputFailed() const { return false; }
};

// Everything a run needs beside its front end, made before anything runs so that every
// fault of the command line is told first.
class Session {
 public:
  explicit Session(Options options) : options_(std::move(options)) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const Options& GetOptions() const { return options_; }
  const std::string& FrontEndName() const { return front_end_; }
  // The keyboard of a real-time front end: its replay and its recording.
  InputTimeline& Timeline() { return timeline_; }
  // Null when nothing is recorded.
  InputRecorder* Recorder() { return recording_ ? &recorder_ : nullptr; }
  // The headless front end's script (--input), handed over once.
  std::vector<InputEvent> TakeScript() { return std::move(script_); }
  // A warning for the start (drive A: is not there): its line for stderr, and its note for
  // a live front end's screen; empty: none.
  const std::string& StartWarning() const { return start_warning_; }
  const std::string& StartNote() const { return start_note_; }
  // The headless front end's screen dumps, or null.
  std::ostream* Screen() const { return screen_.stream; }

  // Chooses the front end and checks what depends on it; throws UsageError.
  void Choose(const FrontEnds& front_ends);
  // Reads the inputs and opens the outputs; throws UsageError.
  void Prepare(FrontEnds& front_ends);
  // Runs the game on the host to its end; the program's status.
  int Play(Host& host, const FrontEnds& front_ends);
  // The status once the outputs are flushed: a run that could not write what was asked of
  // it fails, unless the game's own status already says more.
  int CheckOutputs(int status);

 private:
  void OpenOutputs(const FrontEnds& front_ends);
  void ChooseDriveA(FrontEnds& front_ends);
  ConsoleConfig MakeConsoleConfig(const FrontEnds& front_ends);
  // A fault of an output: stops the run, or is told where OutputsRequired() says not.
  static void OutputFault(const FrontEnds& front_ends, const std::string& message);

  Options options_;
  std::string front_end_;
  InputTimeline timeline_;
  std::vector<InputEvent> script_;
  OutputFile trace_;
  OutputFile screen_;
  InputRecorder recorder_;
  bool recording_ = false;
  std::optional<RecordedDrive> recorded_drive_;  // what a recording's start-up found
  TemporaryDrive replay_drive_;
  TemporaryRecordedDrive replay_recorded_drive_;
  std::filesystem::path drive_a_;
  std::string start_warning_;
  std::string start_note_;
};

// The whole run, from the command line to the exit status: "gulborin: <message>" and 2 for
// a command line that cannot run, 1 for any other fault.
int RunSession(int argc, const char* const* argv, FrontEnds& front_ends);

}  // namespace gulborin
