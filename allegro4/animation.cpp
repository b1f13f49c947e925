// animation.cpp: the animation registry and its 100 Hz frame clock.
//
// Two threads meet here: the caller's, which registers, queries, rewinds,
// updates and destroys, and Allegro's timer thread, which runs the update
// pass a hundred times per second in automatic mode (or only counts ticks in
// manual mode). registry_lock keeps the list work of the two apart.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "allegro_ptr.h"
#include "animation.h"
#include "gifanim.h"

#include <allegro/internal/aintern.h>

namespace gifanim {

std::mutex registry_lock;
GIF_ANIMATION* animation_list = nullptr;
GIF_ANIMATION* animation_tail = nullptr;
GIF_ANIMATION* due_index = nullptr;
std::atomic<int> animation_ticks{0};
int update_ticks = 0;
std::atomic<int> auto_advance{1};
int animation_timer_installed = 0;
std::mutex clock_lock;

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "the clock is safe to touch from the timer");

// Set when the clock's procedure was put on Allegro's timer: only then are
// timer procedures taken off it. Guarded by clock_lock.
bool timer_running = false;

std::size_t display_block_size(int height) {
  return sizeof(BITMAP) + static_cast<std::size_t>(height) * sizeof(unsigned char*);
}

// One store of a whole aligned word: a reader without the lock sees the old
// value or the new one, never a mix of the two.
template <typename T>
void store_word(T& field, T value) {
  static_assert(sizeof(T) <= sizeof(void*) && __atomic_always_lock_free(sizeof(T), nullptr), "a word-sized field");
  __atomic_store_n(&field, value, __ATOMIC_RELAXED);
}

// Points the display at frame i: that frame's header and line table, field
// by field and line by line, each with one word store. In automatic mode a
// game may be drawing from the display meanwhile, without the lock; it reads
// each field and each row pointer of the old frame or of the new one.
void show_frame(GIF_ANIMATION* a, int i) {
  BITMAP* d = a->display;
  const BITMAP* f = a->frames[i];
  store_word(d->w, f->w);
  store_word(d->h, f->h);
  store_word(d->clip, f->clip);
  store_word(d->cl, f->cl);
  store_word(d->cr, f->cr);
  store_word(d->ct, f->ct);
  store_word(d->cb, f->cb);
  store_word(d->vtable, f->vtable);
  store_word(d->write_bank, f->write_bank);
  store_word(d->read_bank, f->read_bank);
  store_word(d->dat, f->dat);
  store_word(d->id, f->id);
  store_word(d->extra, f->extra);
  store_word(d->x_ofs, f->x_ofs);
  store_word(d->y_ofs, f->y_ofs);
  store_word(d->seg, f->seg);
  const int rows = a->frames[0]->h;  // the height the display block was made for
  for (int y = 0; y < rows; ++y) store_word(d->line[y], f->line[y]);
}

// What gif_finished() reports: stopped for good (after the plays asked
// for, or on a frame of a long delay), or, playing for ever, one lap done.
int finished_now(const GIF_ANIMATION* a) { return a->stopped || (a->plays == 0 && a->laps > 0) ? 1 : 0; }

// Shows frame i and starts its delay from the live clock, or, paused, keeps
// the whole delay for gif_resume(). No stop test here: however long, the
// delay is only added. The record is out of the list.
void start_frame_locked(GIF_ANIMATION* a, int i) {
  a->current = i;
  a->stopped = 0;
  a->finished = finished_now(a);
  show_frame(a, i);
  if (a->paused) {
    a->paused_left = a->delays[i];
    a->due_tick = INT_MAX;
  } else {
    a->due_tick = animation_ticks.load() + a->delays[i];
  }
}

void rewind_locked(GIF_ANIMATION* a) {
  a->laps = 0;
  start_frame_locked(a, 0);
}

// ---------------------------------------------------------------- due index
// A splay tree keyed by due tick whose nodes are the first record of each
// due tick in the list, the tick's head; the other records of a tick follow
// their head in the list. Splaying keeps the ticks that the update pass
// uses again and again near the root.

bool heads_its_tick(const GIF_ANIMATION* a) { return !a->prev || a->prev->due_tick != a->due_tick; }

// Top-down splay: returns the new root of the tree t, which is the node of
// `tick` if there is one, else the node of the tick just before or just
// after it.
GIF_ANIMATION* splay(GIF_ANIMATION* t, int tick) {
  if (!t) return t;
  GIF_ANIMATION* earlier = nullptr;  // the nodes passed that lie before tick,
  GIF_ANIMATION* later = nullptr;    // and those that lie after it
  GIF_ANIMATION** earlier_end = &earlier;
  GIF_ANIMATION** later_end = &later;
  for (;;) {
    if (tick < t->due_tick) {
      GIF_ANIMATION* c = t->earlier_ticks;
      if (!c) break;
      if (tick < c->due_tick) {  // rotate right
        t->earlier_ticks = c->later_ticks;
        c->later_ticks = t;
        t = c;
        if (!t->earlier_ticks) break;
      }
      *later_end = t;
      later_end = &t->earlier_ticks;
      t = t->earlier_ticks;
    } else if (tick > t->due_tick) {
      GIF_ANIMATION* c = t->later_ticks;
      if (!c) break;
      if (tick > c->due_tick) {  // rotate left
        t->later_ticks = c->earlier_ticks;
        c->earlier_ticks = t;
        t = c;
        if (!t->later_ticks) break;
      }
      *earlier_end = t;
      earlier_end = &t->later_ticks;
      t = t->later_ticks;
    } else {
      break;
    }
  }
  *earlier_end = t->earlier_ticks;
  *later_end = t->later_ticks;
  t->earlier_ticks = earlier;
  t->later_ticks = later;
  return t;
}

// Puts `heir` in the root's place in the tree.
void replace_root(GIF_ANIMATION* heir) {
  heir->earlier_ticks = due_index->earlier_ticks;
  heir->later_ticks = due_index->later_ticks;
  due_index = heir;
}

// Makes a, about to be linked into the list, the head of its due tick, and
// returns the record that a goes ahead of in the list: the head of the first
// tick at or after a's, or null when a goes last.
GIF_ANIMATION* index_insert(GIF_ANIMATION* a) {
  const int tick = a->due_tick;
  GIF_ANIMATION* root = splay(due_index, tick);
  due_index = root;
  if (!root) {
    a->earlier_ticks = a->later_ticks = nullptr;
    due_index = a;
    return nullptr;
  }
  if (root->due_tick == tick) {
    replace_root(a);
    return root;
  }
  GIF_ANIMATION* ahead_of;
  if (tick < root->due_tick) {
    ahead_of = root;
    a->earlier_ticks = root->earlier_ticks;
    a->later_ticks = root;
    root->earlier_ticks = nullptr;
  } else {
    // root holds the tick just before; the one just after is the least of
    // root's later subtree, which a splay for `tick` brings to its top.
    ahead_of = splay(root->later_ticks, tick);
    a->earlier_ticks = root;
    a->later_ticks = ahead_of;
    root->later_ticks = nullptr;
  }
  due_index = a;
  return ahead_of;
}

// Takes a, the head of its tick, out of the index: the next record of the
// same tick heads the tick from now on, or the tick leaves the index.
void index_remove_head(GIF_ANIMATION* a) {
  due_index = splay(due_index, a->due_tick);  // a is the root now
  if (a->next && a->next->due_tick == a->due_tick) {
    replace_root(a->next);
    return;
  }
  GIF_ANIMATION* earlier = a->earlier_ticks;
  if (!earlier) {
    due_index = a->later_ticks;
    return;
  }
  // Every tick of `earlier` lies before a's: a splay for a's brings the
  // greatest to the top, with no later subtree, where the rest then hangs.
  earlier = splay(earlier, a->due_tick);
  earlier->later_ticks = a->later_ticks;
  due_index = earlier;
}

// Builds the index anew from the list, as a chain of heads in tick order
// (the splays that follow balance it): after a clock rebase, whose clamp
// can bring records of different ticks onto the same one.
void rebuild_due_index() {
  due_index = nullptr;
  GIF_ANIMATION* last = nullptr;
  for (GIF_ANIMATION* a = animation_list; a; a = a->next) {
    if (!heads_its_tick(a)) continue;
    a->earlier_ticks = a->later_ticks = nullptr;
    if (last) {
      last->later_ticks = a;
    } else {
      due_index = a;
    }
    last = a;
  }
}

// ------------------------------------------------------------ display index
// A hash table of the records by display, chained through same_bucket. It
// starts as a fixed table and doubles when the records outnumber its
// buckets. If there is no memory for a larger table it keeps the one it
// has, whose chains grow longer: lookups stay right, only slower.

constexpr int initial_bucket_bits = 6;
GIF_ANIMATION* initial_buckets[std::size_t{1} << initial_bucket_bits] = {};
malloc_ptr<GIF_ANIMATION*> grown_buckets;  // the table once it has grown
GIF_ANIMATION** buckets = initial_buckets;
int bucket_bits = initial_bucket_bits;
std::size_t indexed_count = 0;

std::size_t bucket_of(const BITMAP* bmp, int bits) {
  // Fibonacci hashing: the product's top bits depend on every bit of the address.
  const std::uint64_t h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(bmp)) * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(h >> (64 - bits));
}

void grow_display_index() {
  const int bits = bucket_bits + 1;
  auto table = calloc_array<GIF_ANIMATION*>(std::size_t{1} << bits);
  if (!table) return;
  for (std::size_t i = 0; i < (std::size_t{1} << bucket_bits); ++i) {
    for (GIF_ANIMATION* a = buckets[i]; a;) {
      GIF_ANIMATION* next = a->same_bucket;
      GIF_ANIMATION*& slot = table.get()[bucket_of(a->display, bits)];
      a->same_bucket = slot;
      slot = a;
      a = next;
    }
    buckets[i] = nullptr;  // the fixed table is used again once the registry is empty
  }
  grown_buckets = std::move(table);
  buckets = grown_buckets.get();
  bucket_bits = bits;
}

void index_display(GIF_ANIMATION* a) {
  if (indexed_count >= (std::size_t{1} << bucket_bits)) grow_display_index();
  GIF_ANIMATION*& slot = buckets[bucket_of(a->display, bucket_bits)];
  a->same_bucket = slot;
  slot = a;
  ++indexed_count;
}

void unindex_display(GIF_ANIMATION* a) {
  for (GIF_ANIMATION** at = &buckets[bucket_of(a->display, bucket_bits)]; *at; at = &(*at)->same_bucket) {
    if (*at == a) {
      *at = a->same_bucket;
      break;
    }
  }
  if (--indexed_count == 0 && grown_buckets) {  // the last one gone: back to the fixed table
    buckets = initial_buckets;
    bucket_bits = initial_bucket_bits;
    grown_buckets.reset();
  }
}

// Moves the clock and every due tick back together once the clock has run
// for about 124 days, keeping their order and distances.
void rebase_clock_locked() {
  if (animation_ticks.load() < clock_rebase_at) return;
  animation_ticks.fetch_sub(clock_rebase_step);
  update_ticks -= clock_rebase_step;
  constexpr int oldest = INT_MIN / 2;  // far enough in the past to be due; keeps the order
  for (GIF_ANIMATION* a = animation_list; a; a = a->next) {
    if (a->due_tick == INT_MAX) continue;
    a->due_tick = a->due_tick < oldest + clock_rebase_step ? oldest : a->due_tick - clock_rebase_step;
  }
  rebuild_due_index();
}

}  // namespace

GIF_ANIMATION* find_animation(const BITMAP* bmp) {
  if (!bmp) return nullptr;
  for (GIF_ANIMATION* a = buckets[bucket_of(bmp, bucket_bits)]; a; a = a->same_bucket) {
    if (a->display == bmp) return a;
  }
  return nullptr;
}

void insert_animation(GIF_ANIMATION* a) {
  GIF_ANIMATION* at = index_insert(a);
  if (!at) {  // due after every record: the new tail
    a->prev = animation_tail;
    a->next = nullptr;
    if (animation_tail) {
      animation_tail->next = a;
    } else {
      animation_list = a;
    }
    animation_tail = a;
    return;
  }
  // Ahead of the first record due at the same tick or later.
  a->next = at;
  a->prev = at->prev;
  if (at->prev) {
    at->prev->next = a;
  } else {
    animation_list = a;
  }
  at->prev = a;
}

void unlink_animation(GIF_ANIMATION* a) {
  if (heads_its_tick(a)) index_remove_head(a);
  if (a->prev) a->prev->next = a->next;
  if (a->next) a->next->prev = a->prev;
  if (animation_list == a) animation_list = a->next;
  if (animation_tail == a) animation_tail = a->prev;
}

int plays_from_loop_count(int loop_count) {
  // The file's count is of the repetitions after the first play, as web
  // browsers read it: n plays n + 1 times, no extension once.
  if (loop_count < 0) return 1;
  return loop_count == 0 ? 0 : loop_count + 1;
}

void advance_animation(GIF_ANIMATION* a) {
  unlink_animation(a);
  int next = a->current + 1;
  if (next >= a->frame_count) {
    if (a->laps < INT_MAX) ++a->laps;
    next = 0;
    if (a->plays > 0 && a->laps >= a->plays) {
      next = a->current;  // played as often as asked: it stays on its last frame
      a->stopped = 1;
    }
  }
  if (!a->stopped) {
    a->current = next;
    show_frame(a, next);
    unsigned d = a->delays[next];
    if (d <= static_cast<unsigned>(gif_longest_delay)) {
      a->due_tick = update_ticks + static_cast<int>(d);
    } else {
      a->stopped = 1;  // on this frame until a rewind or a seek
    }
  }
  if (a->stopped) a->due_tick = INT_MAX;
  a->finished = finished_now(a);
  insert_animation(a);
}

namespace {

// Destroys a record that is out of the list and the indexes, with its frames.
void release_animation(GIF_ANIMATION* a) {
  for (int i = 0; i < a->frame_count; ++i) {
    if (a->frames[i]) destroy_bitmap(a->frames[i]);
  }
  for (int i = 0; i < a->block_count; ++i) destroy_bitmap(a->blocks[i]);
  std::free(a->blocks);
  std::free(a->frames);
  std::free(a->delays);
  std::free(a->display);
  std::free(a);
}

// Animations destroyed while Allegro was shut down (after allegro_exit(),
// when destroy_bitmap() would crash): out of the list and the indexes,
// chained through `next`, released once Allegro runs again. Guarded by
// registry_lock.
GIF_ANIMATION* parked_animations = nullptr;

// Releases the parked animations, if Allegro runs again.
void release_parked_animations() {
  if (!system_driver) return;
  std::lock_guard<std::mutex> hold(registry_lock);
  while (GIF_ANIMATION* a = parked_animations) {
    parked_animations = a->next;
    release_animation(a);
  }
}

}  // namespace

void free_animation(GIF_ANIMATION* a) {
  unlink_animation(a);
  unindex_display(a);
  if (system_driver) {
    release_animation(a);
  } else {
    a->next = parked_animations;
    parked_animations = a;
  }
}

void update_pass_locked() {
  rebase_clock_locked();
  if (auto_advance.load() == 1) animation_ticks.fetch_add(1);
  update_ticks = animation_ticks.load();
  // Walk on with the successor remembered before each advance: a record
  // re-inserted behind it is met again (at most twice a pass), one
  // re-inserted ahead of it is not.
  for (GIF_ANIMATION* a = animation_list; a;) {
    GIF_ANIMATION* next = a->next;
    if (update_ticks < a->due_tick) break;
    advance_animation(a);
    a = next;
  }
}

void update_animations() {
  std::lock_guard<std::mutex> hold(registry_lock);
  update_pass_locked();
}

void count_animation_tick() {
  int now = animation_ticks.fetch_add(1) + 1;
  if (now >= clock_rebase_at && registry_lock.try_lock()) {
    // try_lock: the timer thread must never wait for the caller here.
    rebase_clock_locked();
    registry_lock.unlock();
  }
}

namespace {

using timer_procedure = void (*)();

// The clock's procedure for the mode in force.
timer_procedure clock_procedure() { return auto_advance.load() == 1 ? update_animations : count_animation_tick; }

// Whether `proc` is on Allegro's timer. allegro_exit() and remove_timer()
// take every procedure off it, and an install_timer() after them starts
// with none, so a clock that was put there may be gone.
bool on_allegro_timer(timer_procedure proc) {
  if (!_timer_installed) return false;
  for (int i = 0; i < MAX_TIMERS; ++i) {
    if (_timer_queue[i].proc == proc) return true;
  }
  return false;
}

bool clock_on_timer() {
  return timer_running && (on_allegro_timer(update_animations) || on_allegro_timer(count_animation_tick));
}

// Puts the clock on Allegro's timer, unless it is there. Without a system
// driver (before Allegro starts, after allegro_exit()) nothing of Allegro
// works, and the "none" driver cannot run a timer (install_timer crashes
// there): the clock then stands still until a later call finds a timer
// that can run.
void start_clock() {
  if (clock_on_timer()) return;
  timer_running = false;
  if (!system_driver || system_driver->id == SYSTEM_NONE) return;
  timer_running = install_timer() == 0 && install_int_ex(clock_procedure(), gif_timer_speed) == 0;
}

}  // namespace

void install_animation_timer() {
  release_parked_animations();
  std::lock_guard<std::mutex> hold(clock_lock);
  animation_timer_installed = 1;
  // A gif_update() before this first load has chosen manual mode already:
  // the timer then only counts ticks.
  start_clock();
}

BITMAP* register_animation(BITMAP* const* frames, const std::uint16_t* delays, int count, int loop_count,
                           BITMAP* const* blocks, int block_count) {
  if (!frames || !delays || count < 2 || !frames[0] || block_count < 0 || (block_count > 0 && !blocks)) return nullptr;
  auto record = calloc_array<GIF_ANIMATION>(1);
  if (!record) return nullptr;
  auto own_delays = calloc_array<std::uint16_t>(static_cast<std::size_t>(count));
  auto own_frames = calloc_array<BITMAP*>(static_cast<std::size_t>(count));
  auto display = malloc_ptr<BITMAP>(static_cast<BITMAP*>(std::malloc(display_block_size(frames[0]->h))));
  malloc_ptr<BITMAP*> own_blocks;
  if (block_count > 0) own_blocks = calloc_array<BITMAP*>(static_cast<std::size_t>(block_count));
  if (!own_delays || !own_frames || !display || (block_count > 0 && !own_blocks)) return nullptr;

  GIF_ANIMATION* a = record.get();
  a->frame_count = count;
  a->loop_count = loop_count;
  std::memcpy(own_frames.get(), frames, sizeof(BITMAP*) * static_cast<std::size_t>(count));
  std::memcpy(own_delays.get(), delays, sizeof(std::uint16_t) * static_cast<std::size_t>(count));
  if (block_count > 0) std::memcpy(own_blocks.get(), blocks, sizeof(BITMAP*) * static_cast<std::size_t>(block_count));
  a->blocks = own_blocks.release();
  a->block_count = block_count;
  a->frames = own_frames.release();
  a->delays = own_delays.release();
  a->display = display.release();
  for (int i = 0; i < count; ++i) a->frames[i]->clip = GIF_ANIMATION_MARK;

  // The record is whole before the update pass can meet it.
  std::lock_guard<std::mutex> hold(registry_lock);
  rewind_locked(a);
  index_display(a);
  insert_animation(record.release());
  return a->display;
}

}  // namespace gifanim

using namespace gifanim;

// The public operations: documented in gifanim.h.

int gif_frame_count(BITMAP* bmp) {
  std::lock_guard<std::mutex> hold(registry_lock);
  GIF_ANIMATION* a = find_animation(bmp);
  return a ? a->frame_count : -1;
}

int gif_frame_delays(BITMAP* bmp, int* delays) {
  std::lock_guard<std::mutex> hold(registry_lock);
  GIF_ANIMATION* a = find_animation(bmp);
  if (!a || !delays) return 0;
  for (int i = 0; i < a->frame_count; ++i) delays[i] = a->delays[i];
  return 1;
}

BITMAP* gif_copy_frame(BITMAP* bmp, int index) {
  std::lock_guard<std::mutex> hold(registry_lock);
  GIF_ANIMATION* a = find_animation(bmp);
  // Without a system driver (after allegro_exit()) create_bitmap_ex() crashes.
  if (!a || index < 0 || index >= a->frame_count || !system_driver) return nullptr;
  BITMAP* frame = a->frames[index];
  BITMAP* copy = create_bitmap_ex(bitmap_color_depth(frame), frame->w, frame->h);
  if (!copy) return nullptr;
  blit(frame, copy, 0, 0, 0, 0, frame->w, frame->h);
  return copy;
}

int gif_current_frame(BITMAP* bmp) {
  std::lock_guard<std::mutex> hold(registry_lock);
  GIF_ANIMATION* a = find_animation(bmp);
  return a ? a->current : -1;
}

int gif_loop_count(BITMAP* bmp) {
  std::lock_guard<std::mutex> hold(registry_lock);
  GIF_ANIMATION* a = find_animation(bmp);
  return a ? a->loop_count : -1;
}

int gif_finished(BITMAP* bmp) {
  std::lock_guard<std::mutex> hold(registry_lock);
  GIF_ANIMATION* a = find_animation(bmp);
  return a ? a->finished : 1;
}

void gif_rewind(BITMAP* bmp) {
  std::lock_guard<std::mutex> hold(registry_lock);
  GIF_ANIMATION* a = find_animation(bmp);
  if (!a) return;
  unlink_animation(a);
  rewind_locked(a);
  insert_animation(a);
}

// A paused record waits at INT_MAX, behind every playing one, with what was
// left of its frame's delay put aside; resuming counts that from the live
// clock. A record stopped for good stays stopped either way.
void gif_pause(BITMAP* bmp) {
  std::lock_guard<std::mutex> hold(registry_lock);
  GIF_ANIMATION* a = find_animation(bmp);
  if (!a || a->paused) return;
  unlink_animation(a);
  a->paused = 1;
  if (!a->stopped) {
    const long long left = static_cast<long long>(a->due_tick) - animation_ticks.load();
    a->paused_left = left < 0 ? 0 : static_cast<int>(left);
  }
  a->due_tick = INT_MAX;
  insert_animation(a);
}

void gif_resume(BITMAP* bmp) {
  std::lock_guard<std::mutex> hold(registry_lock);
  GIF_ANIMATION* a = find_animation(bmp);
  if (!a || !a->paused) return;
  unlink_animation(a);
  a->paused = 0;
  a->due_tick = a->stopped ? INT_MAX : animation_ticks.load() + a->paused_left;
  a->paused_left = 0;
  insert_animation(a);
}

int gif_paused(BITMAP* bmp) {
  std::lock_guard<std::mutex> hold(registry_lock);
  GIF_ANIMATION* a = find_animation(bmp);
  return a ? a->paused : 0;
}

int gif_seek(BITMAP* bmp, int frame) {
  std::lock_guard<std::mutex> hold(registry_lock);
  GIF_ANIMATION* a = find_animation(bmp);
  if (!a || frame < 0 || frame >= a->frame_count) return -1;
  unlink_animation(a);
  start_frame_locked(a, frame);
  insert_animation(a);
  return 0;
}

void gif_set_loops(BITMAP* bmp, int loops) {
  std::lock_guard<std::mutex> hold(registry_lock);
  GIF_ANIMATION* a = find_animation(bmp);
  if (!a || (loops < 0 && loops != GIF_LOOPS_FROM_FILE)) return;
  a->plays = loops == GIF_LOOPS_FROM_FILE ? plays_from_loop_count(a->loop_count) : loops;
  // Only what comes: a lap in progress ends as the new count says, and an
  // animation that has stopped stays where it is.
  a->finished = finished_now(a);
}

// The timer procedures are swapped without registry_lock held, so the
// timer thread, which may be waiting for that lock inside Allegro's own,
// can always finish its call.
void gif_update(void) {
  {
    std::lock_guard<std::mutex> hold(clock_lock);
    const bool was_automatic = auto_advance.exchange(0) == 1;
    if (was_automatic && clock_on_timer()) {
      remove_int(update_animations);
      install_int_ex(count_animation_tick, gif_timer_speed);
    } else if (animation_timer_installed) {
      start_clock();  // once a load has started it: again, if Allegro's timer lost it
    }
  }
  std::lock_guard<std::mutex> hold(registry_lock);
  update_pass_locked();
}

// The list is searched whatever the bitmap's clip field holds: a caller
// that changed a display's clipping has wiped its mark, and a display block
// must never reach destroy_bitmap().
void destroy_gif(BITMAP* bmp) {
  if (!bmp) return;
  release_parked_animations();
  {
    std::lock_guard<std::mutex> hold(registry_lock);
    if (GIF_ANIMATION* a = find_animation(bmp)) {
      free_animation(a);
      return;
    }
  }
  if (system_driver) destroy_bitmap(bmp);
}
