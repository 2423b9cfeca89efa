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
#include <map>
#include <thread>

#include "kelo_testing.h"

namespace kelo_testing {

namespace {

// Drives a program's windows on an X server started for the test, using xdotool commands run
// through the shell. The program runs on a second thread while the calling thread searches for a
// step's window by title, sends its event and checks whether the step has taken effect. An atomic
// flag tells the driving side that the program has ended, and its result is read only after the
// thread is joined. The server object must outlive the run, since its display name goes to both
// the program and xdotool.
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
  // The lock file is checked as well as the socket, so a number claimed by a server without a
  // socket file is passed over. With neither file present for 9875 the answer is ":9875".
  for (int n = 9875;; n++) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    if (access(socket.c_str(), F_OK) != 0 && access(lock.c_str(), F_OK) != 0)
      return ":" + std::to_string(n);
  }
}

PrivateDisplay::PrivateDisplay() {
  int fds[2];
  // A plain pipe without close-on-exec, because the write end has to stay open in Xvfb after the
  // exec.
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    // Xvfb writes its display number to the descriptor once it is ready.
    // -noreset: by default the server resets whenever its last client leaves
    // (kelo's display check, each xdotool search) and refuses whoever is
    // connecting at that moment, such as the plug-in opening its dialog.
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
           "tcp", "-noreset", (char *)nullptr);
    // Reached only when the exec failed. _exit skips the exit handlers and stdio buffers copied
    // from the test process.
    _exit(127);
  }
  // With the parent's copy closed, a server that dies early gives end of file here instead of a
  // wait for the full timeout.
  close(fds[1]);
  std::string number;
  pollfd p = {fds[0], POLLIN, 0};
  char c;
  // Reads byte by byte up to the newline, waiting at most 10 seconds for a byte. "5\n" gives the
  // name ":5"; a failed fork or a silent server leaves the name empty.
  while (pid_ > 0 && poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
    number += c;
  close(fds[0]);
  if (!number.empty()) name_ = ":" + number;
}

PrivateDisplay::~PrivateDisplay() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Reaps the server so that no zombie process stays behind.
    waitpid(pid_, nullptr, 0);
  }
}

WindowRun run_kelo_answering(const std::vector<std::string> &args, const std::string &home,
                             const PrivateDisplay &display, const std::string &title,
                             const std::string &key, int seconds) {
  return run_kelo_driving(args, home, display, {{title, key, 0, 0, ""}}, {}, seconds);
}

WindowRun run_kelo_driving(const std::vector<std::string> &args, const std::string &home,
                           const PrivateDisplay &display, const std::vector<WindowStep> &steps,
                           const std::map<std::string, std::string> &env, int seconds) {
  return run_program_driving(kelo_binary(), args, home, display, steps, env, seconds);
}

WindowRun run_program_driving(const std::string &program, const std::vector<std::string> &args,
                              const std::string &home, const PrivateDisplay &display,
                              const std::vector<WindowStep> &steps,
                              const std::map<std::string, std::string> &env, int seconds) {
  WindowRun run;
  std::atomic<bool> done{false};
  std::map<std::string, std::string> run_env = env;
  // Set after the copy, so the private display wins over a DISPLAY in the caller's environment.
  run_env["DISPLAY"] = display.name();
  std::thread kelo([&] {
    run.result = run_program(program, args, home, run_env, seconds);
    done = true;
  });
  const std::string xdotool = "DISPLAY=" + display.name() + " xdotool ";
  // xdotool takes a regular expression: the title's own characters are
  // matched literally.
  const auto find = [&](const std::string &title) {
    std::string pattern;
    for (const char c : title) {
      // The pattern stands in single quotes in the shell command, so a quote closes them, adds an
      // escaped quote and opens them again.
      if (c == '\'') pattern += "'\\''";
      else if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += std::string("\\") + c;
      else pattern += c;
    }
    // Anchored at both ends, so "Blur (1)" is searched as ^Blur \(1\)$ and does not match a longer
    // title. With several matches the first id is taken.
    return capture(xdotool + "search --onlyvisible --name '^" + pattern + "$' 2>/dev/null | head -n 1");
  };
  const auto nap = [&](int tenths) {
    // Sleeps in slices of 0.1 seconds, so the end of the program cuts a long nap short.
    for (int i = 0; i < tenths && !done; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (size_t k = 0; k < steps.size() && !done; k++) {
    const WindowStep &step = steps[k];
    std::string window;
    while (!done && std::chrono::steady_clock::now() < deadline && (window = find(step.title)).empty())
      nap(1);
    // The program ended or time ran out before the window appeared; the remaining steps are
    // dropped.
    if (window.empty()) break;
    if (k == 0) run.window_seen = true;
    if (step.before) step.before();
    const auto at = [&](int x, int y) {
      return "mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y);
    };
    // Keys take precedence over the mouse. A drag passes through the midpoint with the button
    // held: from 10, 20 to 30, 60 it goes by way of 20, 40.
    const std::string action =
        !step.keys.empty() ? "windowfocus --sync " + window + " key " + step.keys
        : step.to_x >= 0   ? at(step.x, step.y) + " mousedown 1 " + at((step.x + step.to_x) / 2, (step.y + step.to_y) / 2) +
                               " " + at(step.to_x, step.to_y) + " mouseup 1"
                           : at(step.x, step.y) + " click 1";
    for (;;) {
      // A failure means the window went away between the search and the event.
      const int sent = std::system((xdotool + action + " >/dev/null 2>&1").c_str());
      (void)sent;
      if (step.until == step.title) {
        nap(3);
        break;
      }
      nap(10);
      if (done || std::chrono::steady_clock::now() >= deadline) break;
      // With an empty `until`, a different window id under the same title also counts as the old
      // window having gone.
      if (step.until.empty() ? find(step.title) != window : !find(step.until).empty()) break;
    }
  }
  kelo.join();
  return run;
}

}  // namespace kelo_testing
