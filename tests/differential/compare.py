#!/usr/bin/env python3
"""The differential test: every frame the library composes against what
Chromium shows, with Pillow and ffmpeg's decoder beside it.

    compare.py --dump-frames DUMP --make-hand-made MAKE [--quick] [--work DIR]
               [--keep] [GIF ...]

Builds a corpus in the work folder (see build_corpus: the hand-made GIFs of
make_hand_made, and GIFs that ffmpeg, ImageMagick, gifsicle, Pillow and
giflib's tools write, each where installed), adds any GIF named, and
decodes every file four ways:

- Chromium, headless, through its JavaScript ImageDecoder, which gives
  every composed frame: a page on a server of this script's own, on
  127.0.0.1, fetches each file, draws each frame on a canvas and posts its
  RGBA pixels back;
- the library, through dump_frames (the frame reader at 32 bits);
- Pillow (ImageSequence, each frame converted to RGBA), and ffmpeg
  (rawvideo rgba, one output frame per input frame), where installed.

A frame of the library matches a reference frame when, at every pixel,
both are transparent, or both are opaque with the same colour after the
reference's 8-bit components went through the 6-bit palette entries that
the library's frames go through (c -> scale[c >> 2], Allegro's table, which
dump_frames prints). Pixels that Chromium shows half transparent do not
occur in GIFs. The file differs when the frame counts or sizes differ.

Prints one line per file and decoder that differs from Chromium, then the
counts; exits 1 when the library differs from Chromium on any frame, 77
when Chromium is not installed (the test is then skipped), else 0. Where
Pillow or ffmpeg differ from Chromium, the frames and pixels are listed, so
that each disagreement can be written down.

--quick: the hand-made GIFs and a few encoder files, for the CI test.
"""

import argparse
import base64
import glob
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

CHROMIUM_FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
    "--disable-background-networking", "--disable-component-update",
    "--disable-sync", "--mute-audio", "--disable-extensions",
]

PAGE = """<!doctype html><meta charset=utf-8><script>
async function post(path, body) {
  await fetch(path, {method: 'POST', body: body});
}
async function one(name) {
  const data = await (await fetch('/gif/' + name)).arrayBuffer();
  let decoder;
  try {
    decoder = new ImageDecoder({data: data, type: 'image/gif'});
    await decoder.tracks.ready;
    await decoder.completed;
  } catch (e) {
    await post('/result/' + name, JSON.stringify({error: String(e)}));
    return;
  }
  const count = decoder.tracks.selectedTrack.frameCount;
  const frames = [];
  for (let i = 0; i < count; ++i) {
    let frame;
    try {
      frame = (await decoder.decode({frameIndex: i, completeFramesOnly: true})).image;
    } catch (e) {
      frames.push({error: String(e)});
      break;
    }
    const w = frame.displayWidth, h = frame.displayHeight;
    const canvas = new OffscreenCanvas(w, h);
    const ctx = canvas.getContext('2d', {willReadFrequently: true, colorSpace: 'srgb'});
    ctx.drawImage(frame, 0, 0);
    frame.close();
    const px = ctx.getImageData(0, 0, w, h, {colorSpace: 'srgb'}).data;
    let s = '';
    for (let k = 0; k < px.length; k += 0x8000) s += String.fromCharCode.apply(null, px.subarray(k, k + 0x8000));
    frames.push({w: w, h: h, rgba: btoa(s)});
  }
  decoder.close();
  await post('/result/' + name, JSON.stringify({frames: frames}));
}
(async () => {
  const names = await (await fetch('/list')).json();
  for (const n of names) {
    try { await one(n); } catch (e) { await post('/result/' + n, JSON.stringify({error: String(e)})); }
  }
  await post('/done', '');
})();
</script>"""


def chromium_program():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        found = shutil.which(name)
        if found:
            return found
    return None


def chromium_frames(program, files, timeout):
    """{file: [(w, h, rgba bytes)] or an error string}, from Chromium."""
    names = {str(i): f for i, f in enumerate(files)}
    results = {}
    done = threading.Event()

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def send(self, body, kind):
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            if self.path == "/":
                self.send(PAGE.encode(), "text/html")
            elif self.path == "/list":
                self.send(json.dumps(sorted(names, key=int)).encode(), "application/json")
            elif self.path.startswith("/gif/") and self.path[5:] in names:
                with open(names[self.path[5:]], "rb") as f:
                    self.send(f.read(), "image/gif")
            else:
                self.send_error(404)

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            if self.path.startswith("/result/"):
                results[self.path[8:]] = json.loads(body)
            elif self.path == "/done":
                done.set()
            self.send(b"", "text/plain")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    profile = tempfile.mkdtemp(prefix="gifanim-chromium-")
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    browser = subprocess.Popen([program] + CHROMIUM_FLAGS + ["--user-data-dir=" + profile, url],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        done.wait(timeout)
    finally:
        browser.terminate()
        try:
            browser.wait(10)
        except subprocess.TimeoutExpired:
            browser.kill()
            browser.wait()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)
    out = {}
    for key, f in names.items():
        r = results.get(key)
        if r is None:
            out[f] = "no answer from Chromium"
        elif "error" in r:
            out[f] = r["error"]
        else:
            frames = []
            for fr in r["frames"]:
                if "error" in fr:
                    break
                frames.append((fr["w"], fr["h"], base64.b64decode(fr["rgba"])))
            out[f] = frames
    return out


def library_frames(dump, files, work):
    """{file: [(w, h, rgba)]} from dump_frames."""
    out_dir = os.path.join(work, "dumped")
    os.makedirs(out_dir, exist_ok=True)
    subprocess.run([dump, out_dir] + files, check=True)
    out = {}
    for i, f in enumerate(files):
        with open(os.path.join(out_dir, "%d.frames" % i), "rb") as d:
            assert d.readline() == b"GIFANIM-FRAMES\n"
            w, h, n = (int(v) for v in d.readline().split())
            size = w * h * 4
            out[f] = [(w, h, d.read(size)) for _ in range(n)]
    return out


def pillow_frames(files):
    try:
        from PIL import Image, ImageSequence
    except ImportError:
        return None
    out = {}
    for f in files:
        try:
            with Image.open(f) as im:
                out[f] = [(fr.width, fr.height, fr.convert("RGBA").tobytes()) for fr in ImageSequence.Iterator(im)]
        except Exception as e:  # a file Pillow refuses
            out[f] = "Pillow: %s" % e
    return out


def ffmpeg_frames(files):
    if not shutil.which("ffmpeg") or not shutil.which("ffprobe"):
        return None
    out = {}
    for f in files:
        probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                "stream=width,height", "-of", "csv=p=0", f], capture_output=True, text=True)
        try:
            w, h = (int(v) for v in probe.stdout.strip().split(",")[:2])
        except ValueError:
            out[f] = "ffprobe: no size"
            continue
        run = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", f, "-fps_mode", "passthrough", "-f", "rawvideo",
                              "-pix_fmt", "rgba", "-"], stdin=subprocess.DEVNULL, capture_output=True)
        size = w * h * 4
        data = run.stdout
        out[f] = [(w, h, data[k:k + size]) for k in range(0, len(data) - size + 1, size)]
    return out


MASKED = [0]  # opaque pixels whose 6-bit colour is magic pink, met so far


def frame_differences(ours, ref, scale):
    """Pixels of `ours` (library frame, or another decoder's when scale is
    None) that differ from `ref` (Chromium's). In the library's frames an
    opaque colour whose 6-bit palette entry is magic pink, (252..255, 0..3,
    252..255), is the mask colour, as in every 8-bit image Allegro loads:
    such pixels count as the same and are counted in MASKED."""
    w, h, a = ours
    rw, rh, b = ref
    if (w, h) != (rw, rh):
        return w * h or 1
    bad = 0
    for k in range(0, len(b), 4):
        ta = a[k + 3] < 128
        tb = b[k + 3] < 128
        if scale:
            want = (scale[b[k] >> 2], scale[b[k + 1] >> 2], scale[b[k + 2] >> 2])
        else:
            want = (b[k], b[k + 1], b[k + 2])
        if scale and ta and not tb and want == (255, 0, 255):
            MASKED[0] += 1
            continue
        if ta or tb:
            bad += ta != tb
            continue
        bad += (a[k], a[k + 1], a[k + 2]) != want
    return bad


def compare(name, frames, reference, scale):
    """A list of (frame, differing pixels), or a string when the whole file
    differs."""
    if isinstance(reference, str):
        return "Chromium gives no frames (%s)" % reference
    if isinstance(frames, str):
        return frames
    if len(frames) != len(reference):
        return "%d frames, Chromium %d" % (len(frames), len(reference))
    out = []
    for i, (f, r) in enumerate(zip(frames, reference)):
        n = frame_differences(f, r, scale)
        if n:
            out.append((i, n))
    return out


def run(cmd, **kw):
    try:
        return subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=60, **kw).returncode == 0
    except subprocess.TimeoutExpired:
        return False


def build_corpus(work, make_hand_made, quick):
    """Writes the corpus into work/corpus; returns the files."""
    corpus = os.path.join(work, "corpus")
    os.makedirs(corpus, exist_ok=True)
    subprocess.run([make_hand_made, corpus], check=True)
    ffmpeg = shutil.which("ffmpeg")
    sources = {
        "testsrc2": "testsrc2=size=96x64:rate=10",
        "mandelbrot": "mandelbrot=size=96x64:rate=10",
        "life": "life=size=96x64:rate=10:mold=10:ratio=0.2:death_color=#C83232:life_color=#00ff00",
        "rgbtest": "rgbtestsrc=size=96x64:rate=10",
    }
    seconds = "1" if quick else "2"
    chosen = {"testsrc2": sources["testsrc2"], "life": sources["life"]} if quick else sources
    if ffmpeg:
        for name, src in chosen.items():
            modes = ["full", "diff", "single"] if not quick else ["full", "diff"]
            for mode in modes:
                uses = ["new=0", "new=1"] if mode == "single" else ["new=0"]
                for use in uses:
                    for dither in (["bayer:bayer_scale=2", "none", "sierra2_4a"] if not quick else ["bayer:bayer_scale=2"]):
                        for diff_mode in (["none", "rectangle"] if not quick else ["rectangle"]):
                            out = os.path.join(corpus, "ffmpeg_%s_%s_%s_%s_%s.gif" % (
                                name, mode, use.replace("=", ""), dither.split(":")[0], diff_mode))
                            graph = ("[0:v]split[a][b];[a]palettegen=stats_mode=%s[p];"
                                     "[b][p]paletteuse=%s:dither=%s:diff_mode=%s" % (mode, use, dither, diff_mode))
                            run([ffmpeg, "-nostdin", "-v", "error", "-y", "-t", seconds, "-f", "lavfi", "-i", src,
                                 "-filter_complex", graph, out])
            # ffmpeg's GIF encoder without a palette (its own fixed one), and
            # with transparency from an alpha channel.
            run([ffmpeg, "-nostdin", "-v", "error", "-y", "-t", seconds, "-f", "lavfi", "-i", src,
                 os.path.join(corpus, "ffmpeg_%s_plain.gif" % name)])
        run([ffmpeg, "-nostdin", "-v", "error", "-y", "-t", seconds, "-f", "lavfi", "-i",
             "testsrc2=size=96x64:rate=10,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(mod(X+T*40,48),24),255,0)'",
             "-t", seconds, "-filter_complex",
             "[0:v]split[a][b];[a]palettegen=reserve_transparent=1:stats_mode=diff[p];[b][p]paletteuse=alpha_threshold=128",
             os.path.join(corpus, "ffmpeg_alpha_diff.gif")])
    frames_dir = os.path.join(work, "png")
    os.makedirs(frames_dir, exist_ok=True)
    if ffmpeg:
        run([ffmpeg, "-nostdin", "-v", "error", "-y", "-t", "1", "-f", "lavfi", "-i", sources["testsrc2"],
             os.path.join(frames_dir, "f%02d.png")])
    pngs = sorted(glob.glob(os.path.join(frames_dir, "f*.png")))
    im = shutil.which("convert-im6.q16") or shutil.which("convert")
    if im and pngs:
        for opt in (["-layers", "Optimize"], ["-layers", "OptimizeFrame"], ["-layers", "OptimizeTransparency"],
                    ["-layers", "OptimizePlus"], ["-layers", "RemoveDups"], []):
            if quick and opt and opt[1] not in ("Optimize", "OptimizePlus"):
                continue
            tag = opt[1] if opt else "plain"
            run([im, "-delay", "10"] + pngs[:8] + opt + [os.path.join(corpus, "magick_%s.gif" % tag)])
        if not quick:
            run([im, "-delay", "10", "-dispose", "Previous"] + pngs[:6] + ["-layers", "OptimizePlus",
                os.path.join(corpus, "magick_dispose_previous.gif")])
            run([im, "-delay", "10", "-dispose", "Background"] + pngs[:6] + ["-layers", "Optimize",
                os.path.join(corpus, "magick_dispose_background.gif")])
            run([im, "-delay", "10"] + pngs[:6] + ["-colors", "32", "+map", "-layers", "Optimize",
                os.path.join(corpus, "magick_local_maps.gif")])
    gifsicle = shutil.which("gifsicle")
    if gifsicle:
        bases = [f for f in sorted(glob.glob(os.path.join(corpus, "*.gif"))) if "_plain" in f or "magick_plain" in f]
        for base in bases[: 1 if quick else 4]:
            stem = os.path.splitext(os.path.basename(base))[0]
            for level in ("-O1", "-O2", "-O3"):
                run([gifsicle, level, base, "-o", os.path.join(corpus, "gifsicle_%s%s.gif" % (stem, level))])
            if not quick:
                run([gifsicle, "-O3", "--colors", "16", base, "-o", os.path.join(corpus, "gifsicle_%s_c16.gif" % stem)])
                run([gifsicle, "-O2", "--local-colors", "-k", "32", base, "-o",
                     os.path.join(corpus, "gifsicle_%s_local.gif" % stem)])
                run([gifsicle, "--disposal", "background", "-O2", base, "-o",
                     os.path.join(corpus, "gifsicle_%s_bg.gif" % stem)])
                run([gifsicle, "--disposal", "previous", "-O2", base, "-o",
                     os.path.join(corpus, "gifsicle_%s_prev.gif" % stem)])
    try:
        from PIL import Image
        if pngs:
            ims = [Image.open(p).convert("RGB") for p in pngs[:6]]
            ims[0].save(os.path.join(corpus, "pillow_adaptive.gif"), save_all=True, append_images=ims[1:],
                        duration=100, loop=0)
            if not quick:
                pal = [i.quantize(16) for i in ims]
                pal[0].save(os.path.join(corpus, "pillow_quantized_each.gif"), save_all=True, append_images=pal[1:],
                            duration=100, loop=0, optimize=False)
                pal[0].save(os.path.join(corpus, "pillow_disposal2.gif"), save_all=True, append_images=pal[1:],
                            duration=100, loop=0, disposal=2)
                rgba = [i.convert("RGBA") for i in ims]
                for k, i in enumerate(rgba):
                    px = i.load()
                    for y in range(0, i.height, 3):
                        for x in range(k % 5, i.width, 5):
                            px[x, y] = (0, 0, 0, 0)
                rgba[0].save(os.path.join(corpus, "pillow_rgba.gif"), save_all=True, append_images=rgba[1:],
                             duration=100, loop=0, disposal=2)
    except ImportError:
        pass
    gifbuild = shutil.which("gifbuild")
    if gifbuild and not quick:
        # giflib's tools: gifbuild's text dump of a file, edited (a local
        # table made the first image's own), and built again.
        hand = os.path.join(corpus, "hand_local_table_on_every_image.gif")
        dumped = subprocess.run([gifbuild, "-d", hand], capture_output=True, text=True)
        if dumped.returncode == 0:
            rebuilt = subprocess.run([gifbuild], input=dumped.stdout.encode(), capture_output=True)
            if rebuilt.returncode == 0 and rebuilt.stdout:
                with open(os.path.join(corpus, "giflib_gifbuild_round_trip.gif"), "wb") as f:
                    f.write(rebuilt.stdout)
    return sorted(glob.glob(os.path.join(corpus, "*.gif")))


# Files where the library shows more frames than Chromium on purpose. The
# frames Chromium does show must still match.
KNOWN_MORE_FRAMES = {
    # Image data that ends before its end code: the library keeps what was
    # drawn as a frame and reads on to the images after it, as ffmpeg does;
    # Chromium shows neither the cut image nor any after it.
    "hand_data_cut_short.gif",
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dump-frames", required=True)
    ap.add_argument("--make-hand-made", required=True)
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--work")
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--no-corpus", action="store_true", help="only the GIFs named")
    ap.add_argument("--timeout", type=float, default=600)
    ap.add_argument("gifs", nargs="*")
    args = ap.parse_args()

    program = chromium_program()
    if not program:
        print("SKIP: Chromium is not installed (the Debian package chromium)")
        return 77
    work = args.work or tempfile.mkdtemp(prefix="gifanim-differential-")
    os.makedirs(work, exist_ok=True)
    try:
        files = [] if args.no_corpus else build_corpus(work, args.make_hand_made, args.quick)
        files += [os.path.abspath(g) for g in args.gifs]
        scale = [int(v) for v in subprocess.run([args.dump_frames, "--scale"], capture_output=True, text=True,
                                                check=True).stdout.split()]
        chrome = chromium_frames(program, files, args.timeout)
        ours = library_frames(args.dump_frames, files, work)
        peers = {"Pillow": pillow_frames(files), "ffmpeg": ffmpeg_frames(files)}

        frames_total = 0
        ours_bad = 0
        refused = 0
        peer_bad = {k: 0 for k in peers}
        encoders = {}
        for f in files:
            name = os.path.basename(f)
            encoders[name.split("_")[0]] = encoders.get(name.split("_")[0], 0) + 1
            ref = chrome[f]
            if isinstance(ref, str) or not ref:
                refused += 1
                print("%-60s Chromium shows nothing (%s); library: %d frames" % (
                    name, ref if isinstance(ref, str) else "no frame", len(ours[f])))
                continue
            frames_total += len(ref)
            got = ours[f]
            if name in KNOWN_MORE_FRAMES and not isinstance(got, str) and len(got) > len(ref):
                print("%-60s library shows %d frames, Chromium %d (known: the library reads on after a cut "
                      "image)" % (name, len(got), len(ref)))
                got = got[:len(ref)]
            r = compare(name, got, ref, scale)
            if r:
                ours_bad += 1
                print("%-60s library differs from Chromium: %s" % (name, r))
            for peer, got in peers.items():
                if got is None:
                    continue
                r = compare(name, got[f], ref, None)
                if r:
                    peer_bad[peer] += 1
                    print("%-60s %s differs from Chromium: %s" % (name, peer, r))
        print("corpus: %d files (%s), %d frames in Chromium; %d files Chromium shows nothing of" % (
            len(files), ", ".join("%s %d" % kv for kv in sorted(encoders.items())), frames_total, refused))
        print("files where the library differs from Chromium: %d" % ours_bad)
        print("opaque pixels of a colour whose 6-bit entry is magic pink (the mask colour in the library's "
              "frames): %d" % MASKED[0])
        for peer, n in peer_bad.items():
            if peers[peer] is None:
                print("%s: not installed" % peer)
            else:
                print("files where %s differs from Chromium: %d" % (peer, n))
        return 1 if ours_bad else 0
    finally:
        if not args.keep and not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
