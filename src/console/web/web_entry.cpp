// The browser build's entry, as src/main.cpp is the desktop's: builds the browser console and
// the Console from what the page passes (its address's parameters), runs the game, and
// writes drive A: back to the browser's storage at the end. The page always records the
// keyboard, so that what was played can be saved and replayed headless.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/input/input_record.h"
#include "console/input/input_timeline.h"
#include "console/real_time/real_time_host.h"
#include "console/web/web_console.h"
#include "console/web/web_page.h"
#include "gulborin.h"

namespace {

using namespace gulborin;

constexpr const char* kDrive = "/A";
constexpr const char* kTrace = "/tmp/trace.txt";
constexpr const char* kRecording = "/tmp/recording.txt";

int Run(int argc, char** argv) {
  bool trace_on = false, trace_all = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--trace") trace_on = true;
    if (arg == "--trace-all") trace_on = trace_all = true;
  }

  std::optional<WebDrive> drive;
  ::mkdir(kDrive, 0700);
  if (gulborin_drive_mount(kDrive)) {
    drive.emplace(kDrive);
  } else {
    // No storage (a private window): a drive without a disk, so saves do nothing.
    ::rmdir(kDrive);
    std::cerr << "gulborin: the browser keeps no storage here; the high score and speed are "
                 "not saved\n";
  }

  std::ofstream trace;
  if (trace_on) trace.open(kTrace, std::ios::binary | std::ios::trunc);
  // Readable by the page at any moment of the game.
  if (trace) trace << std::unitbuf;

  InputTimeline timeline;
  InputRecorder recorder;
  std::string why;
  if (recorder.Open(kRecording, RecordingHeader(GULBORIN_VERSION, "web"), why)) {
    timeline.SetRecorder(&recorder);
  } else {
    std::cerr << "gulborin: cannot record: " << why << "\n";
  }

  LiveOptions live;
  live.volume = 100;  // the page's own volume control sets the level
  live.input = &timeline;
  RealTimeHost host(std::make_unique<WebConsole>(drive ? &*drive : nullptr), live);
  if (!host.OpenSound(why)) std::cerr << "gulborin: " << why << "\n";

  ConsoleConfig config;
  config.drive_a = kDrive;
  config.trace = trace ? &trace : nullptr;
  config.trace_all = trace_all;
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
  } catch (const std::exception& error) {
    std::cerr << "gulborin: " << error.what() << "\n";
  }
  gulborin_ended(status);
  return status;
}
