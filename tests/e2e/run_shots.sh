#!/usr/bin/env bash
# A headless game whose pictures at chosen frames must match the reference
# pictures kept beside its script (each colour channel within 1 level).
# Usage: run_shots.sh KELBRIGHT KELPACK CELMOTION SCENE_DIR
#        KEEP_SHOTS=DIR keeps the pictures taken (to look at, or to make
#        new references after a change that is meant to alter them).
# SCENE_DIR holds StartUp.s, Game.txt, input.txt (scripted input), frames
# (the frames to compare, one line), ref<frame>.png and optionally anim/
# (animations of its own).  Its own and the demo's animations are converted
# from their text form into the game's anim folder.  Text is drawn with pinned copies of the IPAGothic and DejaVu
# faces only, so an installed font cannot change the pictures.
set -u
KEL=$1
KELPACK=$2
CELMOTION=$3
SCENE=$(cd "$4" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
REPO=$(cd "$HERE/../.." && pwd)
WORK=$(mktemp -d /tmp/kel-shots-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export XDG_RUNTIME_DIR=$WORK/run XDG_DATA_HOME=$WORK/data HOME=$WORK/home KELBRIGHT_LANGUAGE=1033
mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}

# The pinned faces.
mkdir -p "$WORK/fonts"
for f in /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf; do
  [ -f "$f" ] || { echo "FAILED: $f is missing (scripts/install-deps installs it)"; exit 1; }
  cp "$f" "$WORK/fonts/"
done
cat > "$WORK/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>$WORK/fonts</dir><cachedir>$WORK/fccache</cachedir></fontconfig>
CONF
[ -z "${NO_PIN:-}" ] && export FONTCONFIG_FILE=$WORK/fonts.conf

# The game.
stage=$WORK/stage
mkdir -p "$stage/System/etc" "$stage/anim" "$WORK/game/GameData"
cp "$SCENE/Game.txt" "$stage/System/etc/Game.txt"
cp "$SCENE/StartUp.s" "$stage/StartUp.s"
for bt in "$REPO"/games/demo/anim/*.bt "$SCENE"/anim/*.bt; do
  [ -f "$bt" ] || continue
  "$CELMOTION" "$bt" "$stage/anim/$(basename "${bt%.bt}").b" >/dev/null || { echo "FAILED: convert $bt"; exit 1; }
done
"$KELPACK" create "$WORK/game/GameData/data0.pack" "$stage" >/dev/null || { echo "FAILED: pack"; exit 1; }

read -r -a FRAMES < "$SCENE/frames"
last=0
shots=()
for f in "${FRAMES[@]}"; do
  shots+=(--shot "$f:$WORK/shot$f.png")
  [ "$f" -gt "$last" ] && last=$f
done
timeout 300 "$KEL" --game "$WORK/game" --headless --frames $((last + 10)) --frame-ms 20 --input "$SCENE/input.txt" \
  "${shots[@]}" >"$WORK/out" 2>&1
rc=$?
if [ $rc -ne 0 ]; then
  echo "FAILED: the game exited with $rc"; cat "$WORK/out"; exit 1
fi
[ -n "${KEEP_SHOTS:-}" ] && mkdir -p "$KEEP_SHOTS" && cp "$WORK"/shot*.png "$KEEP_SHOTS"/

failed=0
for f in "${FRAMES[@]}"; do
  if ! /usr/bin/python3 - "$WORK/shot$f.png" "$SCENE/ref$f.png" <<'PY'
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
    echo "FAILED: frame $f does not match $SCENE/ref$f.png"; failed=1
  fi
done
[ $failed -eq 0 ] && echo "shots of $(basename "$SCENE"): all match"
exit $failed
