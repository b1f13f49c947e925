// giflib_frames.h: a GIF read with giflib (Debian's libgif-dev), the
// reference decoder of the writer's tests, and composed as GIF89a says:
// each image drawn over the canvas, its transparent pixels leaving what
// is there, and its disposal method applied once it has been shown
// (2: its rectangle back to transparent; 3: the canvas back to what it was
// before the image). Frames are 0xAARRGGBB pixels, 0 for transparent.
//
// Included only by tests linked with giflib (GIFANIM_HAVE_GIFLIB).
#ifndef GIFANIM_TESTS_GIFLIB_FRAMES_H
#define GIFANIM_TESTS_GIFLIB_FRAMES_H

#include <gif_lib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gif_test {

struct giflib_image {
  int left = 0, top = 0, width = 0, height = 0;
  bool local_table = false;
  int disposal = 0;
  int transparent = -1;
};

struct giflib_gif {
  bool ok = false;  // giflib read the whole file
  int width = 0, height = 0;
  int loop_count = -1;  // from the NETSCAPE2.0 block; -1 for none
  std::vector<std::vector<std::uint32_t>> frames;
  std::vector<int> delays;
  std::vector<giflib_image> images;
};

inline giflib_gif giflib_read(const std::string& path) {
  giflib_gif out;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) return out;
  if (DGifSlurp(gif) != GIF_OK) {
    DGifCloseFile(gif, &error);
    return out;
  }
  out.width = gif->SWidth;
  out.height = gif->SHeight;
  const std::size_t w = static_cast<std::size_t>(out.width);
  std::vector<std::uint32_t> canvas(w * static_cast<std::size_t>(out.height), 0), saved;
  giflib_image before;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    for (int e = 0; e < image.ExtensionBlockCount; ++e) {
      const ExtensionBlock& b = image.ExtensionBlocks[e];
      if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
          std::string(reinterpret_cast<const char*>(b.Bytes), 11) == "NETSCAPE2.0" && e + 1 < image.ExtensionBlockCount &&
          image.ExtensionBlocks[e + 1].ByteCount >= 3 && out.loop_count < 0) {
        const unsigned char* d = image.ExtensionBlocks[e + 1].Bytes;
        out.loop_count = d[1] | d[2] << 8;
      }
    }
    GraphicsControlBlock control{};
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, i, &control);
    if (i > 0 && before.disposal == DISPOSE_BACKGROUND) {
      for (int y = before.top; y < before.top + before.height && y < out.height; ++y)
        for (int x = before.left; x < before.left + before.width && x < out.width; ++x)
          canvas[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] = 0;
    } else if (i > 0 && before.disposal == DISPOSE_PREVIOUS) {
      canvas = saved;
    }
    if (control.DisposalMode == DISPOSE_PREVIOUS) saved = canvas;
    const GifImageDesc& d = image.ImageDesc;
    const ColorMapObject* colours = d.ColorMap ? d.ColorMap : gif->SColorMap;
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        const int v = image.RasterBits[static_cast<std::size_t>(y) * static_cast<std::size_t>(d.Width) + static_cast<std::size_t>(x)];
        const int cx = d.Left + x, cy = d.Top + y;
        if (v == control.TransparentColor || cx >= out.width || cy >= out.height) continue;
        GifColorType c{0, 0, 0};
        if (colours && v < colours->ColorCount) c = colours->Colors[v];
        canvas[static_cast<std::size_t>(cy) * w + static_cast<std::size_t>(cx)] =
            0xFF000000u | static_cast<std::uint32_t>(c.Red) << 16 | static_cast<std::uint32_t>(c.Green) << 8 | c.Blue;
      }
    }
    out.frames.push_back(canvas);
    out.delays.push_back(control.DelayTime);
    before = {d.Left, d.Top, d.Width, d.Height, d.ColorMap != nullptr, control.DisposalMode, control.TransparentColor};
    out.images.push_back(before);
  }
  DGifCloseFile(gif, &error);
  out.ok = true;
  return out;
}

}  // namespace gif_test

#endif
