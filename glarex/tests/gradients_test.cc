// The gradient source: built-in gradients from their formulas and the cache
// over a counted stand-in host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gradients.h"

namespace {

// A host with gradients named "g0", "g1", ...: "gK" at position t is
// (t, K / 100, 1 - t, 0.5). Samples of unknown names come from the active
// one, like the real host.
struct FakeHost {
  int ngradients = 40;
  std::string active = "outside";
  std::map<std::string, int> fetches;  // sample_uniform calls per active name
  bool give_null = false;
  std::vector<double> overrides;       // when set, returned as the samples
} fake;

gchar **fake_list(gint *n) {
  *n = fake.ngradients;
  gchar **list = g_new0(gchar *, fake.ngradients + 1);
  for (int i = 0; i < fake.ngradients; i++) list[i] = g_strdup_printf("g%d", i);
  return list;
}
gchar *fake_get_active(void) { return g_strdup(fake.active.c_str()); }
void fake_set_active(const gchar *name) { fake.active = name; }
gdouble *fake_sample(gint n) {
  fake.fetches[fake.active]++;
  if (fake.give_null) return nullptr;
  gdouble *v = g_new(gdouble, 4 * n);
  if (!fake.overrides.empty()) {
    for (int i = 0; i < 4 * n; i++) v[i] = fake.overrides[i % fake.overrides.size()];
    return v;
  }
  const int k = fake.active[0] == 'g' ? atoi(fake.active.c_str() + 1) : 0;
  for (int i = 0; i < n; i++) {
    const double t = (double)i / (n - 1);
    v[4 * i] = t;
    v[4 * i + 1] = k / 100.0;
    v[4 * i + 2] = 1 - t;
    v[4 * i + 3] = 0.5;
  }
  return v;
}
const GradientHost fake_host = {fake_list, fake_get_active, fake_set_active, fake_sample};

class Gradients : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = FakeHost();
    gradient_set_host(&fake_host);
    gradient_init();
  }
  void TearDown() override {
    gradient_free();
    gradient_set_host(nullptr);
  }
  static std::vector<guchar> values(const char *name, int n) {
    std::vector<guchar> v(4 * (size_t)n, 0xee);
    gradient_get_values(name, v.data(), n);
    return v;
  }
};

TEST_F(Gradients, BlendsStopOneStepShortOfTheEndColour) {
  struct Blend {
    const char *name;
    int to[4];
  } blends[] = {{"%white", {255, 255, 255, 255}}, {"%white_grad", {255, 255, 255, 0}},
                {"%red_grad", {255, 0, 0, 0}},    {"%blue_grad", {0, 0, 255, 0}},
                {"%yellow_grad", {255, 255, 0, 0}}};
  for (const Blend &b : blends)
    for (int n : {80, 360}) {
      const std::vector<guchar> v = values(b.name, n);
      for (int i = 0; i < n; i++) {
        const double t = (double)i / n;
        for (int k = 0; k < 4; k++)
          ASSERT_EQ(v[4 * i + k], (guchar)std::trunc(255 * (1 - t) + b.to[k] * t))
              << b.name << " n " << n << " sample " << i;
      }
    }
  const std::vector<guchar> red = values("%red_grad", 360);
  EXPECT_EQ(std::vector<guchar>(red.begin() + 4 * 180, red.begin() + 4 * 181),
            (std::vector<guchar>{255, 127, 127, 127}));
  const std::vector<guchar> wg = values("%white_grad", 360);
  EXPECT_EQ(wg[3], 255);
  EXPECT_EQ(wg[4 * 359 + 3], 0);
}

TEST_F(Gradients, RandomReseedsAtEveryRequest) {
  srand(99);
  const std::vector<guchar> a = values("%random", 360);
  rand();
  const std::vector<guchar> b = values("%random", 360);
  EXPECT_EQ(a, b);
  srand(1);
  for (int i = 0; i < 360; i++) {
    const guchar v = (guchar)(rand() % 256);
    ASSERT_EQ(a[4 * i], v);
    ASSERT_EQ(a[4 * i + 1], v);
    ASSERT_EQ(a[4 * i + 2], v);
    ASSERT_EQ(a[4 * i + 3], 255);
  }
}

TEST_F(Gradients, OtherPercentNamesArePowerCurves) {
  // "%" alone: exponent 0 everywhere, white. "%\x40\x80\x10": exponents
  // 64/255, -128/255 (signed character) and 16/255; a negative exponent
  // gives 255 where pow exceeds 1 or is infinite.
  const std::vector<guchar> w = values("%", 80);
  for (guchar c : w) ASSERT_EQ(c, 255);
  const char name[] = "%\x40\x80\x10";
  const std::vector<guchar> v = values(name, 100);
  const double e[3] = {64 / 255.0, -128 / 255.0, 16 / 255.0};
  for (int i = 0; i < 100; i++) {
    const double x = (double)i / 100;
    for (int k = 0; k < 3; k++) {
      const double p = std::pow(x, e[k]) * 255;
      ASSERT_EQ(v[4 * i + k], p >= 255 ? 255 : (guchar)p) << i << " " << k;
    }
    ASSERT_EQ(v[4 * i + 3], 255);
  }
  // A two-character name: the missing third exponent is 0 (white blue).
  const std::vector<guchar> two = values("%\x7f", 10);
  EXPECT_EQ(two[4 * 5 + 1], 255);
  EXPECT_EQ(two[4 * 5 + 2], 255);
  EXPECT_EQ(two[4 * 5 + 0], (guchar)(std::pow(0.5, 127 / 255.0) * 255));
}

TEST_F(Gradients, HostGradientsAreSampledAt360AndInterpolated) {
  const std::vector<guchar> full = values("g7", 360);
  for (int i = 0; i < 360; i++) {
    const double t = (double)i / 359;
    ASSERT_EQ(full[4 * i], (guchar)(t * 255));
    ASSERT_EQ(full[4 * i + 1], (guchar)(0.07 * 255));
    ASSERT_EQ(full[4 * i + 2], (guchar)((1 - t) * 255));
    ASSERT_EQ(full[4 * i + 3], 127);
  }
  EXPECT_EQ(fake.active, "outside");  // the host's active gradient is left as found

  const std::vector<guchar> small = values("g7", 80);
  EXPECT_EQ(fake.fetches["g7"], 1);  // the second request came from the cache
  for (int i = 0; i < 80; i++) {
    const double p = (double)i / 79 * 359;
    const int j = (int)p;
    const double f = p - j;
    for (int k = 0; k < 4; k++) {
      const guchar want = f == 0 ? full[4 * j + k]
                                 : (guchar)((1 - f) * full[4 * j + k] + f * full[4 * (j + 1) + k]);
      ASSERT_EQ(small[4 * i + k], want) << i;
    }
  }
  EXPECT_EQ(std::vector<guchar>(small.end() - 4, small.end()),
            std::vector<guchar>(full.end() - 4, full.end()));
}

TEST_F(Gradients, CacheEvictsTheLeastRecentlyUsed) {
  for (int i = 0; i < 32; i++) values(("g" + std::to_string(i)).c_str(), 360);
  values("g0", 360);   // g0 is now the most recent; g1 the least
  values("g32", 360);  // the 33rd name evicts g1
  values("g0", 360);
  EXPECT_EQ(fake.fetches["g0"], 1);
  values("g1", 360);
  EXPECT_EQ(fake.fetches["g1"], 2);
  values("g2", 360);  // evicted by g1's return (g2 was the oldest then)
  EXPECT_EQ(fake.fetches["g2"], 2);
  values("g32", 360);
  EXPECT_EQ(fake.fetches["g32"], 1);

  // The list flushes the cache: every name is fetched again.
  gint n = 0;
  gchar **list = gradient_get_list(&n);
  ASSERT_EQ(n, 6 + 40);
  EXPECT_STREQ(list[0], "%white");
  EXPECT_STREQ(list[5], "%random");
  EXPECT_STREQ(list[6], "g0");
  EXPECT_EQ(list[n], nullptr);
  g_strfreev(list);
  values("g0", 360);
  EXPECT_EQ(fake.fetches["g0"], 2);
}

TEST_F(Gradients, NullOrOutOfRangeHostSamplesAreSafe) {
  fake.give_null = true;
  std::vector<guchar> v = values("g3", 360);
  for (guchar c : v) ASSERT_EQ(c, 0);
  v = values("g3", 360);
  EXPECT_EQ(fake.fetches["g3"], 2);  // a failed fetch is not cached

  fake.give_null = false;
  fake.overrides = {-0.5, 1.5, NAN, 0.25};
  v = values("g4", 360);
  EXPECT_EQ(std::vector<guchar>(v.begin(), v.begin() + 4), (std::vector<guchar>{0, 255, 0, 63}));

  // Fewer than two samples of a host gradient: nothing is written.
  guchar one[4] = {9, 9, 9, 9};
  testing::internal::CaptureStderr();
  gradient_get_values("g5", one, 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("nvalues >= 2"), std::string::npos);
  EXPECT_EQ(one[0], 9);

  // Without a host: no host names, transparent black samples.
  gradient_set_host(nullptr);
  gint n = 0;
  gchar **list = gradient_get_list(&n);
  EXPECT_EQ(n, 6);
  g_strfreev(list);
  v = values("g6", 80);
  for (guchar c : v) ASSERT_EQ(c, 0);
}

}  // namespace
