// SPDX-License-Identifier: GPL-2.0-or-later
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
#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "console/formats/picture.h"
#include "console/real_time/end_signals.h"
#include "console/terminal/capabilities.h"
#include "console/terminal/key_decoder.h"
#include "console/terminal/terminal_screen.h"

namespace gulborin {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kEscWait = std::chrono::milliseconds(50);     // a lone ESC, unless more follows
constexpr std::chrono::microseconds kFrame{1'000'000 / 60};  // at most 60 frames a second
constexpr int64_t kQueryWaitUs = 1'000'000;  // for the terminal's answers at start-up
constexpr auto kEndGrace = std::chrono::milliseconds(100);  // for output after an end request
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

constexpr int kFatalSignals[] = {SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kOtherSignals[] = {SIGTSTP, SIGCONT, SIGWINCH, SIGPIPE};

// Every other signal whose default action ends the process: it puts the terminal back first,
// then ends the program as it would have (unless it was being ignored, which stays so).
std::vector<int> EndingSignals() {
  std::vector<int> signals = {SIGXCPU, SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM,   SIGVTALRM,
                              SIGPROF, SIGSYS,  SIGTRAP, SIGIO,   SIGSTKFLT, SIGPWR};
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
  return signals;
}

// --- The host --------------------------------------------------------------------------

class TerminalFrontEnd final : public FrontEnd {
 public:
  TerminalFrontEnd(const termios& saved, ColourDepth depth, const KeyBindings& bindings);
  ~TerminalFrontEnd() override;

  bool Start(std::string& why);

  bool Sleep(WallTime wake) override;
  void TakeInput(LiveInput& input) override;
  KeyMap Keys() const override { return keymap_; }
  WallTime NextOwnWake() const override;
  void Present(const Frame& frame) override;
  bool NeedsPresent() const override { return full_redraw_; }
  std::chrono::microseconds FrameInterval() const override { return kFrame; }

 private:
  void InstallSignals();
  void RemoveSignals();
  void EnterTerminal();
  void LeaveTerminal();
  void Send(std::string_view bytes);
  void Query();
  void ReadSize();
  bool TooSmall() const { return rows_ < kRows || columns_ < kColumns; }
  void WaitForRoom(LiveInput& input);
  void Suspend(LiveInput& input);
  // Reads what is waiting on standard input and applies it.
  void ReadInput(LiveInput& input);
  void Apply(const std::vector<KeyEvent>& events, LiveInput& input);
  void DrainWakePipe();

  ColourDepth depth_;
  termios saved_;
  termios raw_{};
  KeyDecoder decoder_;
  KeyBindings bindings_;
  KeyMap keymap_{KeyConsole::Terminal};  // made again once the protocol is known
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
  int out_fd_ = STDOUT_FILENO;
  std::optional<WallTime> end_seen_;  // when a blocked write first saw an end request
  bool full_redraw_ = true;
  int rows_ = 0;
  int columns_ = 0;
  std::optional<WallTime> esc_since_;  // when the pending escape sequence began
  bool suspend_pending_ = false;       // Ctrl-Z came as a key
};

TerminalFrontEnd::TerminalFrontEnd(const termios& saved, ColourDepth depth,
                                 const KeyBindings& bindings)
    : depth_(depth), saved_(saved), bindings_(bindings) {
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

TerminalFrontEnd::~TerminalFrontEnd() {
  LeaveTerminal();
  // Told once the terminal is the shell's again, where the player can read it.
  for (const std::string& line : keymap_.Unusable()) {
    const std::string text = "gulborin: key binding " + line + "\n";
    if (::write(STDERR_FILENO, text.data(), text.size()) < 0) break;
  }
  RemoveSignals();
  if (out_fd_ != STDOUT_FILENO) ::close(out_fd_);
}

void TerminalFrontEnd::InstallSignals() {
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
  for (const int s : kFatalSignals) install(s, OnFatalSignal, SA_RESETHAND);
  for (const int s : EndingSignals()) {
    install(s, OnFatalSignal, SA_RESETHAND);
    if (old_actions_[s].sa_handler == SIG_IGN) sigaction(s, &old_actions_[s], nullptr);
  }
  install(SIGTSTP, OnSuspendSignal, SA_RESTART);
  install(SIGCONT, OnContinue, SA_RESTART);
  install(SIGWINCH, OnResize, SA_RESTART);
  install(SIGPIPE, SIG_IGN, 0);  // a vanished terminal shows up as a failed write
  // A second end request does not wait for the game's Shutdown; the terminal is put back.
  EndSignals::SetLastWords(RestoreFromSignal);
}

void TerminalFrontEnd::RemoveSignals() {
  auto restore = [this](int s) { sigaction(s, &old_actions_[s], nullptr); };
  for (const int s : kFatalSignals) restore(s);
  for (const int s : EndingSignals()) restore(s);
  for (const int s : kOtherSignals) restore(s);
}

void TerminalFrontEnd::EnterTerminal() {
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

void TerminalFrontEnd::LeaveTerminal() {
  if (!entered_) return;
  entered_ = false;
  if (!g_restore.active.exchange(false)) return;  // a signal handler did it already
  Send(std::string_view(g_restore.bytes, g_restore.length));
  // Waiting for the output to drain would wait for ever on a terminal that does not read.
  tcsetattr(STDIN_FILENO, output_dead_ ? TCSANOW : TCSADRAIN, &saved_);
}

void TerminalFrontEnd::Send(std::string_view bytes) {
  if (output_dead_) return;
  while (!bytes.empty()) {
    const ssize_t n = ::write(out_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The terminal does not read: the game waits for it, but an end request is honoured
      // within kEndGrace whatever the terminal does (what it has not taken is dropped).
      const auto now = Clock::now();
      if (EndSignals::Requested() != 0 && !end_seen_) end_seen_ = now;
      int timeout_ms = -1;
      if (end_seen_) {
        timeout_ms = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(*end_seen_ + kEndGrace - now)
                .count());
        if (timeout_ms <= 0) {
          output_dead_ = true;
          return;
        }
      }
      pollfd fds[2] = {{out_fd_, POLLOUT, 0}, {end_seen_ ? -1 : EndSignals::WakeFd(), POLLIN, 0}};
      if (::poll(fds, 2, timeout_ms) < 0 && errno != EINTR) {
        output_dead_ = true;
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
void TerminalFrontEnd::Query() {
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

void TerminalFrontEnd::ReadSize() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
  } else {
    rows_ = kRows;  // a terminal that does not say is taken to be large enough
    columns_ = kColumns;
  }
}

bool TerminalFrontEnd::Start(std::string& why) {
  // Output goes through a description of the terminal's own, non-blocking, so that a
  // terminal that stops reading cannot hold the program in a write (the shell's standard
  // output keeps its flags).
  if (const char* name = ttyname(STDOUT_FILENO)) {
    const int fd = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) out_fd_ = fd;
  }
  InstallSignals();
  EnterTerminal();
  Query();
  if (kitty_) {
    // Laid out again, now with the protocol's pop.
    g_restore.active = false;
    EnterTerminal();
  }
  keymap_ = KeyMap(bindings_, KeyConsole::Terminal, kitty_);
  ReadSize();
  (void)why;
  return true;
}

void TerminalFrontEnd::DrainWakePipe() {
  if (g_wake_pipe[0] < 0) return;
  char buffer[64];
  while (::read(g_wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

bool TerminalFrontEnd::Sleep(WallTime wake) {
  timespec timeout{};
  const timespec* limit = nullptr;
  if (wake != WallTime::max()) {
    const auto ns = std::max<int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(wake - Clock::now()).count(), 0);
    timeout = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    limit = &timeout;
  }
  pollfd fds[3] = {{input_dead_ ? -1 : STDIN_FILENO, POLLIN, 0},
                   {g_wake_pipe[0], POLLIN, 0},
                   {EndSignals::WakeFd(), POLLIN, 0}};
  const int ready = ::ppoll(fds, 3, limit, nullptr);
  if (ready < 0) return errno == EINTR;  // a signal: its pipe says which
  if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) input_dead_ = true;
  return ready > 0;
}

WallTime TerminalFrontEnd::NextOwnWake() const {
  return esc_since_ ? *esc_since_ + kEscWait : WallTime::max();
}

void TerminalFrontEnd::TakeInput(LiveInput& input) {
  DrainWakePipe();
  ReadInput(input);
  if (input_dead_) {
    // No more keys can come, not even the one that ends the game: it ends as on SIGHUP.
    input.End();
    return;
  }
  if (esc_since_ && input.now - *esc_since_ >= kEscWait) {
    events_.clear();
    decoder_.Expire(events_);
    esc_since_.reset();
    Apply(events_, input);
  }
  if (g_suspend_signal != 0 || suspend_pending_) {
    g_suspend_signal = 0;
    suspend_pending_ = false;
    Suspend(input);
  }
  if (g_resumed != 0) {
    // Continued after a stop that was not ours: the shell may have changed the modes.
    g_resumed = 0;
    if (entered_) tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_);
    full_redraw_ = true;
    input.Hand(Only(DeviceEvent::Kind::KeysLost));
  }
  if (g_resized != 0) {
    g_resized = 0;
    ReadSize();
    full_redraw_ = true;
  }
  if (TooSmall()) WaitForRoom(input);
}

void TerminalFrontEnd::Suspend(LiveInput& input) {
  LeaveTerminal();
  raise(SIGSTOP);
  // Continued (fg): raw mode again and everything redrawn; the core takes the time away as
  // a stall, so the clock goes on from where it stopped instead of racing to catch up.
  g_resumed = 0;
  EnterTerminal();
  ReadSize();
  input.Hand(Only(DeviceEvent::Kind::KeysLost));
}

void TerminalFrontEnd::WaitForRoom(LiveInput& input) {
  while (TooSmall() && !input.Ending() && !input_dead_ && EndSignals::Requested() == 0) {
    Send(TooSmallScreen(columns_, rows_, kColumns, kRows));
    pollfd fds[3] = {{STDIN_FILENO, static_cast<short>(input_dead_ ? 0 : POLLIN), 0},
                     {g_wake_pipe[0], POLLIN, 0},
                     {EndSignals::WakeFd(), POLLIN, 0}};
    const int ready = ::poll(fds, 3, -1);
    if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      input_dead_ = true;
      input.End();
    }
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      uint8_t buffer[256];
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n > 0) {
        events_.clear();
        decoder_.Feed({buffer, static_cast<size_t>(n)}, events_);
        for (const KeyEvent& event : events_) {
          if (event.kind == KeyEvent::Kind::Suspend) Suspend(input);
          // Ctrl-C or RETURN: the player gives up on enlarging it.
          if (event.kind == KeyEvent::Kind::Key && event.action != KeyAction::Release &&
              (event.ch == kKeyCtrlC || event.ch == kKeyReturn)) {
            input.End();
          }
        }
      }
    }
    DrainWakePipe();
    if (g_resized != 0 || g_resumed != 0) {
      g_resized = 0;
      g_resumed = 0;
      ReadSize();
    }
  }
  // The game's clock stood still meanwhile (the core takes it as a stall).
  full_redraw_ = true;
  input.Hand(Only(DeviceEvent::Kind::KeysLost));
}

void TerminalFrontEnd::Apply(const std::vector<KeyEvent>& events, LiveInput& input) {
  std::vector<DeviceEvent> keys;
  for (const KeyEvent& event : events) {
    switch (event.kind) {
      case KeyEvent::Kind::Key:
        if (event.action == KeyAction::Release) {
          keys.push_back(KeyUp(event.key, event.held));
        } else {
          keys.push_back(
              KeyDown(event.key, event.held, event.ch, event.action == KeyAction::Repeat));
        }
        // Without the kitty protocol a key is held by its bytes alone.
        keys.back().taps = !kitty_;
        break;
      case KeyEvent::Kind::Suspend:
        suspend_pending_ = true;
        break;
      default:
        break;  // late answers to the start-up queries
    }
  }
  // Even bytes that made no key yet are an arrival: what has run out by now goes.
  input.Hand(keys);
}

void TerminalFrontEnd::ReadInput(LiveInput& input) {
  if (input_dead_) return;
  uint8_t buffer[1024];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EIO) input_dead_ = true;  // the terminal hung up
    if (n <= 0) break;
    events_.clear();
    decoder_.Feed({buffer, static_cast<size_t>(n)}, events_);
    Apply(events_, input);
    if (static_cast<size_t>(n) < sizeof buffer) break;
  }
  if (!decoder_.Pending()) {
    esc_since_.reset();
  } else if (!esc_since_) {
    esc_since_ = input.now;
  }
}

void TerminalFrontEnd::Present(const Frame& frame) {
  if (frame.note_changed) full_redraw_ = true;  // what the last note covered is painted again
  if (output_dead_ || !entered_ || TooSmall()) {
    screen_.Skipped(frame);
    return;
  }
  if (!frame.changed && !full_redraw_) return;
  screen_.Build(frame, next_);
  out_.clear();
  const int row_offset = (rows_ - kRows) / 2;
  const int column_offset = (columns_ - kColumns) / 2;
  const bool drawn =
      EncodeFrame(shown_, next_, full_redraw_, row_offset, column_offset, out_, depth_);
  // After the frame, so that the note stays on top.
  AppendNote(frame.note, row_offset, column_offset, out_);
  if (drawn || !frame.note.text.empty()) Send(out_);
  shown_ = next_;
  full_redraw_ = false;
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
  auto terminal = std::make_unique<TerminalFrontEnd>(saved, ColourDepthOf(env), options.live.keys);
  TerminalFrontEnd& starting = *terminal;
  // The core first, so that the end signals are in place before the terminal goes raw.
  auto host = std::make_unique<LiveCore>(std::move(terminal), options.live);
  // Told before the terminal is the game's, so that the lines stay readable once it is given
  // back. Without a sound device the game goes on silent, with the same timing.
  std::string told;
  if (!options.live.start_warning.empty()) told += options.live.start_warning + "\n";
  if (std::string no_sound; !host->OpenSound(no_sound)) told += "gulborin: " + no_sound + "\n";
  if (!told.empty() && ::write(STDERR_FILENO, told.data(), told.size()) < 0) {
    // Standard error is gone: there is nobody to tell.
  }
  if (!starting.Start(why)) return nullptr;
  return host;
}

}  // namespace gulborin
