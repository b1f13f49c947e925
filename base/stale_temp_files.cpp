// stale_temp_files.cpp: finding and removing the temporary files of
// processes that are gone.
#include "stale_temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace base {

namespace {

// The process id in the name of a temporary file of `kind`,
// .KIND-PID-N.tmp or .KIND-PID.tmp; -1 for any other name.
long temp_file_process(const char* name, const std::string& kind) {
  constexpr char suffix[] = ".tmp";
  if (name[0] != '.' || std::strncmp(name + 1, kind.c_str(), kind.size()) != 0 || name[1 + kind.size()] != '-')
    return -1;
  const char* p = name + kind.size() + 2;
  long pid = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
    if (digits == 9) return -1;  // beyond any process id
    pid = pid * 10 + (*p - '0');
  }
  if (digits == 0) return -1;
  // Without a count: the name that gifjoin gave its one temporary file
  // before all writers numbered theirs.
  if (std::strcmp(p, suffix) == 0) return pid;
  if (*p++ != '-') return -1;
  const char* count = p;
  while (*p >= '0' && *p <= '9') ++p;
  if (p == count || std::strcmp(p, suffix) != 0) return -1;
  return pid;
}

struct dir_closer {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

void remove_stale_temp_files(const std::string& folder, const std::string& kind) {
  const std::unique_ptr<DIR, dir_closer> dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return;
  const int fd = ::dirfd(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    const long pid = temp_file_process(entry->d_name, kind);
    if (pid <= 0 || pid == ::getpid()) continue;
    // ESRCH: no such process. EPERM (another user's) counts as alive.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    ::unlinkat(fd, entry->d_name, 0);
  }
}

bool swept_folders::first_visit(const std::string& folder) {
  const std::lock_guard<std::mutex> hold(lock_);
  return folders_.insert(folder).second;
}

}  // namespace base
