#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ktr's command line as a shell user meets it: --help and --version answer and end
# before anything is opened or written, a bad command line says why with status 2,
# and without a display the tracker says it cannot open a window instead of running
# unseen.
# Usage: command_line_test.sh KTR WORK_DIR
set -euo pipefail

ktr="$(realpath "$1")"
work="$(realpath -m "$2")"
rm -rf "$work"
mkdir -p "$work/run" "$work/home"
cd "$work/run"
export HOME="$work/home"
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER

fail() {
  echo "command line test FAILED: $*" >&2
  exit 1
}

# run STATUS ARGS...: ktr's output in out/err, its status checked.
run() {
  local want="$1" status=0
  shift
  timeout 20 "$ktr" "$@" </dev/null >"$work/out" 2>"$work/err" || status=$?
  [[ $status == "$want" ]] || fail "ktr $* ended with status $status, not $want: $(cat "$work/err")"
}

run 0 --help
grep -q '^usage: ktr \[SONG\]' "$work/out" || fail "--help gives no usage"
grep -q -- '--version' "$work/out" || fail "--help does not name --version"
grep -q 'DEMOS' "$work/out" || fail "--help does not say where the demo songs are"
run 0 --version
grep -qE '^ktr \(Kestrune\) [0-9]+\.[0-9]+$' "$work/out" || fail "--version says: $(cat "$work/out")"
run 2 --bogus
[[ $(head -n 1 "$work/err") == "ktr: unknown option --bogus" ]] || fail "an unknown option says: $(cat "$work/err")"
grep -q '^usage: ktr' "$work/err" || fail "an unknown option is not followed by the usage"
run 2 A.KTR B.KTR
grep -q '^ktr: one song at a time' "$work/err" || fail "two songs say: $(cat "$work/err")"
run 1
grep -q '^ktr: cannot open a window: no display' "$work/err" || fail "without a display ktr says: $(cat "$work/err")"
run 1 A.KTR
[[ -z $(ls -A "$work/run") ]] || fail "ktr left files in the directory it ran in: $(ls -A "$work/run")"
[[ -z $(find "$work/home" -name KTR.CFG) ]] || fail "ktr wrote KTR.CFG without running"
echo "command line test passed"
