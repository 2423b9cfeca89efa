// A real `kelo run plug_in_apply_canvas --interactive` window, answered with
// the Return key through xdotool. The window gets an X server of its own, so
// dialogs of tests running at the same time cannot take the keyboard focus.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "expected_canvas.h"
#include "files/last_values.h"
#include "kelo.h"
#include "kelo_testing.h"

namespace {

// Output of a shell command, or "" when it fails.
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

bool on_path(const char *program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// An Xvfb server on a free display number, stopped on destruction.
class PrivateDisplay {
 public:
  PrivateDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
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
  ~PrivateDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  PrivateDisplay(const PrivateDisplay &) = delete;
  PrivateDisplay &operator=(const PrivateDisplay &) = delete;
  const std::string &name() const { return name_; }  // "" when it did not start

 private:
  pid_t pid_ = -1;
  std::string name_;
};

TEST(WeftInteractive, ReturnInTheRealWindowDrawsAndStores) {
  if (!on_path("xdotool")) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
  if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
  PrivateDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  const std::string xdotool = "DISPLAY=" + display.name() + " xdotool ";

  kelo_testing::TempDir dir;
  const std::string home = dir.file("home"), in = dir.file("in.png"), out = dir.file("out.png");
  const std::string journal = dir.file("journal.json");
  const kelo_testing::Pixels input = kelo_testing::make_pixels(KELO_RGB_IMAGE, 50, 40, 13);
  kelo_testing::write_png(in, input);
  // Values from an earlier session: the dialog opens with them.
  kelo::host::LastValuesStore store;
  store.set("plug_in_weft", {2, 0, 0, 0, 30, 0, 0, 0});
  std::string error;
  std::filesystem::create_directories(home);
  ASSERT_TRUE(store.save(home + "/last-values", error)) << error;

  kelo_testing::KeloResult result;
  std::thread kelo([&] {
    result = kelo_testing::run_kelo({"run", "plug_in_apply_canvas", "--interactive", "-i", in,
                                     "-o", out, "--journal", journal},
                                    home, {{"DISPLAY", display.name()}}, 40);
  });
  std::string window;
  for (int i = 0; i < 200 && window.empty(); i++) {
    window = capture(xdotool + "search --onlyvisible --name '^Apply Canvas$' 2>/dev/null | head -n 1");
    if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Real key events (XTEST) go to the focused window; Return presses OK.
  const int sent = window.empty()
                       ? -1
                       : std::system((xdotool + "windowfocus --sync " + window + " key Return").c_str());
  kelo.join();

  ASSERT_FALSE(window.empty()) << "no \"Apply Canvas\" window appeared; kelo said: " << result.err;
  EXPECT_EQ(sent, 0);
  ASSERT_EQ(result.status, 0) << result.err;
  const kelo_testing::Pixels drawn = kelo_testing::read_image(out);
  EXPECT_EQ(drawn.data, weft_test::expected_canvas(input, 2, 30).data);
  const kelo_testing::Journal j = kelo_testing::read_journal(journal);
  EXPECT_EQ(j.stored, std::vector<std::string>{"plug_in_weft"});
  EXPECT_GE(j.displays_flushed, 1);
  kelo::host::LastValuesStore after;
  ASSERT_TRUE(after.load(home + "/last-values", error)) << error;
  EXPECT_EQ(after.get("plug_in_weft"), (std::vector<uint8_t>{2, 0, 0, 0, 30, 0, 0, 0}));
  EXPECT_FALSE(after.get("plug_in_apply_canvas"));

  // The stored values reproduce the result without a dialog.
  const kelo_testing::KeloResult again = kelo_testing::run_kelo(
      {"run", "plug_in_apply_canvas", "--last-values", "-i", in, "-o", dir.file("again.png")},
      home);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(kelo_testing::read_image(dir.file("again.png")).data, drawn.data);
}

}  // namespace
