// SPDX-License-Identifier: GPL-2.0-or-later
// The browser's entry: its one front end, the page, and drive A: in the browser's storage;
// the entry session does the rest, as on the desktop. The page names the files it keeps
// (drive A:, the trace, the recording) on the command line it passes, since it reads them.
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "console/real_time/live_core.h"
#include "console/web/web_front_end.h"
#include "console/web/web_page.h"
#include "entry/session.h"

namespace {

using namespace gulborin;

class PageFrontEnd final : public FrontEnds {
 public:
  std::string Choose(const std::string&) const override { return "web"; }

  std::unique_ptr<Host> Open(Session& session) override {
    LiveOptions live;
    live.volume = 100;  // the page's own volume control sets the level
    live.input = &session.Timeline();
    // Told on the picture too, as the window tells a missing drive: the console is where a
    // player never looks.
    if (storage_refused_) {
      live.start_note = "NO STORAGE: NOTHING IS SAVED\nthe browser keeps none for this page";
    }
    auto host = std::make_unique<LiveCore>(
        std::make_unique<WebFrontEnd>(drive_ ? &*drive_ : nullptr), live);
    std::string why;
    if (!host->OpenSound(why)) std::cerr << "gulborin: " << why << "\n";
    return host;
  }

  bool ReadsSettings() const override { return false; }
  bool OutputsRequired() const override { return false; }

  // Where the browser refuses its storage (a private window) the drive has no disk, and
  // saves do nothing.
  void MountDrive(const std::filesystem::path& dir) override {
    const std::string path = dir.string();
    ::mkdir(path.c_str(), 0700);
    if (gulborin_drive_mount(path.c_str())) {
      drive_.emplace(path);
      return;
    }
    ::rmdir(path.c_str());
    storage_refused_ = true;
    std::cerr << "gulborin: the browser keeps no storage here; the high score and speed are "
                 "not saved\n";
  }

  void WriteBackDrive() override {
    if (!drive_) return;
    drive_->SyncIfChanged();
    gulborin_drive_flush();
  }

 private:
  std::optional<WebDrive> drive_;
  bool storage_refused_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  PageFrontEnd front_end;
  const int status = RunSession(argc, argv, front_end);
  gulborin_ended(status);
  return status;
}
