#!/usr/bin/env bash
# Program start as a user meets it: setup.exe in a folder of its own with a
# commandline.ini writes its log; without its language libraries it says so
# in a box (unattended only in its log) and ends with exit code 99.
#   start_test.sh SOURCE BUILD      (in the 64-bit prefix, then in a 32-bit one)
set -u
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
run="$src/scripts/wine-run"

# Both prefixes: the 64-bit one of the test run, then a 32-bit one of its own.
export TARVIK_WINEARCH=${TARVIK_WINEARCH:-win64}
state="$build/wine"
[[ $TARVIK_WINEARCH == win32 ]] && state="$build/wine32"

own_session=0
if [[ ! -f "$state/session" ]]; then
  "$run" "$build" start
  own_session=1
fi
eval "$("$run" "$build" env)"

work=$(mktemp -d)
box_pid=
box_program=
cleanup() {
  [[ -n "$box_program" ]] && kill "$box_program" 2>/dev/null
  [[ -n "$box_pid" ]] && kill "$box_pid" 2>/dev/null
  rm -rf "$work"
  [[ $own_session -eq 1 ]] && "$run" "$build" stop
}
trap cleanup EXIT

fail() {
  echo "FAIL ($TARVIK_WINEARCH prefix): $*"
  if [[ -n "${DISPLAY:-}" ]] && command -v import >/dev/null; then
    import -window root "$build/start_test_failure_$TARVIK_WINEARCH.png" 2>/dev/null && echo "screenshot: $build/start_test_failure_$TARVIK_WINEARCH.png"
  fi
  exit 1
}

winpath() { printf 'Z:%s' "${1//\//\\}"; }

[[ -f "$build/dist/setup.exe" ]] || fail "no $build/dist/setup.exe"

# The shipped English library when it is built; otherwise a stand-in of the same kind.
lang="$build/dist/setupenglish.dll"
if [[ ! -f "$lang" ]]; then
  i686-w64-mingw32-windres -O coff -i "$src/tests/fixtures/app/english.rc" -o "$work/english.o" || fail "windres"
  i686-w64-mingw32-gcc -shared -nostdlib -s -Wl,--entry=0 -o "$work/english.dll" "$work/english.o" || fail "link"
  lang="$work/english.dll"
fi

# Answers the box with caption $1 of the program $2, started in the background
# as $box_pid; sets rc to its exit code. Other tests may show boxes on the same
# display, so the box must belong to this very program.
answer_box() {
  local caption=$1 program=$2 box= w pid attempt
  rc=
  for _ in $(seq 300); do
    for w in $(xdotool search --onlyvisible --name "$caption" 2>/dev/null); do
      pid=$(xprop -id "$w" _NET_WM_PID 2>/dev/null | awk '{print $3}')
      if [[ -n "$pid" ]] && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF "$program"; then
        box=$w
        box_program=$pid
      fi
    done
    [[ -n "$box" ]] && break
    kill -0 "$box_pid" 2>/dev/null || break
    sleep 0.1
  done
  [[ -n "$box" ]] || fail "no box \"$caption\" appeared"
  for attempt in $(seq 20); do
    # Focus may be taken by another window between the two steps: try again until
    # the program ends, every other time clicking the box's only button instead.
    if (( attempt % 2 )); then
      timeout 5 xdotool windowfocus --sync "$box" 2>/dev/null && xdotool key Return
    else
      eval "$(xdotool getwindowgeometry --shell "$box" 2>/dev/null)"
      [[ -n "${WIDTH:-}" ]] && xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 22)) click 1
    fi
    for _ in $(seq 20); do
      if ! kill -0 "$box_pid" 2>/dev/null; then
        wait "$box_pid"
        rc=$?
        break 2
      fi
      sleep 0.1
    done
  done
  if [[ -z "$rc" ]]; then
    kill "$box_program" 2>/dev/null
    fail "setup.exe did not end after the box was answered"
  fi
  box_pid=
  box_program=
}

# --- a normal start: the log holds the start lines and every argument. The
# product key names no installed product, so the remove flow says so in a box.
ok="$work/product"
mkdir -p "$ok"
cp "$build/dist/setup.exe" "$ok/"
cp "$lang" "$ok/setupenglish.dll"
printf '  /LANG:ENGL \t\r\n\r\n/extra line with blanks\r\n' >"$ok/commandline.ini"

(cd "$work" && exec "$run" "$build" "$ok/setup.exe" /LOGIT -remove "My Key") &
box_pid=$!
answer_box '^Ovalo Uninstall$' "$ok/setup.exe"
[[ $rc -eq 0 ]] || fail "exit code $rc, expected 0"
[[ -f "$ok/logit.log" ]] || fail "no logit.log in the program folder"
log=$(tr -d '\r' <"$ok/logit.log" | sed -E 's/^\[[0-9]{4,}\.[0-9]{2}:[0-9a-f]{3}\] //')

exe=$(winpath "$ok/setup.exe")
expect=(
  "START LOGGING at "
  "Running as $exe "
  "Trying $(winpath "$ok/commandline.ini")"
  "Processing $(winpath "$ok/commandline.ini") done"
  "Trying $(winpath "$ok/setup_commandline.ini")"
  "Program Argument 0= $exe"
  "Program Argument 1= /LOGIT"
  "Program Argument 2= -remove"
  "Program Argument 3= My Key"
  "Program Argument 4= /LANG:ENGL"
  "Program Argument 5= /extra line with blanks"
  "APP::WinMain instance="
  'GetArgValue("LANG", 0) returned ENGL'
)
for line in "${expect[@]}"; do
  grep -qF -- "$line" <<<"$log" || fail "logit.log lacks: $line"$'\n'"$log"
done
grep -qF "Program Argument 6=" <<<"$log" && fail "an empty line of commandline.ini became an argument"
[[ -f "$ok/assert.log" ]] && fail "an assertion failed: $(cat "$ok/assert.log")"

# --- the language libraries missing: the box, then exit code 99
bare="$work/bare"
mkdir -p "$bare"
cp "$build/dist/setup.exe" "$bare/"
"$run" "$build" "$bare/setup.exe" /LANG:GER &
box_pid=$!
answer_box '^Ovalo Application$' "$bare/setup.exe"
[[ $rc -eq 99 ]] || fail "exit code $rc, expected 99"
# Unattended, nobody could answer the box: none comes, the log says why.
"$run" "$build" "$bare/setup.exe" /VERYSILENT /LOGIT &
box_pid=$!
for _ in $(seq 300); do kill -0 $box_pid 2>/dev/null || break; sleep 0.1; done
kill -0 $box_pid 2>/dev/null && fail "an unattended run without its language libraries waits"
wait $box_pid
rc=$?
box_pid=
[[ $rc -eq 99 ]] || fail "unattended without the language libraries: exit code $rc, expected 99"
grep -qF "LoadLanguageLibrary DLL not found: $(winpath "$bare")\\setupenglish.dll" "$bare/logit.log" ||
  fail "the log does not say which library is missing: $(cat "$bare/logit.log")"

echo "PASS ($TARVIK_WINEARCH prefix)"
if [[ $TARVIK_WINEARCH == win64 ]]; then
  cleanup
  trap - EXIT
  TARVIK_WINEARCH=win32 exec bash "${BASH_SOURCE[0]}" "$src" "$build"
fi
