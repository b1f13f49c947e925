// animation.cpp: a GIF loaded whole, each frame an ALLEGRO_BITMAP, and the
// frame to show at a given time.
//
// The frames are composed one after the other and each copied into a
// bitmap of its own (bitmap_copy.h), so that the canvas is the only
// memory the read needs beyond the frames. A file of the add-on's own and
// memory are counted by their blocks, which costs no more than reading
// them: the frames are made as composing finds them, whatever the count
// said.
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "addon_reader.h"
#include "animation.h"
#include "bitmap_copy.h"
#include "memory_budget.h"

namespace gifanim {

namespace {

template <class Open>
ALLEGRO_GIF_ANIMATION* load_animation(Open open) noexcept {
  if (!al_is_system_installed()) return failed(failure::no_allegro, static_cast<ALLEGRO_GIF_ANIMATION*>(nullptr));
  try {
    auto reader = std::make_unique<addon_reader>();
    if (!open(*reader)) {
      report(reader->core().cause());
      return nullptr;
    }
    gif_reader& core = reader->core();
    // Refused before any frame is made when the frames would take more
    // than half of the memory: a few bytes of GIF can ask for thousands of
    // screens of 65535 x 65535 pixels. A count by blocks that passes it is
    // made exact first; frames that composing finds beyond the count are
    // checked as they come.
    const std::size_t frame_bytes = static_cast<std::size_t>(core.width()) * static_cast<std::size_t>(core.height()) * 4;
    const std::size_t budget = base::half_of_physical_memory();
    auto fits = [&](std::size_t count) { return count <= budget / frame_bytes; };
    if (!fits(core.frame_count())) {
      if (!core.counted_exactly() && !core.count_exactly()) {
        report(core.cause());
        return nullptr;
      }
      if (!fits(core.frame_count())) return failed(failure::over_frame_limit, static_cast<ALLEGRO_GIF_ANIMATION*>(nullptr));
    }
    std::vector<bitmap_ptr> frames;
    std::vector<std::uint16_t> delays;
    frames.reserve(core.frame_count());
    delays.reserve(core.frame_count());
    while (core.compose_next()) {
      if (!fits(frames.size() + 1)) return failed(failure::over_frame_limit, static_cast<ALLEGRO_GIF_ANIMATION*>(nullptr));
      bitmap_ptr frame(bitmap_of(core.canvas()));
      if (!frame) return failed(failure::no_video_memory, static_cast<ALLEGRO_GIF_ANIMATION*>(nullptr));
      frames.push_back(std::move(frame));
      delays.push_back(static_cast<std::uint16_t>(core.delay()));
    }
    if (core.failed() || frames.empty()) {
      report(core.cause());
      return nullptr;
    }
    const int w = core.width();
    const int h = core.height();
    const int loop_count = core.loop_count();
    reader.reset();  // the file closed, or the caller's put back after the GIF
    auto anim = std::make_unique<ALLEGRO_GIF_ANIMATION>(w, h, std::move(frames), std::move(delays), loop_count);
    return anim.release();
  } catch (...) {
    // Out of memory for the reader or the tables: every frame made so far
    // has gone with its owner.
    return failed(failure::out_of_memory, static_cast<ALLEGRO_GIF_ANIMATION*>(nullptr));
  }
}

bool in_range(const ALLEGRO_GIF_ANIMATION* anim, int index) noexcept {
  return anim && index >= 0 && static_cast<std::size_t>(index) < anim->frames.size();
}

}  // namespace

}  // namespace gifanim

using namespace gifanim;

// The public calls: documented in gifanim5.h. A null animation has no
// size, no frames and no time: each query gives its "nothing" value.

ALLEGRO_GIF_ANIMATION* al_load_gif_animation(const char* filename) {
  return load_animation([filename](addon_reader& r) { return r.open_file(filename, addon_reader::counting::by_blocks); });
}

ALLEGRO_GIF_ANIMATION* al_load_gif_animation_f(ALLEGRO_FILE* fp) {
  return load_animation([fp](addon_reader& r) { return r.open_file_f(fp); });
}

ALLEGRO_GIF_ANIMATION* al_load_gif_animation_memory(const void* data, size_t size) {
  return load_animation(
      [data, size](addon_reader& r) { return r.open_memory(data, size, addon_reader::counting::by_blocks); });
}

void al_destroy_gif_animation(ALLEGRO_GIF_ANIMATION* anim) { std::unique_ptr<ALLEGRO_GIF_ANIMATION> gone(anim); }

int al_get_gif_animation_width(const ALLEGRO_GIF_ANIMATION* anim) { return anim ? anim->w : 0; }

int al_get_gif_animation_height(const ALLEGRO_GIF_ANIMATION* anim) { return anim ? anim->h : 0; }

int al_get_gif_frame_count(const ALLEGRO_GIF_ANIMATION* anim) {
  return anim ? static_cast<int>(anim->frames.size()) : 0;
}

ALLEGRO_BITMAP* al_get_gif_frame(const ALLEGRO_GIF_ANIMATION* anim, int index) {
  return in_range(anim, index) ? anim->frames[static_cast<std::size_t>(index)].get() : nullptr;
}

int al_get_gif_frame_delay(const ALLEGRO_GIF_ANIMATION* anim, int index) {
  return in_range(anim, index) ? anim->delays[static_cast<std::size_t>(index)] : -1;
}

double al_get_gif_frame_duration(const ALLEGRO_GIF_ANIMATION* anim, int index) {
  return anim ? anim->timing.duration(index) : 0.0;
}

int al_get_gif_loop_count(const ALLEGRO_GIF_ANIMATION* anim) { return anim ? anim->loop_count : -1; }

void al_set_gif_animation_plays(ALLEGRO_GIF_ANIMATION* anim, int plays) {
  if (!anim) return;
  if (plays == ALLEGRO_GIF_PLAYS_FROM_FILE) plays = plays_from_loop_count(anim->loop_count);
  anim->timing.set_plays(plays);
}

double al_get_gif_animation_length(const ALLEGRO_GIF_ANIMATION* anim) { return anim ? anim->timing.length() : 0.0; }

int al_get_gif_frame_index_at(const ALLEGRO_GIF_ANIMATION* anim, double seconds) {
  return anim ? anim->timing.frame_at(seconds) : 0;
}

ALLEGRO_BITMAP* al_get_gif_frame_at(const ALLEGRO_GIF_ANIMATION* anim, double seconds) {
  return anim ? al_get_gif_frame(anim, anim->timing.frame_at(seconds)) : nullptr;
}

bool al_is_gif_animation_finished(const ALLEGRO_GIF_ANIMATION* anim, double seconds) {
  return anim ? anim->timing.finished_at(seconds) : false;
}
