// The private X server of the real-window tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kelo_testing.h"

namespace {

// Clients come and go side by side while kelo checks the display, a plug-in
// opens its dialog and xdotool looks for windows. A server that reset each
// time its last client left would refuse a client connecting meanwhile.
TEST(PrivateDisplayTest, ClientsConnectingWhileOthersLeaveAreAllServed) {
  KELO_PRIVATE_DISPLAY(display);
  const std::string loop =
      "f=0; for i in $(seq 40); do xdotool getdisplaygeometry >/dev/null 2>&1 || f=$((f+1)); "
      "done; echo $f";
  const std::string command = "export DISPLAY=" + display.name() + "; (" + loop + ") & (" + loop +
                              "); wait";
  FILE *p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  int failures = 0, n = 0, lines = 0;
  while (fscanf(p, "%d", &n) == 1) {
    failures += n;
    lines++;
  }
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(failures, 0) << "connections refused out of 80";
}

}  // namespace
