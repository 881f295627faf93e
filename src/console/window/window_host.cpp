// The window host: the game in an SDL2 window, paced by the wall clock, with the beeper.
//
// Time: every wait of the game sleeps until the wall time of its end (in SDL's event wait
// when it is long, a precise sleep when short), handling window events meanwhile. Input changes
// take effect at the virtual time they arrive. The picture is rendered and presented only when it
// changed or the blink phase flipped, and at most once per display refresh; presenting never waits
// for vertical sync, so the game's pace does not depend on the display.
#include "console/window/window_host.h"

#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>
#include <system_error>
#include <vector>

#include "console/audio/beeper.h"
#include "console/picture.h"
#include "console/real_time/virtual_pace.h"
#include "console/window/window_geometry.h"
#include "console/window/window_input.h"

namespace gulborin {
namespace {

using Clock = VirtualPace::Clock;

// Set by SIGTERM, SIGINT and SIGHUP; RunUntil looks at it at least this often.
volatile std::sig_atomic_t g_end_signal = 0;
constexpr auto kSignalCheck = std::chrono::milliseconds(20);
// Window events are fetched at most this often while the game makes its short waits (a
// key poll is 1.5 ms): fetching costs more than the wait itself, and a key seen 4 ms later
// is still seen within the same tick. Longer waits sleep in SDL, which wakes at an event.
constexpr auto kEventsEvery = std::chrono::milliseconds(8);
// How far the game may run ahead of the wall clock rather than sleep for a moment.
constexpr auto kAhead = std::chrono::microseconds(12000);

extern "C" void OnEndSignal(int signal_number) {
  if (g_end_signal != 0) {
    // A second request while the first is being handled: end at once.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    return;
  }
  g_end_signal = signal_number;
}

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Without X11 or Wayland there is nothing to open a window on; this is told before SDL
// tries its drivers one by one, each with messages of its own.
bool SessionHasDisplay() {
  return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("SDL_VIDEODRIVER");
}

std::string DisplayMissing() {
  if (!SessionHasDisplay()) {
    return "no display for the window (neither DISPLAY nor WAYLAND_DISPLAY is set); use "
           "--console terminal or --console headless";
  }
  return std::string("cannot open a display for the window: ") + SDL_GetError();
}

// SDL falls back on drivers that draw nowhere when there is no display; they count only
// when the user asked for them by name (SDL_VIDEODRIVER).
bool DrawsSomewhere() {
  if (Set("SDL_VIDEODRIVER")) return true;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) return false;
  const std::string_view name = driver;
  return name != "offscreen" && name != "dummy" && name != "evdev";
}

void SetHints() {
  // The signals are ours: they end the game through its Shutdown.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "0");
  // A compositor may keep running while the game is up; the game is no video player.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
}

// OpenGL drawn by the CPU (Mesa's llvmpipe in a virtual machine, under Xvfb, over remote
// X): its threads cost far more than copying one small frame to the window directly.
bool DrawnBySoftware(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
  const std::string_view name = info.name;
  if (name.substr(0, 6) != "opengl") return false;
  using GetString = const unsigned char* (*)(unsigned int);
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!get_string) return false;
  constexpr unsigned int kGlRenderer = 0x1F01;
  const unsigned char* text = get_string(kGlRenderer);
  if (!text) return false;
  const std::string_view gl = reinterpret_cast<const char*>(text);
  return gl.find("llvmpipe") != gl.npos || gl.find("softpipe") != gl.npos ||
         gl.find("Software Rasterizer") != gl.npos;
}

// No PRESENTVSYNC: the game's own pace decides when a frame is shown. A renderer the user
// names in SDL_RENDER_DRIVER is taken as it is.
SDL_Renderer* CreateRenderer(SDL_Window* window) {
  if (Set("SDL_RENDER_DRIVER")) return SDL_CreateRenderer(window, -1, 0);
  if (SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED)) {
    if (!DrawnBySoftware(renderer)) return renderer;
    SDL_DestroyRenderer(renderer);
  }
  // Straight to the window's own pixels, not through OpenGL again.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

// The virtual time of the next blink flip after at_us.
int64_t NextBlinkFlip(int64_t at_us) {
  const int64_t cycle_start = at_us - (at_us % kBlinkCycleUs + kBlinkCycleUs) % kBlinkCycleUs;
  const int64_t hide = cycle_start + kBlinkCycleUs - kBlinkCycleUs / 4;
  return at_us < hide ? hide : cycle_start + kBlinkCycleUs;
}

bool AnyBlinking(const Console& console) {
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const TextCell& cell = console.Cell(row, column);
      if (cell.kind != CellKind::Blank && (cell.colour & 16)) return true;
    }
  }
  return false;
}

// Sleeps until the wall time (steady_clock is CLOCK_MONOTONIC), or until a signal.
void SleepUntil(Clock::time_point wake) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(wake.time_since_epoch()).count();
  const timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

class WindowHost final : public Host {
 public:
  ~WindowHost() override;
  bool Open(const WindowOptions& options, std::string& why);

  int64_t RunUntil(Console& console, int64_t until_us, bool until_key) override;
  void Sound(int64_t start_us, int hz, int64_t length_us) override;
  void Finish(Console& console) override;

 private:
  void Start(int64_t virtual_us, Clock::time_point wall);
  // Handles every pending event; input changes take effect at at_us.
  void HandleEvents(Console& console, int64_t at_us, Clock::time_point now);
  void Command(WindowCommand command, Console& console, int64_t at_us);
  // Renders and presents when the picture changed and a refresh has passed since the last.
  void PresentIfDue(Console& console, int64_t at_us, Clock::time_point now);
  // Renders the picture into the texture; false when nothing visible changed.
  bool Render(const Console& console, int64_t at_us);
  void Show();
  void Screenshot(const Console& console, int64_t at_us);
  void UpdateRefresh();
  void OpenController(int device_index);
  // The wall time at which the picture will want presenting, or max when nothing waits.
  Clock::time_point NextPresent(const Console& console, int64_t at_us) const;

  WindowOptions options_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool sdl_video_ = false;
  std::vector<SDL_GameController*> controllers_;
  struct sigaction old_actions_[std::size(kEndSignals)]{};
  bool signals_installed_ = false;

  Beeper beeper_;
  VirtualPace pace_;
  bool started_ = false;
  bool ending_ = false;
  WindowInput input_;
  // The keys reach the game through the timeline: stamped with the moment of the wait they
  // arrive in, after its start, so that a recording of them plays the same game again.
  InputTimeline own_timeline_;
  InputTimeline* timeline_ = &own_timeline_;
  std::unique_ptr<PlayerKeys> player_;
  bool replay_key_ = false;  // the player pressed a key during a replay

  Picture picture_;
  Picture in_texture_;  // what the texture shows
  bool texture_valid_ = false;
  std::array<uint32_t, 8> argb_{};
  uint64_t shown_revision_ = 0;
  bool shown_hidden_ = false;
  bool shown_any_ = false;
  bool has_blink_ = false;
  bool needs_show_ = false;  // the window wants its last frame again (exposed, resized)
  Clock::time_point last_present_{};
  Clock::time_point last_events_{};
  bool events_waiting_ = true;
  Clock::duration refresh_ = std::chrono::microseconds(16'667);
};

WindowHost::~WindowHost() {
  for (SDL_GameController* c : controllers_) SDL_GameControllerClose(c);
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  if (sdl_video_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
  if (signals_installed_) {
    for (size_t i = 0; i < std::size(kEndSignals); ++i) {
      sigaction(kEndSignals[i], &old_actions_[i], nullptr);
    }
  }
}

bool WindowHost::Open(const WindowOptions& options, std::string& why) {
  options_ = options;
  if (options.input) timeline_ = options.input;
  player_ = std::make_unique<PlayerKeys>(*timeline_, [this] { replay_key_ = true; });
  SetHints();
  if (!SessionHasDisplay() || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    why = DisplayMissing();
    return false;
  }
  sdl_video_ = true;
  if (!DrawsSomewhere()) {
    why = DisplayMissing();
    return false;
  }
  // A controller is a nicety; without the subsystem the keyboard still works.
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);

  const Size shape = FrameShape(options.aspect_4_3);
  int scale = options.scale;
  if (scale <= 0) {
    SDL_Rect usable{0, 0, shape.w, shape.h};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
    scale = DefaultScale({usable.w, usable.h}, options.aspect_4_3);
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow("GULBORIN", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             shape.w * scale, shape.h * scale, flags);
  if (!window_) {
    why = std::string("cannot open the window: ") + SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, shape.w / 2, shape.h / 2);
  renderer_ = CreateRenderer(window_);
  if (!renderer_) {
    why = std::string("cannot draw in the window: ") + SDL_GetError();
    return false;
  }
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               kPlaneWidth, kPlaneHeight);
  if (!texture_) {
    why = std::string("cannot draw in the window: ") + SDL_GetError();
    return false;
  }
  for (size_t i = 0; i < argb_.size(); ++i) {
    argb_[i] =
        0xFF000000u | uint32_t{kPalette[i].r} << 16 | uint32_t{kPalette[i].g} << 8 | kPalette[i].b;
  }
  picture_.assign(static_cast<size_t>(kPlaneWidth) * kPlaneHeight, 0);
  in_texture_ = picture_;

  SDL_ShowWindow(window_);
  UpdateRefresh();
  // Printable keys arrive as text in the player's layout; see WindowInput for the input
  // method.
  SDL_StartTextInput();
  for (int i = 0; i < SDL_NumJoysticks(); ++i) OpenController(i);

  if (!options.mute && !beeper_.Open(options.volume, why)) {
    std::cerr << "gulborin: " << why << "\n";
  }
  why.clear();

  g_end_signal = 0;
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    sigaction(kEndSignals[i], &action, &old_actions_[i]);
  }
  signals_installed_ = true;

  // A black window until the game draws.
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
  return true;
}

void WindowHost::OpenController(int device_index) {
  if (!SDL_IsGameController(device_index)) return;
  if (SDL_GameController* c = SDL_GameControllerOpen(device_index)) controllers_.push_back(c);
}

void WindowHost::UpdateRefresh() {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window_);
  int hz = 60;
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
    hz = mode.refresh_rate;
  }
  refresh_ = std::chrono::microseconds(1'000'000 / std::clamp(hz, 24, 500));
}

void WindowHost::Start(int64_t virtual_us, Clock::time_point wall) {
  started_ = true;
  pace_.Rebase(virtual_us, wall);
}

bool WindowHost::Render(const Console& console, int64_t at_us) {
  RenderPicture(console, at_us, picture_);
  shown_revision_ = console.PictureRevision();
  shown_hidden_ = BlinkHidden(at_us);
  has_blink_ = AnyBlinking(console);
  shown_any_ = true;
  // Only the rows that differ from what the texture holds go up: in play a frame changes
  // a few rows.
  int first = 0;
  int last = kPlaneHeight - 1;
  if (texture_valid_) {
    auto row_same = [&](int y) {
      const size_t at = static_cast<size_t>(y) * kPlaneWidth;
      return std::memcmp(&picture_[at], &in_texture_[at], kPlaneWidth) == 0;
    };
    while (first <= last && row_same(first)) ++first;
    if (first > last) return false;
    while (row_same(last)) --last;
  }
  const SDL_Rect band{0, first, kPlaneWidth, last - first + 1};
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_, &band, &pixels, &pitch) != 0) return false;
  const size_t from_index = static_cast<size_t>(first) * kPlaneWidth;
  const uint8_t* from = picture_.data() + from_index;
  for (int y = 0; y < band.h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
    for (int x = 0; x < kPlaneWidth; ++x) row[x] = argb_[*from++ & 7];
  }
  SDL_UnlockTexture(texture_);
  std::memcpy(&in_texture_[from_index], &picture_[from_index],
              static_cast<size_t>(band.h) * kPlaneWidth);
  texture_valid_ = true;
  return true;
}

void WindowHost::Show() {
  int w = 0;
  int h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  const Rect box = Letterbox({w, h}, options_.aspect_4_3);
  const SDL_Rect dest{box.x, box.y, box.w, box.h};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &dest);
  SDL_RenderPresent(renderer_);
  last_present_ = Clock::now();
  needs_show_ = false;
}

Clock::time_point WindowHost::NextPresent(const Console& console, int64_t at_us) const {
  if (!shown_any_ || needs_show_ || console.PictureRevision() != shown_revision_ ||
      (has_blink_ && BlinkHidden(at_us) != shown_hidden_)) {
    return last_present_ + refresh_;
  }
  if (has_blink_) return std::max(last_present_ + refresh_, pace_.WallOf(NextBlinkFlip(at_us)));
  return Clock::time_point::max();
}

void WindowHost::PresentIfDue(Console& console, int64_t at_us, Clock::time_point now) {
  if (now < last_present_ + refresh_) return;
  const bool changed = !shown_any_ || console.PictureRevision() != shown_revision_ ||
                       (has_blink_ && BlinkHidden(at_us) != shown_hidden_);
  const bool rendered = changed && Render(console, at_us);
  if (rendered || needs_show_) Show();
}

void WindowHost::Screenshot(const Console& console, int64_t at_us) {
  const std::filesystem::path dir =
      ScreenshotDirectory(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  if (dir.empty()) {
    std::cerr << "gulborin: no home directory for the screenshot\n";
    return;
  }
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::cerr << "gulborin: cannot create " << dir.string() << ": " << error.message() << "\n";
    return;
  }
  Picture shot;
  RenderPicture(console, at_us, shot);
  const std::filesystem::path path = ScreenshotPath(dir, std::chrono::system_clock::now());
  if (WritePng(path, shot)) {
    std::cerr << "gulborin: screenshot " << path.string() << "\n";
  } else {
    std::cerr << "gulborin: cannot write " << path.string() << ": " << std::strerror(errno) << "\n";
  }
}

void WindowHost::Command(WindowCommand command, Console& console, int64_t at_us) {
  switch (command) {
    case WindowCommand::None:
      break;
    case WindowCommand::ToggleFullscreen: {
      const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
      SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
      needs_show_ = true;
      break;
    }
    case WindowCommand::Screenshot:
      Screenshot(console, at_us);
      break;
    case WindowCommand::Close:
      if (!ending_) timeline_->EndAt(console, at_us);  // recorded, so that a replay ends so too
      ending_ = true;
      break;
    case WindowCommand::StopComposing:
      SDL_StopTextInput();
      input_.TypeFromKeys(true);
      break;
  }
}

void WindowHost::HandleEvents(Console& console, int64_t at_us, Clock::time_point now) {
  if (!events_waiting_ && now - last_events_ < kEventsEvery) return;
  events_waiting_ = false;
  last_events_ = now;
  SDL_PumpEvents();
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    switch (event.type) {
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_RESTORED:
            needs_show_ = true;
            break;
          case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          case SDL_WINDOWEVENT_MOVED:
            UpdateRefresh();
            break;
          default:
            break;
        }
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        shown_any_ = false;  // the texture's contents are gone
        texture_valid_ = false;
        break;
      case SDL_CONTROLLERDEVICEADDED:
        OpenController(event.cdevice.which);
        break;
      default:
        break;
    }
    Command(input_.Apply(event, player_->At(at_us)), console, at_us);
  }
}

int64_t WindowHost::RunUntil(Console& console, int64_t until_us, bool until_key) {
  const int64_t start = console.Now();
  until_us = std::max(until_us, start);
  Keyboard& keys = console.Keys();
  Clock::time_point now = Clock::now();
  if (!started_) Start(start, now);
  if (ending_) return until_us;  // the program is on its way out: no more waiting

  pace_.RebaseAfterStall(start, now);
  if (until_key && keys.HasKey()) {
    PresentIfDue(console, start, now);
    return start;
  }
  const bool advancing = until_us > start;
  const Clock::time_point deadline = pace_.WallOf(until_us);
  for (;;) {
    const int64_t at = advancing ? pace_.InputTime(now, start, until_us) : start;
    // Input and the signals wait for a moment when the clock moves.
    if (advancing) {
      if (g_end_signal != 0) Command(WindowCommand::Close, console, at);
      HandleEvents(console, at, now);
      // The player's own key ends a replay, through the game's Shutdown.
      if (replay_key_) Command(WindowCommand::Close, console, at);
    }
    if (ending_) return at;
    if (const auto stop = timeline_->Run(console, at, until_key)) {
      PresentIfDue(console, *stop, now);
      return *stop;
    }
    const int64_t picture_at = std::clamp(pace_.VirtualAt(now), start, until_us);
    PresentIfDue(console, picture_at, now);
    now = Clock::now();
    // A wait that ends this close to now is not slept: the game runs ahead by that much
    // and the next wait sleeps the longer. Key polls come every 1.5 ms, and waking for
    // each one costs more than all the rest of the work.
    if (now >= deadline || !advancing || (!until_key && deadline - now < kAhead)) {
      // What a replay has due by the wait's end (the player's keys are in already).
      return timeline_->Run(console, until_us, until_key).value_or(until_us);
    }

    Clock::time_point wake =
        std::min({deadline, now + kSignalCheck, std::max(now, NextPresent(console, picture_at))});
    if (const auto next = timeline_->NextTime()) wake = std::min(wake, pace_.WallOf(*next));
    if (wake - now >= kEventsEvery) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
      if (SDL_WaitEventTimeout(nullptr, static_cast<int>(ms)) == 1) events_waiting_ = true;
    } else {
      SleepUntil(wake);
    }
    now = Clock::now();
  }
}

void WindowHost::Sound(int64_t start_us, int hz, int64_t length_us) {
  if (!started_) Start(start_us, Clock::now());
  if (ending_) return;
  beeper_.Schedule(pace_.WallOf(start_us), hz, length_us);
}

void WindowHost::Finish(Console& console) {
  const int64_t at = console.Now();
  if (!shown_any_ || console.PictureRevision() != shown_revision_) Render(console, at);
  Show();
  beeper_.Drain();
}

}  // namespace

bool DisplayAvailable() {
  if (!SessionHasDisplay()) return false;
  SetHints();
  if (SDL_VideoInit(nullptr) != 0) return false;
  const bool available = DrawsSomewhere();
  SDL_VideoQuit();
  return available;
}

std::unique_ptr<Host> OpenWindowHost(const WindowOptions& options, std::string& why) {
  auto host = std::make_unique<WindowHost>();
  if (!host->Open(options, why)) return nullptr;
  return host;
}

}  // namespace gulborin
