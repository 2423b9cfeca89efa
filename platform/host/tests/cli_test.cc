#include <gtest/gtest.h>

#include "kelo_testing.h"

TEST(KeloHelp, Overview) {
  kelo_testing::TempDir home;
  const kelo_testing::KeloResult r = kelo_testing::run_kelo({"--help"}, home.path);
  EXPECT_EQ(r.status, 0);
}
