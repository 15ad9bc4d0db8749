#!/usr/bin/env bash
# Renders doc/heatmap.png: the tool's own output on the demo store, as a terminal shows it.
# The clock is pinned (libfaketime) so that the picture is the same on every run.
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" faketime aha chromium fonts-dejavu-core
configure_build "$ROOT/build-demo" -DLITHOURS_TESTS=OFF >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
faketime_lib=$(find /usr/lib -name libfaketime.so.1 | head -n 1)
pinned=(env TZ=Europe/Berlin HOME="$work" LD_PRELOAD="$faketime_lib" FAKETIME_FMT=%s
        FAKETIME=@1780423200)  # 2026-06-02 20:00 in Berlin
"${pinned[@]}" "$ROOT/build-demo/lithours-demo-store" "$work/knowledgeC.db"
"${pinned[@]}" "$ROOT/build-demo/lithours" "$work/knowledgeC.db" >"$work/report.txt"

{
  echo '<!DOCTYPE html><html><head><meta charset="utf-8"><style>'
  echo 'body{margin:0;background:#0d1117;color:#c9d1d9}'
  echo 'pre{margin:16px;font:16px/1.15 "DejaVu Sans Mono",monospace}'
  echo '</style></head><body><pre>'
  aha --no-header <"$work/report.txt"
  echo '</pre></body></html>'
} >"$work/report.html"

chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --hide-scrollbars --user-data-dir="$work/profile" --window-size=640,560 \
  --screenshot="$ROOT/doc/heatmap.png" "file://$work/report.html" 2>/dev/null
echo "wrote doc/heatmap.png"
