#include "console/terminal/terminal_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "console/audio/beeper.h"
#include "console/picture.h"
#include "console/terminal/capabilities.h"
#include "console/terminal/held_keys.h"
#include "console/terminal/key_decoder.h"
#include "console/terminal/terminal_screen.h"

namespace gulborin {

namespace {

constexpr int64_t kEscWaitUs = 50'000;        // a lone ESC, unless more bytes follow by then
constexpr int64_t kFrameUs = 1'000'000 / 60;  // at most 60 frames a second
// How far the game may run ahead of the wall clock rather than sleep for a moment.
constexpr int64_t kAheadUs = 12'000;
constexpr int64_t kMaxLagUs = 250'000;       // a stall longer than this re-bases the clock
constexpr int64_t kQueryWaitUs = 1'000'000;  // for the terminal's answers at start-up
// The kitty keyboard protocol's flags: disambiguate (1), report event types (2), report
// alternate keys (4), report all keys as escape codes (8, without which the keys that type
// text have no release), report associated text (16, so "+" stays "+" on any layout).
constexpr std::string_view kPushKeyboardFlags = "\x1b[>31u";
constexpr std::string_view kPopKeyboardFlags = "\x1b[<u";
constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[?25l\x1b[?7l";
constexpr std::string_view kLeaveScreen = "\x1b[?2026l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

int64_t WallUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000 + ts.tv_nsec / 1000;
}

// --- What a signal handler may touch ---------------------------------------------------

// Restoring the terminal from a signal handler: only write() and tcsetattr() on data laid
// out before.
struct RestoreState {
  std::atomic<bool> active{false};
  termios saved{};
  char bytes[64] = {};
  size_t length = 0;
};
RestoreState g_restore;

int g_wake_pipe[2] = {-1, -1};  // a byte per signal, so that a waiting poll() wakes up
volatile sig_atomic_t g_end_signal = 0;
volatile sig_atomic_t g_suspend_signal = 0;
volatile sig_atomic_t g_resumed = 0;
volatile sig_atomic_t g_resized = 0;

void WriteRaw(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nothing more can be done in here
    data += n;
    length -= static_cast<size_t>(n);
  }
}

void RestoreFromSignal() {
  if (!g_restore.active.exchange(false)) return;
  WriteRaw(STDOUT_FILENO, g_restore.bytes, g_restore.length);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &g_restore.saved);
}

void Wake() {
  const int saved_errno = errno;
  const char byte = 1;
  if (g_wake_pipe[1] >= 0) (void)!::write(g_wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

void OnEndSignal(int signal) {
  g_end_signal = signal;
  Wake();
}
void OnSuspendSignal(int) {
  g_suspend_signal = 1;
  Wake();
}
void OnContinue(int) {
  g_resumed = 1;
  Wake();
}
void OnResize(int) {
  g_resized = 1;
  Wake();
}
// A crash (or SIGQUIT): put the terminal back, then let the signal do what it does.
void OnFatalSignal(int signal) {
  RestoreFromSignal();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kFatalSignals[] = {SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kOtherSignals[] = {SIGTSTP, SIGCONT, SIGWINCH, SIGPIPE};

// --- The host --------------------------------------------------------------------------

class TerminalHost final : public Host {
 public:
  TerminalHost(const TerminalOptions& options, const termios& saved, ColourDepth depth);
  ~TerminalHost() override;

  bool Start(std::string& why);
  int64_t RunUntil(Console& console, int64_t until_us, bool until_key) override;
  void Sound(int64_t start_us, int hz, int64_t length_us) override;
  void Finish(Console& console) override;

 private:
  void InstallSignals();
  void RemoveSignals();
  void EnterTerminal();
  void LeaveTerminal();
  void Send(std::string_view bytes);
  void Query();
  void ReadSize();
  bool TooSmall() const { return rows_ < kRows || columns_ < kColumns; }
  void WaitForRoom(Console& console);
  void Suspend(Console& console);
  void Rebase(int64_t virtual_us);
  int64_t VirtualNow(int64_t from_us, int64_t until_us) const;
  // The virtual time at which input that arrives now takes effect: within the wait, and
  // never at its start (the operations of that instant are done).
  int64_t Stamp() const;
  // Signals that arrived; false when the program is to end (a shutdown was requested).
  bool HandleSignals(Console& console);
  void RequestShutdown(Console& console);
  // Reads what is waiting on standard input and applies it at virtual time at_us.
  void ReadInput(Console& console, int64_t at_us);
  void Apply(Console& console, const std::vector<KeyEvent>& events, int64_t at_us);
  void MaybeDraw(Console& console, int64_t at_us, bool force);
  int64_t NextBlinkChange(int64_t at_us) const;
  void DrainWakePipe();

  TerminalOptions options_;
  ColourDepth depth_;
  InputTimeline own_timeline_;
  InputTimeline& timeline_;
  PlayerKeys player_;        // the held-key emulation and the decoder work on this keyboard
  bool replay_key_ = false;  // the player pressed a key during a replay
  termios saved_;
  termios raw_{};
  Beeper beeper_;
  KeyDecoder decoder_;
  HeldKeys held_;
  TerminalScreen screen_;
  TermFrame shown_{};
  TermFrame next_{};
  std::string out_;
  std::vector<KeyEvent> events_;
  struct sigaction old_actions_[NSIG] = {};

  bool entered_ = false;
  bool kitty_ = false;
  bool input_dead_ = false;   // standard input hung up: never poll it again
  bool output_dead_ = false;  // the terminal is gone: drawing stops
  bool started_ = false;
  bool ending_ = false;  // a shutdown has been requested
  bool full_redraw_ = true;
  int rows_ = 0;
  int columns_ = 0;
  int64_t base_us_ = 0;  // wall time of virtual time 0
  int64_t last_frame_wall_us_ = -kFrameUs;
  uint64_t shown_revision_ = 0;
  bool shown_hidden_ = false;
  int64_t esc_since_us_ = -1;     // wall time the pending escape sequence began
  bool suspend_pending_ = false;  // Ctrl-Z came as a key
  bool shutdown_now_ = false;     // a shutdown was just requested: return at once
  int64_t shutdown_at_us_ = 0;    // the moment it was requested at
  int64_t wait_from_us_ = 0;      // the wait in progress
  int64_t wait_until_us_ = 0;
};

TerminalHost::TerminalHost(const TerminalOptions& options, const termios& saved, ColourDepth depth)
    : options_(options),
      depth_(depth),
      timeline_(options.input ? *options.input : own_timeline_),
      player_(timeline_, [this] { replay_key_ = true; }),
      saved_(saved) {
  raw_ = saved_;
  raw_.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  // Output processing stays as it was; every cell is placed with an absolute move anyway.
  raw_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw_.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw_.c_cflag |= CS8;
  raw_.c_cc[VMIN] = 0;  // reads never block: poll() does the waiting
  raw_.c_cc[VTIME] = 0;
}

TerminalHost::~TerminalHost() {
  LeaveTerminal();
  RemoveSignals();
}

void TerminalHost::InstallSignals() {
  if (g_wake_pipe[0] < 0 && ::pipe2(g_wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    g_wake_pipe[0] = g_wake_pipe[1] = -1;
  }
  auto install = [this](int signal, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signal, &action, &old_actions_[signal]);
  };
  for (const int s : kEndSignals) install(s, OnEndSignal, SA_RESTART);
  for (const int s : kFatalSignals) install(s, OnFatalSignal, SA_RESETHAND);
  install(SIGTSTP, OnSuspendSignal, SA_RESTART);
  install(SIGCONT, OnContinue, SA_RESTART);
  install(SIGWINCH, OnResize, SA_RESTART);
  install(SIGPIPE, SIG_IGN, 0);  // a vanished terminal shows up as a failed write
}

void TerminalHost::RemoveSignals() {
  auto restore = [this](int s) { sigaction(s, &old_actions_[s], nullptr); };
  for (const int s : kEndSignals) restore(s);
  for (const int s : kFatalSignals) restore(s);
  for (const int s : kOtherSignals) restore(s);
}

void TerminalHost::EnterTerminal() {
  // What puts the terminal back, laid out for a signal handler before anything changes.
  std::string restore;
  if (kitty_) restore += kPopKeyboardFlags;
  restore += kLeaveScreen;
  g_restore.saved = saved_;
  std::memcpy(g_restore.bytes, restore.data(), restore.size());
  g_restore.length = restore.size();
  g_restore.active = true;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_);
  std::string enter(kEnterScreen);
  if (kitty_) enter += kPushKeyboardFlags;
  Send(enter);
  entered_ = true;
  full_redraw_ = true;
}

void TerminalHost::LeaveTerminal() {
  if (!entered_) return;
  entered_ = false;
  if (!g_restore.active.exchange(false)) return;  // a signal handler did it already
  Send(std::string_view(g_restore.bytes, g_restore.length));
  tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_);
}

void TerminalHost::Send(std::string_view bytes) {
  if (output_dead_) return;
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      if (::poll(&out, 1, 1000) <= 0 && errno != EINTR) {
        output_dead_ = true;  // nothing drains it
        return;
      }
    } else {
      output_dead_ = true;
      return;
    }
  }
}

// Asks whether the terminal speaks the kitty keyboard protocol (it answers CSI ? u) and
// how wide it shows an ambiguous character (the star: where does the cursor end up?).
// CSI c comes last: every terminal answers it, so its answer ends the wait.
void TerminalHost::Query() {
  Send("\x1b[1;1H\xe2\x98\x85\x1b[6n\x1b[?u\x1b[c");
  const int64_t deadline = WallUs() + kQueryWaitUs;
  bool answered = false;
  std::vector<KeyEvent> events;
  while (!answered) {
    const int64_t left = deadline - WallUs();
    if (left <= 0) break;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&in, 1, static_cast<int>((left + 999) / 1000));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (in.revents & (POLLHUP | POLLERR | POLLNVAL))) break;
    uint8_t buffer[512];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) continue;
    events.clear();
    decoder_.Feed({buffer, static_cast<size_t>(n)}, events);
    for (const KeyEvent& event : events) {
      if (event.kind == KeyEvent::Kind::KittyFlags) kitty_ = true;
      if (event.kind == KeyEvent::Kind::CursorPosition && event.row == 1)
        screen_.SetAmbiguousWide(event.column >= 3);
      if (event.kind == KeyEvent::Kind::DeviceAttributes) answered = true;
    }
    // Keys typed this early are dropped: the game has not begun.
  }
  decoder_.Expire(events);
  Send("\x1b[0m\x1b[2J");
}

void TerminalHost::ReadSize() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
  } else {
    rows_ = kRows;  // a terminal that does not say is taken to be large enough
    columns_ = kColumns;
  }
}

bool TerminalHost::Start(std::string& why) {
  InstallSignals();
  EnterTerminal();
  Query();
  if (kitty_) {
    // Laid out again, now with the protocol's pop.
    g_restore.active = false;
    EnterTerminal();
  }
  held_.SetExact(kitty_);
  ReadSize();
  if (!options_.mute) {
    std::string sound_why;
    beeper_.Open(options_.volume, sound_why);  // no device: silent, with the same timing
  }
  (void)why;
  return true;
}

void TerminalHost::Rebase(int64_t virtual_us) { base_us_ = WallUs() - virtual_us; }

int64_t TerminalHost::VirtualNow(int64_t from_us, int64_t until_us) const {
  return std::clamp(WallUs() - base_us_, from_us, until_us);
}

int64_t TerminalHost::Stamp() const {
  return std::clamp(WallUs() - base_us_, wait_from_us_ + 1,
                    std::max(wait_until_us_, wait_from_us_ + 1));
}

void TerminalHost::DrainWakePipe() {
  if (g_wake_pipe[0] < 0) return;
  char buffer[64];
  while (::read(g_wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

bool TerminalHost::HandleSignals(Console& console) {
  DrainWakePipe();
  if (g_end_signal != 0 && !ending_) {
    // SIGTERM, SIGHUP (and SIGINT) end the program as RETURN does: through the game's
    // Shutdown, which puts the patterns back and saves the speed.
    RequestShutdown(console);
  }
  if (std::exchange(shutdown_now_, false)) return false;
  if (g_suspend_signal != 0 || suspend_pending_) {
    g_suspend_signal = 0;
    suspend_pending_ = false;
    Suspend(console);
  }
  if (g_resumed != 0) {
    // Continued after a stop that was not ours: the shell may have changed the modes.
    g_resumed = 0;
    if (entered_) tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_);
    full_redraw_ = true;
    held_.ReleaseAll(player_.At(Stamp()));
    Rebase(console.Now());
  }
  if (g_resized != 0) {
    g_resized = 0;
    ReadSize();
    full_redraw_ = true;
  }
  if (TooSmall() && !ending_) WaitForRoom(console);
  return !std::exchange(shutdown_now_, false);
}

void TerminalHost::RequestShutdown(Console& console) {
  ending_ = true;
  shutdown_now_ = true;
  shutdown_at_us_ = Stamp();
  timeline_.EndAt(console, shutdown_at_us_);
}

void TerminalHost::Suspend(Console& console) {
  LeaveTerminal();
  raise(SIGSTOP);
  // Continued (fg): raw mode again, everything redrawn, and the clock goes on from where
  // it stopped instead of racing to catch up.
  g_resumed = 0;
  EnterTerminal();
  ReadSize();
  held_.ReleaseAll(player_.At(Stamp()));
  Rebase(console.Now());
}

void TerminalHost::WaitForRoom(Console& console) {
  while (TooSmall() && !ending_) {
    Send(TooSmallScreen(columns_, rows_, kColumns, kRows));
    pollfd fds[2] = {{STDIN_FILENO, static_cast<short>(input_dead_ ? 0 : POLLIN), 0},
                     {g_wake_pipe[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) input_dead_ = true;
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      uint8_t buffer[256];
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n > 0) {
        events_.clear();
        decoder_.Feed({buffer, static_cast<size_t>(n)}, events_);
        for (const KeyEvent& event : events_) {
          if (event.kind == KeyEvent::Kind::Suspend) Suspend(console);
          // Ctrl-C or RETURN: the player gives up on enlarging it.
          if (event.kind == KeyEvent::Kind::Key && event.action != KeyAction::Release &&
              (event.ch == kKeyCtrlC || event.ch == kKeyReturn)) {
            RequestShutdown(console);
          }
        }
      }
    }
    DrainWakePipe();
    if (g_end_signal != 0 && !ending_) RequestShutdown(console);
    if (g_resized != 0 || g_resumed != 0) {
      g_resized = 0;
      g_resumed = 0;
      ReadSize();
    }
  }
  // The game's clock stood still meanwhile.
  full_redraw_ = true;
  held_.ReleaseAll(player_.At(Stamp()));
  Rebase(console.Now());
}

void TerminalHost::Apply(Console& console, const std::vector<KeyEvent>& events, int64_t at_us) {
  (void)console;
  Keyboard& keys = player_.At(at_us);
  held_.Expire(at_us, keys);
  for (const KeyEvent& event : events) {
    switch (event.kind) {
      case KeyEvent::Kind::Key:
        if (event.held) held_.Report(*event.held, event.action, at_us, keys);
        if (event.action != KeyAction::Release && event.ch != 0) keys.Type(event.ch);
        break;
      case KeyEvent::Kind::Suspend:
        suspend_pending_ = true;
        break;
      default:
        break;  // late answers to the start-up queries
    }
  }
}

void TerminalHost::ReadInput(Console& console, int64_t at_us) {
  uint8_t buffer[1024];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    events_.clear();
    decoder_.Feed({buffer, static_cast<size_t>(n)}, events_);
    Apply(console, events_, at_us);
    if (static_cast<size_t>(n) < sizeof buffer) break;
  }
  esc_since_us_ = decoder_.Pending() ? (esc_since_us_ < 0 ? WallUs() : esc_since_us_) : -1;
}

int64_t TerminalHost::NextBlinkChange(int64_t at_us) const {
  const int64_t phase = at_us % kBlinkCycleUs;
  const int64_t hide = kBlinkCycleUs - kBlinkCycleUs / 4;
  return at_us - phase + (phase < hide ? hide : kBlinkCycleUs);
}

void TerminalHost::MaybeDraw(Console& console, int64_t at_us, bool force) {
  if (output_dead_ || !entered_ || TooSmall()) return;
  const bool hidden = BlinkHidden(at_us);
  const bool changed = full_redraw_ || console.PictureRevision() != shown_revision_ ||
                       (shown_.blinking && hidden != shown_hidden_);
  if (!changed) return;
  const int64_t wall = WallUs();
  if (!force && wall - last_frame_wall_us_ < kFrameUs) return;
  screen_.Build(console, at_us, next_);
  out_.clear();
  const int row_offset = (rows_ - kRows) / 2;
  const int column_offset = (columns_ - kColumns) / 2;
  if (EncodeFrame(shown_, next_, full_redraw_, row_offset, column_offset, out_, depth_)) Send(out_);
  shown_ = next_;
  shown_revision_ = console.PictureRevision();
  shown_hidden_ = hidden;
  full_redraw_ = false;
  last_frame_wall_us_ = wall;
}

int64_t TerminalHost::RunUntil(Console& console, int64_t until_us, bool until_key) {
  const int64_t from_us = console.Now();
  until_us = std::max(until_us, from_us);
  if (!started_) {
    started_ = true;
    Rebase(from_us);
  }
  if (WallUs() - (base_us_ + from_us) > kMaxLagUs) Rebase(from_us);  // after a stall
  Keyboard& keys = console.Keys();
  if (until_key && keys.HasKey()) return from_us;
  // An instant (a tone that starts at once): nothing comes in between two operations of
  // the same moment, not even a signal; the next wait that lets time pass takes it in.
  if (until_us == from_us) {
    MaybeDraw(console, from_us, false);
    return from_us;
  }
  wait_from_us_ = from_us;
  wait_until_us_ = until_us;

  for (;;) {
    if (!HandleSignals(console)) return shutdown_at_us_;
    if (replay_key_ && !ending_) {
      // The player's own key ends the replay, through the game's Shutdown.
      RequestShutdown(console);
      shutdown_now_ = false;
      return shutdown_at_us_;
    }
    int64_t now_v = VirtualNow(from_us, until_us);
    if (const auto stop = timeline_.Run(console, now_v, until_key)) {
      MaybeDraw(console, *stop, false);
      return *stop;
    }
    MaybeDraw(console, now_v, false);
    const int64_t wall = WallUs();
    const int64_t until_wall = base_us_ + until_us;
    if (wall >= until_wall) break;

    int64_t wake = until_wall;
    const bool picture_waits = console.PictureRevision() != shown_revision_ || full_redraw_;
    if (picture_waits) wake = std::min(wake, last_frame_wall_us_ + kFrameUs);
    if (shown_.blinking) wake = std::min(wake, base_us_ + NextBlinkChange(now_v));
    if (esc_since_us_ >= 0) wake = std::min(wake, esc_since_us_ + kEscWaitUs);
    if (const auto next = timeline_.NextTime()) wake = std::min(wake, base_us_ + *next);
    // A wait that ends this close to now is not slept, only looked into for input: the
    // game runs ahead by that much and a later wait sleeps the longer. Key polls come
    // every 1.5 ms, and waking for each one costs more than all the rest of the work.
    const bool run_ahead = !until_key && until_wall - wall < kAheadUs;
    const int64_t wait_us = run_ahead ? 0 : std::max<int64_t>(wake - wall, 0);
    const timespec timeout{static_cast<time_t>(wait_us / 1'000'000),
                           static_cast<long>(wait_us % 1'000'000) * 1000};
    pollfd fds[2] = {{input_dead_ ? -1 : STDIN_FILENO, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
    const int ready = ::ppoll(fds, 2, &timeout, nullptr);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) input_dead_ = true;
    now_v = Stamp();
    if (ready > 0 && (fds[0].revents & POLLIN)) ReadInput(console, now_v);
    if (esc_since_us_ >= 0 && WallUs() - esc_since_us_ >= kEscWaitUs) {
      events_.clear();
      decoder_.Expire(events_);
      esc_since_us_ = -1;
      Apply(console, events_, now_v);
    }
    if (const auto stop = timeline_.Run(console, now_v, until_key)) {
      MaybeDraw(console, *stop, false);
      return *stop;
    }
    if (run_ahead) break;
  }
  held_.Expire(until_us, player_.At(until_us));
  const std::optional<int64_t> stop = timeline_.Run(console, until_us, until_key);
  MaybeDraw(console, stop.value_or(until_us), false);
  return stop.value_or(until_us);
}

void TerminalHost::Sound(int64_t start_us, int hz, int64_t length_us) {
  beeper_.Schedule(Beeper::Clock::time_point(std::chrono::microseconds(base_us_ + start_us)), hz,
                   length_us);
}

void TerminalHost::Finish(Console& console) {
  MaybeDraw(console, console.Now(), true);
  beeper_.Drain();
}

}  // namespace

bool TerminalAvailable() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

std::unique_ptr<Host> OpenTerminalHost(const TerminalOptions& options, std::string& why) {
  if (!TerminalAvailable()) {
    why = "the terminal console needs standard input and output to be a terminal";
    return nullptr;
  }
  const TerminalEnvironment env = ReadTerminalEnvironment();
  if (std::string cannot = CannotShowGame(env); !cannot.empty()) {
    why = std::move(cannot);
    return nullptr;
  }
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) {
    why = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
    return nullptr;
  }
  auto host = std::make_unique<TerminalHost>(options, saved, ColourDepthOf(env));
  if (!host->Start(why)) return nullptr;
  return host;
}

}  // namespace gulborin
