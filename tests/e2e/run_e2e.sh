#!/usr/bin/env bash
# End-to-end checks of the kelbright binary: start-up failures, a headless
# run with a shot, the single-instance lock, the version report and exit
# statuses.  Usage: run_e2e.sh KELBRIGHT KELPACK
set -u
KEL=$1
KELPACK=$2
WORK=$(mktemp -d /tmp/kel-e2e-XXXXXX)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$WORK"' EXIT
export XDG_RUNTIME_DIR=$WORK/run XDG_DATA_HOME=$WORK/data HOME=$WORK/home
# Messages in English whatever the machine's locale.
export KELBRIGHT_LANGUAGE=1033
mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
# Sanitizer reports must fail the run, not hide in a log.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}

passed=0 failed=0
check() {  # check NAME CONDITION...
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name" >&2; fi
}
contains() { grep -q -- "$2" "$1"; }

# The start script of the test games (resets land on "@@reset", starts on
# "@@top"): counts waits forever.
STARTUP='@@reset\r\n@@top\r\n\\gvar,int,n\r\n\\for\r\n\\cal,n=n+1\r\n\\wait,100\r\n\\end\r\n'

# make_game DIR [pack] [game] [packedgame]: a game folder with the parts
# asked for: an unrelated pack, loose game settings and start script, or
# both in the pack.
make_game() {
  local dir=$1; shift
  local stage=$WORK/stage-$RANDOM
  mkdir -p "$dir/GameData" "$stage"
  echo "packed" > "$stage/readme.txt"
  for part in "$@"; do
    case $part in
      game) mkdir -p "$dir/System/etc"
            printf 'GameTitle=E2E\r\nScreenWidth=320\r\nScreenHeight=240\r\n' > "$dir/System/etc/Game.txt"
            printf "$STARTUP" > "$dir/StartUp.s" ;;
      packedgame) mkdir -p "$stage/System/etc"
            printf 'GameTitle=E2E\r\nScreenWidth=320\r\nScreenHeight=240\r\n' > "$stage/System/etc/Game.txt"
            printf "$STARTUP" > "$stage/StartUp.s" ;;
    esac
  done
  case " $* " in *" pack "*|*" packedgame "*) "$KELPACK" create "$dir/GameData/data0.pack" "$stage" >/dev/null ;; esac
}

run() {  # run OUT ARGS...: runs kelbright, stdout+stderr to OUT, returns its status
  local out=$1; shift
  timeout 60 "$KEL" "$@" >"$out" 2>&1
}

# 1. No pack at all.
make_game "$WORK/nopack" game
run "$WORK/o1" --game "$WORK/nopack" --headless --frames 5; rc=$?
check "no pack exits 2" test $rc -eq 2
check "no pack names the error" contains "$WORK/o1" "game data (GameData.data\*.pack) could not be opened"

# 2. A pack but no game settings file.
make_game "$WORK/nosettings" pack
run "$WORK/o2" --game "$WORK/nosettings" --headless --frames 5; rc=$?
check "no settings exits 2" test $rc -eq 2
check "no settings names the error" contains "$WORK/o2" "settings file .* was not found"

# 2b. A damaged pack.
make_game "$WORK/damaged" game
echo "this is not a pack" > "$WORK/damaged/GameData/data0.pack"
run "$WORK/o2b" --game "$WORK/damaged" --headless --frames 5; rc=$?
check "damaged pack exits 2" test $rc -eq 2
check "damaged pack names the error" contains "$WORK/o2b" "could not be opened"

# 3. A game that starts from its pack: frames, a shot, and the configuration
#    written at exit.
make_game "$WORK/game" packedgame
run "$WORK/o3" --game "$WORK/game" --headless --frames 30 --shot "5:$WORK/shot.png"; rc=$?
check "headless run exits 0" test $rc -eq 0
check "shot written as PNG" test "$(head -c 4 "$WORK/shot.png" 2>/dev/null | od -An -c | tr -d ' \n')" = '211PNG'
check "user configuration written" test -f "$WORK/game/GameData/System/config.txt"

# 4. Two runtimes on the same game: the second says so and exits 2.
"$KEL" --game "$WORK/game" --headless >"$WORK/o4a" 2>&1 &
first=$!
for _ in $(seq 50); do [ -e "$XDG_RUNTIME_DIR/application_$(basename "$KEL" | tr 'A-Z' 'a-z').lock" ] && break; sleep 0.1; done
sleep 0.5
run "$WORK/o4b" --game "$WORK/game" --headless --frames 5; rc=$?
check "second instance exits 2" test $rc -eq 2
check "second instance says why" contains "$WORK/o4b" "already running"
kill -TERM $first; wait $first; rc=$?
check "first instance ends cleanly on SIGTERM" test $rc -eq 0

# 5. A configuration that cannot be written is reported; the exit is clean.
make_game "$WORK/ro" pack game
mkdir -p "$WORK/ro/GameData"; : > "$WORK/ro/GameData/System"
run "$WORK/o5" --game "$WORK/ro" --headless --frames 3; rc=$?
check "unwritable config exits 1" test $rc -eq 1
check "unwritable config is reported" contains "$WORK/o5" "settings could not be saved"

# 6. Bad scripted input is refused before anything starts.
printf '1 move 10 10\n2 jump\n' > "$WORK/bad.input"
run "$WORK/o6" --game "$WORK/game" --headless --frames 3 --input "$WORK/bad.input"; rc=$?
check "bad input exits 2" test $rc -eq 2
check "bad input names the line" contains "$WORK/o6" "line 2"

# 7. The version report.
run "$WORK/o7" --version --headless; rc=$?
check "version exits 0" test $rc -eq 0
check "version names the program" contains "$WORK/o7" "^ApplicationName=KELBRIGHT$"
check "version has the revision" contains "$WORK/o7" "^BuildRevision=486$"
check "version hashes the binary" contains "$WORK/o7" "^BinaryHash(SHA256)=$(sha256sum "$KEL" | cut -d' ' -f1)$"

# 7b. Without its message table the runtime refuses to start.
mkdir -p "$WORK/bare"
cp "$KEL" "$WORK/bare/kelbright"
"$WORK/bare/kelbright" --game "$WORK/game" --headless --frames 3 >"$WORK/o7c" 2>&1; rc=$?
check "missing message table exits 2" test $rc -eq 2
check "missing message table is named" contains "$WORK/o7c" "locale file not found:engine_message.u.txt"

# 7c. Scripts that check themselves: a failed check calls a command that does
#     not exist, which is an error and ends the run with status 1.
for expect in pass fail; do
  make_game "$WORK/check-$expect" pack game
  want=42; [ $expect = fail ] && want=41
  printf '@@reset\r\n@@top\r\n\\gvar,int,a\r\n\\gvar,str,s\r\n\\sub,@@calc,self,6,7\r\n\\cal,a=ResultSubInt[0]\r\n'\
'\\if,a!=%s\r\n\\check_failed,a\r\n\\end\r\n\\cpy,"KELBRIGHT",2,3\r\n\\if,ResultStr[0]!="elb"\r\n'\
'\\check_failed\r\n\\end\r\n\\wait,100000\r\n@@calc\r\n\\cal,ResultSubInt[0]=ParamInt[0]*ParamInt[1]\r\n\\ret\r\n' \
    "$want" > "$WORK/check-$expect/StartUp.s"
  run "$WORK/o7d-$expect" --game "$WORK/check-$expect" --headless --frames 20; rc=$?
  if [ $expect = pass ]; then
    check "passing script checks exit 0" test $rc -eq 0
  else
    check "a failed script check exits 1" test $rc -eq 1
    check "a failed script check is logged" contains "$WORK/o7d-$expect" "check_failed"
  fi
done

# 8. Unknown arguments are refused.
run "$WORK/o8" --bogus; rc=$?
check "unknown argument exits 2" test $rc -eq 2

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
