#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Key-to-screen latency of the window console, divided as tools/key_latency.py divides it.

    xvfb-run -a -s "-screen 0 1920x1080x24" tools/window_key_latency.py [--presses 30] GULBORIN

Runs the game's window console (scale 1) on the X display in $DISPLAY, starts a game with
the space bar, then taps the left or right cursor key (through XTEST, held 50 ms) once
every second or so. Each time the X server reports the window damaged (XDAMAGE), the
cannon's row is read back from the window: its column is where its white pixels begin.

  wall     the key press sent to the X server -> the first damage after which the cannon
           stands in another cell
  game     the key's virtual time in --record -> the cannon drawn in another cell in
           --trace (the game's own pace)
  console  wall minus game: what the console adds

Needs python3-xlib (Debian's, for /usr/bin/python3).
"""

import argparse
import os
import select
import signal
import subprocess
import sys
import time

import Xlib.error
from Xlib import X, XK, display as xdisplay
from Xlib.ext import damage, xtest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from key_latency import COLUMNS, measure  # noqa: E402

CELL_W, CELL_H = 8, 16
CANNON_ROW = 22


def now_ms():
    return time.monotonic_ns() / 1e6


class Game:
    def __init__(self, binary, speed, work, d):
        self.d = d
        os.makedirs(f"{work}/A")
        with open(f"{work}/A/INV.SPD", "w") as f:
            f.write(f" {speed}".ljust(10))
        self.proc = subprocess.Popen(
            [binary, "--console", "window", "--scale", "1", "--mute", "--drive-a", f"{work}/A",
             "--trace", f"{work}/trace", "--record", f"{work}/record"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = self.find_window()
        d.damage_query_version()  # the server answers nothing before it
        self.damage = self.window.damage_create(damage.DamageReportNonEmpty)
        d.sync()
        self.damage_event = d.query_extension("DAMAGE").first_event + damage.DamageNotifyCode
        self.column = None

    def find_window(self):
        pid_atom = self.d.intern_atom("_NET_WM_PID")
        deadline = now_ms() + 10000
        while now_ms() < deadline:
            stack = [self.d.screen().root]
            while stack:
                w = stack.pop()
                try:
                    prop = w.get_full_property(pid_atom, X.AnyPropertyType)
                    geometry = w.get_geometry()
                    if prop and prop.value[0] == self.proc.pid and geometry.width >= 640:
                        return w
                    stack.extend(w.query_tree().children)
                except Exception:  # a window that went away meanwhile
                    continue
            time.sleep(0.05)
        raise SystemExit("window_key_latency: the game's window did not appear")

    def cannon(self):
        """The cannon's column as the window shows it now (its first white pixel), or None."""
        width = COLUMNS * CELL_W
        try:
            data = self.window.get_image(0, (CANNON_ROW - 1) * CELL_H, width, CELL_H, X.ZPixmap,
                                         0xFFFFFFFF).data
        except Xlib.error.XError:  # not viewable yet (or any more)
            return None
        first = None
        for y in range(CELL_H):
            row = data[4 * width * y:4 * width * (y + 1)]
            # The play field's white edges lie in the first and last cells.
            i = row.find(b"\xff\xff\xff", 4 * CELL_W, 4 * (width - CELL_W))
            while i >= 0 and i % 4:
                i = row.find(b"\xff\xff\xff", i + 1, 4 * (width - CELL_W))
            if i >= 0 and (first is None or i // 4 < first):
                first = i // 4
        return None if first is None else first // CELL_W + 1

    def pump(self, timeout_ms):
        """Waits for damage within timeout_ms; returns its wall time, the cannon read after."""
        end = now_ms() + timeout_ms
        while True:
            if self.d.pending_events() == 0:
                left = end - now_ms()
                if left <= 0:
                    return None
                ready, _, _ = select.select([self.d.fileno()], [], [], left / 1000)
                if not ready:
                    return None
            event = self.d.next_event()
            if event.type == self.damage_event:
                at = now_ms()
                self.d.damage_subtract(self.damage, 0, 0)
                self.column = self.cannon()
                return at

    def wait(self, ms):
        end = now_ms() + ms
        while now_ms() < end and self.proc.poll() is None:
            self.pump(end - now_ms())

    def key(self, name, hold_ms=50):
        code = self.d.keysym_to_keycode(XK.string_to_keysym(name))
        xtest.fake_input(self.d, X.KeyPress, code)
        self.d.sync()
        sent = now_ms()
        return code, sent

    def release(self, code):
        xtest.fake_input(self.d, X.KeyRelease, code)
        self.d.sync()

    def end(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def play(game, wanted, rng):
    game.wait(2500)
    code, _ = game.key("space")
    game.wait(50)
    game.release(code)
    deadline = now_ms() + 10000
    while now_ms() < deadline and game.column is None and game.proc.poll() is None:
        game.pump(deadline - now_ms())
    game.wait(1500)
    answered = []
    while game.proc.poll() is None and len(answered) < wanted:
        start = game.column
        if start is None:
            break
        key = "right" if start < COLUMNS // 2 else "left"
        code, sent = game.key("Right" if key == "right" else "Left")
        released = False
        moved = None
        while moved is None and now_ms() < sent + 1000:
            if not released and now_ms() >= sent + 50:
                game.release(code)
                released = True
            at = game.pump(min(sent + 1000, sent + 50 if not released else sent + 1000) - now_ms())
            if at is not None and game.column is not None and game.column != start:
                moved = at
        if not released:
            game.release(code)
        if moved is None:
            break
        answered.append((key, moved - sent))
        game.wait(900 + rng.uniform(0, 100))
    return answered


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("--presses", type=int, default=30)
    parser.add_argument("--speed", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        sys.exit("window_key_latency: no X display: run it under xvfb-run")
    d = xdisplay.Display()
    if not d.has_extension("DAMAGE") or not d.has_extension("XTEST"):
        sys.exit("window_key_latency: the X server lacks DAMAGE or XTEST")
    return measure(args, lambda work: Game(os.path.abspath(args.binary), args.speed, work, d),
                   play, "window_key_latency", "in the window",
                   "key press -> cannon in the window", ", window scale 1")


if __name__ == "__main__":
    sys.exit(main())
