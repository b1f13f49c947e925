// run_command.h: runs a built command in a child process for a test, with
// the settings of the write-side tests: a umask of 022, optionally as the
// user "nobody", under a file size limit (SIGXFSZ left at its default
// action, as a shell leaves it), or with more environment variables.
#ifndef GIFANIM_TESTS_RUN_COMMAND_H
#define GIFANIM_TESTS_RUN_COMMAND_H

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace gif_test {

struct command_result {
  std::string out, err;
  int status = -1;  // exit status, or -signal
};

struct command_settings {
  bool unprivileged = false;         // as "nobody" (uid and gid 65534) when run as root
  long file_size_limit = -1;         // RLIMIT_FSIZE in bytes; -1 for none
  std::vector<std::string> environment;  // added to the test's own (DISPLAY left out)
};

// For a child process: as "nobody" when it runs as root, so that file
// permissions hold.
inline void become_nobody() {
  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(125);
}

// Runs `program` with `args` in `cwd`; its standard output and error are
// gathered in files outside `cwd` and returned.
inline command_result run_command(const std::string& program, const std::vector<std::string>& args,
                                  const std::filesystem::path& cwd, const command_settings& settings = {}) {
  std::vector<std::string> store{program};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store = settings.environment;
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) envp.push_back(*e);
  for (std::string& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  char out_name[] = "/tmp/gifanim-out-XXXXXX", err_name[] = "/tmp/gifanim-err-XXXXXX";
  const int out = ::mkstemp(out_name), err = ::mkstemp(err_name);
  const std::string dir = cwd.string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::chdir(dir.c_str()) != 0)
      ::_exit(126);
    ::umask(022);
    if (settings.file_size_limit >= 0) {
      ::signal(SIGXFSZ, SIG_DFL);
      const rlimit limit{static_cast<rlim_t>(settings.file_size_limit), static_cast<rlim_t>(settings.file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (settings.unprivileged) become_nobody();
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  command_result r;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid) r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  auto slurp = [](const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  r.out = slurp(out_name);
  r.err = slurp(err_name);
  ::close(out);
  ::close(err);
  ::unlink(out_name);
  ::unlink(err_name);
  return r;
}

}  // namespace gif_test

#endif
