#!/usr/bin/env python3
"""hostile_gifjoin.py: gifjoin end to end on damaged frames and INFO files.

    fuzz/hostile_gifjoin.py GIFJOIN SEED_DIR [--every K]

Takes the good BMP files of SEED_DIR (the gifjoin seed corpus that the build
writes into <build>/fuzz/gifjoin_seeds; those with headers of 12, 40 and 124
bytes) and makes from them, with a fixed
random seed, sets of frame files and INFO files that a hostile user could
give gifjoin:

  cut      each file cut at many lengths (header, palette, pixels, runs)
  field    one header field set to a value it must not have (depths 0, 2,
           3, 5, 7, 9, 17, 33, 255, 65535; widths and heights 0, -1,
           2^31-1, 65536; pixel offsets past the end; header sizes;
           compressions; palette counts; masks)
  runs     run-length data with bytes flipped, counts raised, moves sent
           out of the picture
  flip     random bytes flipped anywhere
  info     INFO files of junk, control bytes, huge counts; /dev/zero, a FIFO
  kind     a frame that is a FIFO, a directory, a device

Each set is joined with `GIFJOIN x.gif bmp -o out.gif` in a scratch folder
(damaged frame 1 after a good frame 0, or as frame 0) with a time limit.
The outcome is counted: exit 0, exit 1, other exits, killed by a signal
(a crash), timed out (blocked; each run has 5 seconds and 2 GiB of
address space), and after a failure an output or temporary
file left behind. "cut" and "field" inputs are all damaged: exit 0 on them
is counted as "damaged, joined". With --every K only every K-th damaged
frame is tried (the INFO files and the kinds of file all are). Prints a
table; exits 0.
"""
import os
import random
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile


def fields(data):
    """The offsets of the header fields of a BMP file's bytes."""
    header = struct.unpack_from("<I", data, 14)[0]
    if header == 12:
        return {"w": (18, "<H"), "h": (20, "<H"), "planes": (22, "<H"), "bits": (24, "<H")}
    return {"w": (18, "<i"), "h": (22, "<i"), "planes": (26, "<H"), "bits": (28, "<H"),
            "compression": (30, "<I"), "colours": (46, "<I"), "offset": (10, "<I"), "header": (14, "<I")}


def set_field(data, spec, value):
    at, fmt = spec
    out = bytearray(data)
    size = struct.calcsize(fmt)
    lo, hi = (-(1 << (8 * size - 1)), (1 << (8 * size - 1)) - 1) if fmt[1].islower() else (0, (1 << 8 * size) - 1)
    struct.pack_into(fmt, out, at, max(lo, min(hi, value)))
    return bytes(out)


def cases(seeds, rng):
    """(kind, damaged, frame bytes or special, info bytes or special)."""
    good_info = b"2\n1\n1\n"
    for name, data in seeds:
        # Every length in the headers' first bytes, then 20 more spread over
        # the rest.
        step = max(1, len(data) // 20)
        lengths = set(range(0, min(len(data), 60), 3)) | set(range(60, len(data), step))
        for length in sorted(lengths):
            yield "cut", True, data[:length], good_info
        f = fields(data)
        for value in (0, 2, 3, 5, 7, 9, 17, 33, 255, 65535):
            yield "field", True, set_field(data, f["bits"], value), good_info
        for value in (0, -1, 2**31 - 1, -(2**31), 65536, 1 << 20):
            yield "field", True, set_field(data, f["w"], value), good_info
        for value in (0, 2**31 - 1, -(2**31), 65536 * 65536 // 2, 1 << 20):
            yield "field", True, set_field(data, f["h"], value), good_info
        if "offset" in f:
            for value in (len(data) + 1, 2**32 - 1, 0, 14):
                yield "field", True, set_field(data, f["offset"], value), good_info
            for value in (0, 16, 39, 64, 125, 2**32 - 1):
                yield "field", True, set_field(data, f["header"], value), good_info
            for value in (4, 5, 7, 2**32 - 1):
                yield "field", True, set_field(data, f["compression"], value), good_info
            yield "field", True, set_field(data, f["planes"], 0), good_info
            # Masks (where the header holds them): overlapping, broken.
            header = struct.unpack_from("<I", data, 14)[0]
            compression = struct.unpack_from("<I", data, 30)[0]
            if compression in (3, 6):
                at = 54
                for mask in (0, 0xFFFFFFFF, 0x00F0F000, 0x0001FFFF):
                    out = bytearray(data)
                    struct.pack_into("<I", out, at, mask)
                    yield "field", True, bytes(out), good_info
            # Run-length data damaged.
            if compression in (1, 2):
                offset = struct.unpack_from("<I", data, 10)[0]
                for _ in range(20):
                    out = bytearray(data)
                    i = rng.randrange(offset, len(out))
                    out[i] = rng.choice((0, 1, 2, 3, 0x7F, 0xFF, rng.randrange(256)))
                    yield "runs", False, bytes(out), good_info
            if header >= 40 and struct.unpack_from("<H", data, 28)[0] <= 8:
                for value in (1, 300, 2**32 - 1):
                    yield "field", False, set_field(data, f["colours"], value), good_info
        for _ in range(6):
            out = bytearray(data)
            for _ in range(rng.randrange(1, 6)):
                out[rng.randrange(len(out))] = rng.randrange(256)
            yield "flip", False, bytes(out), good_info
    good = seeds[0][1]
    infos = [b"", b"\n", b"x", b"0\n", b"2\n1\n", b"2147483647\n1\n1\n", b"99999999999\n", b"2\n-1\n1\n",
             b"2\n65536\n1\n", b"2\n\x1b[2J\x1b]0;pwned\x07\n1\n", b"2\n1\x00\n1\n", b"2\n1\n1\n\r\r\n3\n",
             b"\xff\xfe2\x00\n", b"2\n" + b"9" * 100000 + b"\n1\n", b"2\r\n1\r\n1\r\n"]
    for _ in range(30):
        infos.append(bytes(rng.randrange(256) for _ in range(rng.randrange(1, 40))))
    for info in infos:
        yield "info", False, good, info
    yield "info", False, good, "/dev/zero"
    yield "info", False, good, "fifo"
    yield "kind", False, "fifo", good_info
    yield "kind", False, "directory", good_info
    yield "kind", False, "/dev/zero", good_info


def place(folder, name, what):
    path = os.path.join(folder, name)
    if what == "fifo":
        os.mkfifo(path)
    elif what == "directory":
        os.mkdir(path)
    elif isinstance(what, str):
        os.symlink(what, path)
    else:
        with open(path, "wb") as f:
            f.write(what)


def limit_memory():
    """2 GiB of address space: a gifjoin that reads without a bound stops there."""
    resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))


def run_case(gifjoin, folder, good, frame, info, hostile_first, timeout):
    for entry in os.listdir(folder):
        path = os.path.join(folder, entry)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.remove(path)
    place(folder, "x.gif0.bmp", frame if hostile_first else good)
    place(folder, "x.gif1.bmp", good if hostile_first else frame)
    place(folder, "x.gifINFO.txt", info)
    try:
        p = subprocess.run([gifjoin, "x.gif", "bmp", "-o", "out.gif"], cwd=folder, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=timeout,
                           preexec_fn=limit_memory)
        status = p.returncode
        lines = p.stderr.count(b"\n")
    except subprocess.TimeoutExpired:
        status, lines = "timeout", 0
    names = os.listdir(folder)
    left = any(n.startswith(".gifjoin-") for n in names)
    output = "out.gif" in names
    return status, lines, left, output


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    gifjoin, seed_dir = os.path.abspath(sys.argv[1]), sys.argv[2]
    every = int(sys.argv[sys.argv.index("--every") + 1]) if "--every" in sys.argv else 1
    seeds = []
    # Every kind of file, with the headers of 12, 40 and 124 bytes.
    for name in sorted(os.listdir(seed_dir)):
        if name.startswith(("bmp_h12_", "bmp_h40_", "bmp_h124_")):
            with open(os.path.join(seed_dir, name), "rb") as f:
                seeds.append((name, f.read()))
    rng = random.Random(21)
    good = next(d for n, d in seeds if n == "bmp_h40_24bit")
    good = bytes(good)  # 7 x 5: every seed has that size
    counts = {}
    tried = 0
    folder = tempfile.mkdtemp(prefix="hostile-gifjoin-")
    try:
        for i, (kind, damaged, frame, info) in enumerate(cases(seeds, rng)):
            if kind not in ("info", "kind") and i % every != 0:
                continue
            hostile_first = i % 3 == 0
            status, lines, left, output = run_case(gifjoin, folder, good, frame, info, hostile_first, 5)
            tried += 1
            row = counts.setdefault(kind, {"tried": 0, "exit 0": 0, "exit 1": 0, "other exit": 0, "signal": 0,
                                           "timeout": 0, "damaged, joined": 0, "files left": 0, "not 1 line": 0})
            row["tried"] += 1
            if status == "timeout":
                row["timeout"] += 1
            elif status < 0:
                row["signal"] += 1
            elif status == 0:
                row["exit 0"] += 1
                if damaged:
                    row["damaged, joined"] += 1
            elif status == 1:
                row["exit 1"] += 1
            else:
                row["other exit"] += 1
            if status != 0 and (left or output):
                row["files left"] += 1
            if status not in (0, "timeout") and lines != 1:
                row["not 1 line"] += 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    columns = ["tried", "exit 0", "exit 1", "other exit", "signal", "timeout", "damaged, joined", "files left",
               "not 1 line"]
    print("| kind | " + " | ".join(columns) + " |")
    print("| --- |" + " --- |" * len(columns))
    total = {c: 0 for c in columns}
    for kind, row in counts.items():
        print("| " + kind + " | " + " | ".join(str(row[c]) for c in columns) + " |")
        for c in columns:
            total[c] += row[c]
    print("| all | " + " | ".join(str(total[c]) for c in columns) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
