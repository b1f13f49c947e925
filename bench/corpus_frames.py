#!/usr/bin/python3
"""corpus_frames.py: the frame sequences of the benchmark corpus that no
ffmpeg source gives: screen recordings, sprites (over a background and over
a transparent canvas), flat graphics, a true-colour sequence, gradients and
photograph-like pictures. Each sequence is written as DIR/NAME/fNNN.png
(RGB, or RGBA where the canvas is transparent), with DIR/NAME/delay holding
its delay in 1/100 s. Everything is made from a fixed seed, so that every
run gives the same pictures.

    corpus_frames.py DIR
"""
import math
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFilter


def save(out, name, frames, delay):
    d = os.path.join(out, name)
    os.makedirs(d, exist_ok=True)
    for i, f in enumerate(frames):
        f.save(os.path.join(d, "f%03d.png" % i))
    with open(os.path.join(d, "delay"), "w") as f:
        f.write("%d\n" % delay)


# ------------------------------------------------------------ screens

def typing(w=240, h=160, n=40):
    """A text editor: characters appear one by one, a cursor blinks."""
    rnd = random.Random(1)
    words = ["int", "main", "return", "for", "while", "gif", "frame", "x", "y", "+=", "{", "}", ";", "(void)"]
    lines = [" ".join(rnd.choice(words) for _ in range(rnd.randint(2, 6))) for _ in range(12)]
    text = "\n".join(lines)
    frames = []
    for i in range(n):
        im = Image.new("RGB", (w, h), (250, 250, 246))
        dr = ImageDraw.Draw(im)
        dr.rectangle([0, 0, w, 12], fill=(60, 63, 65))
        dr.text((4, 1), "editor - main.c", fill=(220, 220, 220))
        dr.rectangle([0, 13, 18, h], fill=(235, 235, 230))
        shown = text[: i * 6]
        for k, line in enumerate(shown.split("\n")):
            dr.text((2, 15 + k * 11), "%2d" % (k + 1), fill=(150, 150, 150))
            dr.text((22, 15 + k * 11), line, fill=(30, 30, 120) if k % 3 else (130, 20, 20))
        if i % 2 == 0:
            last = shown.split("\n")
            x = 22 + 6 * len(last[-1])
            y = 15 + 11 * (len(last) - 1)
            dr.rectangle([x, y, x + 1, y + 9], fill=(0, 0, 0))
        frames.append(im)
    return frames


def scrolling(w=240, h=180, n=30):
    """A web page scrolling under a fixed header and side bar."""
    rnd = random.Random(2)
    page = Image.new("RGB", (w, h * 3), (255, 255, 255))
    dr = ImageDraw.Draw(page)
    y = 0
    while y < h * 3:
        kind = rnd.random()
        if kind < 0.6:
            dr.text((50, y), "Lorem ipsum dolor sit amet %d" % y, fill=(40, 40, 40))
            y += 12
        elif kind < 0.8:
            dr.rectangle([50, y, 50 + rnd.randint(60, 170), y + 30], fill=(rnd.randint(0, 255), rnd.randint(0, 255), 200))
            y += 36
        else:
            dr.line([50, y + 4, w - 10, y + 4], fill=(200, 200, 200))
            y += 10
    frames = []
    for i in range(n):
        im = page.crop((0, i * 6, w, i * 6 + h))
        d2 = ImageDraw.Draw(im)
        d2.rectangle([0, 0, w, 16], fill=(30, 90, 160))
        d2.text((4, 3), "www.example.org", fill=(255, 255, 255))
        d2.rectangle([0, 17, 40, h], fill=(240, 240, 240))
        for k in range(6):
            d2.text((3, 22 + k * 14), "item%d" % k, fill=(60, 60, 60))
        frames.append(im)
    return frames


def window_drag(w=320, h=200, n=30):
    """A window dragged over a desktop of icons."""
    frames = []
    for i in range(n):
        im = Image.new("RGB", (w, h), (58, 110, 165))
        dr = ImageDraw.Draw(im)
        for k in range(8):
            x, y = 10 + (k % 2) * 40, 10 + (k // 2) * 45
            dr.rectangle([x, y, x + 24, y + 24], fill=(230, 200, 80) if k % 3 else (200, 200, 200))
            dr.text((x - 2, y + 27), "file%d" % k, fill=(255, 255, 255))
        wx, wy = 90 + i * 4, 30 + int(20 * math.sin(i / 5))
        dr.rectangle([wx + 3, wy + 3, wx + 143, wy + 103], fill=(30, 60, 90))
        dr.rectangle([wx, wy, wx + 140, wy + 100], fill=(236, 233, 216))
        dr.rectangle([wx, wy, wx + 140, wy + 14], fill=(10, 36, 106))
        dr.text((wx + 4, wy + 2), "Properties", fill=(255, 255, 255))
        dr.rectangle([wx + 90, wy + 80, wx + 134, wy + 95], outline=(0, 0, 0), fill=(236, 233, 216))
        dr.text((wx + 103, wy + 82), "OK", fill=(0, 0, 0))
        frames.append(im)
    return frames


def pointer(w=240, h=160, n=40):
    """A mouse pointer moving over a still dialog; buttons light up under it."""
    frames = []
    for i in range(n):
        im = Image.new("RGB", (w, h), (212, 208, 200))
        dr = ImageDraw.Draw(im)
        px, py = 20 + i * 5, 30 + int(40 * math.sin(i / 6))
        for k in range(4):
            bx, by = 20 + k * 52, 100
            hot = bx <= px <= bx + 44 and by <= py <= by + 20
            dr.rectangle([bx, by, bx + 44, by + 20], fill=(255, 255, 220) if hot else (230, 230, 230), outline=(90, 90, 90))
            dr.text((bx + 6, by + 5), "Btn %d" % k, fill=(0, 0, 0))
        dr.text((20, 20), "Choose an action:", fill=(0, 0, 0))
        dr.polygon([(px, py), (px, py + 14), (px + 4, py + 10), (px + 9, py + 10)], fill=(255, 255, 255), outline=(0, 0, 0))
        frames.append(im)
    return frames


# ------------------------------------------------------------ sprites

def sprite_image(rnd, sw, sh, colours):
    s = Image.new("RGBA", (sw, sh), (0, 0, 0, 0))
    dr = ImageDraw.Draw(s)
    for y in range(sh):
        for x in range(sw // 2 + 1):
            if rnd.random() < 0.7:
                c = rnd.choice(colours) + (255,)
                dr.point((x, y), fill=c)
                dr.point((sw - 1 - x, y), fill=c)
    return s


def tiles(w, h, rnd):
    bg = Image.new("RGB", (w, h))
    dr = ImageDraw.Draw(bg)
    pal = [(34, 139, 34), (50, 160, 50), (139, 90, 43), (100, 100, 110), (70, 130, 180)]
    for ty in range(0, h, 16):
        for tx in range(0, w, 16):
            c = rnd.choice(pal)
            dr.rectangle([tx, ty, tx + 15, ty + 15], fill=c)
            dr.point((tx + 3, ty + 5), fill=(c[0] + 30, c[1] + 30, c[2] + 30))
    return bg


def sprites_over_tiles(w=256, h=192, n=40):
    """A game scene: a tiled map, two sprites walking, a score that changes."""
    rnd = random.Random(3)
    bg = tiles(w, h, rnd)
    a = sprite_image(rnd, 16, 24, [(255, 220, 180), (200, 0, 0), (0, 0, 180), (40, 30, 20)])
    b = sprite_image(rnd, 20, 20, [(255, 255, 0), (255, 128, 0), (0, 0, 0)])
    frames = []
    for i in range(n):
        im = bg.copy()
        im.paste(a, (20 + i * 4, 100 + (i % 4)), a)
        im.paste(b, (200 - i * 3, 40 + int(20 * math.sin(i / 3))), b)
        ImageDraw.Draw(im).text((4, 4), "SCORE %05d" % (i * 50), fill=(255, 255, 255))
        frames.append(im)
    return frames


def sprite_on_transparent(w=200, h=150, n=32, sw=25, sh=32):
    """A small sprite moving over a transparent canvas."""
    rnd = random.Random(4)
    s = sprite_image(rnd, sw, sh, [(255, 0, 0), (255, 200, 0), (0, 0, 0), (255, 255, 255), (0, 120, 255)])
    frames = []
    for i in range(n):
        im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        im.paste(s, (int((w - sw) * i / n), int((h - sh) / 2 + 30 * math.sin(i / 4))), s)
        frames.append(im)
    return frames


def sprites_on_transparent(w=240, h=160, n=36):
    """Three sprites over a transparent canvas: one walks, one bobs, one blinks."""
    rnd = random.Random(5)
    sp = [sprite_image(rnd, 18, 18, [(rnd.randint(0, 255), rnd.randint(0, 255), rnd.randint(0, 255)) for _ in range(4)])
          for _ in range(3)]
    frames = []
    for i in range(n):
        im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        im.paste(sp[0], (10 + i * 6, 20), sp[0])
        im.paste(sp[1], (120, 60 + int(25 * math.sin(i / 3))), sp[1])
        if (i // 4) % 2 == 0:
            im.paste(sp[2], (40, 120), sp[2])
        frames.append(im)
    return frames


def spinner_on_transparent(w=64, h=64, n=12):
    """A loading spinner with anti-aliased edges over a transparent canvas."""
    frames = []
    for i in range(n):
        big = Image.new("RGBA", (w * 4, h * 4), (0, 0, 0, 0))
        dr = ImageDraw.Draw(big)
        for k in range(8):
            a = 2 * math.pi * (k + i) / 8
            shade = int(255 * (k + 1) / 8)
            cx, cy = w * 2 + 80 * math.cos(a), h * 2 + 80 * math.sin(a)
            dr.ellipse([cx - 22, cy - 22, cx + 22, cy + 22], fill=(40, 40, 40, shade))
        im = big.resize((w, h), Image.LANCZOS)
        # GIF transparency is one bit: alpha below half is transparent.
        alpha = im.getchannel("A").point(lambda v: 255 if v >= 128 else 0)
        im.putalpha(alpha)
        frames.append(im)
    return frames


# ------------------------------------------------------------ flat graphics

def bar_chart(w=240, h=160, n=30):
    frames = []
    colours = [(231, 76, 60), (46, 204, 113), (52, 152, 219), (241, 196, 15), (155, 89, 182)]
    for i in range(n):
        im = Image.new("RGB", (w, h), (255, 255, 255))
        dr = ImageDraw.Draw(im)
        dr.line([20, 10, 20, h - 20, w - 10, h - 20], fill=(0, 0, 0))
        for k, c in enumerate(colours):
            v = min(1.0, i / n * (1 + k * 0.3)) * (h - 40) * (0.4 + 0.12 * k)
            dr.rectangle([30 + k * 40, h - 21 - v, 58 + k * 40, h - 21], fill=c)
        dr.text((w - 70, 10), "%d%%" % (100 * i // (n - 1)), fill=(0, 0, 0))
        frames.append(im)
    return frames


def bouncing_shapes(w=200, h=150, n=40, smooth=False):
    """Flat shapes bouncing; drawn large and shrunk when `smooth` (anti-aliased
    edges: many shades of few colours)."""
    k = 3 if smooth else 1
    frames = []
    for i in range(n):
        im = Image.new("RGB", (w * k, h * k), (20, 20, 40))
        dr = ImageDraw.Draw(im)
        for j, c in enumerate([(255, 80, 80), (80, 255, 80), (80, 160, 255), (255, 255, 255)]):
            x = (30 + j * 40 + i * (3 + j)) % (w - 30)
            y = abs((i * (4 + j) + j * 30) % (2 * (h - 30)) - (h - 30))
            dr.ellipse([x * k, y * k, (x + 25) * k, (y + 25) * k], fill=c)
        if smooth:
            im = im.resize((w, h), Image.LANCZOS)
        frames.append(im)
    return frames


def pie_progress(w=120, h=120, n=24):
    frames = []
    for i in range(n):
        im = Image.new("RGB", (w, h), (245, 245, 245))
        dr = ImageDraw.Draw(im)
        dr.ellipse([10, 10, w - 10, h - 10], fill=(220, 220, 220))
        dr.pieslice([10, 10, w - 10, h - 10], -90, -90 + 360 * i / (n - 1), fill=(0, 150, 136))
        dr.ellipse([35, 35, w - 35, h - 35], fill=(245, 245, 245))
        frames.append(im)
    return frames


# ------------------------------------------------------------ true colour, gradients, photographs

def gradient(w, h, phase):
    im = Image.new("RGB", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = (int(127 + 127 * math.sin(x / 40 + phase)), int(255 * y / h), int(127 + 127 * math.cos((x + y) / 60 - phase)))
    return im


def truecolour_scatter(w=200, h=150, n=24):
    """Each frame changes a few hundred scattered pixels to colours never seen
    before: the frames together use thousands of colours, any one frame's
    changes fewer than 256."""
    rnd = random.Random(6)
    im = Image.new("RGB", (w, h), (0, 0, 0))
    px = im.load()
    frames = []
    for i in range(n):
        for _ in range(300):
            x, y = rnd.randrange(w), rnd.randrange(h)
            px[x, y] = (rnd.randrange(256), rnd.randrange(256), rnd.randrange(256))
        frames.append(im.copy())
    return frames


def truecolour_reveal(w=200, h=150, n=20):
    """A gradient picture revealed band by band: each frame adds rows of a
    true-colour picture (hundreds of colours a band)."""
    full = gradient(w, h, 0.3)
    frames = []
    for i in range(n):
        im = Image.new("RGB", (w, h), (0, 0, 0))
        rows = (i + 1) * h // n
        im.paste(full.crop((0, 0, w, rows)), (0, 0))
        frames.append(im)
    return frames


def gradient_shift(w=200, h=150, n=20):
    return [gradient(w, h, i / 5) for i in range(n)]


def photo_like(w, h, seed):
    """A photograph-like picture: smooth shapes, soft light, fine noise."""
    rnd = random.Random(seed)
    im = Image.new("RGB", (w, h), (rnd.randint(60, 200), rnd.randint(60, 200), rnd.randint(60, 200)))
    dr = ImageDraw.Draw(im)
    for _ in range(40):
        x, y = rnd.randrange(w), rnd.randrange(h)
        r = rnd.randint(w // 20, w // 4)
        dr.ellipse([x - r, y - r, x + r, y + r], fill=(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)))
    im = im.filter(ImageFilter.GaussianBlur(radius=max(2, w // 60)))
    noise = Image.effect_noise((w, h), 12).convert("RGB")
    im = Image.blend(im, noise, 0.08)
    light = Image.linear_gradient("L").resize((w, h)).convert("RGB")
    return Image.blend(im, light, 0.15)


def photo_pan(w=200, h=150, n=20):
    big = photo_like(w * 2, h, 7)
    return [big.crop((i * 4, 0, i * 4 + w, h)) for i in range(n)]


def photo_fade(w=200, h=150, n=16):
    a, b = photo_like(w, h, 8), photo_like(w, h, 9)
    return [Image.blend(a, b, i / (n - 1)) for i in range(n)]


def photo_with_overlay(w=200, h=150, n=24):
    """A still photograph with a small caption box that counts: only the box changes."""
    base = photo_like(w, h, 10)
    frames = []
    for i in range(n):
        im = base.copy()
        dr = ImageDraw.Draw(im)
        dr.rectangle([w - 60, h - 20, w - 4, h - 4], fill=(0, 0, 0))
        dr.text((w - 56, h - 18), "%02d:%02d" % (i // 10, i % 10 * 6), fill=(255, 255, 255))
        frames.append(im)
    return frames


def main():
    out = sys.argv[1]
    sources = {
        "typing": (typing, 10),
        "scrolling": (scrolling, 8),
        "window_drag": (window_drag, 5),
        "pointer": (pointer, 5),
        "sprites_tiles": (sprites_over_tiles, 6),
        "sprite_transparent": (sprite_on_transparent, 5),
        "sprites_transparent": (sprites_on_transparent, 8),
        "spinner_transparent": (spinner_on_transparent, 8),
        "bar_chart": (bar_chart, 10),
        "shapes_flat": (bouncing_shapes, 4),
        "shapes_smooth": (lambda: bouncing_shapes(smooth=True), 4),
        "pie": (pie_progress, 6),
        "truecolour_scatter": (truecolour_scatter, 10),
        "truecolour_reveal": (truecolour_reveal, 10),
        "gradient_shift": (gradient_shift, 8),
        "photo_pan": (photo_pan, 8),
        "photo_fade": (photo_fade, 10),
        "photo_overlay": (photo_with_overlay, 50),
    }
    only = sys.argv[2:]
    for name, (make, delay) in sources.items():
        if only and name not in only:
            continue
        save(out, name, make(), delay)


if __name__ == "__main__":
    main()
