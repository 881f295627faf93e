#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds gulborin for the browser into one static folder (the page, the script, the
# WebAssembly, the icon) and serves it on loopback:
#   scripts/web.sh [--build-only] [--port N]
# The folder (build-web/site, or $GULBORIN_WEB_BUILD/site) can be copied to any static web
# host as it is; sound needs the page to come over https or from localhost.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${GULBORIN_WEB_BUILD:-$top/build-web}
port=8098
serve=1
while [[ $# -gt 0 ]]; do
  case "$1" in
    --build-only) serve=0 ;;
    --port) port=${2:?--port needs a number}; shift ;;
    --port=*) port=${1#--port=} ;;
    -h|--help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "web.sh: unknown option '$1' (--build-only, --port N)" >&2; exit 2 ;;
  esac
  shift
done
[[ "$port" =~ ^[0-9]+$ ]] && ((port > 0 && port < 65536)) || {
  echo "web.sh: bad port '$port'" >&2; exit 2; }

"$top/scripts/setup.sh" emscripten nodejs python3 cmake make g++ unifont xfonts-shinonome pcf2bdf
# emcc's JavaScript optimizer needs Debian's node modules even under another node.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
emcmake cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGULBORIN_TESTS=OFF \
  -DGULBORIN_BENCH=OFF >/dev/null
cmake --build "$build" -j"${GULBORIN_JOBS:-$(nproc)}"
echo "web.sh: the page is in $build/site"
((serve)) || exit 0
echo "web.sh: serving on http://127.0.0.1:$port/ (Ctrl-C stops)"
exec python3 -m http.server --bind 127.0.0.1 --directory "$build/site" "$port"
