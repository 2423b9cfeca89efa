#include "plugin_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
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

// The child's code runs on a stack that is given back once it has exec'd:
// an address sanitizer must not mark that stack's frames, or memory mapped
// there later would look like a stack to it.
#if defined(__SANITIZE_ADDRESS__)
#define KELO_CHILD_CODE __attribute__((no_sanitize_address))
#else
#define KELO_CHILD_CODE
#endif

// Marks every descriptor from `first` on close-on-exec (only async-signal-safe
// calls: this runs in the child before exec).
KELO_CHILD_CODE void cloexec_from(int first) {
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

// What the child needs before it becomes the plug-in, and where it leaves
// the errno of a step that failed (the child shares the host's memory).
struct ChildSetup {
  const char *program;
  char *const *argv;
  int socket_fd;
  const char *workdir;  // nullptr: the host's own
  pid_t host_pid;
  int failed_errno;  // 0 until a step fails
};

// The child, on a stack of its own in the host's memory until it execs: only
// async-signal-safe calls, nothing written but its own state and
// failed_errno. The host is suspended meanwhile (CLONE_VFORK).
KELO_CHILD_CODE int child_main(void *arg) {
  ChildSetup &c = *static_cast<ChildSetup *>(arg);
  // The host's handlers would run here, in the host's memory: every signal
  // is blocked until they are reset. SIGPIPE, which the host ignores, is the
  // default again, as a freshly started program has it.
  for (int sig = 1; sig < NSIG; sig++) {
    struct sigaction sa;
    if (sigaction(sig, nullptr, &sa) != 0) continue;
    if (sa.sa_handler == SIG_DFL || (sa.sa_handler == SIG_IGN && sig != SIGPIPE)) continue;
    sa.sa_handler = SIG_DFL;
    sa.sa_flags = 0;
    sigaction(sig, &sa, nullptr);
  }
  // A plug-in never outlives its host, even one that is killed. The signal
  // follows the thread that started the child: the session starting it
  // reaps it before that thread can end.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != c.host_pid) _exit(127);
  bool ok = c.socket_fd == 3 ? fcntl(3, F_SETFD, 0) == 0 : dup2(c.socket_fd, 3) == 3;
  if (ok) {
    dup2(2, 1);  // without a standard error the plug-in's output goes nowhere
    cloexec_from(4);
    ok = c.workdir == nullptr || chdir(c.workdir) == 0;
  }
  if (ok) {
    // Signals as a freshly started program has them.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(c.program, c.argv);
  }
  c.failed_errno = errno != 0 ? errno : ENOEXEC;
  _exit(127);
}

constexpr size_t kChildStack = 64 * 1024;

}  // namespace

PluginProcess::~PluginProcess() {
  if (running()) kill_now();
  if (pidfd_ >= 0) close(pidfd_);
}

bool PluginProcess::start(const std::string &program, const char *mode, int socket_fd,
                          const std::string &workdir, std::string &error) {
  const auto fail = [&](int e) {
    error = format_message(_("cannot start plug-in '%s': %s"), program.c_str(), strerror(e));
    return false;
  };
  // Started without fork: the child shares the host's memory until it execs
  // (nothing of the host's is copied or write-protected), on its own stack.
  void *stack = mmap(nullptr, kChildStack, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return fail(errno);
  const char *argv[] = {program.c_str(), "-kelo", "3", mode, nullptr};
  sigset_t all, mask;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &mask);
  ChildSetup setup{program.c_str(), const_cast<char *const *>(argv), socket_fd,
                   workdir.empty() ? nullptr : workdir.c_str(), getpid(), 0};
  int pidfd = -1;
  const pid_t pid = clone(child_main, static_cast<char *>(stack) + kChildStack,
                          CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &setup, &pidfd);
  const int clone_errno = errno;
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  munmap(stack, kChildStack);
  if (pid < 0) return fail(clone_errno);
  if (setup.failed_errno != 0) {
    while (waitpid(pid, &status_, 0) < 0 && errno == EINTR) {
    }
    if (pidfd >= 0) close(pidfd);
    reaped_ = true;
    return fail(setup.failed_errno);
  }
  if (pidfd_ >= 0) close(pidfd_);
  pid_ = pid;
  pidfd_ = pidfd;
  reaped_ = false;
  register_cleanup_process(pid);
  return true;
}

bool PluginProcess::wait_until(std::chrono::steady_clock::time_point deadline) {
  if (!running()) return reaped_;
  // The process descriptor wakes us the moment the child ends; without one,
  // poll for it in short naps.
  const int pidfd = pidfd_;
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
