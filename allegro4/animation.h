// animation.h: the animation registry's private interface, for the loader,
// the tests and the benchmarks.
//
// Every animation is a GIF_ANIMATION record in animation_list, ordered by the
// frame-clock tick at which its next frame is due. The caller holds only the
// record's display: a BITMAP header block that is a copy of the current
// frame's header and line table.
//
// Two indexes keep the registry's work proportional to what it touches, not
// to the number of animations: the due index, a splay tree with one node per
// due tick in the list (the first record of that tick), finds where a record
// goes in amortised O(log ticks) without walking the list; the display
// index, a hash table, finds a record by its display in O(1). The list alone
// holds the order: the update pass walks it from the head.
#ifndef GIFANIM_ANIMATION_H
#define GIFANIM_ANIMATION_H

#include <allegro.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace gifanim {

// Stored in the clip field of every frame (and so of the display, which
// copies a frame's header). Nonzero, so Allegro still clips these bitmaps.
constexpr int GIF_ANIMATION_MARK = 2;

// A delay above this stops the animation on that frame for good.
constexpr int gif_longest_delay = 32000;

// Timer units for 100 calls per second: Allegro's BPS_TO_TIMER(100).
constexpr long gif_timer_speed = 11931;
static_assert(gif_timer_speed == BPS_TO_TIMER(100), "one tick per hundredth of a second");

struct GIF_ANIMATION {
  BITMAP** frames;        // frame_count frames, owned by the record
  int frame_count;        // at least 2
  std::uint16_t* delays;  // hundredths of a second, one per frame
  BITMAP* display;        // header + line table block shown to the caller
  int current;            // frame the display shows
  int due_tick;           // tick from which the next frame is due; INT_MAX while stopped or paused
  int finished;           // what gif_finished() reports (see finished_now in animation.cpp)
  int loop_count;         // the file's loop count (0: for ever), -1 for none, as the file has it
  int plays;              // plays asked for by gif_set_loops(): 0 for ever (the default)
  int laps;               // plays completed since the last rewind
  int stopped;            // 1 once stopped for good: after its plays, or on a frame of a long delay
  int paused;             // 1 between gif_pause() and gif_resume()
  int paused_left;        // while paused: ticks left of the current frame's delay
  BITMAP** blocks;        // block_count bitmaps that hold the frames' pixels, owned by the
  int block_count;        // record (none when each frame holds its own)
  GIF_ANIMATION* next;
  GIF_ANIMATION* prev;

  // Registry bookkeeping, touched only by the list and index operations.
  GIF_ANIMATION* earlier_ticks;  // due index children; set only while the
  GIF_ANIMATION* later_ticks;    // record is the first of its due tick
  GIF_ANIMATION* same_bucket;    // display index chain
};

// Registry state. registry_lock guards animation_list, every record in it,
// the two indexes and update_ticks, and the display blocks' writers: in
// automatic mode a game reads a display without it (see show_frame in
// animation.cpp). It is never held across install_int_ex() or remove_int():
// Allegro's timer thread holds its own lock while it calls
// update_animations(), which waits for registry_lock.
extern std::mutex registry_lock;
extern GIF_ANIMATION* animation_list;
extern GIF_ANIMATION* animation_tail;  // last record of animation_list
extern GIF_ANIMATION* due_index;       // root of the due index; null when the list is empty
extern std::atomic<int> animation_ticks;  // the 100 Hz frame clock, read and written whole
extern int update_ticks;                  // animation_ticks at the start of the last pass
extern std::atomic<int> auto_advance;     // 1: the timer advances animations itself
extern int animation_timer_installed;     // 1 once a load has asked for the clock
// Guards animation_timer_installed, whether the clock is on Allegro's timer,
// and every call that puts a procedure on the timer or takes one off: loads
// on several threads, and gif_update(), may start the clock at once. Taken
// before registry_lock where both are needed, never while holding it; the
// timer thread never takes it.
extern std::mutex clock_lock;

// The clock is moved back by clock_rebase_step whenever it reaches
// clock_rebase_at, together with every due tick, so that the signed 32-bit
// tick arithmetic never overflows however long a program runs.
constexpr int clock_rebase_at = 1 << 30;
constexpr int clock_rebase_step = 1 << 29;

// Puts the frame clock on Allegro's timer, where a timer service can run
// (Allegro started with a driver that has one), unless it runs there:
// called by every load, it starts the clock on the first, and again after
// Allegro's timer was removed (allegro_exit(), remove_timer()) and
// installed anew. Also releases the animations destroyed while Allegro was
// shut down.
void install_animation_timer();

// Builds and lists an animation of `count` (2 or more) frames. Copies the
// arrays; on success the registry owns the frames, and the `block_count`
// bitmaps of `blocks` whose pixels the frames share (sub-bitmaps of them),
// which it destroys after the frames. `loop_count` is what the file's
// looping extension asks for (0 for ever, -1 for no such extension):
// gif_loop_count() reports it, and gif_set_loops(GIF_LOOPS_FROM_FILE) plays
// by it; the animation plays for ever until gif_set_loops() says otherwise.
// Returns the display, or null when memory runs out (the frames and blocks
// then stay the caller's, the frames unmarked).
BITMAP* register_animation(BITMAP* const* frames, const std::uint16_t* delays, int count, int loop_count = -1,
                           BITMAP* const* blocks = nullptr, int block_count = 0);

// The timer procedures: one update pass (automatic mode), one tick (manual).
void update_animations();
void count_animation_tick();

// The record whose display is bmp, or null; the caller holds registry_lock.
GIF_ANIMATION* find_animation(const BITMAP* bmp);

// List and record operations; the caller holds registry_lock. insert links a
// record ahead of the first one due at its due tick or later (so ahead of
// every record due at the same tick); unlink takes it out of the list and
// the due index, leaving its own links as they were. A record's due_tick
// changes only while it is unlinked.
void insert_animation(GIF_ANIMATION* a);
void unlink_animation(GIF_ANIMATION* a);
void advance_animation(GIF_ANIMATION* a);
// The plays that gif_set_loops(GIF_LOOPS_FROM_FILE) asks for, from a file's
// loop count (0 for ever, -1 for no looping extension).
int plays_from_loop_count(int loop_count);
void free_animation(GIF_ANIMATION* a);  // after allegro_exit(), its frames wait for Allegro's return
void update_pass_locked();

}  // namespace gifanim

#endif
