// Real `kelo run --interactive` windows of both programs, on a display of
// their own (so that focus and keys never reach the dialogs of tests running
// beside them), answered through xdotool: Return takes the values the dialog opened with (the stored ones),
// filters, and stores them; the stored values then reproduce the result.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "colormap.h"
#include "colormap2.h"
#include "reference.h"
#include "run_support.h"

namespace {

using kelo_testing::Pixels;
using xenotone_test::record_bytes;

// Output of a shell command, or "" when it fails.
std::string capture(const std::string &command) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
  if (pclose(p) != 0) return "";
  return out;
}

// An Xvfb server of the test's own; name is its display (":N"), empty when
// it could not start.
struct PrivateDisplay {
  pid_t pid = -1;
  std::string name;

  PrivateDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      // Xvfb writes its display number to descriptor 3 once it is ready.
      close(fds[0]);
      if (fds[1] != 3) {
        dup2(fds[1], 3);
        close(fds[1]);
      }
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", (char *)nullptr);
      _exit(127);
    }
    close(fds[1]);
    char buf[32];
    ssize_t n = pid > 0 ? read(fds[0], buf, sizeof buf - 1) : -1;
    close(fds[0]);
    if (n > 0) {
      buf[n] = 0;
      name = ":" + std::string(buf, strcspn(buf, "\n"));
    }
  }
  ~PrivateDisplay() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

class XenotoneInteractive : public xenotone_test::KeloRun {
 protected:
  void SetUp() override {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0 ||
        std::system("command -v Xvfb >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "needs xdotool and Xvfb (Debian packages xdotool, xvfb)";
    if (display.name.empty()) GTEST_SKIP() << "Xvfb did not start";
  }

  PrivateDisplay display;

  // Runs NAME interactively and presses Return in the window titled `title`.
  void answer_with_return(const std::string &name, const std::string &title) {
    kelo_testing::KeloResult result;
    std::thread kelo([&] {
      result = kelo_testing::run_kelo(
          {"run", name, "--interactive", "-i", in, "-o", out, "--journal", journal}, home,
          {{"DISPLAY", display.name}}, 40);
    });
    const std::string xdotool = "DISPLAY=" + display.name + " xdotool ";
    std::string window;
    for (int i = 0; i < 200 && window.empty(); i++) {
      window = capture(xdotool + "search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -n 1");
      if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    while (!window.empty() && (window.back() == '\n' || window.back() == '\r')) window.pop_back();
    // XTEST keys go to the focused window, which the Return key closes.
    const int sent = window.empty() ? -1
                                    : std::system((xdotool + "windowfocus --sync " + window +
                                                   " key Return").c_str());
    kelo.join();
    EXPECT_EQ(sent, 0);
    ASSERT_FALSE(window.empty()) << "no \"" << title << "\" window appeared; kelo said: " << result.err;
    ASSERT_EQ(result.status, 0) << result.err;
  }
};

TEST_F(XenotoneInteractive, ReturnFiltersAndStores) {
  const Pixels input = kelo_testing::make_pixels(KELO_RGB_IMAGE, 40, 30, 17);
  kelo_testing::write_png(in, input);
  XenotoneValues v{100, 64, 12, XENOTONE_SINE, XENOTONE_NONE, XENOTONE_COSINE};
  store("plug_in_xenotone", record_bytes(v));
  answer_with_return("plug_in_xenotone", "Xenotone");
  if (HasFatalFailure()) return;
  Pixels want = xenotone_test::expected_image(input, {0, 0, 40, 30}, [&v](uint8_t *px) {
    px[0] = xenotone_test::xenotone_byte(px[0], v.redstretch, v.redmode);
    px[1] = xenotone_test::xenotone_byte(px[1], v.greenstretch, v.greenmode);
    px[2] = xenotone_test::xenotone_byte(px[2], v.bluestretch, v.bluemode);
  });
  EXPECT_TRUE(xenotone_test::same_pixels(want, kelo_testing::read_image(out)));
  EXPECT_EQ(kelo_testing::read_journal(journal).stored, std::vector<std::string>{"plug_in_xenotone"});
  EXPECT_EQ(stored("plug_in_xenotone"), record_bytes(v));
}

TEST_F(XenotoneInteractive, Xenotone2ReturnFiltersAndStores) {
  const Pixels input = kelo_testing::make_pixels(KELO_RGBA_IMAGE, 33, 21, 4);
  kelo_testing::write_png(in, input);
  Xenotone2Values v{2, 45, 1, 0, 0.5, 90, XENOTONE2_HSL_MODEL, 1, 0, 1};
  store("plug_in_xenotone2", record_bytes(v));
  answer_with_return("plug_in_xenotone2", "Xenotone2");
  if (HasFatalFailure()) return;
  Pixels want = xenotone_test::expected_image(input, {0, 0, 33, 21}, [&v](uint8_t *px) {
    gint16 r = px[0], g = px[1], b = px[2];
    transform(&r, &g, &b, v);
    px[0] = (uint8_t)r, px[1] = (uint8_t)g, px[2] = (uint8_t)b;
  });
  EXPECT_TRUE(xenotone_test::same_pixels(want, kelo_testing::read_image(out)));
  EXPECT_EQ(stored("plug_in_xenotone2"), record_bytes(v));
  // The stored values reproduce the result without a dialog.
  kelo_testing::KeloResult again = kelo_testing::run_kelo(
      {"run", "plug_in_xenotone2", "--last-values", "-i", in, "-o", dir.file("again.png")}, home);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(xenotone_test::same_pixels(want, kelo_testing::read_image(dir.file("again.png"))));
}

}  // namespace
