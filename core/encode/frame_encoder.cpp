// frame_encoder.cpp: frames to GIF blocks (see frame_encoder.h).
#include "frame_encoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace gifanim {

namespace {

// The transparent index of every file that has one: with index 0, a
// reader that stands the mask colour of 8-bit bitmaps for transparent
// pixels (as this library's does) keeps the same indices.
constexpr int transparent_index = 0;
constexpr std::size_t colour_map_slots = 1024;  // four for every entry of a table

// A frame of mapped colours is redrawn as a key frame when the error of the
// picture shown (mean squared RGB distance over the screen) passes this
// much of the key frame's, plus a margin for pictures that the key frame's
// palette fits almost exactly.
constexpr double error_growth = 2.0;
constexpr double error_margin = 4.0;

// A coding of unchanged pixels (as the transparent index, or as they stand)
// that wins by this factor is used alone for the next few frames, as long as
// their images are of about the same area (within this factor): what wins on
// a small rectangle says little of a large one.
constexpr double clear_win = 1.1;
constexpr int frames_after_clear_win = 7;
constexpr std::size_t similar_area = 2;

// The codings of unchanged pixels (see emit()).
constexpr int coding_plain = 0;
constexpr int coding_either = 1;
constexpr int coding_all_transparent = 2;

// The frames of an animation whose colours all fit one table are held in
// memory until the last one, so that one global table holds them all;
// past this many bytes, the header goes out with the colours seen so far
// and later colours come in local tables.
constexpr std::size_t held_bytes_limit = 4 << 20;

std::uint32_t hash_key(std::uint32_t key) noexcept { return key * 2654435761u; }

// The rectangle of the pixels in which two frames differ.
pixel_box changed_box(const std::uint32_t* a, const std::uint32_t* b, int w, int h) {
  const std::size_t row_bytes = static_cast<std::size_t>(w) * sizeof(std::uint32_t);
  auto row = [w](const std::uint32_t* f, int y) { return f + static_cast<std::size_t>(y) * static_cast<std::size_t>(w); };
  int top = 0;
  while (top < h && std::memcmp(row(a, top), row(b, top), row_bytes) == 0) ++top;
  if (top == h) return {};
  int bottom = h;
  while (std::memcmp(row(a, bottom - 1), row(b, bottom - 1), row_bytes) == 0) --bottom;
  int left = w, right = 0;
  for (int y = top; y < bottom; ++y) {
    const std::uint32_t* ra = row(a, y);
    const std::uint32_t* rb = row(b, y);
    int x = 0;
    while (x < left && ra[x] == rb[x]) ++x;
    left = x;
    int x2 = w;
    while (x2 > right && ra[x2 - 1] == rb[x2 - 1]) --x2;
    right = x2;
  }
  return {left, top, right, bottom};
}

// The rectangle, within `within`, of the pixels for which in(p, x, y)
// holds (p: the pixel's offset in a frame of width w).
template <typename Predicate>
pixel_box box_where(int w, const pixel_box& within, Predicate in) {
  pixel_box out{within.x2, within.y2, within.x1, within.y1};
  for (int y = within.y1; y < within.y2; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    for (int x = within.x1; x < within.x2; ++x) {
      if (in(row + static_cast<std::size_t>(x), x, y)) {
        out.x1 = std::min(out.x1, x);
        out.x2 = std::max(out.x2, x + 1);
        out.y1 = std::min(out.y1, y);
        out.y2 = std::max(out.y2, y + 1);
      }
    }
  }
  return out.empty() ? pixel_box{} : out;
}

bool same_colour(const gif_colour& a, const gif_colour& b) noexcept { return a.r == b.r && a.g == b.g && a.b == b.b; }

// A small set of keys, for the colours of one frame: at most `limit`.
class key_set {
 public:
  explicit key_set(std::size_t limit) : limit_(limit), slots_(table_size(limit), 0) {}
  // False once the set would pass its limit.
  bool insert(std::uint32_t key) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = hash_key(key) >> 20 & mask;; s = (s + 1) & mask) {
      if (slots_[s] == key + 1) return true;
      if (slots_[s] == 0) {
        if (keys_.size() == limit_) return false;
        slots_[s] = key + 1;
        keys_.push_back(key);
        return true;
      }
    }
  }
  const std::vector<std::uint32_t>& keys() const noexcept { return keys_; }

 private:
  // At least four slots a key, a power of two (the probe wraps by a mask).
  static std::size_t table_size(std::size_t limit) {
    std::size_t n = 4;
    while (n < limit * 4) n *= 2;
    return n;
  }

  std::size_t limit_;
  std::vector<std::uint32_t> slots_;  // key + 1, 0 for empty; a power of two
  std::vector<std::uint32_t> keys_;   // in the order they came
};

}  // namespace

void pixel_box::unite(const pixel_box& o) noexcept {
  if (o.empty()) return;
  if (empty()) {
    *this = o;
    return;
  }
  x1 = std::min(x1, o.x1);
  y1 = std::min(y1, o.y1);
  x2 = std::max(x2, o.x2);
  y2 = std::max(y2, o.y2);
}

// ------------------------------------------------------------ frames

frame_encoder::frame_encoder(gif_output& out, int width, int height, const frame_options& options)
    : out_(out),
      held_(held_sink_),
      target_(&held_),
      width_(width),
      height_(height),
      pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)),
      options_(options),
      colours_(gif_max_colours),
      slot_key_(gif_max_colours, transparent_key),
      map_keys_(colour_map_slots, 0),
      map_slots_(colour_map_slots, 0) {}

std::uint32_t* frame_encoder::next_frame() {
  incoming_.resize(pixels_);
  return incoming_.data();
}

void frame_encoder::add(int delay) {
  incoming_.resize(pixels_);
  if (!have_pending_) {
    std::swap(pending_, incoming_);
    pending_changed_ = {0, 0, width_, height_};
    pending_vanishing_ = {};
    pending_delay_ = delay;
    have_pending_ = true;
    ++frames_added_;
    return;
  }
  const pixel_box changed = changed_box(pending_.data(), incoming_.data(), width_, height_);
  // Pixels that turn transparent: only the disposal of the frame before can
  // clear them.
  const std::uint32_t* before = pending_.data();
  const std::uint32_t* now = incoming_.data();
  const pixel_box vanishing = box_where(width_, changed, [before, now](std::size_t p, int, int) {
    return now[p] == transparent_key && before[p] != transparent_key;
  });
  write_pending(vanishing);
  // The waiting frame becomes the one written last; the arriving one waits;
  // the oldest buffer takes the next frame.
  std::swap(previous_, pending_);
  std::swap(pending_, incoming_);
  pending_changed_ = changed;
  pending_vanishing_ = vanishing;
  pending_delay_ = delay;
  ++frames_added_;
}

void frame_encoder::finish() {
  if (!have_pending_) return;
  write_pending({});
  have_pending_ = false;
  if (!header_written_) write_header();
  out_.trailer();
}

void frame_encoder::write_header() {
  if (!held_.flush()) throw std::bad_alloc();  // the held frames went to memory
  out_.header(width_, height_, &global_);
  if (!options_.still && options_.loop_count >= 0) out_.loop_extension(options_.loop_count);
  out_.put(held_sink_.bytes().data(), held_sink_.bytes().size());
  std::vector<std::uint8_t>().swap(held_sink_.bytes());
  header_written_ = true;
  target_ = &out_;
}

void frame_encoder::write_pending(const pixel_box& vanishing_next) {
  // Decoders dispose of an image after showing it: pixels that turn
  // transparent in the next frame are cleared by disposal method 2 on this
  // one, over a rectangle that covers them (see frame_encoder.h).
  const int disposal = vanishing_next.empty() ? disposal_none : disposal_background;
  // The image covers the pixels that differ from the canvas once the frame
  // before is disposed of: opaque pixels that changed, and the opaque
  // pixels of a rectangle that method 2 cleared. Pixels that turn
  // transparent here were cleared by the frame before.
  pixel_box box = pending_changed_;
  if (frames_written_ > 0) {
    const std::uint32_t* before = previous_.data();
    const std::uint32_t* now = pending_.data();
    // Without pixels that turn transparent, every changed pixel is opaque.
    if (!pending_vanishing_.empty()) {
      box = box_where(width_, pending_changed_, [before, now](std::size_t p, int, int) {
        return now[p] != transparent_key && now[p] != before[p];
      });
    }
    if (previous_disposal_ == disposal_background) {
      box.unite(box_where(width_, previous_box_, [now](std::size_t p, int, int) { return now[p] != transparent_key; }));
    }
  }
  box.unite(vanishing_next);
  if (box.empty()) box = {0, 0, 1, 1};  // nothing changed: one pixel, coded as it stands
  if (canvas_.empty()) canvas_.assign(pixels_, transparent_index);

  // A key frame covers the whole screen with the table of its colours
  // (quantized when they do not fit): frame 0, and a frame that cannot be
  // drawn otherwise. A later image is drawn, in this order of preference:
  // with the table in force (its colours exact, or mapped to a quantized
  // palette while the error of the picture shown stays near the key
  // frame's); or exactly, with a table of its own colours. (A palette
  // quantized for the image's rectangle alone was tried instead of the key
  // frame: on ffmpeg's testsrc2 it gave a larger file at 2 dB less, since
  // the pixels outside keep the error they have.)
  const bool drawn = frames_written_ > 0 &&
                     ((quantized_ ? map_nearest(box, false, false) : fill_exact(box, false)) || fill_with_own_table(box));
  if (!drawn) {
    // The colours the canvas shows, under the table that goes (not its
    // transparent index, which also stands for pixels whose colour that
    // table lacks).
    std::vector<gif_colour> shown;
    const int shown_first = has_transparent_ ? 1 : 0;
    if (frames_written_ > 0) shown.assign(colours_.begin(), colours_.begin() + used_);
    box = {0, 0, width_, height_};
    make_key_palette();
    if (quantized_) {
      map_nearest(box, true, true);
    } else {
      fill_exact(box, true);
    }
    if (!shown.empty()) box = trim_key_frame(shown, shown_first);
  }
  // Pillow and ffmpeg clear a method-2 rectangle to transparent only when
  // its image names a transparent index (else they fill it with the
  // background colour): an image without one names an index it does not
  // draw. One that draws all 256 entries of its table has none to name: it
  // stays exact for the readers that clear to transparent (browsers,
  // giflib's users, this library), rather than lose a colour for all.
  spare_transparent_ = disposal == disposal_background && !has_transparent_ ? spare_index() : -1;
  if (!quantized_) forget_errors(box);

  if (frames_written_ == 0) {
    global_.assign(colours_.begin(), colours_.begin() + used_);
    table_changed_ = false;
    // A quantized palette stays as it is until the next key frame: nothing
    // is gained by waiting.
    if (quantized_) write_header();
  }
  emit(box, pending_delay_, disposal);
  if (!header_written_ && held_.size() > held_bytes_limit) write_header();
  previous_disposal_ = disposal;
  previous_box_ = box;
  ++frames_written_;
}

int frame_encoder::colour_slot(std::uint32_t key) const noexcept {
  for (std::size_t s = hash_key(key) >> 22 & (colour_map_slots - 1);; s = (s + 1) & (colour_map_slots - 1)) {
    if (map_keys_[s] == key + 1) return map_slots_[s];
    if (map_keys_[s] == 0) return -1;
  }
}

void frame_encoder::rebuild_colour_map() {
  std::fill(map_keys_.begin(), map_keys_.end(), 0);
  for (int i = has_transparent_ ? 1 : 0; i < used_; ++i) {
    const std::uint32_t key = slot_key_[static_cast<std::size_t>(i)];
    if (key == transparent_key) continue;
    std::size_t s = hash_key(key) >> 22 & (colour_map_slots - 1);
    while (map_keys_[s] != 0) s = (s + 1) & (colour_map_slots - 1);
    map_keys_[s] = key + 1;
    map_slots_[s] = static_cast<std::uint8_t>(i);
  }
}

bool frame_encoder::fill_exact(const pixel_box& box, bool all_explicit) {
  const std::size_t area = static_cast<std::size_t>(box.x2 - box.x1) * static_cast<std::size_t>(box.y2 - box.y1);
  indices_.resize(area);
  either_.resize(area);
  const std::uint8_t either = has_transparent_ ? 1 : 0;
  key_set fresh(gif_max_colours);  // colours that the table lacks
  bool needed[gif_max_colours] = {};
  bool any_transparent = false;
  std::size_t i = 0;
  std::uint32_t last_key = transparent_key;
  int last_slot = transparent_index;
  for (int y = box.y1; y < box.y2; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    for (int x = box.x1; x < box.x2; ++x, ++i) {
      const std::size_t p = row + static_cast<std::size_t>(x);
      const std::uint32_t k = pending_[p];
      if (k == transparent_key) {
        any_transparent = true;
        indices_[i] = transparent_index;
        either_[i] = 0;
      } else if (is_explicit(p, x, y, all_explicit)) {
        if (k != last_key) {
          last_key = k;
          last_slot = colour_slot(k);
          if (last_slot >= 0) {
            needed[last_slot] = true;
          } else if (!fresh.insert(k)) {
            return false;
          }
        }
        indices_[i] = static_cast<std::uint8_t>(last_slot);
        either_[i] = 0;
      } else {
        indices_[i] = canvas_[p];
        either_[i] = either;
      }
    }
  }
  if (any_transparent && !has_transparent_) return false;
  const std::vector<std::uint32_t>& keys = fresh.keys();
  if (keys.empty()) return true;

  // New colours take free entries, or entries that no pixel left on the
  // canvas uses; then the pixels are filled again with them.
  const int first = has_transparent_ ? 1 : 0;
  std::vector<int> free_slots;
  for (int s = first; s < gif_max_colours && free_slots.size() < keys.size(); ++s) {
    if (s >= used_ || slot_key_[static_cast<std::size_t>(s)] == transparent_key) free_slots.push_back(s);
  }
  if (free_slots.size() < keys.size()) {
    std::vector<std::size_t> uses(gif_max_colours, 0);
    for (std::uint8_t index : canvas_) ++uses[index];
    for (int y = box.y1; y < box.y2; ++y) {
      for (int x = box.x1; x < box.x2; ++x) {
        const std::size_t p = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
        if (pending_[p] == transparent_key || is_explicit(p, x, y, all_explicit)) --uses[canvas_[p]];
      }
    }
    for (int s = first; s < used_ && free_slots.size() < keys.size(); ++s) {
      const auto u = static_cast<std::size_t>(s);
      if (slot_key_[u] != transparent_key && uses[u] == 0 && !needed[u]) free_slots.push_back(s);
    }
    if (free_slots.size() < keys.size()) return false;
  }
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const auto s = static_cast<std::size_t>(free_slots[k]);
    slot_key_[s] = keys[k];
    colours_[s] = key_colour(keys[k]);
    used_ = std::max(used_, free_slots[k] + 1);
  }
  table_changed_ = true;
  rebuild_colour_map();
  return fill_exact(box, all_explicit);
}

bool frame_encoder::fill_with_own_table(const pixel_box& box) {
  // The colours that the image draws, as long as they fit a table beside
  // the transparent index.
  key_set drawn(gif_max_colours - 1);
  for (int y = box.y1; y < box.y2; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    std::uint32_t last = transparent_key;
    for (int x = box.x1; x < box.x2; ++x) {
      const std::size_t p = row + static_cast<std::size_t>(x);
      const std::uint32_t k = pending_[p];
      if (k == transparent_key || k == last || !is_explicit(p, x, y, false)) continue;
      last = k;
      if (!drawn.insert(k)) return false;
    }
  }
  adopt_table(drawn.keys());
  return fill_exact(box, false);
}

void frame_encoder::adopt_table(const std::vector<std::uint32_t>& keys) {
  // The new table: the transparent index, then the colours. The canvas
  // keeps the colours it shows (decoders hold colours, not indices); where
  // the new table has a pixel's colour, the pixel may still be coded as it
  // stands, elsewhere only as the transparent index.
  std::vector<std::uint32_t> old_keys(slot_key_.begin(), slot_key_.begin() + used_);
  const int old_first = has_transparent_ ? 1 : 0;
  std::fill(slot_key_.begin(), slot_key_.end(), transparent_key);
  colours_.assign(gif_max_colours, gif_colour{});
  for (std::size_t i = 0; i < keys.size(); ++i) {
    slot_key_[i + 1] = keys[i];
    colours_[i + 1] = key_colour(keys[i]);
  }
  used_ = static_cast<int>(keys.size()) + 1;
  has_transparent_ = true;
  table_changed_ = true;
  quantized_ = false;
  nearest_.reset();
  rebuild_colour_map();
  std::uint8_t remap[gif_max_colours] = {};
  for (int s = old_first; s < static_cast<int>(old_keys.size()); ++s) {
    const std::uint32_t key = old_keys[static_cast<std::size_t>(s)];
    const int now = key == transparent_key ? -1 : colour_slot(key);
    remap[s] = static_cast<std::uint8_t>(now < 0 ? transparent_index : now);
  }
  for (std::uint8_t& index : canvas_) index = remap[index];
}

pixel_box frame_encoder::trim_key_frame(const std::vector<gif_colour>& shown, int shown_first) {
  // A key frame draws every pixel under its new table; pixels that keep
  // the very colour they show (flat areas, often, which any palette holds
  // exactly) need not be sent. The image shrinks to the rectangle of the
  // others, and the pixels kept inside it may be coded as the transparent
  // index. The canvas takes the new indices of the pixels kept.
  std::vector<std::uint8_t> keep(pixels_, 0);
  pixel_box box = box_where(width_, {0, 0, width_, height_}, [&](std::size_t p, int x, int y) {
    const std::uint8_t now = indices_[p];
    bool kept;
    if (pending_[p] == transparent_key) {
      kept = true;  // already clear: the frame before cleared what turns transparent
    } else {
      const std::uint8_t was = canvas_[p];
      kept = !is_explicit(p, x, y, false) && was >= shown_first && was < shown.size() &&
             same_colour(shown[was], colours_[now]) && !(has_transparent_ && now == transparent_index);
    }
    if (kept) {
      keep[p] = 1;
      canvas_[p] = now;
    }
    return !kept;
  });
  if (box.empty()) box = {0, 0, 1, 1};
  // The image's indices, for the smaller rectangle.
  // (In place: each pixel moves to an offset no larger than its own.)
  std::size_t i = 0;
  for (int y = box.y1; y < box.y2; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    for (int x = box.x1; x < box.x2; ++x, ++i) {
      const std::size_t p = row + static_cast<std::size_t>(x);
      indices_[i] = indices_[p];
      either_[i] = keep[p] && has_transparent_ && pending_[p] != transparent_key ? 1 : 0;
    }
  }
  indices_.resize(i);
  either_.resize(i);
  return box;
}

void frame_encoder::forget_errors(const pixel_box& box) {
  // The pixels drawn exactly show no error.
  if (shown_error_.empty()) return;
  std::size_t i = 0;
  for (int y = box.y1; y < box.y2; ++y) {
    std::uint32_t* row = shown_error_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    for (int x = box.x1; x < box.x2; ++x, ++i) {
      if (!either_[i]) {
        shown_total_ -= row[x];
        row[x] = 0;
      }
    }
  }
}

bool frame_encoder::map_nearest(const pixel_box& box, bool all_explicit, bool key_frame) {
  const int box_w = box.x2 - box.x1;
  const std::size_t area = static_cast<std::size_t>(box_w) * static_cast<std::size_t>(box.y2 - box.y1);
  indices_.resize(area);
  either_.resize(area);
  box_error_.resize(area);
  if (shown_error_.size() != pixels_) shown_error_.assign(pixels_, 0);
  const int first = has_transparent_ ? 1 : 0;
  const std::vector<gif_colour> palette(colours_.begin() + first, colours_.begin() + used_);
  std::unique_ptr<error_diffusion> diffusion;
  if (options_.dither) diffusion = std::make_unique<error_diffusion>(box_w);
  const std::uint8_t either = has_transparent_ ? 1 : 0;
  // The error of the picture shown once this frame is drawn: that of the
  // pixels outside the box as they stand, and of the box's pixels as they
  // will be shown.
  std::uint64_t total = shown_total_;
  std::size_t row_start = 0;
  for (int y = box.y1; y < box.y2; ++y, row_start += static_cast<std::size_t>(box_w)) {
    if (diffusion) diffusion->next_row();
    // Rows in the direction that the error diffusion takes.
    const bool leftward = diffusion && diffusion->leftward();
    for (int step = 0; step < box_w; ++step) {
      const int x = leftward ? box.x2 - 1 - step : box.x1 + step;
      const std::size_t i = row_start + static_cast<std::size_t>(x - box.x1);
      const std::size_t p = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
      total -= shown_error_[p];
      const std::uint32_t k = pending_[p];
      if (k == transparent_key) {
        if (!has_transparent_) return false;
        indices_[i] = transparent_index;
        either_[i] = 0;
        box_error_[i] = 0;
      } else if (is_explicit(p, x, y, all_explicit)) {
        const int n = diffusion ? diffusion->map(x - box.x1, k, *nearest_, palette) : nearest_->find(k);
        const gif_colour& c = palette[static_cast<std::size_t>(n)];
        box_error_[i] = static_cast<std::uint32_t>(
            colour_distance(static_cast<int>(k >> 16 & 0xFF), static_cast<int>(k >> 8 & 0xFF), static_cast<int>(k & 0xFF), c));
        indices_[i] = static_cast<std::uint8_t>(n + first);
        either_[i] = 0;
      } else {
        indices_[i] = canvas_[p];
        either_[i] = either;
        box_error_[i] = shown_error_[p];
      }
      total += box_error_[i];
    }
  }
  const double mean = static_cast<double>(total) / static_cast<double>(pixels_);
  if (key_frame) {
    key_frame_error_ = mean;
  } else if (mean > key_frame_error_ * error_growth + error_margin) {
    return false;
  }
  // The frame will be drawn: its pixels' errors are the ones shown.
  std::size_t i = 0;
  for (int y = box.y1; y < box.y2; ++y) {
    std::uint32_t* row = shown_error_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    for (int x = box.x1; x < box.x2; ++x, ++i) row[x] = box_error_[i];
  }
  shown_total_ = total;
  return true;
}

int frame_encoder::spare_index() const noexcept {
  bool drawn[gif_max_colours] = {};
  for (std::uint8_t index : indices_) drawn[index] = true;
  // Within the table as written, local or global: entries padded to a
  // power of two.
  const int entries = global_.empty() ? used_ : std::min(used_, static_cast<int>(global_.size()));
  int size = 2;
  while (size < entries) size *= 2;
  for (int i = 0; i < size; ++i) {
    if (!drawn[i]) return i;
  }
  return -1;
}

void frame_encoder::make_key_palette() {
  // The frame's colours, as long as they fit a table.
  key_set distinct(gif_max_colours);
  bool fits = true, any_transparent = false;
  std::uint32_t last = transparent_key;
  for (std::uint32_t k : pending_) {
    if (k == transparent_key) {
      any_transparent = true;
    } else if (k != last) {
      last = k;
      if (fits && !distinct.insert(k)) fits = false;
    }
  }
  // An animation keeps an index for transparency whenever it can: unchanged
  // pixels of later frames are coded with it.
  const int count = static_cast<int>(distinct.keys().size());
  if (options_.still) {
    has_transparent_ = any_transparent;
  } else {
    has_transparent_ = any_transparent || !fits || count < gif_max_colours;
  }
  const int first = has_transparent_ ? 1 : 0;
  const int capacity = gif_max_colours - first;

  std::fill(slot_key_.begin(), slot_key_.end(), transparent_key);
  colours_.assign(gif_max_colours, gif_colour{});
  if (fits && count <= capacity) {
    quantized_ = false;
    nearest_.reset();
    for (int i = 0; i < count; ++i) {
      const std::uint32_t k = distinct.keys()[static_cast<std::size_t>(i)];
      slot_key_[static_cast<std::size_t>(first + i)] = k;
      colours_[static_cast<std::size_t>(first + i)] = key_colour(k);
    }
    used_ = first + count;
  } else {
    const std::vector<gif_colour> palette = make_palette(pending_.data(), pending_.size(), capacity);
    quantized_ = true;
    nearest_ = std::make_unique<nearest_colour>(palette);
    std::copy(palette.begin(), palette.end(), colours_.begin() + first);
    used_ = first + static_cast<int>(palette.size());
  }
  used_ = std::max(used_, 1);
  table_changed_ = true;
  rebuild_colour_map();
}

void frame_encoder::emit(const pixel_box& box, int delay, int disposal) {
  const std::size_t area = indices_.size();
  // A frame carries the table in force unless its pixels mean the same
  // colours through the global table.
  bool local = table_changed_;
  if (!header_written_) {
    // Before the header: the global table grows by the colours that this
    // frame adds. A colour that replaces one of its entries cannot be
    // taken in (the frames held draw the entry in its old colour): the
    // header goes out as it stands and this frame carries a local table.
    const std::size_t kept = std::min(global_.size(), static_cast<std::size_t>(used_));
    bool grows = true;
    for (std::size_t s = 0; s < kept && grows; ++s) grows = same_colour(global_[s], colours_[s]);
    if (grows) {
      if (static_cast<std::size_t>(used_) > global_.size()) global_.assign(colours_.begin(), colours_.begin() + used_);
      table_changed_ = local = false;
    } else {
      write_header();
    }
  }
  if (!local) {
    bool drawn[gif_max_colours] = {};
    for (std::size_t i = 0; i < area; ++i) drawn[indices_[i]] = true;
    for (int i = has_transparent_ ? 1 : 0; i < gif_max_colours && !local; ++i) {
      const auto s = static_cast<std::size_t>(i);
      local = drawn[s] && (s >= global_.size() || !same_colour(global_[s], colours_[s]));
    }
  }
  std::vector<gif_colour> table;
  if (local) table.assign(colours_.begin(), colours_.begin() + used_);
  // The LZW code size needs to cover only the indices that the image
  // holds, whatever the size of the table.
  const std::uint8_t highest = area ? *std::max_element(indices_.begin(), indices_.end()) : 0;
  const int min_code_size = std::max(2, colour_table_field(highest + 1) + 1);

  const int transparent = has_transparent_ ? transparent_index : spare_transparent_;
  if (!options_.still) {
    target_->graphic_control(delay, disposal, transparent);
  } else if (has_transparent_) {
    target_->graphic_control(0, 0, transparent);
  }
  target_->image_descriptor(box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1, local ? &table : nullptr);
  // Three codings of the pixels that stay as they were: as they stand; as
  // the transparent index where that lengthens the LZW encoder's strings;
  // all of them as the transparent index. Runs of the transparent index
  // are cheap over flat areas, but over busy ones they break the strings
  // that the pixels themselves would repeat. The smallest is written. All
  // are tried when the last winner won by a small margin; after a clear
  // win, the winner alone codes the next few frames.
  auto code = [&](std::vector<std::uint8_t>& data, int coding) {
    data.clear();
    lzw_.start(data, min_code_size);
    if (coding == coding_either) {
      lzw_.add(indices_.data(), either_.data(), transparent_index, area);
    } else if (coding == coding_all_transparent) {
      masked_.resize(area);
      for (std::size_t i = 0; i < area; ++i) masked_[i] = either_[i] ? transparent_index : indices_[i];
      lzw_.add(masked_.data(), area);
    } else {
      lzw_.add(indices_.data(), area);
    }
    lzw_.finish();
  };
  const bool may_use_transparency =
      has_transparent_ && std::find(either_.begin(), either_.end(), 1) != either_.end();
  if (!may_use_transparency) {
    code(data_, coding_plain);
  } else if (frames_before_trial_ > 0 && area <= trial_area_ * similar_area && trial_area_ <= area * similar_area) {
    --frames_before_trial_;
    code(data_, coding_won_);
  } else {
    std::size_t runner_up = SIZE_MAX;
    coding_won_ = coding_plain;
    code(data_, coding_plain);
    for (int coding : {coding_either, coding_all_transparent}) {
      code(trial_, coding);
      if (trial_.size() < data_.size()) {
        runner_up = data_.size();
        std::swap(data_, trial_);
        coding_won_ = coding;
      } else {
        runner_up = std::min(runner_up, trial_.size());
      }
    }
    const double margin = static_cast<double>(runner_up) / static_cast<double>(std::max<std::size_t>(data_.size(), 1));
    frames_before_trial_ = margin > clear_win ? frames_after_clear_win : 0;
    trial_area_ = area;
  }
  target_->put(data_.data(), data_.size());
  if (local) table_changed_ = false;

  // The canvas as the decoder now shows it.
  std::size_t i = 0;
  for (int y = box.y1; y < box.y2; ++y) {
    std::uint8_t* row = canvas_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    for (int x = box.x1; x < box.x2; ++x, ++i) {
      if (!either_[i]) row[x] = indices_[i];
    }
  }
}

}  // namespace gifanim
