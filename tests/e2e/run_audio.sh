#!/usr/bin/env bash
# A headless game that plays looping music and then an effect, with its mixed
# sound written by --audio-out and checked frame by frame against the music
# file decoded and the effect file.
# Usage: run_audio.sh KELBRIGHT KELPACK SCENE_DIR
#        KEEP_AUDIO=DIR keeps the outputs (raw 16-bit stereo at 44,100 Hz, e.g.
#        `play -t raw -r 44100 -e signed -b 16 -c 2 out44100.raw`) and the
#        decoded music (raw, at the music's rate).
# SCENE_DIR holds Game.txt, StartUp.s and audio_check.py, which makes the
# music (encoded here with oggenc, its loop written with vorbiscomment) and
# the effect, and checks the output; its opening comment lists the checks.
set -u
KEL=$1
KELPACK=$2
SCENE=$(cd "$3" && pwd)
WORK=$(mktemp -d /tmp/kel-audio-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export XDG_RUNTIME_DIR=$WORK/run XDG_DATA_HOME=$WORK/data HOME=$WORK/home KELBRIGHT_LANGUAGE=1033
mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
# The checker leaves no compiled copy in the source tree.
export PYTHONDONTWRITEBYTECODE=1
CHECK=$SCENE/audio_check.py
FRAMES=300
FRAME_MS=20

for tool in oggenc oggdec vorbiscomment; do
  command -v "$tool" >/dev/null || { echo "FAILED: $tool is missing (scripts/install-deps installs vorbis-tools)"; exit 1; }
done

# One run: the music at a source rate (44,100 Hz, or 22,050 Hz whose frames
# the game repeats), encoded with its loop from the end of the intro to the
# end of the file, played by the game, then checked.
run_case() {
  local rate=$1 dir=$WORK/$1
  local stage=$dir/stage
  mkdir -p "$stage/System/etc" "$stage/sound" "$dir/game/GameData"
  /usr/bin/python3 "$CHECK" source "$dir/loop.wav" "$rate" && /usr/bin/python3 "$CHECK" beep "$stage/sound/beep.wav" ||
    { echo "FAILED: make the sounds"; return 1; }
  oggenc -Q -q 6 --serial 7 -o "$stage/sound/loop.ogg" "$dir/loop.wav" &&
    vorbiscomment -w -t "COMMENT=$(/usr/bin/python3 "$CHECK" loop "$rate")" "$stage/sound/loop.ogg" &&
    oggdec -Q -R -b 16 -e 0 -s 1 -o "$dir/ref.raw" "$stage/sound/loop.ogg" || { echo "FAILED: encode the music"; return 1; }
  cp "$SCENE/Game.txt" "$stage/System/etc/Game.txt"
  cp "$SCENE/StartUp.s" "$stage/StartUp.s"
  "$KELPACK" create "$dir/game/GameData/data0.pack" "$stage" >/dev/null || { echo "FAILED: pack"; return 1; }

  timeout 300 "$KEL" --game "$dir/game" --headless --frames $FRAMES --frame-ms $FRAME_MS \
    --audio-out "$dir/out.raw" >"$dir/out" 2>&1
  local rc=$?
  if [ $rc -ne 0 ]; then
    echo "FAILED: the game ($rate Hz music) exited with $rc"; cat "$dir/out"; return 1
  fi
  if [ -n "${KEEP_AUDIO:-}" ]; then
    mkdir -p "$KEEP_AUDIO" && cp "$dir/out.raw" "$KEEP_AUDIO/out$rate.raw" && cp "$dir/ref.raw" "$KEEP_AUDIO/ref$rate.raw"
  fi
  echo "music at $rate Hz:"
  /usr/bin/python3 "$CHECK" check "$dir/out.raw" "$dir/ref.raw" "$rate" $FRAMES $FRAME_MS
}

failed=0
for rate in 44100 22050; do
  run_case $rate || failed=1
done
[ $failed -eq 0 ] && echo "audio of $(basename "$SCENE"): as expected"
exit $failed
