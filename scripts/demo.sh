#!/usr/bin/env bash
# Builds the tool, makes a demo Knowledge store of the last 40 days and shows its heat map.
set -euo pipefail
source "$(dirname "$0")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}"
configure_build "$ROOT/build-demo" -DLITHOURS_TESTS=OFF >/dev/null
mkdir -p "$ROOT/demo"
"$ROOT/build-demo/lithours-demo-store" "$ROOT/demo/knowledgeC.db"
echo "Demo store: demo/knowledgeC.db"
exec "$ROOT/build-demo/lithours" "$ROOT/demo/knowledgeC.db"
