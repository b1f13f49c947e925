#!/usr/bin/env python3
"""Player test: gifview in a real X window, checked from screenshots.

    gifview_test.py GIFVIEW MAKE_TEST_GIFS [--stream]

Runs gifview on two animations side by side (view_a.gif and view_b.gif of
make_test_gifs, two frames of one second each with very different colours;
view_b has a band of transparent pixels) under the X server in $DISPLAY,
takes screenshots of its window with xwd and reads them with the XWD reader
below. It passes when, for each animation, one screenshot shows frame 0 and
another shows frame 1, pixel for pixel, in the place the player's layout
gives it, with the player's backdrop (a black and white checkerboard)
wherever no GIF is and at every transparent pixel of a GIF.

Timing is not tested: screenshots are taken every few tenths of a second
until each frame has been seen whole (a screenshot caught while the player
was drawing may show parts of two frames; it is only counted as neither).
The animations move only by the library's frame clock, since the player
never calls gif_update(), so seeing both frames shows that the clock runs.
Finally the player must quit by itself (--quit-after) with status 0.

With --stream the player plays both GIFs through frame-by-frame readers,
timing the frames itself; the same screenshots must show.

Exits 77 (skipped) when there is no display.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import time

QUIT_AFTER = 12.0  # seconds of the player's life, time enough for the checks
GAP = 8  # pixels between the two GIFs, as gifview lays them out
SQUARE = 8  # side of the backdrop's squares, as gifview draws them
SKIP = 77

BLACK = (0, 0, 0)
RED = (255, 0, 0)
GREEN = (0, 255, 0)
BLUE = (0, 0, 255)
YELLOW = (255, 255, 0)
CYAN = (0, 255, 255)
WHITE = (255, 255, 255)
TRANSPARENT = None  # a pixel of a picture through which the backdrop shows


def backdrop(x, y):
    """The colour of gifview's backdrop at (x, y) of its window: squares of
    SQUARE pixels, black at the top-left corner, then alternating with white."""
    return WHITE if (x // SQUARE + y // SQUARE) % 2 else BLACK


def picture(w, h, x0, y0, x1, y1, inside, outside):
    """Rows of colours: `inside` within [x0, x1) x [y0, y1), else `outside`
    (the same pictures as make_test_gifs draws)."""
    return [[inside if x0 <= x < x1 and y0 <= y < y1 else outside for x in range(w)]
            for y in range(h)]


def with_columns(rows, x0, x1, colour):
    """The picture with columns [x0, x1) set to `colour`."""
    return [[colour if x0 <= x < x1 else c for x, c in enumerate(row)] for row in rows]


# Each animation: its frames as pictures, in frame order.
VIEW_A = [picture(64, 48, 0, 0, 64, 24, RED, GREEN),
          picture(64, 48, 0, 0, 32, 48, BLUE, YELLOW)]
VIEW_B = [with_columns(picture(40, 30, 10, 10, 30, 20, WHITE, CYAN), 0, 6, TRANSPARENT),
          with_columns(picture(40, 30, 10, 10, 30, 20, CYAN, WHITE), 0, 6, TRANSPARENT)]


class Xwd:
    """An XWD screenshot (the X Window Dump format that xwd writes): a header
    of 25 big-endian 32-bit fields and the window name, the colour map, then
    the pixels as rows of bytes_per_line bytes. Only TrueColor/DirectColor
    ZPixmap images of 16, 24 or 32 bits per pixel are read."""

    FIELDS = ("header_size file_version pixmap_format pixmap_depth pixmap_width "
              "pixmap_height xoffset byte_order bitmap_unit bitmap_bit_order "
              "bitmap_pad bits_per_pixel bytes_per_line visual_class red_mask "
              "green_mask blue_mask bits_per_rgb colormap_entries ncolors "
              "window_width window_height window_x window_y window_bdrwidth").split()
    ZPIXMAP = 2
    TRUE_COLOR, DIRECT_COLOR = 4, 5
    COLOR_SIZE = 12  # pixel (4), red, green, blue (2 each), flags, pad

    def __init__(self, data):
        if len(data) < 100:
            raise ValueError("XWD file too short")
        self.__dict__.update(zip(self.FIELDS, struct.unpack(">25I", data[:100])))
        if self.file_version != 7:
            raise ValueError("XWD version %d, not 7" % self.file_version)
        if self.pixmap_format != self.ZPIXMAP:
            raise ValueError("XWD pixmap format %d, not ZPixmap" % self.pixmap_format)
        if self.visual_class not in (self.TRUE_COLOR, self.DIRECT_COLOR):
            raise ValueError("XWD visual class %d, not TrueColor" % self.visual_class)
        if self.bits_per_pixel not in (16, 24, 32):
            raise ValueError("XWD with %d bits per pixel" % self.bits_per_pixel)
        self.width, self.height = self.pixmap_width, self.pixmap_height
        start = self.header_size + self.ncolors * self.COLOR_SIZE
        self.pixels = data[start:start + self.bytes_per_line * self.height]
        if len(self.pixels) < self.bytes_per_line * self.height:
            raise ValueError("XWD pixel data cut short")
        self.bytes_per_pixel = self.bits_per_pixel // 8
        self.endian = "little" if self.byte_order == 0 else "big"
        self.channels = [self._channel(m) for m in (self.red_mask, self.green_mask, self.blue_mask)]

    @staticmethod
    def _channel(mask):
        shift = (mask & -mask).bit_length() - 1
        return mask, shift, (mask >> shift)

    def rgb(self, x, y):
        """The colour of pixel (x, y) with 8-bit components."""
        at = y * self.bytes_per_line + x * self.bytes_per_pixel
        value = int.from_bytes(self.pixels[at:at + self.bytes_per_pixel], self.endian)
        return tuple(((value & mask) >> shift) * 255 // top for mask, shift, top in self.channels)


def region(shot, left, top, w, h):
    return [[shot.rgb(left + x, top + y) for x in range(w)] for y in range(h)]


def shows_backdrop(shot, left, top, w, h):
    """Whether the screenshot shows the backdrop all over this rectangle."""
    return all(shot.rgb(x, y) == backdrop(x, y)
               for y in range(top, top + h) for x in range(left, left + w))


def frame_shown(shot, left, frames):
    """(index, None) when the screenshot shows frame `index` whole at
    (left, 0), the backdrop at its transparent pixels included. (None,
    colours) when some frame's opaque pixels are all there but its
    transparent pixels show `colours` (a set) where the backdrop belongs.
    (None, None) otherwise."""
    h, w = len(frames[0]), len(frames[0][0])
    seen = region(shot, left, 0, w, h)
    wrong = None
    for index, frame in enumerate(frames):
        opaque = all(want is TRANSPARENT or got == want
                     for got_row, want_row in zip(seen, frame)
                     for got, want in zip(got_row, want_row))
        if not opaque:
            continue
        behind = {got for y, (got_row, want_row) in enumerate(zip(seen, frame))
                  for x, (got, want) in enumerate(zip(got_row, want_row))
                  if want is TRANSPARENT and got != backdrop(left + x, y)}
        if not behind:
            return index, None
        wrong = behind
    return None, wrong


def describe(shot, left, frames):
    """The colours found where the animation is shown, for a failure message."""
    h, w = len(frames[0]), len(frames[0][0])
    colours = sorted({c for row in region(shot, left, 0, w, h) for c in row})
    return "colours %s" % colours[:8]


def find_window(title, deadline):
    """The X id of the top-level window with this title, once it is mapped."""
    pattern = re.compile(r'^\s*(0x[0-9a-f]+) "%s"' % re.escape(title))
    while time.monotonic() < deadline:
        tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True,
                              text=True).stdout
        for line in tree.splitlines():
            match = pattern.match(line)
            if match:
                info = subprocess.run(["xwininfo", "-id", match.group(1)],
                                      capture_output=True, text=True).stdout
                if "IsViewable" in info:
                    return match.group(1)
        time.sleep(0.1)
    return None


def main():
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and sys.argv[3] != "--stream"):
        print("usage: gifview_test.py GIFVIEW MAKE_TEST_GIFS [--stream]")
        return 2
    gifview, make_test_gifs = sys.argv[1:3]
    extra = sys.argv[3:]
    if not os.environ.get("DISPLAY"):
        print("SKIP: no DISPLAY (run under xvfb-run)")
        return SKIP

    with tempfile.TemporaryDirectory(prefix="gifview-test.") as tmp:
        subprocess.run([make_test_gifs, tmp], check=True)
        files = [os.path.join(tmp, "view_a.gif"), os.path.join(tmp, "view_b.gif")]
        title = "gifview: %s | %s" % tuple(files)
        animations = [(0, VIEW_A), (64 + GAP, VIEW_B)]  # (left edge, frames)
        width = 64 + GAP + 40
        height = 48

        started = time.monotonic()
        player = subprocess.Popen([gifview, "--quit-after", str(QUIT_AFTER)] + extra + files)
        failures = []
        try:
            window = find_window(title, started + QUIT_AFTER / 2)
            if window is None:
                failures.append("no window titled %r appeared" % title)
            else:
                failures += check_window(window, animations, width, height,
                                         started + QUIT_AFTER - 1)
            try:
                status = player.wait(timeout=QUIT_AFTER + 20)
                if status != 0:
                    failures.append("gifview exited with status %d" % status)
                elif time.monotonic() - started < QUIT_AFTER - 0.5:
                    failures.append("gifview quit before --quit-after %g s" % QUIT_AFTER)
            except subprocess.TimeoutExpired:
                failures.append("gifview did not quit by itself after %g s" % QUIT_AFTER)
        finally:
            if player.poll() is None:
                player.kill()
                player.wait()

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print("gifview test passed")
    return 0


def check_window(window, animations, width, height, deadline):
    """Screenshots until every frame of every animation has been seen whole."""
    failures = []
    seen = [set() for _ in animations]
    behind = [set() for _ in animations]  # colours seen where the backdrop belongs
    shots = 0
    not_backdrop = 0
    last = None
    while time.monotonic() < deadline:
        dump = subprocess.run(["xwd", "-silent", "-id", window], capture_output=True)
        if dump.returncode != 0:
            failures.append("xwd failed: %s" % dump.stderr.decode(errors="replace").strip())
            return failures
        shot = Xwd(dump.stdout)
        shots += 1
        if (shot.width, shot.height) != (width, height):
            failures.append("window is %dx%d, not %dx%d" % (shot.width, shot.height, width, height))
            return failures
        last = shot
        # The backdrop wherever no GIF is: the gap, and below the lower GIF.
        # A screenshot that does not show it (another window in front, say)
        # is skipped.
        left_b, frames_b = animations[1]
        if not (shows_backdrop(shot, left_b - GAP, 0, GAP, height) and
                shows_backdrop(shot, left_b, len(frames_b[0]), len(frames_b[0][0]),
                               height - len(frames_b[0]))):
            not_backdrop += 1
            time.sleep(0.3)
            continue
        for index, (left, frames) in enumerate(animations):
            frame, wrong = frame_shown(shot, left, frames)
            if frame is not None:
                seen[index].add(frame)
            elif wrong:
                behind[index] |= wrong
        if all(len(s) == len(frames) for s, (_, frames) in zip(seen, animations)):
            print("every frame seen whole within %d screenshots" % shots)
            return failures
        time.sleep(0.3)
    for index, (left, frames) in enumerate(animations):
        missing = sorted(set(range(len(frames))) - seen[index])
        if missing:
            detail = describe(last, left, frames) if last else "no screenshot"
            failures.append("animation %d: frame(s) %s never seen whole in %d screenshots, "
                            "%d of them without the backdrop outside the GIFs (last one: %s)"
                            % (index, missing, shots, not_backdrop, detail))
            if behind[index]:
                failures.append("animation %d: its transparent pixels showed %s, "
                                "not the backdrop" % (index, sorted(behind[index])))
    return failures


if __name__ == "__main__":
    sys.exit(main())
