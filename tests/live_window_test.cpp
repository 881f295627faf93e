// The window console end to end: the built binary in a real X server (Xvfb), with keys sent
// as X events by xdotool, the picture read back from the window and the beeper written to a
// file by SDL's disk audio driver.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/formats/picture.h"
#include "console/window/sharp_scale.h"
#include "live_support.h"

namespace gulborin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using live::Have;
using live::LimitSeconds;
using live::Lines;
using live::Slurp;

// Shell functions for the scripts that run under Xvfb. $GULBORIN is the binary, $DIR the
// test's directory; the game's drive A: is $DIR/A.
constexpr const char* kPrelude = R"sh(
set -u
# The window keeps playing in the background unless FOCUS_PAUSE is set: only the test of that
# rule should depend on where X puts the focus.
start_game() {
  local focus=--no-focus-pause
  [ -n "${FOCUS_PAUSE:-}" ] && focus=--focus-pause
  env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$DIR/audio.raw" \
    "$GULBORIN" --console window --scale 1 --drive-a "$DIR/A" --trace "$DIR/trace.txt" $focus \
    "$@" 2>"$DIR/stderr.txt" &
  game=$!
}
# Polls a condition for up to $WAIT_LIMIT s; a run that never gets there is ended and the
# script fails.
wait_until() {
  local end=$((SECONDS + WAIT_LIMIT))
  until eval "$1"; do
    if ((SECONDS > end)); then
      echo "timed out waiting for: $1; the trace ends:" >&2
      tail -n 5 "$DIR/trace.txt" >&2
      kill -KILL $game 2>/dev/null
      exit 3
    fi
    sleep 0.05
  done
}
# The game's virtual clock has passed $1 us (with --trace-all a line comes every few ms).
clock_past() {
  local t
  t=$(tail -n 1 "$DIR/trace.txt" 2>/dev/null | cut -d' ' -f1)
  [ -n "$t" ] && [ "$t" -ge "$1" ] 2>/dev/null
}
# The title's last line (row 23) has been written.
title_written() { sed -n '/Locate 23 22/,$p' "$DIR/trace.txt" 2>/dev/null | grep -q '"）"'; }
# The title waits for its key: with --trace-all, the read after its last character and the
# 101 that empty the key buffer are over (a key typed before then is thrown away, as the
# original does).
title_waiting() {
  [ "$(sed -n '/Locate 23 22/,$p' "$DIR/trace.txt" 2>/dev/null | sed -n '/PrintText "）"/,$p' |
    grep -c ReadKey)" -gt 102 ]
}
window_id() { xdotool search --name '^GULBORIN$' 2>/dev/null | head -1; }
ended() { ! kill -0 $game 2>/dev/null; }
# The cannon (row 22) has been drawn right of where it was first drawn.
cannon_moved() {
  grep -A1 '^[0-9]* Locate 22 ' "$DIR/trace.txt" 2>/dev/null |
    awk '/Locate 22 /{c=$4} /PrintText "\{7621\}"/{if (f == "") f=c; else if (c > f) m=1} END{exit !m}'
}
finish() { wait $game; echo $? >"$DIR/status"; }
)sh";

// A 640x400 RGB capture as the palette's colour numbers (0 where no colour matches).
Picture PaletteIndices(const std::vector<uint8_t>& rgb) {
  Picture picture(640 * 400, 0);
  for (size_t i = 0; i < picture.size(); ++i) {
    for (uint8_t c = 0; c < 8; ++c) {
      if (kPalette[c].r == rgb[i * 3] && kPalette[c].g == rgb[i * 3 + 1] &&
          kPalette[c].b == rgb[i * 3 + 2]) {
        picture[i] = c;
      }
    }
  }
  return picture;
}

class WindowConsole : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {}

  void SetUp() override {
    if (!Have("Xvfb") || !Have("xauth") || !Have("xdotool")) {
      GTEST_SKIP() << "Xvfb, xauth and xdotool are needed for the window console's tests "
                      "(apt-get install xvfb xauth xdotool)";
    }
    dir_ = MakeDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_);
  }

  static fs::path MakeDir(const std::string& name) { return live::FreshRunDir("window-" + name); }

  // Starts a script under its own X server; returns the shell's process id.
  static pid_t Start(const fs::path& dir, const std::string& script) {
    std::ofstream(dir / "script.sh") << live::ShellLimits() << kPrelude << script;
    const std::string command = "cd '" + dir.string() +
                                "' && GULBORIN='" GULBORIN_BINARY "' DIR='" + dir.string() +
                                "' exec '" GULBORIN_WITH_XVFB
                                "' '-screen 0 1280x1024x24' bash script.sh"
                                " >'" +
                                dir.string() + "/script.out' 2>&1";
    const pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }

  // The script's exit status; a script still running after the limit (beyond those of its
  // own waits) is killed (-1).
  static int Wait(pid_t pid) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(LimitSeconds(300));
    for (;;) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid)
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      if (std::chrono::steady_clock::now() > end) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(20ms);
    }
  }

  static int Run(const fs::path& dir, const std::string& script) {
    return Wait(Start(dir, script));
  }

  static std::string Diagnostics(const fs::path& dir) {
    return "script: " + Slurp(dir / "script.out") + "\ngame's stderr: " + Slurp(dir / "stderr.txt");
  }

  fs::path dir_;
};

// --- The title: the picture in the window and the tones on the beeper -------------------

// Starts the game with `options` and takes the window's picture (window.png) once the game's
// clock is well past the title's last line, so that the window has presented it, however
// late the machine let it.
std::string TitlePictureScript(const std::string& options) {
  return "\nstart_game " + options + R"sh(
wait_until title_written
wait_until '[ -n "$(window_id)" ]'
wait_until 'clock_past 1200000'
import -window "$(window_id)" "$DIR/window.png"
kill -TERM $game
finish
)sh";
}

// The headless console's picture of the title at 1.5 s (png/snap-1500.png) and its screen
// dump (dump.txt), in `dir` with the drive A there; the command's status.
int HeadlessTitle(const fs::path& dir) {
  const std::string headless = "cd '" + dir.string() +
                               "' && '" GULBORIN_BINARY
                               "' --console headless --drive-a A --until 1600 --snap 1500"
                               " --png png --screen dump.txt";
  return std::system(headless.c_str());
}

// One run of the title in the window, shared by the tests that look at it.
struct TitleRun {
  fs::path dir;
  int script_status = -1;
};

// A 640x400 RGB picture read through ImageMagick.
std::vector<uint8_t> ReadRgb(const fs::path& png, const fs::path& rgb) {
  const std::string command = "convert '" + png.string() + "' -depth 8 'rgb:" + rgb.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  const std::string bytes = Slurp(rgb);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The rows of the screen dump's colour block with a blinking cell in them (1-based).
std::set<int> BlinkingRows(const std::string& dump) {
  const std::vector<std::string> lines = Lines(dump);
  std::set<int> rows;
  // "@ <ms>", 25 text lines, then 25 colour lines.
  for (int row = 1; row <= 25 && 26 + row - 1 < static_cast<int>(lines.size()); ++row) {
    for (const char c : lines[static_cast<size_t>(25 + row)]) {
      if (c >= 'g' && c <= 'v') rows.insert(row);
    }
  }
  return rows;
}

class WindowTitle : public WindowConsole {
 protected:
  // The title's run number `attempt`; the first is shared by the tests that look at it.
  static const TitleRun& Title(int attempt = 0) {
    static std::map<int, TitleRun> runs;
    if (const auto found = runs.find(attempt); found != runs.end()) return found->second;
    TitleRun& r = runs[attempt];
    r.dir = MakeDir("title-" + std::to_string(attempt));
    r.script_status = Run(r.dir, TitlePictureScript("--trace-all"));
    return r;
  }
};

TEST_F(WindowTitle, WindowShowsTheHeadlessSnapshotOfTheSameMoment) {
  const TitleRun& run = Title();
  ASSERT_EQ(run.script_status, 0) << Diagnostics(run.dir);
  // The title is complete at about 0.78 s of virtual time and then waits for a key; only its
  // blinking line changes from then on.
  const fs::path snaps = dir_ / "png";
  ASSERT_EQ(HeadlessTitle(dir_), 0);
  const std::vector<uint8_t> expected = ReadRgb(snaps / "snap-1500.png", dir_ / "snap.rgb");
  const std::vector<uint8_t> shown = ReadRgb(run.dir / "window.png", dir_ / "window.rgb");
  ASSERT_EQ(expected.size(), 640u * 400u * 3u);
  ASSERT_EQ(shown.size(), expected.size()) << "the window is not 640x400 at --scale 1";

  const std::set<int> blinking = BlinkingRows(Slurp(dir_ / "dump.txt"));
  EXPECT_FALSE(blinking.empty()) << "the title has a blinking line";
  int differing = 0;
  int lit = 0;
  std::string first;
  for (int y = 0; y < 400; ++y) {
    if (blinking.count(y / 16 + 1)) continue;
    for (int x = 0; x < 640; ++x) {
      const size_t i = (static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 3;
      const bool same = shown[i] == expected[i] && shown[i + 1] == expected[i + 1] &&
                        shown[i + 2] == expected[i + 2];
      if (shown[i] | shown[i + 1] | shown[i + 2]) ++lit;
      if (!same && differing++ == 0) first = std::to_string(x) + "," + std::to_string(y);
    }
  }
  EXPECT_EQ(differing, 0) << "first at " << first;
  EXPECT_GT(lit, 10000) << "the window shows the title";
}

// At 4:3 the window stretches the frame sharp bilinear: what it shows is the headless
// picture of the same moment put through the same scaler (whose own tests hold it against
// an independent computation), outside the rows the blinking line reaches.
TEST_F(WindowConsole, AtFourToThreeTheFrameIsTheHeadlessPictureSharplyStretched) {
  const int status = Run(dir_, TitlePictureScript("--trace-all --mute --aspect 4:3"));
  ASSERT_EQ(status, 0) << Diagnostics(dir_);
  ASSERT_EQ(HeadlessTitle(dir_), 0);
  const std::vector<uint8_t> rgb = ReadRgb(dir_ / "png" / "snap-1500.png", dir_ / "snap.rgb");
  ASSERT_EQ(rgb.size(), 640u * 400u * 3u);
  const Picture picture = PaletteIndices(rgb);
  SharpScaler scaler({640, 480});
  std::vector<uint32_t> expected(640 * 480);
  scaler.Scale(picture, expected.data(), 640 * 4);
  const std::vector<uint8_t> shown = ReadRgb(dir_ / "window.png", dir_ / "window.rgb");
  ASSERT_EQ(shown.size(), 640u * 480u * 3u) << "the window is not 640x480 at --scale 1, 4:3";
  std::set<int> skipped;  // output rows that a blinking text row reaches
  for (const int row : BlinkingRows(Slurp(dir_ / "dump.txt"))) {
    const RowSpan reached = scaler.RowsOf((row - 1) * 16, row * 16 - 1);
    for (int y = reached.first; y < reached.first + reached.count; ++y) skipped.insert(y);
  }
  int differing = 0;
  std::string first;
  for (int y = 0; y < 480; ++y) {
    if (skipped.count(y)) continue;
    for (int x = 0; x < 640; ++x) {
      const size_t i = static_cast<size_t>(y) * 640 + static_cast<size_t>(x);
      const uint32_t want = expected[i];
      const int channels[3] = {static_cast<int>(want >> 16 & 0xFF),
                               static_cast<int>(want >> 8 & 0xFF), static_cast<int>(want & 0xFF)};
      for (int c = 0; c < 3; ++c) {
        if (std::abs(shown[i * 3 + static_cast<size_t>(c)] - channels[c]) > 1) {
          if (differing++ == 0) first = std::to_string(x) + "," + std::to_string(y);
          break;
        }
      }
    }
  }
  EXPECT_EQ(differing, 0) << "first at " << first;
}

// The window made larger in the middle of play: the frame is drawn again at the new size,
// what changes from then on goes up there, and the note of a pause comes over it. The
// picture at the pause is the headless one of the same moment, scaled into the letterbox
// on black, with the note in place: through the window's own surface (as without a GPU) and
// through SDL's software renderer (the path a GPU's renderer takes), square and at 4:3.
TEST_F(WindowConsole, AfterAResizeInPlayThePausedFrameIsTheHeadlessPictureScaled) {
  struct Case {
    const char* name;
    const char* env;  // exported before the game starts
    bool aspect_4_3;
  };
  const Case cases[] = {
      {"surface", "", false},
      {"surface-4x3", "", true},
      {"renderer", "export SDL_RENDER_DRIVER=software", false},
  };
  // Within the X server's 1280x1024 screen, where import can read it all.
  constexpr int kW = 1280;
  constexpr int kH = 1010;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = MakeDir(std::string("resize-") + c.name);
    std::ofstream(dir / "A" / "INV.SPD") << " 1        ";
    const int status =
        Run(dir, std::string(c.env) + "\nASPECT=" + (c.aspect_4_3 ? "--aspect=4:3" : "") + R"sh(
lines() { wc -l <"$DIR/trace.txt"; }
still() { local a; a=$(lines); sleep 1; [ "$a" = "$(lines)" ]; }
start_game --trace-all --mute --record "$DIR/rec.txt" $ASPECT
wait_until title_waiting
wait_until '[ -n "$(window_id)" ]'
w=$(window_id)
xdotool windowfocus --sync "$w"
xdotool key space
wait_until '[ "$(grep -c "PrintText \"{7621}\"" "$DIR/trace.txt")" -ge 3 ]'
xdotool windowmove --sync "$w" 0 0
xdotool windowsize --sync "$w" )sh" +
                     std::to_string(kW) + " " + std::to_string(kH) +
                     R"sh(
# The cannon moves only once the window has its new size.
xdotool keydown Right
wait_until cannon_moved
xdotool keyup Right
xdotool key F1
wait_until still
tail -n 1 "$DIR/trace.txt" | cut -d' ' -f1 >"$DIR/paused_at"
import -window "$w" "$DIR/paused.png"
kill -TERM $game
finish
)sh");
    ASSERT_EQ(status, 0) << Diagnostics(dir);

    // The same moment headless: the last operation before the pause (nothing happens after
    // it until the pause ends).
    const int64_t at_us = std::stoll(Slurp(dir / "paused_at"));
    char ms[32];
    std::snprintf(ms, sizeof ms, "%lld.%03lld", static_cast<long long>(at_us / 1000),
                  static_cast<long long>(at_us % 1000));
    const std::string headless =
        "cd '" + dir.string() +
        "' && '" GULBORIN_BINARY "' --console headless --input rec.txt --until " +
        std::to_string(at_us / 1000 + 100) + " --snap " + ms + " --png png --screen dump.txt";
    ASSERT_EQ(std::system(headless.c_str()), 0);
    fs::path snap;
    for (const auto& entry : fs::directory_iterator(dir / "png")) snap = entry.path();
    const std::vector<uint8_t> rgb = ReadRgb(snap, dir / "snap.rgb");
    ASSERT_EQ(rgb.size(), 640u * 400u * 3u);
    const Picture picture = PaletteIndices(rgb);

    // The frame at twice its size, centred on black.
    const int box_w = 1280;
    const int box_h = c.aspect_4_3 ? 960 : 800;
    const int box_x = (kW - box_w) / 2;
    const int box_y = (kH - box_h) / 2;
    std::vector<uint32_t> expected(static_cast<size_t>(kW) * kH, 0);
    std::vector<bool> blinking(kH, false);  // window rows a blinking text row reaches
    const std::set<int> blinking_rows = BlinkingRows(Slurp(dir / "dump.txt"));
    uint32_t* box = &expected[static_cast<size_t>(box_y) * kW + box_x];
    if (c.aspect_4_3) {
      SharpScaler scaler({box_w, box_h});
      scaler.Scale(picture, box, kW * 4);
      for (const int row : blinking_rows) {
        const RowSpan reached = scaler.RowsOf((row - 1) * 16, row * 16 - 1);
        for (int y = reached.first; y < reached.first + reached.count; ++y) {
          blinking[static_cast<size_t>(box_y + y)] = true;
        }
      }
    } else {
      for (int y = 0; y < box_h; ++y) {
        for (int x = 0; x < box_w; ++x) {
          box[static_cast<size_t>(y) * kW + x] = Argb(kPalette[picture[(y / 2) * 640 + x / 2]]);
        }
      }
      for (const int row : blinking_rows) {
        for (int y = (row - 1) * 32; y < row * 32; ++y) {
          blinking[static_cast<size_t>(box_y + y)] = true;
        }
      }
    }
    // "PAUSED" on its note: six letters of 8x16 dots with 8 dots round them, at twice the
    // size, in the middle of the frame's width a third of the way down.
    const int note_w = (6 * 8 + 16) * 2;
    const int note_h = (16 + 16) * 2;
    const int note_x = box_x + (box_w - note_w) / 2;
    const int note_y = box_y + box_h / 3 - note_h / 2;

    const std::vector<uint8_t> shown = ReadRgb(dir / "paused.png", dir / "paused.rgb");
    ASSERT_EQ(shown.size(), static_cast<size_t>(kW) * kH * 3) << "the window is not 1280x1010";
    const auto is = [&](size_t i, Rgb colour) {
      return shown[i * 3] == colour.r && shown[i * 3 + 1] == colour.g &&
             shown[i * 3 + 2] == colour.b;
    };
    const int tolerance = c.aspect_4_3 ? 1 : 0;
    int differing = 0;
    int off_note = 0;
    std::string first;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const size_t i = static_cast<size_t>(y) * kW + x;
        if (x >= note_x && x < note_x + note_w && y >= note_y && y < note_y + note_h) {
          const bool edge =
              x == note_x || x == note_x + note_w - 1 || y == note_y || y == note_y + note_h - 1;
          if (!(is(i, kPalette[7]) || (!edge && is(i, kPalette[1])))) ++off_note;
          continue;
        }
        if (blinking[static_cast<size_t>(y)]) continue;
        const uint32_t want = expected[i];
        const int channels[3] = {static_cast<int>(want >> 16 & 0xFF),
                                 static_cast<int>(want >> 8 & 0xFF), static_cast<int>(want & 0xFF)};
        for (int k = 0; k < 3; ++k) {
          if (std::abs(shown[i * 3 + static_cast<size_t>(k)] - channels[k]) > tolerance) {
            if (differing++ == 0) first = std::to_string(x) + "," + std::to_string(y);
            break;
          }
        }
      }
    }
    EXPECT_EQ(differing, 0) << "first at " << first;
    EXPECT_EQ(off_note, 0) << "the note is white on blue with a white edge";
    if (!HasFailure()) fs::remove_all(dir);
  }
}

// Float samples of SDL's disk driver at the beeper's rate.
constexpr int kRate = 48000;

struct Burst {
  size_t start = 0;
  size_t length = 0;
  int crossings = 0;
};

// Runs of sound separated by at least a millisecond of silence.
std::vector<Burst> Bursts(const std::string& raw) {
  std::vector<float> s(raw.size() / sizeof(float));
  std::memcpy(s.data(), raw.data(), s.size() * sizeof(float));
  std::vector<Burst> bursts;
  constexpr float kQuiet = 1e-4f;
  constexpr size_t kGap = kRate / 1000;
  size_t i = 0;
  while (i < s.size()) {
    if (std::fabs(s[i]) <= kQuiet) {
      ++i;
      continue;
    }
    Burst b;
    b.start = i;
    size_t last = i;
    for (size_t j = i; j < s.size() && j - last < kGap; ++j) {
      if (std::fabs(s[j]) > kQuiet) last = j;
    }
    b.length = last + 1 - i;
    for (size_t k = i + 1; k <= last; ++k) b.crossings += (s[k - 1] < 0) != (s[k] < 0);
    bursts.push_back(b);
    i = last + 1;
  }
  return bursts;
}

// The tones as the game scheduled them; one that starts before the last has ended
// replaces it, so a run of them sounds as one burst.
struct ScheduledRun {
  int64_t start_us;
  int64_t end_us;
  int hz;
};

std::vector<ScheduledRun> ScheduledRuns(const std::string& trace) {
  std::vector<ScheduledRun> runs;
  for (const std::string& line : Lines(trace)) {
    std::istringstream in(line);
    int64_t at = 0;
    std::string op;
    int hz = 0;
    double duration = 0;
    if (!(in >> at >> op) || op != "Tone" || !(in >> hz >> duration)) continue;
    const int64_t end = at + std::llround(duration * 1'000'000 / 18.2);
    if (!runs.empty() && runs.back().hz == hz && at <= runs.back().end_us) {
      runs.back().end_us = end;
    } else {
      runs.push_back({at, end, hz});
    }
  }
  return runs;
}

// How far SDL's disk driver, which stands in for a sound card here, lets its pace wander
// against the wall clock within one run on a loaded machine (seen: up to 4 %). The beeper
// keeps its tones on the wall clock as the device's clock runs, so a tone's length in the
// capture moves with that pace; the exact lengths on a steady device clock are the beeper's
// own tests' (on simulated devices 4 % fast and slow) and tools/measure_tone_starts.sh's
// (through PulseAudio on the system clock).
constexpr double kDiskDriverWander = 0.06;

// Where the bursts differ from the scheduled runs in number, length or pitch; empty when
// each run sounds as one burst of its length.
std::string Mismatch(const std::vector<ScheduledRun>& runs, const std::vector<Burst>& bursts) {
  if (bursts.size() != runs.size()) {
    return std::to_string(bursts.size()) + " bursts for " + std::to_string(runs.size()) +
           " runs of tones";
  }
  std::string out;
  for (size_t n = 0; n < runs.size(); ++n) {
    const double seconds = static_cast<double>(runs[n].end_us - runs[n].start_us) / 1e6;
    const double samples = seconds * kRate;
    // Two zero crossings a cycle, rendered at the nominal rate.
    const double crossings = 2.0 * runs[n].hz * static_cast<double>(bursts[n].length) / kRate;
    if (std::fabs(static_cast<double>(bursts[n].length) - samples) >
            std::max(3.0, kDiskDriverWander * samples) ||
        std::fabs(bursts[n].crossings - crossings) > 2.0) {
      out += "burst " + std::to_string(n + 1) + ": " + std::to_string(bursts[n].length) +
             " samples, " + std::to_string(bursts[n].crossings) + " zero crossings for " +
             std::to_string(samples) + " and " + std::to_string(crossings) + "; ";
    }
  }
  return out;
}

TEST_F(WindowTitle, BeeperPlaysTheScheduledTonesForTheirLengths) {
  // The beeper can only play a tone once the game has scheduled it: a machine that stalls
  // the game in the middle of a run of tones cuts the run into pieces. So the lengths are
  // measured on a run the machine left alone, and the title is played again (a few times at
  // most) until one is: a beeper that gets a length wrong gets it wrong on every run.
  constexpr int kAttempts = 4;
  std::string seen;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const TitleRun& run = Title(attempt);
    ASSERT_EQ(run.script_status, 0) << Diagnostics(run.dir);
    const std::vector<ScheduledRun> runs = ScheduledRuns(Slurp(run.dir / "trace.txt"));
    ASSERT_GE(runs.size(), 2u) << "the title's lines sound their tones";
    for (const ScheduledRun& r : runs) EXPECT_EQ(r.hz, 500);
    const std::vector<Burst> bursts = Bursts(Slurp(run.dir / "audio.raw"));
    std::string mismatch = Mismatch(runs, bursts);
    // The silences between them at least as scheduled, within the driver's wander: the
    // beeper follows the game's clock. A stall of the game can make a silence longer; one
    // too short to be re-based (the game late by less than 100 ms) can shorten the silence
    // after a tone it made late, so such a run is played again too.
    for (size_t n = 1; mismatch.empty() && n < runs.size(); ++n) {
      const double gap_us = static_cast<double>(runs[n].start_us - runs[n - 1].end_us);
      const double gap =
          static_cast<double>(bursts[n].start - bursts[n - 1].start - bursts[n - 1].length);
      if (gap / kRate * 1e6 < gap_us * (1 - kDiskDriverWander) - 1000) {
        mismatch += "silence before burst " + std::to_string(n + 1) + ": " +
                    std::to_string(gap / kRate * 1e6) + " us for " + std::to_string(gap_us);
      }
    }
    if (mismatch.empty()) return;
    seen += "run " + std::to_string(attempt + 1) + ": " + mismatch + "\n";
  }
  ADD_FAILURE() << "no run sounded the scheduled tones for their lengths:\n" << seen;
}

// --- Keys as X events ----------------------------------------------------------------------

TEST_F(WindowConsole, KeysStartAGameAndMoveTheCannon) {
  std::ofstream(dir_ / "A" / "INV.SPD") << " 1        ";
  const int status = Run(dir_, R"sh(
start_game --trace-all
wait_until title_waiting
wait_until '[ -n "$(window_id)" ]'
xdotool windowfocus --sync "$(window_id)"
xdotool key space
# The cannon stands on row 22 of the first wave.
wait_until '[ "$(grep -c "PrintText \"{7621}\"" "$DIR/trace.txt")" -ge 3 ]'
xdotool keydown Right
# Held until the game has drawn the cannon a column to the right, however long that takes.
wait_until cannon_moved
xdotool keyup Right
kill -TERM $game
finish
)sh");
  ASSERT_EQ(status, 0) << Diagnostics(dir_);
  const std::vector<std::string> trace = Lines(Slurp(dir_ / "trace.txt"));
  // The cannon's columns: a Locate on row 22 followed by the cannon glyph.
  std::vector<int> columns;
  bool started = false;
  for (size_t i = 0; i + 1 < trace.size(); ++i) {
    if (trace[i].find("ReadKey -> \" \"") != std::string::npos) started = true;
    int64_t at = 0;
    int row = 0;
    int column = 0;
    char op[16] = {};
    if (std::sscanf(trace[i].c_str(), "%ld %15s %d %d", &at, op, &row, &column) == 4 &&
        std::string(op) == "Locate" && row == 22 &&
        trace[i + 1].find("PrintText \"{7621}\"") != std::string::npos) {
      columns.push_back(column);
    }
  }
  EXPECT_TRUE(started) << "the space bar reached the title as a character";
  ASSERT_FALSE(columns.empty()) << "a wave was played";
  int rightmost = columns.front();
  for (int c : columns) rightmost = std::max(rightmost, c);
  EXPECT_GT(rightmost, columns.front()) << "the held right arrow moved the cannon";
}

// --- Pause and focus ----------------------------------------------------------------------

int Number(const fs::path& file) {
  const std::string text = Slurp(file);
  return text.empty() ? -1 : std::stoi(text);
}

// The run's recording (rec.txt) played headless on a drive A: at the fastest pace traces the
// same game as the run did (trace.txt).
void ExpectReplaysAlike(const fs::path& dir) {
  fs::create_directories(dir / "B");
  std::ofstream(dir / "B" / "INV.SPD") << " 1        ";
  const std::string replay = "'" GULBORIN_BINARY "' --console headless --trace-all --drive-a '" +
                             (dir / "B").string() + "' --input '" + (dir / "rec.txt").string() +
                             "' --trace '" + (dir / "replayed.txt").string() + "'";
  ASSERT_EQ(std::system(replay.c_str()), 0);
  const std::string diff = "'" GULBORIN_TRACE_DIFF "' '" + (dir / "trace.txt").string() + "' '" +
                           (dir / "replayed.txt").string() + "' >'" + (dir / "diff.txt").string() +
                           "'";
  EXPECT_EQ(std::system(diff.c_str()), 0) << Slurp(dir / "diff.txt");
}

TEST_F(WindowConsole, PauseAndFocusStopTheClockAndTheRecordingReplaysAlike) {
  std::ofstream(dir_ / "A" / "INV.SPD") << " 1        ";
  const int status = Run(dir_, R"sh(
lines() { wc -l <"$DIR/trace.txt"; }
# The trace stands still: the same length a second apart (in play it grows all the time).
still() { local a; a=$(lines); sleep 1; [ "$a" = "$(lines)" ]; }
grown_past() { [ "$(lines)" -gt "$(cat "$DIR/$1")" ]; }
FOCUS_PAUSE=1 start_game --trace-all --record "$DIR/rec.txt"
wait_until title_waiting
wait_until '[ -n "$(window_id)" ]'
w=$(window_id)
xdotool windowfocus --sync "$w"
xdotool key space
wait_until '[ "$(grep -c "PrintText \"{7621}\"" "$DIR/trace.txt")" -ge 3 ]'
xdotool keydown Right
wait_until cannon_moved
xdotool key F1
wait_until still
lines >"$DIR/paused-1"
import -window "$w" "$DIR/paused.png"
xdotool keyup Right
xdotool key Left space
sleep 1
lines >"$DIR/paused-2"
xdotool key F1
wait_until 'grown_past paused-2'
# Another window takes the focus.
display -size 64x64 xc:white &
other=$!
wait_until '[ -n "$(xdotool search --name ImageMagick 2>/dev/null | head -1)" ]'
xdotool windowfocus --sync "$(xdotool search --name ImageMagick | head -1)"
wait_until still
lines >"$DIR/away-1"
sleep 1
lines >"$DIR/away-2"
xdotool windowfocus --sync "$w"
wait_until 'grown_past away-2'
lines >"$DIR/back"
kill $other
kill -TERM $game
finish
)sh");
  ASSERT_EQ(status, 0) << Diagnostics(dir_);
  EXPECT_EQ(Slurp(dir_ / "status"), "0\n");
  // Nothing of the game happened while paused or in the background, and it went on after.
  EXPECT_GT(Number(dir_ / "paused-1"), 0);
  EXPECT_EQ(Number(dir_ / "paused-2"), Number(dir_ / "paused-1"));
  EXPECT_GT(Number(dir_ / "away-1"), Number(dir_ / "paused-2"));
  EXPECT_EQ(Number(dir_ / "away-2"), Number(dir_ / "away-1"));
  EXPECT_GT(Number(dir_ / "back"), Number(dir_ / "away-2"));

  // The note over the picture, in the frame's blue.
  const std::vector<uint8_t> shown = ReadRgb(dir_ / "paused.png", dir_ / "paused.rgb");
  ASSERT_EQ(shown.size(), 640u * 400u * 3u);
  const size_t at = (static_cast<size_t>(120) * 640 + 292) * 3;
  EXPECT_EQ(shown[at], kPalette[1].r);
  EXPECT_EQ(shown[at + 1], kPalette[1].g);
  EXPECT_EQ(shown[at + 2], kPalette[1].b);

  // The recording plays the same game: the pauses are not in it.
  ExpectReplaysAlike(dir_);
  // Right was let go where the pause began; the keys typed while paused are not there.
  const std::string recording = Slurp(dir_ / "rec.txt");
  EXPECT_NE(recording.find(" up right\n"), std::string::npos) << recording;
  EXPECT_EQ(recording.find(" hold left\n"), std::string::npos) << recording;
}

// --- The player's keys ------------------------------------------------------------------

TEST_F(WindowConsole, BoundKeysMoveFireAndPauseAndTheRecordingHoldsTheGamesKeys) {
  std::ofstream(dir_ / "A" / "INV.SPD") << " 1        ";
  std::ofstream(dir_ / "keys.conf") << "[keys]\nleft = a\nright = d\nfire = w\npause = p\n";
  const int status = Run(dir_, R"sh(
lines() { wc -l <"$DIR/trace.txt"; }
still() { local a; a=$(lines); sleep 1; [ "$a" = "$(lines)" ]; }
grown_past() { [ "$(lines)" -gt "$(cat "$DIR/$1")" ]; }
# The cannon's column as last drawn.
cannon() {
  grep -A1 '^[0-9]* Locate 22 ' "$DIR/trace.txt" 2>/dev/null |
    awk '/Locate 22 /{c=$4} /PrintText "\{7621\}"/{k=c} END{print k+0}'
}
shots() { grep -c ' Tone 5000 ' "$DIR/trace.txt"; }
start_game --settings "$DIR/keys.conf" --trace-all --record "$DIR/rec.txt"
wait_until title_waiting
wait_until '[ -n "$(window_id)" ]'
w=$(window_id)
xdotool windowfocus --sync "$w"
# W fires, and so starts a game as the space bar does.
xdotool key w
wait_until '[ "$(grep -c "PrintText \"{7621}\"" "$DIR/trace.txt")" -ge 3 ]'
xdotool keydown d
wait_until cannon_moved
xdotool keyup d
cannon >"$DIR/right"
xdotool keydown a
wait_until '[ "$(cannon)" -lt "$(cat "$DIR/right")" ]'
xdotool keyup a
shots >"$DIR/shots"
xdotool keydown w
wait_until '[ "$(shots)" -gt "$(cat "$DIR/shots")" ]'
xdotool keyup w
xdotool key p
wait_until still
lines >"$DIR/paused-1"
# The window's old pause keys are the window's no more: they neither go on nor pause.
xdotool key F1 Pause
sleep 1
lines >"$DIR/paused-2"
xdotool key p
wait_until 'grown_past paused-2'
kill -TERM $game
finish
)sh");
  ASSERT_EQ(status, 0) << Diagnostics(dir_);
  EXPECT_EQ(Slurp(dir_ / "status"), "0\n");
  EXPECT_GT(Number(dir_ / "paused-1"), 0);
  EXPECT_EQ(Number(dir_ / "paused-2"), Number(dir_ / "paused-1"));

  // The game saw its own keys, held and typed; the letters never reached it.
  const std::string recording = Slurp(dir_ / "rec.txt");
  for (const char* line : {" hold right\n", " type cursor-right\n", " up right\n", " hold left\n",
                           " type cursor-left\n", " up left\n", " hold space\n", " type space\n"}) {
    EXPECT_NE(recording.find(line), std::string::npos) << line << recording;
  }
  for (const char* letter : {" a\n", " d\n", " w\n", " p\n", " a ", " d ", " w ", " p "}) {
    EXPECT_EQ(recording.find(std::string(" type") + letter), std::string::npos) << recording;
  }

  // And the recording plays the same game without the bindings.
  ExpectReplaysAlike(dir_);
}

// --- Ending ------------------------------------------------------------------------------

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

TEST_F(WindowConsole, ClosingOrSignalsEndThroughShutdownAndSaveSpeed) {
  struct Way {
    const char* name;
    const char* end;  // shell lines that end the game; empty: the close button
  };
  const std::vector<Way> ways = {
      {"close button", ""},
      {"SIGTERM", "kill -TERM $game"},
      {"SIGINT", "kill -INT $game"},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const fs::path dir = MakeDir(std::string("end-") + (way.end[0] ? way.end + 6 : "close"));
    const std::string end = way.end[0] ? std::string(way.end) + "\n" : std::string(R"sh(
echo "$DISPLAY" >"$DIR/display"
echo "$XAUTHORITY" >>"$DIR/display"
window_id >"$DIR/window"
)sh");
    const pid_t pid = Start(dir, R"sh(
start_game
wait_until title_written
wait_until '[ -n "$(window_id)" ]'
)sh" + end + R"sh(
wait_until ended
finish
)sh");
    if (!way.end[0]) {
      // The close button: from this process, on the script's X server.
      live::PollUntil([&] { return !Lines(Slurp(dir / "window")).empty(); });
      const std::vector<std::string> display = Lines(Slurp(dir / "display"));
      const std::vector<std::string> window = Lines(Slurp(dir / "window"));
      ASSERT_EQ(display.size(), 2u) << Diagnostics(dir);
      ASSERT_EQ(window.size(), 1u) << Diagnostics(dir);
      setenv("XAUTHORITY", display[1].c_str(), 1);
      EXPECT_TRUE(SendCloseRequest(display[0], std::stoul(window[0])));
      unsetenv("XAUTHORITY");
    }
    ASSERT_EQ(Wait(pid), 0) << Diagnostics(dir);
    EXPECT_EQ(Slurp(dir / "status"), "0\n") << Diagnostics(dir);
    EXPECT_EQ(Slurp(dir / "A" / "INV.SPD"), " 5        ");
    // Through the game's Shutdown: the screen cleared, the patterns given back, the save.
    const std::vector<std::string> trace = Lines(Slurp(dir / "trace.txt"));
    ASSERT_GE(trace.size(), 3u);
    EXPECT_NE(trace.back().find("EndProgram"), std::string::npos);
    const std::string all = Slurp(dir / "trace.txt");
    const size_t clear = all.rfind("ClearScreen");
    EXPECT_NE(all.find("DefineGlyph 7650", clear), std::string::npos);
    EXPECT_NE(all.find("WriteBytes \" 5        \" -> ok", clear), std::string::npos);
    if (!HasFailure()) fs::remove_all(dir);
  }
}

// --- Without a display, and without sound -------------------------------------------------

TEST(WindowConsoleStart, WithoutADisplaySaysSoInOneLineAndExits2) {
  struct Case {
    const char* env;  // after every display variable is unset
    const char* says;
  };
  const Case cases[] = {
      {"", "gulborin: no display"},
      // A compositor named but not there, and no X: no libwayland line either.
      {"WAYLAND_DISPLAY=gulborin-no-such-socket", "gulborin: no display"},
      // An X server that does not answer: named, rather than SDL's stale error.
      {"DISPLAY=:79", "gulborin: cannot open the display ':79'"},
      {"DISPLAY=:79 WAYLAND_DISPLAY=gulborin-no-such-socket",
       "gulborin: cannot open the display ':79'"},
  };
  const fs::path err =
      fs::temp_directory_path() / ("gulborin-nodisplay-" + std::to_string(getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env);
    const std::string command =
        std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ") + c.env +
        " '" GULBORIN_BINARY "' --console window </dev/null >/dev/null 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 2);
    const std::vector<std::string> lines = Lines(Slurp(err));
    ASSERT_EQ(lines.size(), 1u) << Slurp(err);
    EXPECT_EQ(lines[0].rfind(c.says, 0), 0u) << lines[0];
  }
  fs::remove(err);
}

// Outside an install there is no desktop icon to find by name: the window carries the game's
// own invader.
TEST_F(WindowConsole, TheWindowCarriesTheGamesInvaderAsItsIcon) {
  if (!Have("xprop")) GTEST_SKIP() << "xprop is needed (apt-get install x11-utils)";
  const int status = Run(dir_, R"sh(
start_game --mute
wait_until '[ -n "$(window_id)" ]'
wait_until 'xprop -id "$(window_id)" _NET_WM_ICON >"$DIR/icon.txt" 2>&1 && grep -q Icon "$DIR/icon.txt"'
kill -TERM $game
finish
)sh");
  ASSERT_EQ(status, 0) << Diagnostics(dir_);
  const std::string icon = Slurp(dir_ / "icon.txt");
  EXPECT_NE(icon.find("Icon (64 x 64)"), std::string::npos) << icon;
  // The invader's red dots on the dark tile, as xprop draws an icon's lit pixels.
  EXPECT_NE(icon.find("\u2588"), std::string::npos) << icon;
}

TEST_F(WindowConsole, WithoutSoundTheGameRunsOn) {
  struct Case {
    const char* name;
    const char* env;   // before the game
    const char* args;  // after its usual ones
    size_t stderr_lines;
  };
  const std::vector<Case> cases = {
      {"no audio device", "SDL_AUDIODRIVER=no-such-driver", "", 1},
      {"--mute opens none", "", "--mute", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = MakeDir(std::string("quiet-") + (c.args[0] ? "mute" : "nodevice"));
    const int status = Run(dir, std::string(R"sh(
start_game_quiet() {
  env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$DIR/audio.raw" )sh") +
                                    c.env + R"sh( \
    "$GULBORIN" --console window --scale 1 --drive-a "$DIR/A" --trace "$DIR/trace.txt" )sh" +
                                    c.args + R"sh( 2>"$DIR/stderr.txt" &
  game=$!
}
start_game_quiet
wait_until title_written
kill -TERM $game
finish
)sh");
    ASSERT_EQ(status, 0) << Diagnostics(dir);
    EXPECT_EQ(Slurp(dir / "status"), "0\n");
    const std::vector<std::string> err = Lines(Slurp(dir / "stderr.txt"));
    EXPECT_EQ(err.size(), c.stderr_lines) << Slurp(dir / "stderr.txt");
    if (!err.empty()) {
      EXPECT_EQ(err[0].rfind("gulborin: no sound", 0), 0u) << err[0];
    }
    EXPECT_FALSE(fs::exists(dir / "audio.raw")) << "no device was opened";
    if (!HasFailure()) fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace gulborin
