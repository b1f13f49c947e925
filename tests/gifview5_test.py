#!/usr/bin/env python3
"""Player test of the Allegro 5 viewer: gifview5 in a real X window, checked
from screenshots as gifview_test.py checks gifview.

    gifview5_test.py GIFVIEW5 MAKE_TEST_GIFS [--stream]

gifview5 lays its GIFs out as gifview does (the same gap, the same
checkerboard backdrop), so the same pictures must show: for each of
view_a.gif and view_b.gif, one screenshot with frame 0 and one with
frame 1, pixel for pixel, the backdrop at every transparent pixel (alpha 0
in Allegro 5's bitmaps) and wherever no GIF is. Its frames come from
al_get_gif_frame_at() on the time since the start, or, with --stream, from
readers that the program times itself. It must quit by itself
(--quit-after) with status 0.

Exits 77 (skipped) when there is no display, or when Allegro 5 cannot make
an OpenGL display on it (an X server without GLX, say).
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gifview_test import GAP, SKIP, VIEW_A, VIEW_B, check_window, find_window  # noqa: E402

QUIT_AFTER = 12.0  # seconds of the player's life, time enough for the checks
NO_DISPLAY = "cannot open a"  # the start of gifview5's message when no display can be made


def main():
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and sys.argv[3] != "--stream"):
        print("usage: gifview5_test.py GIFVIEW5 MAKE_TEST_GIFS [--stream]")
        return 2
    gifview5, make_test_gifs = sys.argv[1:3]
    extra = sys.argv[3:]
    if not os.environ.get("DISPLAY"):
        print("SKIP: no DISPLAY (run under xvfb-run)")
        return SKIP

    with tempfile.TemporaryDirectory(prefix="gifview5-test.") as tmp:
        subprocess.run([make_test_gifs, tmp], check=True)
        files = [os.path.join(tmp, "view_a.gif"), os.path.join(tmp, "view_b.gif")]
        title = "gifview5: %s | %s" % tuple(files)
        animations = [(0, VIEW_A), (64 + GAP, VIEW_B)]  # (left edge, frames)
        width = 64 + GAP + 40
        height = 48

        errors = open(os.path.join(tmp, "stderr.txt"), "w+")
        started = time.monotonic()
        player = subprocess.Popen([gifview5, "--quit-after", str(QUIT_AFTER)] + extra + files,
                                  stderr=errors)
        failures = []
        try:
            window = None
            deadline = started + QUIT_AFTER / 2
            while window is None and time.monotonic() < deadline and player.poll() is None:
                window = find_window(title, min(deadline, time.monotonic() + 0.5))
            if window is None:
                if player.poll() is not None:
                    errors.seek(0)
                    said = errors.read()
                    if player.returncode == 1 and NO_DISPLAY in said:
                        print("SKIP: Allegro 5 makes no OpenGL display here: %s" % said.strip())
                        return SKIP
                    failures.append("gifview5 exited with status %d before its window showed: %s"
                                    % (player.returncode, said.strip()))
                else:
                    failures.append("no window titled %r appeared" % title)
            else:
                failures += check_window(window, animations, width, height,
                                         started + QUIT_AFTER - 1)
            try:
                status = player.wait(timeout=QUIT_AFTER + 20)
                if status != 0:
                    failures.append("gifview5 exited with status %d" % status)
                elif time.monotonic() - started < QUIT_AFTER - 0.5:
                    failures.append("gifview5 quit before --quit-after %g s" % QUIT_AFTER)
            except subprocess.TimeoutExpired:
                failures.append("gifview5 did not quit by itself after %g s" % QUIT_AFTER)
        finally:
            if player.poll() is None:
                player.kill()
                player.wait()
            errors.close()

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print("gifview5 test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
