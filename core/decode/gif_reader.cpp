// gif_reader.cpp: one read of one GIF: the counting pass at open, then the
// composition of one image after the other on the canvas.
#include "gif_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace gifanim {

namespace {

// Folds an image's colour table and transparent index into a fingerprint
// of the images so far (FNV-1a).
std::uint64_t fold_table(std::uint64_t h, const colour* table, int transparent_index) noexcept {
  if (h == 0) h = 14695981039346656037ull;
  for (int i = 0; i < table_entries; ++i) {
    h = (h ^ table[i].r) * 1099511628211ull;
    h = (h ^ table[i].g) * 1099511628211ull;
    h = (h ^ table[i].b) * 1099511628211ull;
  }
  return (h ^ static_cast<unsigned>(transparent_index + 1)) * 1099511628211ull;
}

}  // namespace

// The counting pass's handler: passes over each image's data exactly as far
// as decoding it would, and notes the delay of its frame.
class gif_reader::counter {
 public:
  explicit counter(gif_reader& r) noexcept : r_(r) {}
  // The tables are read as composing reads them (a few hundred bytes), so
  // that a GIF found to hold no image still gives its tables.
  colour* tables() noexcept { return r_.tables_; }
  bool image(const image_descriptor& d, const graphic_control& c) noexcept {
    lzw_scan(r_.in_);
    return r_.counted(d, c);
  }

 private:
  gif_reader& r_;
};

// The counting pass's handler by blocks: passes over each image's data as
// its sub-blocks, and notes the delay of its frame.
class gif_reader::block_counter {
 public:
  explicit block_counter(gif_reader& r) noexcept : r_(r) {}
  colour* tables() noexcept { return r_.tables_; }
  bool image(const image_descriptor& d, const graphic_control& c) noexcept {
    r_.walker_.skip_image_data();
    return r_.counted(d, c);
  }

 private:
  gif_reader& r_;
};

// The compose pass's handler: each image drawn on the canvas.
class gif_reader::composer {
 public:
  explicit composer(gif_reader& r) noexcept : r_(r) {}
  colour* tables() noexcept { return r_.tables_; }
  bool image(const image_descriptor& d, const graphic_control& c) noexcept { return r_.compose_image(d, c); }

 private:
  gif_reader& r_;
};

bool gif_reader::open_source(byte_source* source, bool callers, counting how) noexcept {
  close();
  holds_no_image_ = false;
  if (!source) {
    cause_ = {failure::no_packfile, 0};
    return false;
  }
  kind_ = callers ? input_kind::caller_source : input_kind::own_source;
  in_.open(source, callers ? gif_stream::reading::put_back : gif_stream::reading::ahead);
  return count(callers ? counting::exact : how);
}

bool gif_reader::open_memory(const void* data, std::size_t size, counting how) noexcept {
  close();
  holds_no_image_ = false;
  if (!data || size == 0) {
    cause_ = {failure::no_data, 0};
    return false;
  }
  kind_ = input_kind::memory;
  in_.open(data, size);
  return count(how);
}

void gif_reader::close() noexcept {
  in_.close();
  kind_ = input_kind::none;
  std::vector<std::uint8_t>().swap(recorded_);
  compositor_.reset();
  composing_ = false;
  next_index_ = 0;
}

bool gif_reader::screen_usable() const noexcept {
  return screen_w_ > 0 && screen_h_ > 0 && std::int64_t{screen_w_} * screen_h_ <= max_screen_pixels;
}

// The whole GIF, with a handler that makes nothing. A GIF that no frame can
// be made of is still walked to its end: a caller's packfile then stands
// after its last byte, as after any other GIF.
bool gif_reader::count(counting how) noexcept {
  delays_.clear();
  if (target_) target_->counting_starts();
  counted_tables_ = 0;
  restores_ = false;
  std::copy(start_tables_, start_tables_ + table_entries, tables_);
  const bool recording = !in_.can_rewind();
  exact_ = recording || how == counting::exact;
  if (recording) in_.record_into(&recorded_);
  walker_.reset();
  cause_ = {};
  bool ok = walker_.start(tables_);
  if (ok) {
    ok = exact_ ? walk_all<counter>() : walk_all<block_counter>();
    if (!ok) cause_ = {failure::out_of_memory, 0};  // the counter's list of delays
  } else {
    cause_ = {in_.position() == 0 ? failure::empty_input : failure::not_gif, 0};
  }
  if (target_) target_->counting_ends();
  // A count by blocks may see other images than composing meets (an end
  // code before an image's last sub-block): the buffer of disposal method 3
  // is then made whatever the count saw.
  if (!exact_) restores_ = true;
  gif_end_ = in_.position();
  screen_w_ = walker_.screen_w();
  screen_h_ = walker_.screen_h();
  loop_count_ = walker_.loop_count();
  if (recording) {
    if (!in_.stop_recording() && ok) {
      ok = false;
      cause_ = {failure::out_of_memory, 0};  // the recording of the bytes
    }
    // The GIF's bytes are all here: the input is done with, and a
    // caller's packfile stands right after the last of them.
    in_.close();  // a source of the front end's own is done with
    if (ok) in_.open(recorded_.data(), recorded_.size());
  } else if (kind_ == input_kind::caller_source) {
    in_.leave_at(gif_end_);
  }
  if (!ok || delays_.empty() || !screen_usable()) {
    holds_no_image_ = ok && delays_.empty() && screen_usable();
    if (ok) {
      // The file ends inside the Logical Screen Descriptor, or gives a
      // screen that no canvas is made for, or holds no image: cut before
      // the first one, or a whole GIF without any.
      if (screen_w_ < 0 || screen_h_ < 0) {
        cause_ = {failure::cut, 0};
      } else if (!screen_usable()) {
        cause_ = {screen_w_ == 0 || screen_h_ == 0 ? failure::screen_empty : failure::screen_too_large, 0};
      } else {
        cause_ = {walker_.cut() ? failure::cut : failure::no_image, 0};
      }
    }
    failed_ = true;
    close();
    return false;
  }
  failed_ = false;
  return restart();
}

bool gif_reader::counted(const image_descriptor& d, const graphic_control& c) noexcept {
  if (c.disposal == 3 || c.disposal == 4) restores_ = true;
  if (!exact_) counted_tables_ = fold_table(counted_tables_, d.table, c.transparent_index);
  try {
    delays_.push_back(static_cast<std::uint16_t>(c.delay));
  } catch (...) {
    return false;  // out of memory for the delays
  }
  return !target_ || target_->counted_image(d.table, c.transparent_index);
}

template <class Handler>
bool gif_reader::walk_all() noexcept {
  Handler h(*this);
  for (block_walker::step s = walker_.next(h); s != block_walker::step::end; s = walker_.next(h)) {
    if (s == block_walker::step::failed) return false;
  }
  return true;
}

bool gif_reader::count_exactly() noexcept {
  if (failed_ || kind_ == input_kind::none) return false;
  return restart() && (exact_ || count(counting::exact));
}

bool gif_reader::restart() noexcept {
  composing_ = false;
  next_index_ = 0;
  composed_tables_ = 0;
  compositor_.reset();
  if (!in_.rewind()) {
    failed_ = true;
    cause_ = {failure::cannot_reread, 0};
    return false;
  }
  return true;
}

bool gif_reader::rewind() noexcept {
  if (failed_ || kind_ == input_kind::none) return false;
  return restart();
}

void gif_reader::start_tables_from(const colour* table) noexcept {
  if (table) std::copy(table, table + table_entries, start_tables_);
}

bool gif_reader::holds_no_image() const noexcept { return holds_no_image_; }

bool gif_reader::compose_next() noexcept {
  if (failed_ || kind_ == input_kind::none) return false;
  if (!composing_) {
    std::copy(start_tables_, start_tables_ + table_entries, tables_);
    walker_.reset();
    if (!walker_.start(tables_)) {  // the file changed since it was counted
      failed_ = true;
      cause_ = {failure::input_changed, 0};
      return false;
    }
    composing_ = true;
  }
  // The frames counted exactly: a file that grew since it was counted gives
  // no more.
  if (exact_ && next_index_ >= delays_.size()) return false;
  composer c(*this);
  switch (walker_.next(c)) {
    case block_walker::step::image:
      ++next_index_;
      return true;
    case block_walker::step::end:
      return false;  // a file cut since it was counted ends here
    case block_walker::step::failed:
      break;
  }
  // The composer fails only where memory runs out for what it keeps.
  failed_ = true;
  cause_ = {failure::out_of_memory, 0};
  return false;
}

bool gif_reader::colours_changed() noexcept {
  lookup_made_ = false;
  if (failed_ || kind_ == input_kind::none) return false;
  const std::size_t shown = next_index_;
  if (shown == 0 && !composing_) return true;
  if (!restart()) return false;
  while (next_index_ < shown) {
    if (!compose_next()) {
      if (!failed_) cause_ = {failure::input_changed, 0};  // the file changed since those frames
      failed_ = true;
      return false;
    }
  }
  return true;
}

const std::uint32_t* gif_reader::lookup_for(const image_descriptor& d, int transparent_index) noexcept {
  if (lookup_made_ && lookup_transparent_ == transparent_index &&
      std::memcmp(lookup_table_, d.table, sizeof lookup_table_) == 0) {
    return lookup_;
  }
  std::copy(d.table, d.table + table_entries, lookup_table_);
  lookup_transparent_ = transparent_index;
  lookup_made_ = true;
  target_->lookup(d.table, transparent_index, lookup_);
  return lookup_;
}

bool gif_reader::compose_image(const image_descriptor& d, const graphic_control& c) noexcept {
  // A target that asks for the file's own indices has the image decoded
  // straight onto the canvas, with the decoder's mapping of the
  // transparent index.
  if (!target_) return false;
  if (!compositor_.started() && !compositor_.start(screen_w_, screen_h_, *target_, restores_, target_->direct())) {
    return false;
  }
  const bool direct = compositor_.direct();
  // Only a count by blocks can see other images than composing meets.
  if (!exact_) composed_tables_ = fold_table(composed_tables_, d.table, c.transparent_index);
  const raster* onto = compositor_.begin(d, c.disposal);
  const lzw_progress done = lzw_decode(decoder_, in_, onto, d.left, d.top, d.width, d.height, d.interlaced ? 1 : 0,
                                       direct ? c.transparent_index : -1);
  compositor_.draw(d, done, direct ? nullptr : lookup_for(d, c.transparent_index), c.transparent_index);
  delay_ = c.delay;
  return true;
}

}  // namespace gifanim
