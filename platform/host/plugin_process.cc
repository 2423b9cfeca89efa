#include "plugin_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "files/i18n.h"
#include "files/interrupt_cleanup.h"

namespace kelo::host {

namespace {

// Marks every descriptor from `first` on close-on-exec (only async-signal-safe
// calls: this runs between fork and exec).
void cloexec_from(int first) {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, first, ~0U, 4 /* CLOSE_RANGE_CLOEXEC */) == 0) return;
#endif
  long max = sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = first; fd < max; fd++) {
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

void write_errno_and_exit(int pipe_fd) {
  int e = errno;
  ssize_t ignored = write(pipe_fd, &e, sizeof e);
  (void)ignored;
  _exit(127);
}

}  // namespace

PluginProcess::~PluginProcess() {
  if (running()) kill_now();
}

bool PluginProcess::start(const std::string &program, const char *mode, int socket_fd,
                          const std::string &workdir, std::string &error) {
  // The exec error travels through a close-on-exec pipe: it reads empty once
  // the program runs. Its write end is kept above fd 3.
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) {
    error = format_message(_("cannot start plug-in '%s': %s"), program.c_str(), strerror(errno));
    return false;
  }
  int report = fcntl(p[1], F_DUPFD_CLOEXEC, 10);
  close(p[1]);
  if (report < 0) {
    close(p[0]);
    error = format_message(_("cannot start plug-in '%s': %s"), program.c_str(), strerror(errno));
    return false;
  }
  const char *argv[] = {program.c_str(), "-kelo", "3", mode, nullptr};
  const pid_t host_pid = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // A plug-in never outlives its host, even one that is killed.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != host_pid) _exit(127);
    if (socket_fd == 3) {
      if (fcntl(3, F_SETFD, 0) != 0) write_errno_and_exit(report);
    } else if (dup2(socket_fd, 3) != 3) {
      write_errno_and_exit(report);
    }
    dup2(2, 1);  // without a standard error the plug-in's output goes nowhere
    cloexec_from(4);
    if (!workdir.empty() && chdir(workdir.c_str()) != 0) write_errno_and_exit(report);
    // Signals as a freshly started program has them.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    execv(program.c_str(), const_cast<char *const *>(argv));
    write_errno_and_exit(report);
  }
  int fork_errno = errno;
  close(report);
  if (pid < 0) {
    close(p[0]);
    error = format_message(_("cannot start plug-in '%s': %s"), program.c_str(), strerror(fork_errno));
    return false;
  }
  pid_ = pid;
  reaped_ = false;
  register_cleanup_process(pid);
  int child_errno = 0;
  ssize_t n;
  do {
    n = read(p[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  close(p[0]);
  if (n == ssize_t(sizeof child_errno)) {
    waitpid(pid_, &status_, 0);
    unregister_cleanup_process(pid_);
    pid_ = -1;
    reaped_ = true;
    error = format_message(_("cannot start plug-in '%s': %s"), program.c_str(), strerror(child_errno));
    return false;
  }
  return true;
}

bool PluginProcess::wait_until(std::chrono::steady_clock::time_point deadline) {
  if (!running()) return reaped_;
  // A process descriptor wakes us the moment the child ends; without one,
  // poll for it in short naps.
  int pidfd = -1;
#ifdef SYS_pidfd_open
  pidfd = int(syscall(SYS_pidfd_open, pid_, 0));
#endif
  auto pause = std::chrono::milliseconds(1);
  bool ended = false;
  for (;;) {
    pid_t r = waitpid(pid_, &status_, WNOHANG);
    if (r == pid_ || (r < 0 && errno != EINTR)) {
      unregister_cleanup_process(pid_);
      pid_ = -1;
      reaped_ = r > 0;
      ended = true;
      break;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    if (pidfd >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
      struct pollfd p = {pidfd, POLLIN, 0};
      poll(&p, 1, int(std::min<long long>(left + 1, 1 << 30)));
    } else {
      std::this_thread::sleep_for(pause);
      if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
  }
  if (pidfd >= 0) close(pidfd);
  return ended;
}

void PluginProcess::kill_now() {
  if (!running()) return;
  kill(pid_, SIGKILL);
  while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
  }
  unregister_cleanup_process(pid_);
  pid_ = -1;
  reaped_ = true;
}

bool PluginProcess::ended_cleanly() const {
  return reaped_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
}

std::string PluginProcess::how_it_ended() const {
  if (!reaped_) return _("ended");
  if (WIFSIGNALED(status_)) {
    int sig = WTERMSIG(status_);
    const char *name = strsignal(sig);
    return format_message(_("crashed (signal %d, %s)"), sig, name ? name : "?");
  }
  if (WIFEXITED(status_)) return format_message(_("exited with status %d"), WEXITSTATUS(status_));
  return _("ended");
}

}  // namespace kelo::host
