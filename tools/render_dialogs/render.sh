#!/usr/bin/env bash
# Renders the three dialogs (server 101 and 102, client 101) with their default settings into
# docs/dialog_*.png, from the Wine tests of a Windows build: ./tools/render_dialogs/render.sh
# [BUILD_DIR] (default build/windows). Needs Xvfb; the pictures are the whole windows.
#
# The pictures come from a Wine prefix of their own, in the build folder, that holds Wine's own
# fonts (Debian's fonts-wine): there "MS Sans Serif" is the real bitmap font of the templates
# and the close box has its glyph, where the tests' prefix substitutes a system font.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build/windows}" && pwd)
export WINEPREFIX="$build/render-prefix"
"$here/scripts/wine-run" cmd /c exit 0 >/dev/null 2>&1 || true # makes the prefix
# That call's wine server, started off any display, lingers a few seconds; the tests would join
# it and get no windows. Wait until it has gone.
wineserver -w || true
if [ -d /usr/share/wine/fonts ]; then
  cp -n /usr/share/wine/fonts/*.ttf /usr/share/wine/fonts/*.fon "$WINEPREFIX/drive_c/windows/Fonts/"
fi
pictures=$(mktemp -d)
trap 'rm -rf "$pictures"' EXIT
export TANDEMIX_DIALOG_PICTURES="Z:${pictures//\//\\}"
xvfb-run -a "$here/scripts/wine-run" "$build/tests/wine/tandemix_wine_tests.exe" \
  --gtest_filter='ServerDialogs.DialogPictures*:ClientDialog.DialogPicture*' --gtest_color=no
for bmp in "$pictures"/*.bmp; do
  name=$(basename "$bmp" .bmp)
  python3 "$here/tools/render_dialogs/bmp_to_png.py" "$bmp" "$here/docs/$name.png"
  echo "docs/$name.png"
done
