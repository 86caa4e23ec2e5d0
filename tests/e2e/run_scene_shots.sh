#!/usr/bin/env bash
# A headless game whose script shows layered animations through image
# objects; the game picture at chosen frames must match the reference
# pictures kept beside this script (each colour channel within 1 level).
# Usage: run_scene_shots.sh KELBRIGHT KELPACK CELMOTION
#        KEEP_SHOTS=DIR keeps the pictures taken (to look at, or to make
#        new references after a change that is meant to alter them).
set -u
KEL=$1
KELPACK=$2
CELMOTION=$3
HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(cd "$HERE/../.." && pwd)
WORK=$(mktemp -d /tmp/kel-scene-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export XDG_RUNTIME_DIR=$WORK/run XDG_DATA_HOME=$WORK/data HOME=$WORK/home KELBRIGHT_LANGUAGE=1033
mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}

# The game: the demo's star animation, converted from its text form.
stage=$WORK/stage
mkdir -p "$stage/System/etc" "$stage/anim" "$WORK/game/GameData"
printf 'GameTitle=Scene\r\nScreenWidth=320\r\nScreenHeight=240\r\n' > "$stage/System/etc/Game.txt"
cp "$HERE/scene/StartUp.s" "$stage/StartUp.s"
"$CELMOTION" "$REPO/games/demo/anim/spinner.bt" "$stage/anim/spinner.b" >/dev/null || { echo "FAILED: convert"; exit 1; }
"$KELPACK" create "$WORK/game/GameData/data0.pack" "$stage" >/dev/null || { echo "FAILED: pack"; exit 1; }

FRAMES="1 30 60"
shots=()
for f in $FRAMES; do shots+=(--shot "$f:$WORK/shot$f.png"); done
timeout 120 "$KEL" --game "$WORK/game" --headless --frames 70 --frame-ms 20 --input "$HERE/scene/input.txt" \
  "${shots[@]}" >"$WORK/out" 2>&1
rc=$?
if [ $rc -ne 0 ]; then
  echo "FAILED: the game exited with $rc"; cat "$WORK/out"; exit 1
fi
[ -n "${KEEP_SHOTS:-}" ] && mkdir -p "$KEEP_SHOTS" && cp "$WORK"/shot*.png "$KEEP_SHOTS"/

failed=0
for f in $FRAMES; do
  if ! /usr/bin/python3 - "$WORK/shot$f.png" "$HERE/scene/ref$f.png" <<'PY'
import sys
from PIL import Image, ImageChops
a = Image.open(sys.argv[1]).convert("RGB")
b = Image.open(sys.argv[2]).convert("RGB")
if a.size != b.size:
    print(f"size {a.size} != {b.size}"); sys.exit(1)
worst = max(hi for lo, hi in ImageChops.difference(a, b).getextrema())
if worst > 1:
    print(f"differs by up to {worst} levels"); sys.exit(1)
PY
  then
    echo "FAILED: frame $f does not match $HERE/scene/ref$f.png"; failed=1
  fi
done
[ $failed -eq 0 ] && echo "scene shots: all match"
exit $failed
