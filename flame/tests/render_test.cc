// The renderer against the plain transcription, and its guards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "cmap.h"
#include "libifs.h"
#include "random.h"
#include "rect.h"
#include "reference.h"

namespace {

// A fixed three-xform flame on map 3, small and quick to render.
control_point base_flame(int width, int height) {
  control_point cp;
  // Leaves xforms 3 to 5 at density 0, so they are never picked, and zoom and centre at 0. Cases
  // then set only what they vary.
  std::memset(&cp, 0, sizeof cp);
  // Each row is laid out as coefs[3][2]: the factors of x, the factors of y, then the offset. The
  // second flame row thus means x' = 0.5x - 0.1y + 0.5 and y' = 0.1x + 0.5y - 0.5.
  const double coefs[3][6] = {{0.5, 0.0, 0.0, 0.5, -0.5, -0.5},
                              {0.5, 0.1, -0.1, 0.5, 0.5, -0.5},
                              {0.45, -0.2, 0.2, 0.45, 0.0, 0.5}};
  for (int i = 0; i < 3; i++) {
    xform &x = cp.xform[i];
    x.density = 1.0 / 3;
    // Spreads the colours over the whole map: 0, 0.5 and 1.
    x.color = i / 2.0;
    std::memcpy(x.coefs, coefs[i], sizeof x.coefs);
    x.var[i == 2 ? VAR_SINUSOIDAL : VAR_LINEAR] = 1.0;
  }
  get_cmap(3, cp.cmap, 256);
  cp.cmap_index = 3;
  cp.width = width, cp.height = height;
  cp.spatial_oversample = 2, cp.nbatches = 1, cp.white_level = 200;
  // The picture is 2.5 units wide at any size, so every test frame shows the same part of the
  // flame.
  cp.pixels_per_unit = width / 2.5;
  cp.gamma = 2.0, cp.contrast = 1.0, cp.brightness = 1.0;
  cp.spatial_filter_radius = 0.75, cp.sample_density = 5.0;
  return cp;
}

std::vector<unsigned char> render_fast(control_point cp, int nchan, int field, guint32 seed,
                                       unsigned char fill = 0x5a) {
  // The clamping to 0 keeps a negative size from becoming a huge unsigned one. The fill value
  // marks bytes the renderer has not written.
  std::vector<unsigned char> out((size_t)std::max(cp.width, 0) * std::max(cp.height, 0) * nchan,
                                 fill);
  frame_spec spec = {0.0, &cp, 1, 0.0};
  // Seeded directly before the render, so the bytes depend only on the settings and the seed, not
  // on tests run earlier.
  flame_random_set_seed(seed);
  render_rectangle(&spec, out.data(), cp.width, field, nchan, nullptr);
  return out;
}

std::vector<unsigned char> render_plain(const control_point &cp, int nchan, int field,
                                        guint32 seed) {
  // The same filler as the default in render_fast: bytes neither side writes, such as the other
  // field's rows or a fifth channel, then compare equal, and a stray write shows up.
  std::vector<unsigned char> out((size_t)cp.width * cp.height * nchan, 0x5a);
  // The reference draws from GLib's global generator, while render_fast seeds through
  // flame_random_set_seed. Equal bytes therefore also require both to yield the same sequence for
  // one seed.
  g_random_set_seed(seed);
  flame_reference::render(cp, out.data(), cp.width, field, nchan);
  return out;
}

int count_nonzero(const std::vector<unsigned char> &v) {
  int n = 0;
  for (unsigned char b : v) n += b != 0;
  return n;
}

TEST(Render, BytesEqualThePlainTranscription) {
  struct Case {
    const char *name;
    int width, height, ov, nbatches, white_level, nchan, field;
    double radius, density, zoom, gamma;
  } cases[] = {
      {"defaults", 40, 30, 2, 1, 200, 4, 0, 0.75, 5.0, 0.0, 2.0},      // fw 8, gutter 3
      {"rgb", 40, 30, 2, 1, 200, 3, 0, 0.75, 5.0, 0.0, 2.0},
      {"one tap", 33, 21, 1, 1, 200, 4, 0, 0.1, 8.0, 0.0, 2.2},        // fw 0 -> 1, gutter 0
      {"oversample 3", 25, 19, 3, 1, 200, 4, 0, 0.5, 4.0, 0.5, 1.5},  // fw 7, gutter 2
      {"two batches", 30, 30, 2, 2, 200, 4, 0, 0.75, 6.0, -0.5, 2.0},
      {"even field", 31, 23, 2, 1, 200, 4, 1, 0.75, 5.0, 0.0, 2.0},
      {"odd field", 31, 23, 2, 1, 200, 4, 2, 0.75, 5.0, 0.0, 2.0},
      // Few cells hit so often that channels reach 32767 and stop there.
      {"saturated", 8, 8, 1, 1, 20000, 4, 0, 0.3, 2.0, 0.0, 1.0},
      // Windows of 20 x 20 cells over rows of 218, a row end of 4 pixels.
      {"wide filter", 100, 24, 2, 1, 200, 4, 0, 2.0, 3.0, 0.0, 2.0},
      // One tap every third cell row and column (fw 1 < ov 3, gutter -1).
      {"sparse taps", 25, 19, 3, 1, 200, 4, 0, 0.1, 9.0, 0.0, 2.0},
      // Densities in steps of 137 over three batches; a fifth byte untouched.
      {"three batches", 70, 20, 2, 3, 137, 5, 0, 0.75, 6.0, 0.3, 1.8},
  };
  // Each case changes the base flame and renders it with both versions from seed 1234. The
  // comparison is exact, so even a different rounding or order of draws fails.
  for (const Case &c : cases) {
    control_point cp = base_flame(c.width, c.height);
    cp.spatial_oversample = c.ov, cp.nbatches = c.nbatches, cp.white_level = c.white_level;
    cp.spatial_filter_radius = c.radius, cp.sample_density = c.density, cp.zoom = c.zoom;
    cp.gamma = c.gamma;
    const std::vector<unsigned char> fast = render_fast(cp, c.nchan, c.field, 1234);
    EXPECT_EQ(fast, render_plain(cp, c.nchan, c.field, 1234)) << c.name;
    EXPECT_GT(count_nonzero(fast), (int)fast.size() / 20) << c.name << ": a flame was drawn";
  }
}

// The work block is kept from call to call: what a larger render left in it
// must not reach a later, smaller one.
TEST(Render, AReusedWorkBlockGivesTheSameBytes) {
  control_point large = base_flame(90, 70);
  large.nbatches = 2, large.sample_density = 8.0;
  control_point small = base_flame(37, 23);
  small.zoom = 0.7;
  // The expected bytes come from the reference, which allocates its own buffers on each call and
  // so cannot carry over anything from an earlier render.
  const std::vector<unsigned char> plain = render_plain(small, 4, 0, 77);
  // Larger in both directions and with two batches, so it leaves data beyond and within the part
  // the small render uses. Its result is not needed.
  render_fast(large, 4, 0, 5);
  EXPECT_EQ(render_fast(small, 4, 0, 77), plain);
  // Here the block was last used by a render of the same size, so stale data would lie exactly
  // where the new data goes.
  EXPECT_EQ(render_fast(small, 4, 0, 77), plain) << "twice in a row";
}

TEST(Render, FieldTwoOfAnOddHeightWritesRowsOneAndThree) {
  control_point cp = base_flame(6, 5);
  // Height 5 gives a field of 2 rows. Starting at row 1 with a doubled stride, they land on rows 1
  // and 3, and row 4 belongs to the other field.
  const std::vector<unsigned char> out = render_fast(cp, 3, 2, 9, 0x77);
  for (int y = 0; y < 5; y++) {
    bool untouched = true;
    // A row counts as untouched only if all 18 bytes still hold the filler; single drawn bytes may
    // equal 0x77 by chance.
    for (int i = 0; i < 6 * 3; i++) untouched &= out[(size_t)y * 18 + i] == 0x77;
    EXPECT_EQ(untouched, y % 2 == 0 || y == 5) << "row " << y;
  }
}

TEST(Render, BlackWhereTheFormulasHaveNothingToDraw) {
  struct Case {
    const char *name;
    void (*change)(control_point &);
  } cases[] = {
      {"sample density 0", [](control_point &cp) { cp.sample_density = 0.0; }},
      {"negative sample density", [](control_point &cp) { cp.sample_density = -3.0; }},
      {"filter width 0", [](control_point &cp) { cp.spatial_filter_radius = 0.0; }},
      {"pixels per unit 0", [](control_point &cp) { cp.pixels_per_unit = 0.0; }},
      {"pixels per unit NaN", [](control_point &cp) { cp.pixels_per_unit = NAN; }},
      {"zoom 2000", [](control_point &cp) { cp.zoom = 2000.0; }},
      {"contrast 0", [](control_point &cp) { cp.contrast = 0.0; }},
      {"brightness 0", [](control_point &cp) { cp.brightness = 0.0; }},
      {"NaN offsets",
       [](control_point &cp) {
         // Every xform gets a NaN offset, so by the formulas x is NaN after the first step
         // whichever one is picked, and no point passes the view test.
         for (xform &x : cp.xform) x.coefs[2][0] = NAN;
       }},
      {"white level 0", [](control_point &cp) { cp.white_level = 0; }},
      {"negative white level", [](control_point &cp) { cp.white_level = -500; }},
  };
  for (const Case &c : cases) {
    // The base oversample of 2 matters for the radius 0 case: the width 0 already has the right
    // parity and stays 0, leaving no taps. With oversample 1 it would be raised to 1 and draw.
    control_point cp = base_flame(12, 10);
    c.change(cp);
    // The buffer starts as 0x5a, so a count of 0 proves that black was written to all four
    // channels, not that the renderer returned early without touching them.
    const std::vector<unsigned char> out = render_fast(cp, 4, 0, 3);
    EXPECT_EQ(count_nonzero(out), 0) << c.name;
  }
}

TEST(Render, OutOfRangeSettingsRenderAsTheirSoundForm) {
  struct Case {
    const char *name;
    void (*bad)(control_point &);
    void (*sound)(control_point &);
  } cases[] = {
      {"oversample 0 as 1", [](control_point &cp) { cp.spatial_oversample = 0; },
       [](control_point &cp) { cp.spatial_oversample = 1; }},
      {"negative oversample as 1", [](control_point &cp) { cp.spatial_oversample = -4; },
       [](control_point &cp) { cp.spatial_oversample = 1; }},
      {"nbatches 0 as 1", [](control_point &cp) { cp.nbatches = 0; },
       [](control_point &cp) { cp.nbatches = 1; }},
      {"negative radius as 0", [](control_point &cp) { cp.spatial_filter_radius = -2.0; },
       [](control_point &cp) { cp.spatial_filter_radius = 0.0; }},
  };
  for (const Case &c : cases) {
    // Two equal flames, one given the bad value and one the value it should act as; with the same
    // seed both must give identical bytes.
    control_point bad = base_flame(14, 9), sound = base_flame(14, 9);
    c.bad(bad);
    c.sound(sound);
    EXPECT_EQ(render_fast(bad, 4, 0, 21), render_fast(sound, 4, 0, 21)) << c.name;
  }
  // Gamma 0 (pw infinite), NaN colours and a white level beyond what the
  // colour table holds give bytes at the ends or a picture, no crash.
  control_point cp = base_flame(10, 10);
  // The exponent 1 / gamma becomes infinite: values below 1 go to 0, and values above 1 to
  // infinity, which is clamped to 255. Nothing can fall in between.
  cp.gamma = 0.0;
  for (unsigned char b : render_fast(cp, 4, 0, 2)) EXPECT_TRUE(b == 0 || b == 255);
  cp = base_flame(10, 10);
  // Only the first colour channel is spoiled, so the others must still show the flame.
  for (auto &e : cp.cmap) e[0] = NAN;
  EXPECT_GT(count_nonzero(render_fast(cp, 4, 0, 2)), 0);
  cp = base_flame(10, 10);
  // Above 32767, the most a 16-bit cell can hold.
  cp.white_level = 40000;
  EXPECT_GT(count_nonzero(render_fast(cp, 4, 0, 2)), 0);
}

TEST(Render, NothingToWriteForAnEmptyFrame) {
  for (int w : {0, -3}) {
    control_point cp = base_flame(w, 8);
    cp.height = 8;
    unsigned char guard[16];
    // 16 bytes are one row of 4 pixels with 4 channels, matching the row width passed below, so
    // even a single pixel written by mistake is caught.
    std::memset(guard, 0x33, sizeof guard);
    frame_spec spec = {0.0, &cp, 1, 0.0};
    render_rectangle(&spec, guard, 4, 0, 4, nullptr);
    for (unsigned char b : guard) EXPECT_EQ(b, 0x33);
  }
}

// The progress callback receives only the fraction and no user data, so the values are collected
// in a variable at namespace scope. The test clears it before rendering.
std::vector<double> progress_seen;
void note_progress(double f) { progress_seen.push_back(f); }

TEST(Render, ProgressRunsFromZeroToOne) {
  control_point cp = base_flame(64, 48);
  std::vector<unsigned char> out(64 * 48 * 4);
  frame_spec spec = {0.0, &cp, 1, 0.0};
  progress_seen.clear();
  flame_random_set_seed(4);
  render_rectangle(&spec, out.data(), 64, 0, 4, note_progress);
  ASSERT_FALSE(progress_seen.empty());
  EXPECT_EQ(progress_seen.front(), 0.0);
  // Equal neighbours are allowed; only a step backwards fails.
  for (size_t i = 1; i < progress_seen.size(); i++) EXPECT_GE(progress_seen[i], progress_seen[i - 1]);
  // The renderer does not report completion itself. With 48 rows the last report comes at row 32
  // and is 0.5 + 0.5 * 32 / 48, about 0.83.
  EXPECT_LT(progress_seen.back(), 1.0);
  // Output rows 0, 16 and 32 each report 0.5 + 0.5 y / H.
  EXPECT_EQ(progress_seen.back(), 0.5 + 0.5 * 32 / 48);
}

}  // namespace
