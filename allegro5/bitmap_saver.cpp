// bitmap_saver.cpp: the savers' place holder, so that the add-on links
// before its writing half is in: every save fails and says so.
#include "bitmap_saver.h"

#include "gif_error.h"

namespace gifanim {

bool gifanim5_save_bitmap(const char*, ALLEGRO_BITMAP*) {
  report_message("not written yet");
  return false;
}

bool gifanim5_save_bitmap_f(ALLEGRO_FILE*, ALLEGRO_BITMAP*) {
  report_message("not written yet");
  return false;
}

}  // namespace gifanim
