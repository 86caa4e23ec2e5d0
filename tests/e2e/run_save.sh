#!/usr/bin/env bash
# A headless game quick-saves with F5 from scripted input, plays on, and
# quick-loads with F9: the picture after the load is the picture at the
# save, and the game goes on from there as it did then.
# Usage: run_save.sh KELBRIGHT KELPACK GAME_DIR
set -u
KEL=$1
KELPACK=$2
SRC=$(cd "$3" && pwd)
WORK=$(mktemp -d /tmp/kel-save-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export XDG_RUNTIME_DIR=$WORK/run XDG_DATA_HOME=$WORK/data HOME=$WORK/home KELBRIGHT_LANGUAGE=1033
mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
fail=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}
differ() { ! cmp -s "$1" "$2"; }

stage=$WORK/stage
mkdir -p "$stage/System/etc" "$WORK/game/GameData"
cp "$SRC/Game.txt" "$stage/System/etc/Game.txt"
cp "$SRC/StartUp.s" "$stage/StartUp.s"
"$KELPACK" create "$WORK/game/GameData/data0.pack" "$stage" >/dev/null || { echo "FAILED: pack"; exit 1; }

shots=()
for f in 25 30 35 89 90 95; do shots+=(--shot "$f:$WORK/shot$f.png"); done
timeout 300 "$KEL" --game "$WORK/game" --headless --frames 100 --frame-ms 16 --input "$SRC/input.txt" \
  "${shots[@]}" >"$WORK/out" 2>&1
rc=$?
check "the game ran without errors (exit $rc)" test $rc -eq 0
[ $rc -eq 0 ] || cat "$WORK/out"
check "the quick save was written" test -s "$WORK/game/SaveData/QuickSaveData.svd"
check "the system data was written at exit" test -s "$WORK/game/SaveData/SystemData.dat"
check "the pictures move (25 and 30 differ)" differ "$WORK/shot25.png" "$WORK/shot30.png"
check "the game played on after the save (30 and 89 differ)" differ "$WORK/shot30.png" "$WORK/shot89.png"
check "the load shows the saved picture (90 = 30)" cmp -s "$WORK/shot30.png" "$WORK/shot90.png"
check "the game goes on as it did after the save (95 = 35)" cmp -s "$WORK/shot35.png" "$WORK/shot95.png"
exit $fail
