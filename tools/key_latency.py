#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Key-to-screen latency of the terminal console, and how it divides.

    tools/key_latency.py [--presses 30] [--speed 5] GULBORIN_BINARY

Runs the game's terminal console on a pty of its own (80x25, answering the start-up
queries as tmux does: no kitty keyboard protocol), starts a game with the space bar,
then presses the left or right cursor key (one press, as a tap) once every second or so.

  wall      the key's bytes written to the pty -> the end of the first frame (its
            synchronized-update bracket closing) that shows the cannon in another cell
  game      the key's virtual time in --record -> the cannon drawn in another cell in
            --trace: the game's own pace (it moves on ticks)
  console   wall minus game: what the console adds (taking the key in, the wall clock
            against the virtual one, the frame pacing and the write)

A press the cannon does not answer within a second (the game was lost, or it was in
its death) ends that game; a new one is started until the presses are all measured.
"""

import argparse
import fcntl
import os
import random
import select
import signal
import statistics
import struct
import sys
import tempfile
import termios
import time
import unicodedata

CANNON = "▟▙"
CANNON_ROW = 22
ROWS, COLUMNS = 25, 80
KEYS = {"left": b"\x1b[D", "right": b"\x1b[C"}


def now_ms():
    return time.monotonic_ns() / 1e6


def width(ch):
    return 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1


class Screen:
    """Just enough of a terminal to see where the cannon stands after each frame."""

    def __init__(self):
        self.pending = b""
        self.row, self.column = 1, 1
        self.cannon_row = {}
        self.answers = b""
        self.frames = []  # (column of the cannon or None) at each frame's end

    def feed(self, data):
        buf = self.pending + data
        i = 0
        while i < len(buf):
            b = buf[i]
            if b == 0x1B:
                if i + 1 >= len(buf):
                    break
                if buf[i + 1] != ord("["):
                    i += 2
                    continue
                j = i + 2
                while j < len(buf) and not 0x40 <= buf[j] <= 0x7E:
                    j += 1
                if j >= len(buf):
                    break
                self.csi(buf[i + 2 : j].decode("ascii", "replace"), chr(buf[j]))
                i = j + 1
            elif b < 0x20:
                if b == 0x0D:
                    self.column = 1
                elif b == 0x0A:
                    self.row += 1
                i += 1
            else:
                n = 1 if b < 0x80 else 2 if b >= 0xC0 and b < 0xE0 else 3 if b < 0xF0 else 4
                if i + n > len(buf):
                    break
                ch = buf[i : i + n].decode("utf-8", "replace")
                self.put(ch)
                i += n
        self.pending = buf[i:]

    def csi(self, params, final):
        if final == "H":
            parts = (params.split(";") + ["1", "1"])[:2]
            self.row, self.column = (int(p) if p.isdigit() else 1 for p in parts)
        elif final == "J" and params == "2":
            self.cannon_row.clear()
        elif final == "n" and params == "6":
            # The star the console writes to learn an ambiguous width: shown narrow.
            self.answers += b"\x1b[1;2R"
        elif final == "c" and params == "":
            self.answers += b"\x1b[?62;22c"
        elif final == "l" and params == "?2026":
            self.frames.append(self.cannon())

    def put(self, ch):
        w = width(ch)
        if self.row == CANNON_ROW:
            self.cannon_row[self.column] = ch
            if w == 2:
                self.cannon_row[self.column + 1] = ""
        self.column += w

    def cannon(self):
        for column, ch in self.cannon_row.items():
            if ch == CANNON[0] and self.cannon_row.get(column + 1) == CANNON[1]:
                return column
        return None


class Game:
    def __init__(self, binary, speed, work):
        self.work = work
        os.makedirs(f"{work}/A")
        with open(f"{work}/A/INV.SPD", "w") as f:
            f.write(f" {speed}".ljust(10))
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        self.pid = os.fork()
        if self.pid == 0:
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            os.close(master)
            env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8")
            os.execve(binary, [binary, "--console", "terminal", "--mute", "--drive-a",
                               f"{work}/A", "--trace", f"{work}/trace",
                               "--record", f"{work}/record"], env)
        os.close(slave)
        self.fd = master
        self.screen = Screen()
        self.open = True

    def pump(self, timeout_ms):
        """Reads what the game wrote within timeout_ms; returns the wall time of the read."""
        ready, _, _ = select.select([self.fd], [], [], max(0.0, timeout_ms) / 1000)
        if not ready:
            return None
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        at = now_ms()
        if not data:
            self.open = False
            return None
        self.screen.feed(data)
        if self.screen.answers:
            os.write(self.fd, self.screen.answers)
            self.screen.answers = b""
        return at

    def wait(self, ms):
        end = now_ms() + ms
        while self.open and now_ms() < end:
            self.pump(end - now_ms())

    def end(self):
        if self.open:
            os.kill(self.pid, signal.SIGTERM)
            deadline = now_ms() + 3000
            while self.open and now_ms() < deadline:
                self.pump(deadline - now_ms())
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def play(game, wanted, rng):
    """Presses keys until one goes unanswered; returns [(key, wall ms)] of those answered."""
    screen = game.screen
    game.wait(2500)  # the title is typed out
    os.write(game.fd, b" ")
    deadline = now_ms() + 10000
    while game.open and now_ms() < deadline and not (screen.frames and screen.frames[-1]):
        game.pump(deadline - now_ms())
    game.wait(1500)
    answered = []
    while game.open and len(answered) < wanted:
        start = screen.frames[-1] if screen.frames else None
        if start is None:
            break
        key = "right" if start < COLUMNS // 2 else "left"
        os.write(game.fd, KEYS[key])
        sent = now_ms()
        seen = len(screen.frames)
        moved = None
        while game.open and moved is None and now_ms() < sent + 1000:
            at = game.pump(sent + 1000 - now_ms())
            if at is not None and any(f != start for f in screen.frames[seen:]):
                moved = at
        if moved is None:
            break
        answered.append((key, moved - sent))
        # The tap is over once no repeat has come for a while; then a still moment, at a
        # random phase against the frames.
        game.wait(900 + rng.uniform(0, 100))
    return answered


def game_parts(work, count):
    """The game's own time, in ms, from each of the first `count` cursor presses to the
    cannon drawn elsewhere."""
    holds = []
    with open(f"{work}/record", encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if len(words) == 3 and words[1] == "hold" and words[2] in KEYS:
                holds.append(round(float(words[0]) * 1000))
    draws = []  # (us, column) of every cannon drawn
    located = None
    with open(f"{work}/trace", encoding="utf-8", errors="replace") as f:
        for line in f:
            words = line.split(" ", 2)
            if len(words) < 3:
                continue
            if words[1] == "Locate":
                located = words[2].split()
            elif words[1] == "PrintText" and words[2].startswith('"{7621}"'):
                if located and located[0] == str(CANNON_ROW):
                    draws.append((int(words[0]), int(located[1])))
    parts = []
    for key_us in holds[:count]:
        before = [c for t, c in draws if t < key_us]
        column = before[-1] if before else None
        after = next((t for t, c in draws if t >= key_us and c != column), None)
        parts.append(None if after is None else (after - key_us) / 1000)
    return parts


def spread(values):
    v = sorted(values)
    q = statistics.quantiles(v, n=10, method="inclusive") if len(v) >= 2 else [v[0]] * 9
    return (f"median {statistics.median(v):6.1f} ms   min {v[0]:6.1f}   p10 {q[0]:6.1f}"
            f"   p90 {q[8]:6.1f}   max {v[-1]:6.1f}")


def measure(args, start_game, play, tool, seen, wall, setting=""):
    """Plays games until args.presses presses were answered, and prints their figures.

    start_game(work) starts one game keeping its files in work; play(game, wanted, rng)
    gives the (key, wall ms) of each press the screen answered; seen says where the screen is.
    """
    rng = random.Random(args.seed)
    rows = []  # (wall, game)
    games = 0
    with tempfile.TemporaryDirectory() as tmp:
        while len(rows) < args.presses and games < 10:
            games += 1
            work = f"{tmp}/game{games}"
            game = start_game(work)
            try:
                answered = play(game, args.presses - len(rows), rng)
            finally:
                game.end()
            parts = game_parts(work, len(answered))
            for (key, wall_ms), part in zip(answered, parts):
                if part is None:
                    print(f"game {games}: a {key} press moved the cannon {seen} but "
                          "not in the trace", file=sys.stderr)
                    continue
                rows.append((wall_ms, part))
    if not rows:
        print(f"{tool}: no press was answered", file=sys.stderr)
        return 1
    print(f"{len(rows)} presses over {games} game(s), Speed {args.speed}{setting}, "
          f"load average {open('/proc/loadavg').read().split()[0]}")
    print(f"  wall     {wall}: {spread([w for w, _ in rows])}")
    print(f"  game     key's virtual time -> cannon drawn: {spread([g for _, g in rows])}")
    print(f"  console  wall - game, press by press:        {spread([w - g for w, g in rows])}")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("--presses", type=int, default=30)
    parser.add_argument("--speed", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    return measure(args, lambda work: Game(os.path.abspath(args.binary), args.speed, work), play,
                   "key_latency", "on the terminal", "key byte -> cannon on the terminal")


if __name__ == "__main__":
    sys.exit(main())
