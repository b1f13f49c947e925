#!/usr/bin/env bash
# Install test: installs the built project into a temporary prefix and uses
# it as a user would, then builds the Debian packages and checks them.
#
#   install_test.sh SOURCE_DIR BUILD_DIR MAKE_TEST_GIFS
#
# Environment (set by the CTest registration): CMAKE, CPACK, CC, CXX,
# VERSION, LIBDIR, BINDIR, INCLUDEDIR, MANDIR, DOCDIR (the GNUInstallDirs
# values), ALLEGRO5 (ON when the build has the Allegro 5 add-on).
#
# 1. cmake --install into PREFIX: the expected files (the licence among
#    them), the library's SONAME, the installed gifsplit on a test animation
#    and the installed gifjoin on its frames; the pkg-config file names
#    PREFIX's directories plainly, and so does the one that an install
#    under /usr writes.
# 2. examples/frames.c built with examples/Makefile through pkg-config, and
#    against the static library with pkg-config --static; examples/ as a
#    CMake project through find_package(gifanim); frames and frames_cpp must
#    print the animation's frame count and delays.
# 3. tests/install_game/game.c, a C program using the newer parts of the
#    interface (version macros, queries, loading from memory and packfiles,
#    gifanim_init), built with pkg-config against the
#    shared library and as a C-only CMake project against
#    gifanim::gifanim_static; the header's version must be the package's.
#    The README's Allegro 4 example (inside a main()), the C program of
#    docs/allegro4.md and that of docs/frame-by-frame.md, built with
#    pkg-config, run in examples/ (where walk.gif lies) under the display,
#    if there is one; the examples of docs/writing.md compile.
# 4. The installed tree moved elsewhere: with the prefix line of its
#    pkg-config file set to the new place (as the README says), frames.c
#    builds and runs against it; its gifsplit, its gifjoin and its CMake
#    package work where they lie, with the old place gone.
# 5. cpack -G DEB (in a build tree of its own): four packages, and two
#    more with the Allegro 5 add-on, each with
#    exactly its files (its copyright file among them) and its dependencies;
#    unpacked together, their gifsplit and gifjoin run; the pkg-config file
#    names /usr.
# With the Allegro 5 add-on, also: its SONAME, and that it links no
# Allegro 4 (1); tests/install_game5/game5.c built with pkg-config gifanim5
# and run headless (memory bitmaps) on examples/sample.gif, examples/
# gifview5.c built with examples/Makefile, the game loop of
# docs/allegro5.md built and run under the display (2); game5.c again as a
# C project through find_package(gifanim5) on gifanim::gifanim5_static, and
# examples/ through find_package() builds gifview5 (3); the packaged
# gifanim5.pc names /usr (5).
set -euo pipefail

src="$1"
build="$2"
make_test_gifs="$3"
: "${CMAKE:=cmake}" "${CPACK:=cpack}" "${CC:=cc}" "${CXX:=c++}"

for dir in "$LIBDIR" "$BINDIR" "$INCLUDEDIR" "$MANDIR" "$DOCDIR"; do
  if [[ "$dir" == /* ]]; then
    echo "SKIP: absolute install directory $dir cannot go under a temporary prefix"
    exit 77
  fi
done

tmp="$(mktemp -d "${TMPDIR:-/tmp}/gifanim-install-test.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
step() { echo "== $*"; }

# expect_same WHAT EXPECTED ACTUAL
expect_same() {
  if [ "$2" != "$3" ]; then
    fail "$1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /' || true
  fi
}

"$make_test_gifs" "$tmp"
counter="$tmp/counter.gif"
still="$tmp/still.gif"
expected_counter="$counter: 32x24, 3 frames
delays: 10 25 50"
expected_still="$still: 16x8, still image"

# ---------------------------------------------------------------- install
step "cmake --install into $prefix"
"$CMAKE" --install "$build" --prefix "$prefix" >"$tmp/install.log"

for file in "$BINDIR/gifsplit" "$BINDIR/gifjoin" "$INCLUDEDIR/gifanim.h" \
            "$LIBDIR/libgifanim.so.$VERSION" "$LIBDIR/libgifanim.a" \
            "$LIBDIR/pkgconfig/gifanim.pc" \
            "$LIBDIR/cmake/gifanim/gifanimConfig.cmake" \
            "$LIBDIR/cmake/gifanim/gifanimConfigVersion.cmake" \
            "$LIBDIR/cmake/gifanim/gifanimTargets.cmake" \
            "$MANDIR/man1/gifsplit.1" "$MANDIR/man1/gifjoin.1" "$DOCDIR/LICENSE"; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
if [ "${ALLEGRO5:-OFF}" = ON ]; then
  for file in "$INCLUDEDIR/gifanim5.h" "$LIBDIR/libgifanim5.so.$VERSION" "$LIBDIR/libgifanim5.a" \
              "$LIBDIR/pkgconfig/gifanim5.pc" "$LIBDIR/cmake/gifanim5/gifanim5Config.cmake" \
              "$LIBDIR/cmake/gifanim5/gifanim5ConfigVersion.cmake" \
              "$LIBDIR/cmake/gifanim5/gifanim5Targets.cmake"; do
    [ -f "$prefix/$file" ] || fail "not installed: $file"
  done
fi
cmp -s "$src/LICENSE" "$prefix/$DOCDIR/LICENSE" || fail "$DOCDIR/LICENSE is not the source tree's LICENSE"
major="${VERSION%%.*}"
expect_same "link libgifanim.so.$major" "libgifanim.so.$VERSION" \
  "$(readlink "$prefix/$LIBDIR/libgifanim.so.$major" || true)"
expect_same "link libgifanim.so" "libgifanim.so.$major" \
  "$(readlink "$prefix/$LIBDIR/libgifanim.so" || true)"
expect_same "SONAME" "libgifanim.so.$major" \
  "$(readelf -d "$prefix/$LIBDIR/libgifanim.so.$VERSION" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
if [ "${ALLEGRO5:-OFF}" = ON ]; then
  expect_same "SONAME of libgifanim5" "libgifanim5.so.$major" \
    "$(readelf -d "$prefix/$LIBDIR/libgifanim5.so.$VERSION" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
  if readelf -d "$prefix/$LIBDIR/libgifanim5.so.$VERSION" | grep -q 'liballeg\.so'; then
    fail "libgifanim5 links Allegro 4"
  fi
fi

# The installed command finds the installed library by itself (RPATH).
# run_gifsplit GIFSPLIT: splits a copy of the counter animation in a
# directory of its own and checks the INFO file and the frame files.
run_gifsplit() {
  local dir
  dir="$(mktemp -d "$tmp/split.XXXXXX")"
  cp "$counter" "$dir/clip.gif"
  local status=0
  (cd "$dir" && env -u LD_LIBRARY_PATH "$1" clip.gif bmp >"$dir/out.txt") || status=$?
  if [ "$status" -ne 0 ]; then
    fail "$1 exited with $status"; cat "$dir/out.txt"; return
  fi
  expect_same "$1: INFO file" $'3\n10\n25\n50' "$(cat "$dir/clip.gifINFO.txt")"
  for i in 0 1 2; do
    [ "$(head -c 2 "$dir/clip.gif$i.bmp" 2>/dev/null)" = "BM" ] || fail "$1: clip.gif$i.bmp is no BMP file"
  done
  split_dir="$dir"
}
# run_gifjoin GIFJOIN GIFSPLIT: joins the frames of the last run_gifsplit
# again and splits the result: the same frame files and INFO file.
run_gifjoin() {
  local dir="$split_dir" status=0
  (cd "$dir" && env -u LD_LIBRARY_PATH "$1" clip.gif bmp -o joined.gif >"$dir/join.txt" 2>&1) || status=$?
  if [ "$status" -ne 0 ]; then
    fail "$1 exited with $status"; cat "$dir/join.txt"; return
  fi
  (cd "$dir" && env -u LD_LIBRARY_PATH "$2" joined.gif bmp >/dev/null) || fail "$2 did not split joined.gif"
  for f in 0.bmp 1.bmp 2.bmp INFO.txt; do
    cmp -s "$dir/clip.gif$f" "$dir/joined.gif$f" || fail "$1: joined.gif$f differs from clip.gif$f"
  done
  expect_same "$1 --version" "gifjoin (gifanim) $VERSION" "$(env -u LD_LIBRARY_PATH "$1" --version)"
}
step "installed gifsplit and gifjoin"
run_gifsplit "$prefix/$BINDIR/gifsplit"
run_gifjoin "$prefix/$BINDIR/gifjoin" "$prefix/$BINDIR/gifsplit"

# pc PCDIR ARG...: pkg-config ARG... gifanim, with the file in PCDIR.
pc() { local dir="$1"; shift; PKG_CONFIG_PATH="$dir" pkg-config "$@" gifanim; }
# check_pc WHAT PCDIR PREFIX: the pkg-config file in PCDIR names PREFIX's
# directories, and pkg-config prints them plainly: no "..", "." or "//" in
# any path.
check_pc() {
  local what="$1" dir="$2" want="$3" flags
  expect_same "$what: pcfiledir" "$dir" "$(pc "$dir" --variable=pcfiledir)"
  expect_same "$what: prefix" "$want" "$(pc "$dir" --variable=prefix)"
  expect_same "$what: includedir" "$want/$INCLUDEDIR" "$(pc "$dir" --variable=includedir)"
  expect_same "$what: libdir" "$want/$LIBDIR" "$(pc "$dir" --variable=libdir)"
  flags="$(pc "$dir" --cflags --libs --static)"
  case " $flags " in
    *"/../"* | *"/./"* | *"//"* | *"/.. "* | *"/. "*) fail "$what: pkg-config prints $flags" ;;
  esac
}

step "pkg-config file under $prefix"
check_pc "$prefix" "$prefix/$LIBDIR/pkgconfig" "$prefix"
flags=" $(pc "$prefix/$LIBDIR/pkgconfig" --cflags --libs) "
for want in "-I$prefix/$INCLUDEDIR" "-L$prefix/$LIBDIR"; do
  [[ "$flags" == *" $want "* ]] || fail "pkg-config --cflags --libs gifanim lacks $want:$flags"
done

step "pkg-config file of an install under /usr"
DESTDIR="$tmp/destdir" "$CMAKE" --install "$build" --prefix /usr --component development >"$tmp/install-usr.log"
check_pc "/usr" "$tmp/destdir/usr/$LIBDIR/pkgconfig" /usr

step "manual pages"
for page in gifsplit gifjoin; do
  # .TH NAME 1 "DATE" "gifanim VERSION" "User Commands"
  expect_same "$page.1's title line names the version" "gifanim $VERSION" \
    "$(sed -n 's/^\.TH [^"]*"[^"]*" "\([^"]*\)".*/\1/p' "$prefix/$MANDIR/man1/$page.1")"
  if command -v groff >/dev/null; then
    warnings="$(groff -man -Tutf8 -ww -z "$prefix/$MANDIR/man1/$page.1" 2>&1)"
    expect_same "groff warnings on $page.1" "" "$warnings"
  fi
done

# ---------------------------------------------------------------- C, pkg-config
step "frames.c with pkg-config"
export PKG_CONFIG_PATH="$prefix/$LIBDIR/pkgconfig"
expect_same "pkg-config finds the installed gifanim.pc" "$prefix/$LIBDIR/pkgconfig" \
  "$(pkg-config --variable=pcfiledir gifanim)"
mkdir "$tmp/c"
make -s -C "$src/examples" OUT="$tmp/c" CC="$CC" CFLAGS="-O2 -Wall -Wextra -Werror"
export LD_LIBRARY_PATH="$prefix/$LIBDIR"
expect_same "frames (C) on an animation" "$expected_counter" "$("$tmp/c/frames" "$counter")"
expect_same "frames (C) on a still image" "$expected_still" "$("$tmp/c/frames" "$still")"
# Headless: Allegro's autodetection fails and the program goes on with the
# "none" system driver.
expect_same "frames (C) without a display" "$expected_counter" \
  "$(env -u DISPLAY "$tmp/c/frames" "$counter")"

step "frames.c against the static library, with pkg-config --static"
# Only the static library is given by name; pkg-config --static adds what
# it needs (Allegro, the C++ runtime, threads).
# shellcheck disable=SC2046
"$CC" -O2 -o "$tmp/c/frames_static" "$src/examples/frames.c" $(pkg-config --cflags gifanim) \
  "$prefix/$LIBDIR/libgifanim.a" $(pkg-config --static --libs gifanim | sed 's/-lgifanim\b//')
if readelf -d "$tmp/c/frames_static" | grep -q 'libgifanim'; then
  fail "frames_static links the shared library"
fi
expect_same "frames (static)" "$expected_counter" "$("$tmp/c/frames_static" "$counter")"

if [ "${ALLEGRO5:-OFF}" = ON ]; then
  step "the Allegro 5 add-on's C header test with pkg-config (shared and --static)"
  # shellcheck disable=SC2046
  "$CC" -O2 -o "$tmp/c/c_header5" "$src/tests/allegro5/c_header5_test.c" $(pkg-config --cflags --libs gifanim5)
  "$tmp/c/c_header5" || fail "c_header5 (shared) failed"
  # shellcheck disable=SC2046
  "$CC" -O2 -o "$tmp/c/c_header5_static" "$src/tests/allegro5/c_header5_test.c" $(pkg-config --cflags gifanim5) \
    "$prefix/$LIBDIR/libgifanim5.a" $(pkg-config --static --libs gifanim5 | sed 's/-lgifanim5\b//')
  if readelf -d "$tmp/c/c_header5_static" | grep -q 'libgifanim'; then
    fail "c_header5_static links the shared library"
  fi
  "$tmp/c/c_header5_static" || fail "c_header5 (static) failed"
fi

# ---------------------------------------------------------------- game.c
# What game.c prints for the counter animation and the still image.
expected_game="gifanim $VERSION $VERSION
animation: 3 frames, showing frame 0, loop count 0
still: still image, showing frame -1, loop count -1
memory: 3 frames; packfile: 3 frames, then end of file; load_bitmap: 16 x 8"

step "game.c with pkg-config (shared library)"
# shellcheck disable=SC2046
"$CC" -std=c99 -O2 -Wall -Wextra -Werror -o "$tmp/c/game" "$src/tests/install_game/game.c" \
  $(pkg-config --cflags --libs gifanim)
expect_same "game (shared)" "$expected_game" "$("$tmp/c/game" "$counter" "$still")"
expect_same "pkg-config --modversion gifanim" "$VERSION" "$(pkg-config --modversion gifanim)"

step "the README's Allegro 4 example"
# The first C block after "## Allegro 4", the body of a main() as the
# README says: it opens a window and draws walk.gif until Esc, so still
# running after a few seconds (status 124 from timeout) is a pass.
awk '/^## Allegro 4$/ { section = 1 } section && /^```c$/ { code = 1; next }
     code && /^```$/ { exit } code' "$src/README.md" >"$tmp/c/readme_example.inc"
[ -s "$tmp/c/readme_example.inc" ] || fail "no C block under \"## Allegro 4\" in README.md"
printf '%s\n' '#include <allegro.h>' '#include <gifanim.h>' 'int main(void)' '{' \
  '#include "readme_example.inc"' '   return 0;' '}' 'END_OF_MAIN()' >"$tmp/c/readme_example.c"
# shellcheck disable=SC2046
"$CC" -O2 -Wall -Wextra -Werror -o "$tmp/c/readme_example" "$tmp/c/readme_example.c" \
  $(pkg-config --cflags --libs gifanim)
if [ -n "${DISPLAY:-}" ]; then
  status=0
  (cd "$src/examples" && timeout 5 "$tmp/c/readme_example" >/dev/null 2>&1) || status=$?
  expect_same "the README's Allegro 4 example: exit status (124: still running)" 124 "$status"
else
  echo "SKIP: no display for the README's Allegro 4 example"
fi

step "the Allegro 4 guide's C program"
# The first C block after "## From C" in docs/allegro4.md, as it stands. It
# opens a window, loads walk.gif, prints its delays and draws until Esc:
# still running after a few seconds (status 124 from timeout) is a pass.
awk '/^## From C$/ { section = 1 } section && /^```c$/ { code = 1; next }
     code && /^```$/ { exit } code' "$src/docs/allegro4.md" >"$tmp/c/guide_game.c"
[ -s "$tmp/c/guide_game.c" ] || fail "no C block under \"## From C\" in docs/allegro4.md"
# shellcheck disable=SC2046
"$CC" -O2 -Wall -Wextra -Werror -o "$tmp/c/guide_game" "$tmp/c/guide_game.c" \
  $(pkg-config --cflags --libs gifanim)
if [ -n "${DISPLAY:-}" ]; then
  status=0
  output="$(cd "$src/examples" && stdbuf -oL timeout 5 "$tmp/c/guide_game" 2>/dev/null)" || status=$?
  expect_same "the Allegro 4 guide's C program: exit status (124: still running)" 124 "$status"
  expect_same "the Allegro 4 guide's C program on examples/walk.gif" \
    "$(printf 'frame %d: 12/100 s\n' 0 1 2 3)" "$output"
else
  echo "SKIP: no display for the Allegro 4 guide's C program"
fi

step "the frame-by-frame guide's program"
# The first C block of docs/frame-by-frame.md: it plays walk.gif once, its
# 4 frames of 12/100 s, and says how many frames it showed.
awk '/^# Frame by frame$/ { section = 1 } section && /^```c$/ { code = 1; next }
     code && /^```$/ { exit } code' "$src/docs/frame-by-frame.md" >"$tmp/c/guide_reader.c"
[ -s "$tmp/c/guide_reader.c" ] || fail "no C block in docs/frame-by-frame.md"
# shellcheck disable=SC2046
"$CC" -O2 -Wall -Wextra -Werror -o "$tmp/c/guide_reader" "$tmp/c/guide_reader.c" \
  $(pkg-config --cflags --libs gifanim)
if [ -n "${DISPLAY:-}" ]; then
  output="$(cd "$src/examples" && timeout 20 "$tmp/c/guide_reader" 2>/dev/null)"
  expect_same "the frame-by-frame guide's program on examples/walk.gif" "4 frames shown" "$output"
else
  echo "SKIP: no display for the frame-by-frame guide's program"
fi

step "the writing guide's examples"
# The first two C blocks of docs/writing.md: the screenshot function as it
# stands, and the recording loop inside a function that declares what the
# loop takes from its game. Both compile against the installed header.
awk -v shot="$tmp/c/readme_shot.c" -v record="$tmp/c/readme_record.inc" '
  /^# Writing GIFs$/ { section = 1 }
  section && /^```c$/ { block++; code = 1; next }
  code && /^```$/ { code = 0; if (block == 2) exit; next }
  code { print > (block == 1 ? shot : record) }' "$src/docs/writing.md"
printf '%s\n' '#include <allegro.h>' '#include <gifanim.h>' 'extern int playing;' \
  'void draw_game(BITMAP *buffer);' 'void record(BITMAP *buffer)' '{' '   int frame_number = 0;' \
  '#include "readme_record.inc"' '}' >"$tmp/c/readme_record.c"
for part in shot record; do
  # shellcheck disable=SC2046
  "$CC" -std=c99 -O2 -Wall -Wextra -Werror -c -o "$tmp/c/readme_$part.o" "$tmp/c/readme_$part.c" \
    $(pkg-config --cflags gifanim) || fail "the writing guide's $part example does not compile"
done

# ---------------------------------------------------------------- Allegro 5
# The add-on, where the build made it: game5.c through pkg-config gifanim5,
# headless (memory bitmaps, no display), on examples/sample.gif; gifview5
# with examples/Makefile.
expected_game5="gifanim5 $VERSION
load_bitmap: 64 x 48, pixels as drawn
animation: 10 frames, delays 8 8 8 8 8 8 8 8 8 40, loop count 0"
if [ "${ALLEGRO5:-OFF}" = ON ]; then
  step "game5.c with pkg-config gifanim5 (shared library), headless"
  expect_same "pkg-config --modversion gifanim5" "$VERSION" "$(pkg-config --modversion gifanim5)"
  flags=" $(pkg-config --cflags --libs gifanim5) "
  for want in "-I$prefix/$INCLUDEDIR" "-L$prefix/$LIBDIR" -lgifanim5; do
    [[ "$flags" == *" $want "* ]] || fail "pkg-config --cflags --libs gifanim5 lacks $want:$flags"
  done
  [[ "$flags" != *" -lalleg "* ]] || fail "pkg-config --libs gifanim5 names Allegro 4:$flags"
  # shellcheck disable=SC2046
  "$CC" -std=c99 -O2 -Wall -Wextra -Werror -o "$tmp/c/game5" "$src/tests/install_game5/game5.c" \
    $(pkg-config --cflags --libs gifanim5)
  expect_same "game5 (shared, headless)" "$expected_game5" \
    "$(env -u DISPLAY "$tmp/c/game5" "$src/examples/sample.gif" 2>&1)"
  step "gifview5 with examples/Makefile"
  make -s -C "$src/examples" OUT="$tmp/c" CC="$CC" CFLAGS="-O2 -Wall -Wextra -Werror" gifview5
  expect_same "gifview5 --help, headless" "usage: gifview5 [--quit-after SECONDS] [--stream] FILE.gif [SECOND.gif]" \
    "$(env -u DISPLAY "$tmp/c/gifview5" --help | head -n 1)"
  step "the Allegro 5 guide's game loop (docs/allegro5.md)"
  # The first C block after "### Timing in a game loop", as it stands: it
  # opens a window, plays walk.gif and draws until Esc: still running after
  # a few seconds (status 124 from timeout) is a pass. Where no display (or
  # no OpenGL display) can be made it stops at once with status 1 and says
  # nothing.
  awk '/^### Timing in a game loop$/ { section = 1 } section && /^```c$/ { code = 1; next }
       code && /^```$/ { exit } code' "$src/docs/allegro5.md" >"$tmp/c/guide5_loop.c"
  # shellcheck disable=SC2046
  "$CC" -std=c99 -O2 -Wall -Wextra -Werror -o "$tmp/c/guide5_loop" "$tmp/c/guide5_loop.c" \
    $(pkg-config --cflags --libs gifanim5)
  if [ -n "${DISPLAY:-}" ]; then
    status=0
    said="$(cd "$src/examples" && timeout 4 "$tmp/c/guide5_loop" 2>&1)" || status=$?
    if [ "$status" -eq 1 ] && [ -z "$said" ]; then
      echo "SKIP: Allegro 5 makes no display here for the guide's game loop"
    else
      expect_same "the guide's game loop: exit status (124: still running)" 124 "$status"
      expect_same "the guide's game loop: messages" "" "$said"
    fi
  else
    echo "SKIP: no display for the guide's game loop"
  fi
else
  echo "SKIP: the Allegro 5 add-on was not built"
fi
unset LD_LIBRARY_PATH PKG_CONFIG_PATH

step "game.c as a C-only CMake project with gifanim::gifanim_static"
"$CMAKE" -S "$src/tests/install_game" -B "$tmp/game" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$CC" -DCMAKE_BUILD_TYPE=Release \
  >"$tmp/game-cmake.log" || { cat "$tmp/game-cmake.log"; exit 1; }
"$CMAKE" --build "$tmp/game" >"$tmp/game-build.log" 2>&1 || { cat "$tmp/game-build.log"; exit 1; }
if grep -q 'CMAKE_CXX_COMPILER' "$tmp/game/CMakeCache.txt"; then
  fail "the C-only project enabled C++"
fi
if readelf -d "$tmp/game/game" | grep -q 'libgifanim'; then
  fail "the C-only project's game links the shared library"
fi
expect_same "game (C-only CMake, static)" "$expected_game" \
  "$(env -u LD_LIBRARY_PATH "$tmp/game/game" "$counter" "$still")"
expect_same "the CMake package's version" "$VERSION" \
  "$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$prefix/$LIBDIR/cmake/gifanim/gifanimConfigVersion.cmake")"

if [ "${ALLEGRO5:-OFF}" = ON ]; then
  step "game5.c as a C-only CMake project with find_package(gifanim5) and gifanim::gifanim5_static"
  "$CMAKE" -S "$src/tests/install_game5" -B "$tmp/game5" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$CC" -DCMAKE_BUILD_TYPE=Release \
    >"$tmp/game5-cmake.log" || { cat "$tmp/game5-cmake.log"; exit 1; }
  "$CMAKE" --build "$tmp/game5" >"$tmp/game5-build.log" 2>&1 || { cat "$tmp/game5-build.log"; exit 1; }
  expect_same "find_package found the installed gifanim5 package" "$prefix/$LIBDIR/cmake/gifanim5" \
    "$(sed -n 's/^gifanim5_DIR:PATH=//p' "$tmp/game5/CMakeCache.txt")"
  if readelf -d "$tmp/game5/game5" | grep -q 'libgifanim5'; then
    fail "the C-only project's game5 links the shared library"
  fi
  expect_same "game5 (C-only CMake, static, headless)" "$expected_game5" \
    "$(env -u LD_LIBRARY_PATH -u DISPLAY "$tmp/game5/game5" "$src/examples/sample.gif" 2>&1)"
  expect_same "the gifanim5 CMake package's version" "$VERSION" \
    "$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$prefix/$LIBDIR/cmake/gifanim5/gifanim5ConfigVersion.cmake")"
fi

# ---------------------------------------------------------------- C++, CMake
step "examples/ with find_package(gifanim)"
"$CMAKE" -S "$src/examples" -B "$tmp/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=Release \
  >"$tmp/cmake.log" || { cat "$tmp/cmake.log"; exit 1; }
expect_same "find_package found the installed package" "$prefix/$LIBDIR/cmake/gifanim" \
  "$(sed -n 's/^gifanim_DIR:PATH=//p' "$tmp/cmake/CMakeCache.txt")"
"$CMAKE" --build "$tmp/cmake" --parallel 2 >"$tmp/build.log" || { cat "$tmp/build.log"; exit 1; }
expect_same "frames_cpp on an animation" "$expected_counter" "$("$tmp/cmake/frames_cpp" "$counter")"
expect_same "frames_cpp on a still image" "$expected_still" "$("$tmp/cmake/frames_cpp" "$still")"
expect_same "frames_cpp without a display" "$expected_counter" \
  "$(env -u DISPLAY "$tmp/cmake/frames_cpp" "$counter")"
expect_same "frames (C, CMake) on an animation" "$expected_counter" "$("$tmp/cmake/frames" "$counter")"
[ -x "$tmp/cmake/gifview" ] || fail "gifview was not built against the installed package"
if [ "${ALLEGRO5:-OFF}" = ON ]; then
  [ -x "$tmp/cmake/gifview5" ] || fail "gifview5 was not built against the installed gifanim5 package"
fi

# ---------------------------------------------------------------- moved
moved="$tmp/moved"
step "the installed tree moved to $moved"
mv "$prefix" "$moved"  # the old place is gone: nothing may still use it
# What the README tells: the pkg-config file's prefix line set to the new place.
sed -i "s|^prefix=.*|prefix=$moved|" "$moved/$LIBDIR/pkgconfig/gifanim.pc"
check_pc "moved" "$moved/$LIBDIR/pkgconfig" "$moved"
mkdir "$tmp/moved-c"
PKG_CONFIG_PATH="$moved/$LIBDIR/pkgconfig" \
  make -s -C "$src/examples" OUT="$tmp/moved-c" CC="$CC" CFLAGS="-O2 -Wall -Wextra -Werror"
expect_same "frames (C) against the moved tree" "$expected_counter" \
  "$(LD_LIBRARY_PATH="$moved/$LIBDIR" "$tmp/moved-c/frames" "$counter")"
run_gifsplit "$moved/$BINDIR/gifsplit"
run_gifjoin "$moved/$BINDIR/gifjoin" "$moved/$BINDIR/gifsplit"
"$CMAKE" -S "$src/tests/install_game" -B "$tmp/moved-game" -DCMAKE_PREFIX_PATH="$moved" \
  -DCMAKE_C_COMPILER="$CC" -DCMAKE_BUILD_TYPE=Release \
  >"$tmp/moved-game.log" || { cat "$tmp/moved-game.log"; exit 1; }
expect_same "find_package found the moved package" "$moved/$LIBDIR/cmake/gifanim" \
  "$(sed -n 's/^gifanim_DIR:PATH=//p' "$tmp/moved-game/CMakeCache.txt")"
"$CMAKE" --build "$tmp/moved-game" >>"$tmp/moved-game.log" 2>&1 || { cat "$tmp/moved-game.log"; exit 1; }
expect_same "game (C-only CMake, static) against the moved tree" "$expected_game" \
  "$(env -u LD_LIBRARY_PATH "$tmp/moved-game/game" "$counter" "$still")"

# ---------------------------------------------------------------- packages
step "cpack -G DEB"
# In a build tree of its own: CPack first brings the tree it packages up to
# date, which must not touch the tree whose tests may be running beside this
# one. Only what the packages hold is built.
"$CMAKE" -S "$src" -B "$tmp/package-build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" \
  -DGIFANIM_TESTS=OFF -DGIFANIM_EXAMPLES=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DGIFANIM_ALLEGRO5="${ALLEGRO5:-OFF}" \
  >"$tmp/package-build.log" || { cat "$tmp/package-build.log"; exit 1; }
packaged_targets=(gifanim gifanim_static gifsplit gifjoin)
packages=(gifjoin gifsplit libgifanim-dev libgifanim1)
if [ "${ALLEGRO5:-OFF}" = ON ]; then
  packaged_targets+=(gifanim5 gifanim5_static)
  packages+=(libgifanim5-1 libgifanim5-dev)
fi
"$CMAKE" --build "$tmp/package-build" --parallel 2 --target "${packaged_targets[@]}" \
  >>"$tmp/package-build.log" || { cat "$tmp/package-build.log"; exit 1; }
"$CPACK" -G DEB --config "$tmp/package-build/CPackConfig.cmake" -B "$tmp/deb" >"$tmp/cpack.log" 2>&1 \
  || { cat "$tmp/cpack.log"; exit 1; }
arch="$(dpkg --print-architecture)"
deb() { echo "$tmp/deb/${1}_${VERSION}_$arch.deb"; }
expect_same "the packages made" \
  "$(printf '%s\n' "${packages[@]}" | sort | sed "s/\$/_${VERSION}_$arch.deb/")" \
  "$(cd "$tmp/deb" && ls -1 ./*.deb | sed 's|^\./||' | sort)"

# contents DEB: the files and links of a package, one a line, sorted; the
# per-build-type export file is named by a pattern.
contents() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 ($7 == "->" ? " -> " $8 : "") }' \
    | sed 's/\(gifanim5\{0,1\}Targets\)-[a-z]*\.cmake$/\1-CONFIG.cmake/' | sort
}
usr_lib="./usr/$LIBDIR"
usr_doc="./usr/$(dirname "$DOCDIR")"  # share/doc
expect_same "libgifanim1 contents" \
"$usr_lib/libgifanim.so.$major -> libgifanim.so.$VERSION
$usr_lib/libgifanim.so.$VERSION
$usr_doc/libgifanim1/copyright" \
  "$(contents "$(deb libgifanim1)")"
expect_same "libgifanim-dev contents" \
"./usr/$INCLUDEDIR/gifanim.h
$usr_lib/cmake/gifanim/gifanimConfig.cmake
$usr_lib/cmake/gifanim/gifanimConfigVersion.cmake
$usr_lib/cmake/gifanim/gifanimTargets-CONFIG.cmake
$usr_lib/cmake/gifanim/gifanimTargets.cmake
$usr_lib/libgifanim.a
$usr_lib/libgifanim.so -> libgifanim.so.$major
$usr_lib/pkgconfig/gifanim.pc
$usr_doc/libgifanim-dev/copyright" \
  "$(contents "$(deb libgifanim-dev)")"
if [ "${ALLEGRO5:-OFF}" = ON ]; then
  expect_same "libgifanim5-1 contents" \
"$usr_lib/libgifanim5.so.$major -> libgifanim5.so.$VERSION
$usr_lib/libgifanim5.so.$VERSION
$usr_doc/libgifanim5-1/copyright" \
    "$(contents "$(deb libgifanim5-1)")"
  expect_same "libgifanim5-dev contents" \
"./usr/$INCLUDEDIR/gifanim5.h
$usr_lib/cmake/gifanim5/gifanim5Config.cmake
$usr_lib/cmake/gifanim5/gifanim5ConfigVersion.cmake
$usr_lib/cmake/gifanim5/gifanim5Targets-CONFIG.cmake
$usr_lib/cmake/gifanim5/gifanim5Targets.cmake
$usr_lib/libgifanim5.a
$usr_lib/libgifanim5.so -> libgifanim5.so.$major
$usr_lib/pkgconfig/gifanim5.pc
$usr_doc/libgifanim5-dev/copyright" \
    "$(contents "$(deb libgifanim5-dev)")"
fi
expect_same "gifsplit contents" \
"./usr/$BINDIR/gifsplit
$usr_doc/gifsplit/copyright
./usr/$MANDIR/man1/gifsplit.1" \
  "$(contents "$(deb gifsplit)")"
expect_same "gifjoin contents" \
"./usr/$BINDIR/gifjoin
$usr_doc/gifjoin/copyright
./usr/$MANDIR/man1/gifjoin.1" \
  "$(contents "$(deb gifjoin)")"

# depends_on DEB PACKAGE...: each PACKAGE (with any version clause as given)
# is among the package's Depends.
depends_on() {
  local deb="$1" depends; shift
  depends="$(dpkg-deb -f "$deb" Depends)"
  for want in "$@"; do
    case ", $depends," in
      *", $want"[\ ,]*) ;;
      *) fail "$(basename "$deb"): Depends ($depends) lacks $want" ;;
    esac
  done
}
allegro_runtime="$(dpkg -S "$(readlink -f "$(pkg-config --variable=libdir allegro)/liballeg.so")" 2>/dev/null \
  | sed -n '1s/:.*//p')"
: "${allegro_runtime:=liballegro4.4}"
depends_on "$(deb libgifanim1)" "$allegro_runtime"
depends_on "$(deb libgifanim-dev)" "libgifanim1 (= $VERSION)" liballegro4-dev
depends_on "$(deb gifsplit)" "libgifanim1 (= $VERSION)" "$allegro_runtime"
depends_on "$(deb gifjoin)" "libgifanim1 (= $VERSION)" "$allegro_runtime"
if [ "${ALLEGRO5:-OFF}" = ON ]; then
  allegro5_runtime="$(dpkg -S "$(readlink -f "$(pkg-config --variable=libdir allegro-5)/liballegro.so")" 2>/dev/null \
    | sed -n '1s/:.*//p')"
  : "${allegro5_runtime:=liballegro5.2}"
  depends_on "$(deb libgifanim5-1)" "$allegro5_runtime"
  depends_on "$(deb libgifanim5-dev)" "libgifanim5-1 (= $VERSION)" liballegro5-dev
fi
for name in "${packages[@]}"; do
  expect_same "$name: Package" "$name" "$(dpkg-deb -f "$(deb "$name")" Package)"
  expect_same "$name: Version" "$VERSION" "$(dpkg-deb -f "$(deb "$name")" Version)"
done

step "the packages unpacked together"
for name in "${packages[@]}"; do
  dpkg-deb -x "$(deb "$name")" "$tmp/root"
done
run_gifsplit "$tmp/root/usr/$BINDIR/gifsplit"
run_gifjoin "$tmp/root/usr/$BINDIR/gifjoin" "$tmp/root/usr/$BINDIR/gifsplit"
for name in "${packages[@]}"; do
  cmp -s "$src/LICENSE" "$tmp/root/$usr_doc/$name/copyright" \
    || fail "$name: its copyright file is not the source tree's LICENSE"
done
check_pc "the packaged pkg-config file" "$tmp/root/usr/$LIBDIR/pkgconfig" /usr
if [ "${ALLEGRO5:-OFF}" = ON ]; then
  expect_same "the packaged gifanim5.pc: prefix" /usr \
    "$(PKG_CONFIG_PATH="$tmp/root/usr/$LIBDIR/pkgconfig" pkg-config --variable=prefix gifanim5)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "install test passed"
