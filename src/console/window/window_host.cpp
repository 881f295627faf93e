// The window console: the game in an SDL2 window, on the real-time core.
//
// It sleeps in SDL's event wait when the wait is long, a precise sleep when short; the
// picture goes up at most once per display refresh, and presenting never waits for vertical
// sync, so the game's pace does not depend on the display.
#include "console/window/window_host.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "console/machine/font_rom.h"
#include "console/formats/picture.h"
#include "console/real_time/end_signals.h"
#include "console/window/display_lost.h"
#include "console/window/sharp_scale.h"
#include "console/window/window_geometry.h"
#include "console/window/window_icon.h"
#include "console/window/window_input.h"
#include "console/window/window_state.h"
#include "console/window/x_wait.h"

namespace gulborin {
namespace {

using Clock = std::chrono::steady_clock;

// Shorter sleeps than this are not worth SDL's event wait, whose timeout is in whole
// milliseconds: a precise sleep does them.
constexpr auto kShortestEventWait = std::chrono::milliseconds(8);
// SDL wakes its event wait for an event another thread pushes; the limit is only against a
// wake-up that never comes.
constexpr int kLongestEventWaitMs = 1000;

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// The Wayland compositor's socket: WAYLAND_DISPLAY, a name in XDG_RUNTIME_DIR or a path;
// "wayland-0" when unset, as libwayland takes it.
bool WaylandSocketExists() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  std::string path = name && *name ? name : "wayland-0";
  if (path[0] != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    path = std::string(runtime) + "/" + path;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Without X11 or Wayland there is nothing to open a window on; this is told before SDL
// tries its drivers one by one, each with messages of its own.
bool SessionHasDisplay() {
  return Set("SDL_VIDEODRIVER") || Set("DISPLAY") ||
         (Set("WAYLAND_DISPLAY") && WaylandSocketExists());
}

// Without a compositor's socket SDL's Wayland driver would still try to connect, and
// libwayland writes its failure on the terminal: X11 is asked for at once instead.
void ChooseDriver() {
  if (!Set("SDL_VIDEODRIVER") && Set("DISPLAY") && !WaylandSocketExists()) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  }
}

std::string DisplayMissing() {
  if (!SessionHasDisplay()) {
    return Set("WAYLAND_DISPLAY")
               ? "no display for the window (WAYLAND_DISPLAY names no compositor's socket and "
                 "DISPLAY is not set); use --console terminal or --console headless"
               : "no display for the window (neither DISPLAY nor WAYLAND_DISPLAY is set); use "
                 "--console terminal or --console headless";
  }
  if (!Set("SDL_VIDEODRIVER") && Set("DISPLAY") && !WaylandSocketExists()) {
    // SDL's own reason is about its last driver tried, not about the display.
    return std::string("cannot open the display '") + std::getenv("DISPLAY") +
           "' for the window; use --console terminal or --console headless";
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
  ChooseDriver();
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

// The game's own invader as the window's icon (outside an install there is no desktop icon
// to find by name).
void SetIcon(SDL_Window* window) {
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<unsigned char*>(kWindowIconRgba), kWindowIconSize, kWindowIconSize, 32,
      kWindowIconSize * 4, SDL_PIXELFORMAT_RGBA32);
  if (!icon) return;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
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

// The window's surface holds 0xRRGGBB words as the picture is drawn in: written straight.
bool DrawableSurface(const SDL_Surface* surface) {
  const SDL_PixelFormat* f = surface ? surface->format : nullptr;
  return f && f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 &&
         f->Bmask == 0xFF;
}

// Marks a window surface as drawn whole by us: SDL makes a new one (unmarked) after a
// resize or when the old one was lost, whatever its address.
int g_drawn_mark = 0;

// Sleeps until the wall time (steady_clock is CLOCK_MONOTONIC), or until a signal.
void SleepUntil(Clock::time_point wake) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(wake.time_since_epoch()).count();
  const timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

// SDL's event wait cannot wait on a pipe: a thread waits on the end signals' pipe and turns
// a request into an event, which wakes the wait at once.
class EndWatcher {
 public:
  EndWatcher() {
    event_ = SDL_RegisterEvents(1);
    if (event_ == static_cast<Uint32>(-1) || EndSignals::WakeFd() < 0) return;
    if (::pipe2(stop_, O_CLOEXEC) != 0) return;
    // The signals go to the thread that waits for the game, where they end a sleep.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    thread_ = std::thread([this] { Watch(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  ~EndWatcher() {
    if (thread_.joinable()) {
      ::close(stop_[1]);
      thread_.join();
      ::close(stop_[0]);
    }
  }
  EndWatcher(const EndWatcher&) = delete;
  EndWatcher& operator=(const EndWatcher&) = delete;

 private:
  void Watch() {
    pollfd fds[2] = {{stop_[0], POLLIN, 0}, {EndSignals::WakeFd(), POLLIN, 0}};
    for (;;) {
      const int ready = ::poll(fds, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || fds[0].revents != 0) return;
      if (fds[1].revents != 0) {
        SDL_Event event{};
        event.type = event_;
        SDL_PushEvent(&event);
        fds[1].fd = -1;  // the pipe stays readable: once is enough
      }
    }
  }

  Uint32 event_ = 0;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

class WindowConsole final : public LiveConsole {
 public:
  ~WindowConsole() override;
  bool Open(const WindowOptions& options, std::string& why);

  bool Sleep(WallTime wake) override;
  void TakeInput(LiveInput& input) override;
  KeyMap Keys() const override { return KeyMap(options_.live.keys, KeyConsole::Window); }
  void Carry(PortAction action, const Console& console, int64_t at_us) override;
  void Present(const Console& console, int64_t at_us, bool changed) override;
  bool NeedsPresent() const override { return needs_show_; }
  std::chrono::microseconds FrameInterval() const override { return refresh_; }
  void SetOverlay(const std::string& text) override;

 private:
  // Keeps the scale and fullscreen state the player leaves, for the next start; quietly
  // nothing where it cannot be written.
  void RememberLeftWindow() const;
  // A renderer where a GPU draws; else the window's own surface (or, where that holds
  // pixels of another shape, SDL's software renderer).
  bool OpenDrawing(std::string& why);
  // The picture scaled into a texture of the letterbox's size (made or remade to fit), with
  // the rows changed since last time scaled again; nullptr when it cannot be had.
  SDL_Texture* Scaled(const Rect& box);
  // Renders the picture into in_texture_ (and the texture); false when nothing visible
  // changed.
  bool Render(const Console& console, int64_t at_us);
  void Show();
  // Without a GPU: only the rows that changed are drawn into the window's surface and go
  // up to the display (and the note's place when it changes); the whole window only when it
  // was exposed, resized or lost.
  void ShowOnSurface();
  // Draws the picture's rows first..last into the letterbox; the surface rows it wrote.
  RowSpan DrawRows(SDL_Surface* surface, const Rect& box, int first, int last);
  void DrawOverlay(SDL_Surface* surface, const SDL_Rect& note);
  // Where the note goes over the frame in the letterbox.
  SDL_Rect NoteRect(const Rect& box) const;
  void Screenshot(const Console& console, int64_t at_us);
  void UpdateRefresh();
  void OpenController(int device_index);

  WindowOptions options_;
  int opened_scale_ = 1;  // the scale the window opened with
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool on_surface_ = false;  // drawing into the window's surface, with no renderer
  bool sdl_video_ = false;
  std::vector<SDL_GameController*> controllers_;
  std::unique_ptr<EndWatcher> end_watcher_;
  std::unique_ptr<XWait> x_wait_;
  WindowInput input_;

  Picture picture_;
  Picture in_texture_;  // what the texture (or the window's surface) shows
  bool texture_valid_ = false;
  // At 4:3 the 400 lines are stretched by the CPU, sharp bilinear, into a texture (or the
  // surface) at the letterbox's own size; the rows of the picture changed since they were
  // last scaled there, or drawn into the surface.
  std::unique_ptr<SharpScaler> scaler_;
  SDL_Texture* scaled_ = nullptr;
  int unscaled_first_ = 0;
  int unscaled_last_ = -1;
  std::bitset<kPlaneHeight> undrawn_;  // rows changed since they were drawn into the surface
  std::array<uint32_t, 8> argb_{};
  bool needs_show_ = false;  // the window wants its last frame again (exposed, resized)
  bool pumped_ = false;      // events were fetched since the last TakeInput
  std::chrono::microseconds refresh_{16'667};
  SDL_Texture* overlay_ = nullptr;      // the core's note, drawn over the picture
  std::vector<uint32_t> overlay_dots_;  // the same, for the surface; empty without a note
  SDL_Rect shown_note_{};               // where the surface has the note now
  Size overlay_size_{};
  bool overlay_changed_ = false;
};

void WindowConsole::RememberLeftWindow() const {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  WindowState state{opened_scale_, full};
  if (!full) {
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    const Size shape = FrameShape(options_.aspect_4_3);
    state.scale = std::clamp(std::min(w / shape.w, h / shape.h), 1, 16);
  }
  std::string why;
  RememberWindowState(state, why);
}

WindowConsole::~WindowConsole() {
  end_watcher_.reset();
  if (DisplayLost()) return;  // nothing of the window can be closed any more
  if (window_) RememberLeftWindow();
  for (SDL_GameController* c : controllers_) SDL_GameControllerClose(c);
  if (overlay_) SDL_DestroyTexture(overlay_);
  if (scaled_) SDL_DestroyTexture(scaled_);
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  if (sdl_video_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
}

bool WindowConsole::Open(const WindowOptions& options, std::string& why) {
  options_ = options;
  input_ = WindowInput(options.focus_pause);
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
  SDL_Rect usable{0, 0, 0, 0};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0 && SDL_GetDisplayBounds(0, &usable) != 0) {
    usable = {0, 0, 0, 0};  // unknown: the scale as asked
  }
  if (scale <= 0) {
    scale = usable.w > 0 ? DefaultScale({usable.w, usable.h}, options.aspect_4_3) : 1;
  } else if (usable.w > 0 && !options.fullscreen) {
    bool clamped = false;
    scale = FittingScale(scale, {usable.w, usable.h}, options.aspect_4_3, clamped);
    if (clamped) {
      std::cerr << "gulborin: --scale " << options.scale << " does not fit the desktop ("
                << usable.w << "x" << usable.h << "); using " << scale << "\n";
    }
  }
  opened_scale_ = scale;
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow("GULBORIN", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             shape.w * scale, shape.h * scale, flags);
  if (!window_) {
    why = std::string("cannot open the window: ") + SDL_GetError();
    return false;
  }
  KeepGoingWhenTheDisplayIsLost(window_);
  SetIcon(window_);
  // One frame at scale 1: smaller, its dots would no longer be whole.
  SDL_SetWindowMinimumSize(window_, shape.w, shape.h);
  if (!OpenDrawing(why)) return false;
  for (size_t i = 0; i < argb_.size(); ++i) {
    argb_[i] =
        0xFF000000u | uint32_t{kPalette[i].r} << 16 | uint32_t{kPalette[i].g} << 8 | kPalette[i].b;
  }
  picture_.assign(static_cast<size_t>(kPlaneWidth) * kPlaneHeight, 0);
  in_texture_ = picture_;

  SDL_ShowWindow(window_);
  // A pointer over the game would cover its dots: the game has no use for the mouse.
  SDL_ShowCursor(SDL_DISABLE);
  UpdateRefresh();
  // Printable keys arrive as text in the player's layout; see WindowInput for the input
  // method.
  SDL_StartTextInput();
  for (int i = 0; i < SDL_NumJoysticks(); ++i) OpenController(i);
  end_watcher_ = std::make_unique<EndWatcher>();
  x_wait_ = std::make_unique<XWait>(window_);

  // A black window until the game draws.
  if (on_surface_) {
    if (SDL_Surface* surface = SDL_GetWindowSurface(window_)) {
      SDL_FillRect(surface, nullptr, 0);
      SDL_UpdateWindowSurface(window_);
    }
  } else {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
  }
  return true;
}

// No PRESENTVSYNC: the game's own pace decides when a frame is shown. A renderer the user
// names in SDL_RENDER_DRIVER is taken as it is.
bool WindowConsole::OpenDrawing(std::string& why) {
  if (Set("SDL_RENDER_DRIVER")) {
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
  } else {
    if (SDL_Renderer* renderer = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED)) {
      if (!DrawnBySoftware(renderer)) {
        renderer_ = renderer;
      } else {
        SDL_DestroyRenderer(renderer);
      }
    }
    if (!renderer_) {
      // Straight to the window's own pixels, not through OpenGL again; SDL's software
      // renderer would clear, copy and send up the whole window for every frame.
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      if (DrawableSurface(SDL_GetWindowSurface(window_))) {
        on_surface_ = true;
        return true;
      }
      renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
  }
  if (renderer_) {
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 kPlaneWidth, kPlaneHeight);
  }
  if (!renderer_ || !texture_) {
    why = std::string("cannot draw in the window: ") + SDL_GetError();
    return false;
  }
  return true;
}

void WindowConsole::OpenController(int device_index) {
  if (!SDL_IsGameController(device_index)) return;
  if (SDL_GameController* c = SDL_GameControllerOpen(device_index)) controllers_.push_back(c);
}

void WindowConsole::UpdateRefresh() {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window_);
  int hz = 60;
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
    hz = mode.refresh_rate;
  }
  refresh_ = std::chrono::microseconds(1'000'000 / std::clamp(hz, 24, 500));
}

bool WindowConsole::Render(const Console& console, int64_t at_us) {
  RenderPicture(console, at_us, picture_);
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
  const size_t from_index = static_cast<size_t>(first) * kPlaneWidth;
  if (on_surface_) {
    // Row by row: in play the rows that change lie far apart (the score, the invaders, the
    // cannon), and what lies between them need not go up.
    for (int y = first; y <= last; ++y) {
      const size_t at = static_cast<size_t>(y) * kPlaneWidth;
      if (!texture_valid_ || std::memcmp(&picture_[at], &in_texture_[at], kPlaneWidth) != 0) {
        undrawn_.set(static_cast<size_t>(y));
      }
    }
  } else {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, &band, &pixels, &pitch) != 0) return false;
    const uint8_t* from = picture_.data() + from_index;
    for (int y = 0; y < band.h; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
      for (int x = 0; x < kPlaneWidth; ++x) row[x] = argb_[*from++ & 7];
    }
    SDL_UnlockTexture(texture_);
  }
  std::memcpy(&in_texture_[from_index], &picture_[from_index],
              static_cast<size_t>(band.h) * kPlaneWidth);
  texture_valid_ = true;
  unscaled_first_ = unscaled_last_ < unscaled_first_ ? first : std::min(unscaled_first_, first);
  unscaled_last_ = std::max(unscaled_last_, last);
  return true;
}

SDL_Texture* WindowConsole::Scaled(const Rect& box) {
  if (!scaler_ || scaler_->output().w != box.w || scaler_->output().h != box.h) {
    if (scaled_) SDL_DestroyTexture(scaled_);
    scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                box.w, box.h);
    if (!scaled_) return nullptr;
    scaler_ = std::make_unique<SharpScaler>(Size{box.w, box.h});
    unscaled_first_ = 0;
    unscaled_last_ = kPlaneHeight - 1;
  }
  if (unscaled_last_ >= unscaled_first_) {
    const RowSpan rows = scaler_->RowsOf(unscaled_first_, unscaled_last_);
    const SDL_Rect band{0, rows.first, box.w, rows.count};
    void* pixels = nullptr;
    int pitch = 0;
    if (rows.count > 0 && SDL_LockTexture(scaled_, &band, &pixels, &pitch) == 0) {
      scaler_->Scale(in_texture_, static_cast<uint32_t*>(pixels), pitch, unscaled_first_,
                     unscaled_last_);
      SDL_UnlockTexture(scaled_);
    }
    unscaled_first_ = 0;
    unscaled_last_ = -1;
  }
  return scaled_;
}

SDL_Rect WindowConsole::NoteRect(const Rect& box) const {
  // In the frame's own dots, a third of the way down.
  const Size shape = FrameShape(options_.aspect_4_3);
  const int note_w = overlay_size_.w * box.w / shape.w;
  const int note_h = overlay_size_.h * box.h / shape.h;
  return {box.x + (box.w - note_w) / 2, box.y + box.h / 3 - note_h / 2, note_w, note_h};
}

void WindowConsole::Show() {
  if (on_surface_) {
    ShowOnSurface();
    return;
  }
  int w = 0;
  int h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  const Rect box = Letterbox({w, h}, options_.aspect_4_3);
  const SDL_Rect dest{box.x, box.y, box.w, box.h};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  // Whole multiples of 640x400 are nearest-neighbour, as SDL scales; a 4:3 frame is stretched
  // sharp bilinear, so that every line of dots comes out as thick as the next.
  SDL_Texture* shown = options_.aspect_4_3 && box.w > 0 ? Scaled(box) : nullptr;
  SDL_RenderCopy(renderer_, shown ? shown : texture_, nullptr, &dest);
  if (overlay_) {
    const SDL_Rect note = NoteRect(box);
    SDL_RenderCopy(renderer_, overlay_, nullptr, &note);
  }
  SDL_RenderPresent(renderer_);
  needs_show_ = false;
  overlay_changed_ = false;
}

RowSpan WindowConsole::DrawRows(SDL_Surface* surface, const Rect& box, int first, int last) {
  auto* pixels = static_cast<uint8_t*>(surface->pixels);
  const int pitch = surface->pitch;
  if (options_.aspect_4_3) {
    if (!scaler_ || scaler_->output().w != box.w || scaler_->output().h != box.h) {
      scaler_ = std::make_unique<SharpScaler>(Size{box.w, box.h});
    }
    const RowSpan rows = scaler_->RowsOf(first, last);
    if (rows.count == 0) return rows;
    auto* out =
        reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(box.y + rows.first) * pitch) +
        box.x;
    scaler_->Scale(in_texture_, out, pitch, first, last);
    return {box.y + rows.first, rows.count};
  }
  const int scale = box.w / kPlaneWidth;
  if (scale >= 1) {
    // Whole multiples: every dot a scale x scale block, as SDL's nearest scaling makes it.
    for (int y = first; y <= last; ++y) {
      const uint8_t* from = &in_texture_[static_cast<size_t>(y) * kPlaneWidth];
      uint8_t* top = pixels + static_cast<ptrdiff_t>(box.y + y * scale) * pitch;
      auto* row = reinterpret_cast<uint32_t*>(top) + box.x;
      if (scale == 1) {
        for (int x = 0; x < kPlaneWidth; ++x) row[x] = argb_[from[x] & 7];
      } else if (scale == 2) {
        for (int x = 0; x < kPlaneWidth; ++x) row[2 * x] = row[2 * x + 1] = argb_[from[x] & 7];
      } else {
        for (int x = 0; x < kPlaneWidth; ++x) {
          const uint32_t colour = argb_[from[x] & 7];
          for (int k = 0; k < scale; ++k) *row++ = colour;
        }
      }
      for (int k = 1; k < scale; ++k) {
        std::memcpy(top + static_cast<ptrdiff_t>(k) * pitch + box.x * 4, top + box.x * 4,
                    static_cast<size_t>(box.w) * 4);
      }
    }
    return {box.y + first * scale, (last - first + 1) * scale};
  }
  // Smaller than the frame (a desktop smaller than 640x400): the nearest dot, the whole
  // frame at once.
  for (int y = 0; y < box.h; ++y) {
    const uint8_t* from = &in_texture_[static_cast<size_t>(y * kPlaneHeight / box.h) * kPlaneWidth];
    auto* row =
        reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(box.y + y) * pitch) + box.x;
    for (int x = 0; x < box.w; ++x) row[x] = argb_[from[x * kPlaneWidth / box.w] & 7];
  }
  return {box.y, box.h};
}

void WindowConsole::DrawOverlay(SDL_Surface* surface, const SDL_Rect& note) {
  if (overlay_dots_.empty() || note.w <= 0 || note.h <= 0) return;
  const int x0 = std::max(note.x, 0);
  const int x1 = std::min(note.x + note.w, surface->w);
  const int y0 = std::max(note.y, 0);
  const int y1 = std::min(note.y + note.h, surface->h);
  for (int y = y0; y < y1; ++y) {
    const uint32_t* from =
        &overlay_dots_[static_cast<size_t>((y - note.y) * overlay_size_.h / note.h) *
                       static_cast<size_t>(overlay_size_.w)];
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) +
                                            static_cast<ptrdiff_t>(y) * surface->pitch);
    for (int x = x0; x < x1; ++x) row[x] = from[(x - note.x) * overlay_size_.w / note.w];
  }
}

void WindowConsole::ShowOnSurface() {
  // A resize, a fullscreen change or a lost surface leaves SDL a new surface to hand out.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface || !DrawableSurface(surface)) {
    needs_show_ = true;  // tried again at the next frame
    return;
  }
  const Rect box = Letterbox({surface->w, surface->h}, options_.aspect_4_3);
  const bool whole = needs_show_ || surface->userdata != &g_drawn_mark;
  const bool note_changed = std::exchange(overlay_changed_, false);
  needs_show_ = false;
  if (box.w <= 0) return;
  const SDL_Rect note = overlay_dots_.empty() ? SDL_Rect{} : NoteRect(box);
  if (whole) {
    SDL_FillRect(surface, nullptr, 0);
    DrawRows(surface, box, 0, kPlaneHeight - 1);
    DrawOverlay(surface, note);
    surface->userdata = &g_drawn_mark;
    shown_note_ = note;
    undrawn_.reset();
    SDL_UpdateWindowSurface(window_);
    return;
  }
  if (note_changed && shown_note_.w > 0) {
    // The picture comes back where the last note was: the rows it covered, with a margin
    // for the taps of the 4:3 filter.
    SDL_FillRect(surface, &shown_note_, 0);
    const int from = std::max(0, (shown_note_.y - box.y) * kPlaneHeight / box.h - 2);
    const int to = std::min(kPlaneHeight - 1,
                            (shown_note_.y + shown_note_.h - box.y) * kPlaneHeight / box.h + 2);
    for (int y = from; y <= to; ++y) undrawn_.set(static_cast<size_t>(y));
  }
  std::vector<SDL_Rect> rects;
  if (note_changed && shown_note_.w > 0) rects.push_back(shown_note_);
  // Each run of changed rows as a band of its own; runs a row or two apart go together. A
  // frame smaller than 640x400 is drawn whole.
  constexpr int kJoin = 2;
  if (!options_.aspect_4_3 && box.w < kPlaneWidth && undrawn_.any()) undrawn_.set();
  for (int y = 0; y < kPlaneHeight;) {
    if (!undrawn_[static_cast<size_t>(y)]) {
      ++y;
      continue;
    }
    int last = y;
    for (int next = y + 1; next < kPlaneHeight && next <= last + kJoin + 1; ++next) {
      if (undrawn_[static_cast<size_t>(next)]) last = next;
    }
    const RowSpan rows = DrawRows(surface, box, y, last);
    if (rows.count > 0) rects.push_back({box.x, rows.first, box.w, rows.count});
    if (rows.count == box.h) break;  // the whole frame at once
    y = last + 1;
  }
  undrawn_.reset();
  // The note stays over the picture that changed beneath it.
  bool note_covered = note_changed;
  for (const SDL_Rect& r : rects) note_covered = note_covered || SDL_HasIntersection(&r, &note);
  if (note.w > 0 && note_covered) {
    DrawOverlay(surface, note);
    rects.push_back(note);
  }
  shown_note_ = note;
  const SDL_Rect all{0, 0, surface->w, surface->h};
  size_t kept = 0;
  for (SDL_Rect& r : rects) {
    if (SDL_IntersectRect(&r, &all, &rects[kept])) ++kept;
  }
  if (kept > 0) SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(kept));
}

void WindowConsole::Present(const Console& console, int64_t at_us, bool changed) {
  if (DisplayLost()) return;
  // The texture's contents are gone after a device reset: everything goes up again.
  const bool rendered = (changed || !texture_valid_) && Render(console, at_us);
  if (rendered || needs_show_ || overlay_changed_) Show();
}

void WindowConsole::SetOverlay(const std::string& text) {
  overlay_changed_ = true;
  if (overlay_) SDL_DestroyTexture(overlay_);
  overlay_ = nullptr;
  overlay_dots_.clear();
  overlay_size_ = {};
  if (text.empty() || !window_) return;
  // The text in the machine's own half-width letters, white on blue with a dot of border.
  constexpr int kPad = 8;
  const int w = static_cast<int>(text.size()) * 8 + 2 * kPad;
  const int h = 16 + 2 * kPad;
  std::vector<uint32_t> dots(static_cast<size_t>(w) * h, argb_[1]);
  for (int x = 0; x < w; ++x)
    dots[static_cast<size_t>(x)] = dots[static_cast<size_t>(h - 1) * w + x] = argb_[7];
  for (int y = 0; y < h; ++y)
    dots[static_cast<size_t>(y) * w] = dots[static_cast<size_t>(y) * w + w - 1] = argb_[7];
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t* pattern = HalfWidthPattern(static_cast<uint8_t>(text[i]));
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 8; ++x) {
        if (pattern[y] & (0x80 >> x)) {
          dots[static_cast<size_t>(kPad + y) * w + kPad + static_cast<int>(i) * 8 + x] = argb_[7];
        }
      }
    }
  }
  overlay_size_ = {w, h};
  if (on_surface_) {
    overlay_dots_ = std::move(dots);
    return;
  }
  overlay_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
  if (!overlay_) return;
  SDL_UpdateTexture(overlay_, nullptr, dots.data(), w * 4);
}

void WindowConsole::Screenshot(const Console& console, int64_t at_us) {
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

void WindowConsole::Carry(PortAction action, const Console& console, int64_t at_us) {
  if (action == PortAction::Screenshot) Screenshot(console, at_us);
  if (action == PortAction::Fullscreen) {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    needs_show_ = true;
  }
}

bool WindowConsole::Sleep(WallTime wake) {
  const Clock::time_point now = Clock::now();
  if (wake <= now) return false;
  if (wake - now < kShortestEventWait || DisplayLost()) {
    SleepUntil(wake);
    return false;
  }
  int ms = kLongestEventWaitMs;
  if (wake - now < std::chrono::milliseconds(kLongestEventWaitMs)) {
    ms =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count());
  }
  // A controller's events come from its own device, which only SDL's wait watches.
  if (x_wait_->Usable() && controllers_.empty()) {
    return SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE ||
           x_wait_->Wait(ms, EndSignals::WakeFd());
  }
  // The wait pumps the events itself: the next TakeInput need not do it again.
  pumped_ = true;
  return SDL_WaitEventTimeout(nullptr, ms) == 1;
}

void WindowConsole::TakeInput(LiveInput& input) {
  if (DisplayLost()) {
    input.End();
    return;
  }
  // Pumping reads the X connection and looks for new devices: it costs more than a short
  // wait of the game.
  if (!std::exchange(pumped_, false)) SDL_PumpEvents();
  if (DisplayLost()) {
    input.End();
    return;
  }
  SDL_Event event;
  std::vector<DeviceEvent> events;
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
        texture_valid_ = false;  // the texture's contents are gone
        scaler_.reset();
        needs_show_ = true;
        break;
      case SDL_CONTROLLERDEVICEADDED:
        OpenController(event.cdevice.which);
        break;
      default:
        break;
    }
    if (input_.Apply(event, events)) SDL_StopTextInput();
  }
  input.Hand(events);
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
  auto window = std::make_unique<WindowConsole>();
  WindowConsole& opening = *window;
  // The core first, so that the end signals are in place from the start.
  auto host = std::make_unique<RealTimeHost>(std::move(window), options.live);
  if (!opening.Open(options, why)) return nullptr;
  if (!host->OpenSound(why)) std::cerr << "gulborin: " << why << "\n";
  why.clear();
  return host;
}

}  // namespace gulborin
