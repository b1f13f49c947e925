// whole_file_test.cpp: the one way a whole file is written (base/
// whole_file.h), through each of its users: save_gif(), gifsplit's INFO
// file and frame files, and gifjoin's output. One table of what may be at
// the name, the same outcome for every writer.
#include <gtest/gtest.h>

#include <allegro.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "gif_test_support.h"
#include "gif_writer.h"
#include "gifanim.h"
#include "run_command.h"
#include "saver_test_support.h"

#ifndef GIFJOIN_PATH
#error "GIFJOIN_PATH and GIFSPLIT_PATH must be defined"
#endif

namespace {

namespace fs = std::filesystem;
using namespace gif_test;

// What is at the name before the write.
enum class at_name {
  odd_mode,                 // a file of mode 3640: replaced, the mode kept
  link_to_private,          // a link to a mode-600 file: replaced by a new 644 file
  fifo,                     // left alone, the write fails
  device,                   // a character device (as /dev/null): left alone
  folder,                   // left alone
  others_read_only,         // root's 444 file in a world-writable folder, written as another user: kept
  others_read_only_sticky,  // the same in a sticky folder
  stale_temp_files,         // nothing, but stale temporary files of a dead process beside it
};

// One writer: its temporary files' kind, the name it writes in a folder
// prepared for it, and the run, true when it says that it wrote the file.
struct writer {
  const char* name;
  const char* kind;
  const char* target;
  std::function<bool(const fs::path& folder, bool unprivileged, std::string& said)> write;
};

const std::string private_text = "a user's own", old_text = "old";

// A process that has ended: its id names stale temporary files.
pid_t dead_process() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(WholeFile, OneOutcomeForEveryWriter) {
  start_allegro_headless();
  set_color_depth(16);
  gif_writer clip_gif;
  clip_gif.screen(6, 4).global_colours(distinct_palette(4)).netscape_loop(0);
  for (int i = 0; i < 3; ++i) clip_gif.gce(10 + i).add(at(0, 0, 6, 4, pattern_pixels(6, 4, 4, i, pattern::noise)));
  const bytes clip = clip_gif.build();
  gif_ptr picture(create_bitmap_ex(16, 5, 3));
  clear_to_color(picture.get(), makecol16(10, 200, 30));

  // gifjoin's input: a split of the clip.
  scratch_folder split;
  write_file((split.path() / "clip.gif").string(), clip);
  ASSERT_EQ(run_command(GIFSPLIT_PATH, {"clip.gif", "bmp"}, split.path()).status, 0);
  fs::remove(split.path() / "clip.gif");

  const writer writers[] = {
      {"save_gif", "gifanim", "out.gif",
       [&](const fs::path& folder, bool unprivileged, std::string&) {
         const std::string name = (folder / "out.gif").string();
         const pid_t pid = fork();
         if (pid == 0) {
           umask(022);
           if (unprivileged) become_nobody();
           _exit(save_gif(name.c_str(), picture.get(), nullptr) == 0 ? 0 : 1);
         }
         int status = 0;
         waitpid(pid, &status, 0);
         return WIFEXITED(status) && WEXITSTATUS(status) == 0;
       }},
      {"gifsplit's INFO file", "gifsplit", "clip.gifINFO.txt",
       [&](const fs::path& folder, bool unprivileged, std::string& said) {
         write_file((folder / "clip.gif").string(), clip);
         command_settings s;
         s.unprivileged = unprivileged;
         const command_result r = run_command(GIFSPLIT_PATH, {"clip.gif", "bmp"}, folder, s);
         said = r.out + r.err;
         EXPECT_EQ(r.status, 0) << said;
         const bool refused =
             r.out.find("Non-fatal error: Could not open clip.gifINFO.txt for writing frame duration data.\n") !=
             std::string::npos;
         EXPECT_EQ(refused, r.out.find("Length of frame 0: 10\n") == std::string::npos) << said;
         return !refused;
       }},
      {"gifsplit's frame file", "gifsplit", "clip.gif0.bmp",
       [&](const fs::path& folder, bool unprivileged, std::string& said) {
         write_file((folder / "clip.gif").string(), clip);
         command_settings s;
         s.unprivileged = unprivileged;
         const command_result r = run_command(GIFSPLIT_PATH, {"clip.gif", "bmp"}, folder, s);
         said = r.out + r.err;
         EXPECT_EQ(r.status, 0) << said;
         return r.out.find("Saving clip.gif0.bmp\n\tFailing to save!\n") == std::string::npos;
       }},
      {"gifjoin", "gifjoin", "out.gif",
       [&](const fs::path& folder, bool unprivileged, std::string& said) {
         for (const auto& e : fs::directory_iterator(split.path())) fs::copy(e.path(), folder / e.path().filename());
         command_settings s;
         s.unprivileged = unprivileged;
         const command_result r = run_command(GIFJOIN_PATH, {"clip.gif", "bmp", "-o", "out.gif", "-f"}, folder, s);
         said = r.out + r.err;
         if (r.status == 0) return true;
         EXPECT_EQ(r.status, 1) << said;
         EXPECT_EQ(r.err.rfind("gifjoin: cannot write out.gif: ", 0), 0u) << said;
         EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << said;
         return false;
       }},
  };

  const struct {
    const char* name;
    at_name what;
    bool written;
  } cases[] = {
      {"file of mode 3640", at_name::odd_mode, true},
      {"link to a mode-600 file", at_name::link_to_private, true},
      {"FIFO", at_name::fifo, false},
      {"character device", at_name::device, false},
      {"folder", at_name::folder, false},
      {"root's read-only file, world-writable folder", at_name::others_read_only, false},
      {"root's read-only file, sticky folder", at_name::others_read_only_sticky, false},
      {"stale temporary files", at_name::stale_temp_files, true},
  };

  const bool root = geteuid() == 0;
  const std::string dead = std::to_string(dead_process());
  for (const writer& w : writers) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(w.name) + ", " + c.name);
      const bool others = c.what == at_name::others_read_only || c.what == at_name::others_read_only_sticky;
      if (others && !root) continue;  // only root can make a file of another user's
      scratch_folder scratch;
      fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
      const fs::path folder = scratch.path() / "f";
      fs::create_directory(folder);
      const fs::path name = folder / w.target;
      const std::string own_stale = "." + std::string(w.kind) + "-" + dead + "-0.tmp";
      const std::string other_stale = std::string(w.kind) == "gifjoin" ? ".gifsplit-" + dead + "-0.tmp"
                                                                      : ".gifjoin-" + dead + "-0.tmp";
      switch (c.what) {
        case at_name::odd_mode:
          write_file(name.string(), bytes(old_text.begin(), old_text.end()));
          ASSERT_EQ(chmod(name.c_str(), 03640), 0);
          break;
        case at_name::link_to_private:
          write_file((folder / "private").string(), bytes(private_text.begin(), private_text.end()));
          ASSERT_EQ(chmod((folder / "private").c_str(), 0600), 0);
          fs::create_symlink("private", name);
          break;
        case at_name::fifo: ASSERT_EQ(mkfifo(name.c_str(), 0666), 0); break;
        case at_name::device:
          if (mknod(name.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
            std::printf("%s, %s: skipped, no device node may be made here\n", w.name, c.name);
            continue;
          }
          break;
        case at_name::folder: fs::create_directory(name); break;
        case at_name::others_read_only:
        case at_name::others_read_only_sticky:
          write_file(name.string(), bytes(old_text.begin(), old_text.end()));
          ASSERT_EQ(chmod(name.c_str(), 0444), 0);
          ASSERT_EQ(chmod(folder.c_str(), c.what == at_name::others_read_only ? 0777 : 01777), 0);
          break;
        case at_name::stale_temp_files:
          write_file((folder / own_stale).string(), bytes{'x'});
          write_file((folder / ("." + std::string(w.kind) + "-" + dead + ".tmp")).string(), bytes{'x'});  // uncounted
          write_file((folder / other_stale).string(), bytes{'y'});
          break;
      }
      struct stat before {};
      ASSERT_EQ(lstat(name.c_str(), &before) == 0, c.what != at_name::stale_temp_files);

      std::string said;
      EXPECT_EQ(w.write(folder, others, said), c.written) << said;

      struct stat after {};
      ASSERT_EQ(lstat(name.c_str(), &after), 0);
      if (c.written) {
        EXPECT_TRUE(S_ISREG(after.st_mode));
        EXPECT_NE(read_bytes(name), bytes(old_text.begin(), old_text.end()));
        EXPECT_EQ(after.st_mode & 07777, c.what == at_name::odd_mode ? 03640u : 0644u);
      } else {
        // Left as it was: the same kind of thing, the same inode.
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        if (others) {
          EXPECT_EQ(read_bytes(name), bytes(old_text.begin(), old_text.end()));
        }
      }
      if (c.what == at_name::link_to_private) {
        struct stat target {};
        ASSERT_EQ(stat((folder / "private").c_str(), &target), 0);
        EXPECT_EQ(target.st_mode & 07777, 0600u);
        EXPECT_EQ(read_bytes(folder / "private"), bytes(private_text.begin(), private_text.end()));
      }
      // No temporary file of the writer's kind is left, and a stale one of
      // another kind is not the writer's to remove.
      for (const auto& e : fs::directory_iterator(folder)) {
        const std::string n = e.path().filename().string();
        EXPECT_NE(n.rfind("." + std::string(w.kind) + "-", 0), 0u) << n << " is left";
      }
      if (c.what == at_name::stale_temp_files) {
        EXPECT_TRUE(fs::exists(folder / other_stale));
      }
    }
  }
}

}  // namespace
