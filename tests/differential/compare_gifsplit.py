#!/usr/bin/env python3
"""gifsplit of two builds on the same GIFs, byte for byte.

    compare_gifsplit.py OLD_GIFSPLIT NEW_GIFSPLIT GIF...

Runs each gifsplit on a copy of every GIF, plainly and with the
transparency option, each in a folder of its own, and compares what the
runs leave: every file's bytes (frame files, INFO file), the console output
and the exit status. Prints the GIFs whose output differs, and for each
whether only frame files' pixels differ; then the counts.
"""
import os
import shutil
import subprocess
import sys
import tempfile


def split(program, gif, options, folder):
    os.makedirs(folder)
    name = os.path.join(folder, "in.gif")
    shutil.copy(gif, name)
    try:
        run = subprocess.run([program, "in.gif"] + options, cwd=folder, capture_output=True, timeout=300,
                             stdin=subprocess.DEVNULL)
        result = (run.returncode, run.stdout, run.stderr)
    except subprocess.TimeoutExpired:
        result = ("timeout", b"", b"")
    files = {}
    for f in sorted(os.listdir(folder)):
        with open(os.path.join(folder, f), "rb") as data:
            files[f] = data.read()
    return result, files


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    old, new, gifs = sys.argv[1], sys.argv[2], sys.argv[3:]
    work = tempfile.mkdtemp(prefix="gifanim-split-compare-")
    changed = 0
    runs = 0
    try:
        for i, gif in enumerate(gifs):
            differs = []
            for options in (["bmp"], ["bmp", "t"]):
                tag = "%d_%s" % (i, "_".join(options))
                a = split(old, gif, options, os.path.join(work, "old_" + tag))
                b = split(new, gif, options, os.path.join(work, "new_" + tag))
                runs += 1
                if a == b:
                    continue
                what = []
                if a[0] != b[0]:
                    what.append("console or exit status")
                if sorted(a[1]) != sorted(b[1]):
                    what.append("file names")
                else:
                    frames = [f for f in a[1] if a[1][f] != b[1][f]]
                    if any(not f.endswith(".bmp") for f in frames):
                        what.append("INFO file")
                    if any(f.endswith(".bmp") for f in frames):
                        what.append("%d frame files' pixels" % sum(f.endswith(".bmp") for f in frames))
                differs.append("%s: %s" % (" ".join(options), ", ".join(what)))
            if differs:
                changed += 1
                print("%s: %s" % (os.path.basename(gif), "; ".join(differs)))
        print("GIFs: %d, runs: %d, GIFs whose gifsplit output changed: %d" % (len(gifs), runs, changed))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
