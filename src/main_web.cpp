// The browser build's entry, as src/main.cpp is the desktop's: reads the command line the
// page passes (the same option table), builds the browser console and the Console, runs the
// game, and writes drive A: back to the browser's storage at the end. The page names the
// files it keeps (drive A:, the trace, the recording) itself, since it is what reads them.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "console/machine/console.h"
#include "console/input/input_record.h"
#include "console/input/input_timeline.h"
#include "console/real_time/real_time_host.h"
#include "console/web/web_console.h"
#include "console/web/web_page.h"
#include "entry/command_files.h"
#include "entry/options.h"
#include "gulborin.h"

namespace {

using namespace gulborin;

// Drive A: in the browser's storage, or none where the browser refuses it (a private
// window): then saves do nothing.
std::optional<WebDrive> MountDrive(const Options& options) {
  if (!options.drive_a) return std::nullopt;
  const std::string path = options.drive_a->string();
  ::mkdir(path.c_str(), 0700);
  if (gulborin_drive_mount(path.c_str())) return WebDrive(path);
  ::rmdir(path.c_str());
  std::cerr << "gulborin: the browser keeps no storage here; the high score and speed are "
               "not saved\n";
  return std::nullopt;
}

int Run(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  std::optional<WebDrive> drive = MountDrive(options);

  OutputFile trace;
  if (options.trace && !trace.Open(*options.trace)) {
    std::cerr << "gulborin: cannot write " << *options.trace << ": " << std::strerror(errno)
              << "\n";
  }
  // Readable by the page at any moment of the game.
  if (trace.stream) *trace.stream << std::unitbuf;

  InputTimeline timeline;
  InputRecorder recorder;
  std::string why;
  if (options.record) {
    if (recorder.Open(*options.record, RecordingHeader(GULBORIN_VERSION, "web"), why)) {
      timeline.SetRecorder(&recorder);
    } else {
      std::cerr << "gulborin: cannot record: " << why << "\n";
    }
  }

  LiveOptions live;
  live.volume = 100;  // the page's own volume control sets the level
  live.input = &timeline;
  RealTimeHost host(std::make_unique<WebConsole>(drive ? &*drive : nullptr), live);
  if (!host.OpenSound(why)) std::cerr << "gulborin: " << why << "\n";

  ConsoleConfig config;
  // A directory that is not there is a drive without a disk.
  if (options.drive_a) config.drive_a = *options.drive_a;
  config.trace = trace.stream;
  config.trace_all = options.trace_all;
  int status = 0;
  {
    Console console(host, std::move(config));
    try {
      RunGulborin(console);
    } catch (const ProgramEnd& end) {
      host.Finish(console);
      status = end.status;
    }
  }
  if (drive) {
    drive->SyncIfChanged();
    gulborin_drive_flush();
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 1;
  try {
    status = Run(argc, argv);
  } catch (const UsageError& error) {
    std::cerr << "gulborin: " << error.message << "\n";
    status = 2;
  } catch (const std::exception& error) {
    std::cerr << "gulborin: " << error.what() << "\n";
  }
  gulborin_ended(status);
  return status;
}
