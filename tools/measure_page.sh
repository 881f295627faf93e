#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Measures the browser page, each figure beside its target and, for the CPU, beside a bare
# reference page measured in the same run (tests/web/measure.js says how):
#   the transfer (gulborin.wasm + gulborin.js, brotli), the load to the title's first
#   character, and the CPU of all the browser's processes while the title waits and in play.
#
#   tools/measure_page.sh [SECONDS]     (default 20 a span)
#
# Builds the page first (scripts/web.sh --build-only, into $GULBORIN_WEB_BUILD or
# build-web) unless GULBORIN_SITE names a built site folder to measure as it is.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
[[ "$seconds" =~ ^[0-9]+$ ]] && ((seconds > 0)) || {
  echo "measure_page.sh: bad span '$seconds' (whole seconds)" >&2; exit 2; }
"$top/scripts/setup.sh" nodejs chromium brotli
if [[ -z "${GULBORIN_SITE:-}" ]]; then
  "$top/scripts/web.sh" --build-only >/dev/null
  GULBORIN_SITE=${GULBORIN_WEB_BUILD:-$top/build-web}/site
fi
GULBORIN_SITE=$(realpath "$GULBORIN_SITE")
export GULBORIN_SITE
[[ -d "$top/tests/web/node_modules" ]] || (cd "$top/tests/web" && npm ci --silent >/dev/null)
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); site: $GULBORIN_SITE"
for file in gulborin.wasm gulborin.js; do
  echo "$file: brotli -c | wc -c: $(brotli -c "$GULBORIN_SITE/$file" | wc -c) bytes"
done
exec node "$top/tests/web/measure.js" "$seconds"
