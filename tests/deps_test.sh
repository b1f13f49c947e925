#!/usr/bin/env bash
# What scripts/demo and scripts/test ask apt-get to install on a machine
# that has none of their packages, checked on this machine: dpkg-query,
# apt-get, sudo and cmake are replaced on PATH by stand-ins. dpkg-query
# reports every package missing (or, for the second-run check, every one
# installed), apt-get and sudo write down what they are asked, and cmake
# ends the script where its build would begin.
#
#   deps_test.sh SOURCE_DIR
#
# 1. scripts/demo asks for every package of `scripts/deps --list demo` and
#    for nothing that only the tests need: no package of the test list
#    beyond the demo's, nor any of the test tools named below.
# 2. scripts/test asks for every package of `scripts/deps --list test`.
# 3. Both ask for nothing when every package is installed.
set -euo pipefail

src="$1"
tmp="$(mktemp -d "${TMPDIR:-/tmp}/gifanim-deps-test.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Packages that only the tests, benchmarks or fuzz target need, by name
# pattern, whichever list they are in: GoogleTest, Google Benchmark, the
# virtual display and its tools, valgrind, clang and its runtimes, Python,
# ffmpeg.
test_only='^(libgtest|libgmock|googletest|libbenchmark|xvfb|xauth|x11-|python3|valgrind|clang|libclang|llvm|ffmpeg)'

# ---------------------------------------------------------------- stand-ins
stubs="$tmp/bin"
mkdir "$stubs"
cat >"$stubs/dpkg-query" <<'STUB'
#!/bin/sh
# Every package missing, unless DEPS_TEST_INSTALLED is set.
if [ -n "${DEPS_TEST_INSTALLED:-}" ]; then printf 'install ok installed'; exit 0; fi
exit 1
STUB
cat >"$stubs/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $*" >>"$DEPS_TEST_LOG"
STUB
cat >"$stubs/sudo" <<'STUB'
#!/bin/sh
exec "$@"
STUB
cat >"$stubs/cmake" <<'STUB'
#!/bin/sh
# Where the build would begin: the set-up is over.
exit 97
STUB
chmod +x "$stubs"/*

# asked SCRIPT [installed]: runs SCRIPT with the stand-ins and prints the
# packages it asked apt-get to install, one a line, sorted.
asked() {
  local log="$tmp/$(basename "$1").log" status=0
  : >"$log"
  # The stand-in cmake stops the script before it builds anything.
  env PATH="$stubs:$PATH" DEPS_TEST_LOG="$log" DEPS_TEST_INSTALLED="${2:-}" \
    bash "$src/scripts/$(basename "$1")" "$tmp/out" >"$tmp/run.out" 2>&1 || status=$?
  if [ "$status" -ne 97 ]; then
    fail "$1 ended with $status before its build began"
    sed 's/^/    /' "$tmp/run.out"
  fi
  sed -n 's/^apt-get install //p' "$log" | tr ' ' '\n' | grep -v '^-' | grep -v '^$' | sort -u || true
}

# ---------------------------------------------------------------- demo
echo "== scripts/demo on a machine without its packages"
demo_list="$(bash "$src/scripts/deps" --list demo | sort -u)"
test_list="$(bash "$src/scripts/deps" --list test | sort -u)"
demo_asked="$(asked demo)"
echo "asked: $(echo $demo_asked)"
missing="$(comm -23 <(echo "$demo_list") <(echo "$demo_asked"))"
[ -z "$missing" ] || fail "scripts/demo does not ask for: $(echo $missing)"
extra="$(comm -13 <(echo "$demo_list") <(echo "$demo_asked"))"
[ -z "$extra" ] || fail "scripts/demo asks for packages beyond the demo list: $(echo $extra)"
tests_only="$(comm -12 <(comm -13 <(echo "$demo_list") <(echo "$test_list")) <(echo "$demo_asked"))"
[ -z "$tests_only" ] || fail "scripts/demo asks for test packages: $(echo $tests_only)"
named="$(echo "$demo_asked" | grep -E "$test_only" || true)"
[ -z "$named" ] || fail "scripts/demo asks for test tools: $(echo $named)"
named="$(echo "$demo_list" | grep -E "$test_only" || true)"
[ -z "$named" ] || fail "the demo list holds test tools: $(echo $named)"

# ---------------------------------------------------------------- test
echo "== scripts/test on a machine without its packages"
test_asked="$(asked test)"
missing="$(comm -23 <(echo "$test_list") <(echo "$test_asked"))"
[ -z "$missing" ] || fail "scripts/test does not ask for: $(echo $missing)"
for tool in libgtest-dev libbenchmark-dev xvfb valgrind clang; do
  grep -qx "$tool" <<<"$test_asked" || fail "scripts/test does not ask for $tool"
done

# ---------------------------------------------------------------- again
echo "== both with every package installed"
for script in demo test; do
  again="$(asked "$script" installed)"
  [ -z "$again" ] || fail "scripts/$script asks again for: $(echo $again)"
  [ ! -s "$tmp/$script.log" ] || fail "scripts/$script ran apt-get: $(cat "$tmp/$script.log")"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "deps test passed"
