#!/usr/bin/env bash
# gifview --help: the usage text on standard output and status 0, without a
# display and with whatever display there is (Allegro is never started for
# it); no arguments: the usage line on the error stream and status 2.
# Usage: gifview_help_test.sh GIFVIEW
set -u
gifview="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

check_help() {  # $1: what the run is; the rest: the command
  local what="$1"
  shift
  "$@" >"$tmp/out" 2>"$tmp/err"
  local status=$?
  [ "$status" -eq 0 ] || fail "$what: status $status, not 0"
  head -n 1 "$tmp/out" | grep -q '^usage: gifview ' || fail "$what: no usage line first on standard output"
  grep -q -- '--stream' "$tmp/out" || fail "$what: the options are not described"
  [ ! -s "$tmp/err" ] || fail "$what: wrote to the error stream: $(cat "$tmp/err")"
}

check_help "--help without a display" env -u DISPLAY "$gifview" --help
check_help "-h without a display" env -u DISPLAY "$gifview" -h
check_help "--help after other options" env -u DISPLAY "$gifview" --stream x.gif --help
check_help "--help with the display there is" "$gifview" --help

env -u DISPLAY "$gifview" >"$tmp/out" 2>"$tmp/err"
status=$?
[ "$status" -eq 2 ] || fail "no arguments: status $status, not 2"
grep -q '^usage: gifview ' "$tmp/err" || fail "no arguments: no usage line on the error stream"
[ ! -s "$tmp/out" ] || fail "no arguments: wrote to standard output"

[ "$failures" -eq 0 ] && echo "gifview --help test passed"
exit $((failures != 0))
