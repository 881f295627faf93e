#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs a command under an X server of its own, as `xvfb-run -a -s SERVER_ARGS` does, except
# that the server picks a free display itself and names it once it listens (-displayfd):
# xvfb-run looks for a free number first, and two test runs side by side could both take
# the same one (the second server fails, and its clients reach the other run's, which
# refuses their cookie). The cookie is the run's own, written for any display number.
#   with_xvfb.sh SERVER_ARGS COMMAND [ARG...]
set -u
server_args=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/gulborin-x-XXXXXX") || exit 1
xvfb=
finish() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$dir"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
export XAUTHORITY=$dir/Xauthority
# A wild entry (family ffff) with no display number matches every display; its name is
# MIT-MAGIC-COOKIE-1, its data 16 random bytes.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
: >"$XAUTHORITY"
printf 'ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 %s\n' "$cookie" |
  xauth -q -f "$XAUTHORITY" nmerge - || exit 1
# shellcheck disable=SC2086 # the server's arguments are words, as xvfb-run takes them
Xvfb -displayfd 3 $server_args -nolisten tcp -auth "$XAUTHORITY" 3>"$dir/display" \
  >"$dir/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 300); do
  [ -s "$dir/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$dir/display" ]; then
  echo "with_xvfb.sh: the X server did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
DISPLAY=:$(tr -d '\n' <"$dir/display")
export DISPLAY
"$@"
