// SPDX-License-Identifier: GPL-2.0-or-later
// A terminal of the test's own: a pseudo-terminal whose far end the test holds. It answers
// the game's start-up queries as an xterm does, and, when told to, its window operations
// (the size report, and a resize that really changes the pseudo-terminal's size), which
// tmux cannot be made to do.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "live_support.h"

namespace gulborin::live {

class FakeTerminal {
 public:
  struct Behaviour {
    bool reports_size = false;  // answers CSI 18 t
    bool resizes = false;       // obeys CSI 8 ; rows ; columns t
  };

  FakeTerminal(int rows, int columns, Behaviour behaviour) : behaviour_(behaviour) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) master_ = -1;
    if (slave >= 0) ::close(slave);  // the child opens it again as its controlling terminal
  }
  ~FakeTerminal() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  FakeTerminal(const FakeTerminal&) = delete;
  FakeTerminal& operator=(const FakeTerminal&) = delete;

  bool Open() const { return master_ >= 0; }

  // Runs `command` with sh in a session of its own on this terminal; its standard error goes
  // to `error_file`.
  bool Start(const std::string& command, const std::string& error_file) {
    const char* name = ::ptsname(master_);
    if (!name) return false;
    const std::string slave_name = name;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      const int slave = ::open(slave_name.c_str(), O_RDWR);
      if (slave < 0) ::_exit(126);
      ::ioctl(slave, TIOCSCTTY, 0);
      ::dup2(slave, 0);
      ::dup2(slave, 1);
      const int err = ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) ::dup2(err, 2);
      ::setenv("TERM", "xterm-256color", 1);
      ::setenv("LANG", "C.UTF-8", 1);
      ::unsetenv("LC_ALL");
      ::unsetenv("LC_CTYPE");
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return pid_ > 0;
  }

  // Reads what the program writes, answering its queries, until `done` holds of all it wrote
  // or the limit runs out (false then).
  bool PumpUntil(const std::function<bool(const std::string&)>& done, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(LimitSeconds(seconds));
    for (;;) {
      if (done(output_)) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      pollfd in{master_, POLLIN, 0};
      if (::poll(&in, 1, 50) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) {
        // Every copy of the far end closed (EIO): what more comes is the program's end.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      output_.append(buffer, static_cast<size_t>(n));
      Answer();
    }
  }

  void Type(const std::string& bytes) { (void)!::write(master_, bytes.data(), bytes.size()); }

  // The program's wait status (after it ended by itself, or within the limit).
  int Wait() {
    int status = -1;
    PumpUntil([&](const std::string&) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
      return reaped_;
    });
    return status;
  }

  pid_t Pid() const { return pid_; }
  const std::string& Output() const { return output_; }
  // The sizes the program asked for, as "rows x columns", in order.
  const std::vector<std::string>& SizesAsked() const { return asked_; }
  std::string Size() const {
    winsize size{};
    ::ioctl(master_, TIOCGWINSZ, &size);
    return std::to_string(size.ws_row) + "x" + std::to_string(size.ws_col);
  }

 private:
  void Answer() {
    for (;;) {
      const size_t at = output_.find("\x1b[", scanned_);
      if (at == std::string::npos) {
        scanned_ = output_.size() > 0 ? output_.size() - 1 : 0;
        return;
      }
      size_t end = at + 2;
      while (end < output_.size() &&
             ((output_[end] >= '0' && output_[end] <= '9') || output_[end] == ';' ||
              output_[end] == '?' || output_[end] == '>' || output_[end] == '<')) {
        ++end;
      }
      if (end >= output_.size()) {
        scanned_ = at;  // the rest comes with the next read
        return;
      }
      const std::string params = output_.substr(at + 2, end - at - 2);
      const char final = output_[end];
      scanned_ = end + 1;
      if (final == 'n' && params == "6") {
        Type("\x1b[1;2R");  // the star took one column
      } else if (final == 'c' && params.empty()) {
        Type("\x1b[?62;22c");
      } else if (final == 't' && params == "18" && behaviour_.reports_size) {
        winsize size{};
        ::ioctl(master_, TIOCGWINSZ, &size);
        Type("\x1b[8;" + std::to_string(size.ws_row) + ";" + std::to_string(size.ws_col) + "t");
      } else if (final == 't' && params.rfind("8;", 0) == 0) {
        const size_t semi = params.find(';', 2);
        if (semi == std::string::npos) continue;
        const int rows = std::atoi(params.substr(2, semi - 2).c_str());
        const int columns = std::atoi(params.substr(semi + 1).c_str());
        asked_.push_back(std::to_string(rows) + "x" + std::to_string(columns));
        if (behaviour_.resizes && rows > 0 && columns > 0) {
          winsize size{};
          size.ws_row = static_cast<unsigned short>(rows);
          size.ws_col = static_cast<unsigned short>(columns);
          ::ioctl(master_, TIOCSWINSZ, &size);  // the program's group gets its SIGWINCH
        }
      }
    }
  }

  Behaviour behaviour_;
  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string output_;
  size_t scanned_ = 0;
  std::vector<std::string> asked_;
};

}  // namespace gulborin::live
