// Real windows for end-to-end tests of interactive runs: a private X server
// and key presses through xdotool.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "kelo_testing.h"

namespace kelo_testing {

namespace {

bool on_path(const char *program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// Output of a shell command without its trailing newlines, "" when it fails.
std::string capture(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
  if (pclose(p) != 0) return "";
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace

std::string real_window_unavailable() {
  if (!on_path("xdotool")) return "xdotool is not installed (Debian package xdotool)";
  if (!on_path("Xvfb")) return "Xvfb is not installed (Debian package xvfb)";
  return "";
}

std::string unreachable_display() {
  for (int n = 9875;; n++) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    if (access(socket.c_str(), F_OK) != 0 && access(lock.c_str(), F_OK) != 0)
      return ":" + std::to_string(n);
  }
}

PrivateDisplay::PrivateDisplay() {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    // Xvfb writes its display number to the descriptor once it is ready.
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
           "tcp", (char *)nullptr);
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  pollfd p = {fds[0], POLLIN, 0};
  char c;
  while (pid_ > 0 && poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
    number += c;
  close(fds[0]);
  if (!number.empty()) name_ = ":" + number;
}

PrivateDisplay::~PrivateDisplay() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

WindowRun run_kelo_answering(const std::vector<std::string> &args, const std::string &home,
                             const PrivateDisplay &display, const std::string &title,
                             const std::string &key, int seconds) {
  WindowRun run;
  std::atomic<bool> done{false};
  std::thread kelo([&] {
    run.result = run_kelo(args, home, {{"DISPLAY", display.name()}}, seconds);
    done = true;
  });
  const std::string xdotool = "DISPLAY=" + display.name() + " xdotool ";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // A key sent while the window is still being set up can be lost: press
  // again for as long as the window stays up.
  while (!done && std::chrono::steady_clock::now() < deadline) {
    const std::string window =
        capture(xdotool + "search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -n 1");
    if (!window.empty()) {
      run.window_seen = true;
      // A failure means the window went away between the search and the key.
      const int sent = std::system(
          (xdotool + "windowfocus --sync " + window + " key " + key + " >/dev/null 2>&1").c_str());
      (void)sent;
      for (int i = 0; i < 10 && !done; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  kelo.join();
  return run;
}

}  // namespace kelo_testing
