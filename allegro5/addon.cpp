// addon.cpp: the add-on made known to Allegro 5: ".gif" registered with
// its bitmap loaders, savers and identifiers, taken back, and the add-on's
// version.
//
// Allegro keeps one table of handlers per process, so whether the add-on
// has registered is the process's too: one flag, set and cleared under a
// lock (al_init_gifanim_addon() is meant for one thread, as Allegro's own
// set-ups are, but a second thread asking whether it ran must not race).
//
// al_uninstall_system() throws Allegro's handler tables away; as Allegro's
// own add-ons do, the add-on asks to be shut down then (Allegro's exit
// functions, which its add-ons share though no public header declares
// them), so that an al_init() after it finds the add-on to be initialised
// again.
#include <mutex>

#include "bitmap_loader.h"
#include "bitmap_saver.h"
#include "failure.h"
#include "gifanim5.h"

// Allegro's list of functions that al_uninstall_system() calls, last added
// first (exported by liballegro 5.2 for its add-ons).
extern "C" void _al_add_exit_func(void (*func)(void), const char* desc);
extern "C" void _al_remove_exit_func(void (*func)(void));

namespace gifanim {

namespace {

std::mutex registration_lock;
bool registered = false;

constexpr const char* extension = ".gif";

// Takes back every handler of ours: registering NULL removes an entry
// (Allegro refuses only to remove one that is not there).
void unregister_all() noexcept {
  al_register_bitmap_loader(extension, nullptr);
  al_register_bitmap_loader_f(extension, nullptr);
  al_register_bitmap_saver(extension, nullptr);
  al_register_bitmap_saver_f(extension, nullptr);
  al_register_bitmap_identifier(extension, nullptr);
}

}  // namespace

}  // namespace gifanim

using namespace gifanim;

// The public calls: documented in gifanim5.h.

bool al_init_gifanim_addon(void) {
  std::lock_guard<std::mutex> hold(registration_lock);
  if (registered) return true;
  if (!al_is_system_installed()) return failed(failure::no_allegro, false);
  const bool all = al_register_bitmap_loader(extension, gifanim5_load_bitmap) &&
                   al_register_bitmap_loader_f(extension, gifanim5_load_bitmap_f) &&
                   al_register_bitmap_saver(extension, gifanim5_save_bitmap) &&
                   al_register_bitmap_saver_f(extension, gifanim5_save_bitmap_f) &&
                   al_register_bitmap_identifier(extension, gifanim5_identify);
  if (!all) {
    unregister_all();
    return failed(failure::out_of_memory, false);
  }
  registered = true;
  _al_add_exit_func(al_shutdown_gifanim_addon, "al_shutdown_gifanim_addon");
  return true;
}

bool al_is_gifanim_addon_initialized(void) {
  std::lock_guard<std::mutex> hold(registration_lock);
  return registered;
}

void al_shutdown_gifanim_addon(void) {
  std::lock_guard<std::mutex> hold(registration_lock);
  if (!registered) return;
  if (al_is_system_installed()) {
    unregister_all();
    _al_remove_exit_func(al_shutdown_gifanim_addon);
  }
  registered = false;
}

uint32_t al_get_gifanim_version(void) {
  return static_cast<uint32_t>(GIFANIM5_VERSION_MAJOR) << 24 | static_cast<uint32_t>(GIFANIM5_VERSION_MINOR) << 16 |
         static_cast<uint32_t>(GIFANIM5_VERSION_PATCH) << 8;
}
