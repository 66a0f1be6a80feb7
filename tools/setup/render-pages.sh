#!/usr/bin/env bash
# Pictures the setup program's pages into docs/setup_*.png for the install guide, from a
# Windows build: ./tools/setup/render-pages.sh [BUILD_DIR] (default build/windows). Needs Xvfb.
# The pages are walked by the setup's own Wine test, in a prefix of its own that holds Wine's
# fonts, so that the pictures show the fonts of Windows.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build/windows}" && pwd)
work=$build/setup-pictures
pictures=$work/pictures
xvfb-run -a python3 "$here/tests/setup/setup_test.py" --part pages --pages-only --wine-fonts \
  --setup "$build/tandemix-2004-1.0-setup.exe" \
  --recorder "$build/tests/setup/tandemix_command_recorder.exe" \
  --holder "$build/tests/setup/tandemix_file_holder.exe" \
  --fake-firewall "$build/tests/firewall/tandemix_fake_hnetcfg.dll" \
  --pages "$build/tests/setup/tandemix_setup_pages.exe" \
  --work "$work" --pictures "$pictures" --wine-run "$here/scripts/wine-run"
for bmp in "$pictures"/setup_*.bmp; do
  name=$(basename "$bmp" .bmp)
  python3 "$here/tools/render_dialogs/bmp_to_png.py" "$bmp" "$here/docs/$name.png"
  echo "docs/$name.png"
done
