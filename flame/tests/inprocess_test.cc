// The driver and the colormap sources against the in-process host.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cmap.h"
#include "flame.h"
#include "kelo_testing.h"
#include "plugin_testing.h"
#include "random.h"
#include "rect.h"

namespace {

using flame_testing::call_run;
using kelo_testing::InProcessHost;
using kelo_testing::Pixels;

// The refusal has to come before any work: the pixels stay, nothing is stored and no progress text
// appears.
TEST(FlameRun, NonInteractiveIsRefusedAndTouchesNothing) {
  flame_testing::reset_config();
  InProcessHost host(16);
  const Pixels before = kelo_testing::make_pixels(KELO_RGB_IMAGE, 9, 7, 2);
  const gint32 id = host.add_image(before);
  host.attach();
  EXPECT_EQ(call_run(KELO_RUN_NONINTERACTIVE, host, id), KELO_PDB_CALLING_ERROR);
  host.detach();
  EXPECT_EQ(host.pixels(id).data, before.data);
  EXPECT_FALSE(host.stored(FLAME_DATA_KEY).has_value());
  EXPECT_TRUE(host.journal().progress_texts.empty());
}

// The host has no stored values here, so the run falls back on the first-run defaults, takes width
// and height from the drawable, renders, and stores the result for the next run.
TEST(FlameRun, LastValuesBeforeAnyRunUseTheFirstRunDefaultsAndStoreThem) {
  flame_testing::reset_config();
  InProcessHost host(16);
  const gint32 id = host.add_image(kelo_testing::make_pixels(KELO_RGBA_IMAGE, 40, 30, 2));
  host.attach();
  EXPECT_EQ(call_run(KELO_RUN_WITH_LAST_VALS, host, id), KELO_PDB_SUCCESS);
  host.detach();
  const auto bytes = host.stored(FLAME_DATA_KEY);
  ASSERT_TRUE(bytes.has_value());
  // Checked before stored_config turns the bytes into a config_t.
  ASSERT_EQ(bytes->size(), sizeof(config_t));
  const config_t c = flame_testing::stored_config(*bytes);
  EXPECT_EQ(c.randomize, 0);
  EXPECT_EQ(c.variation, -2);
  EXPECT_EQ(c.cmap_drawable, CMAP_GRADIENT);
  EXPECT_EQ(c.cp.spatial_oversample, 2);
  EXPECT_EQ(c.cp.nbatches, 1);
  EXPECT_EQ(c.cp.white_level, 200);
  EXPECT_EQ(c.cp.cmap_index, 72);
  EXPECT_EQ(c.cp.width, 40);  // the drawable's size
  EXPECT_EQ(c.cp.height, 30);
  EXPECT_EQ(c.cp.pixels_per_unit, 100.0);
  EXPECT_EQ(c.cp.gamma, 2.0);
  EXPECT_EQ(c.cp.spatial_filter_radius, 0.75);
  EXPECT_EQ(c.cp.sample_density, 5.0);
  // An xform takes part when its density is above 0, and a usable default flame needs at least two
  // of them.
  int active = 0;
  for (const xform &x : c.cp.xform) active += x.density > 0;
  EXPECT_GE(active, 2);
  const kelo_testing::Journal j = host.journal();
  EXPECT_EQ(j.progress_texts, std::vector<std::string>{"Drawing Flame..."});
  EXPECT_EQ(j.undo_steps, 1);
  EXPECT_GE(j.displays_flushed, 1);
}

TEST(FlameRun, StoredSourcesComeBackAsTheRulesSay) {
  // The plain ids 5 and 0 come back as the gradient, while a built-in map and black survive
  // unchanged.
  struct Case {
    gint32 stored, next;
  } cases[] = {{5, CMAP_GRADIENT}, {0, CMAP_GRADIENT}, {CMAP_BUILTIN(10), CMAP_BUILTIN(10)},
               {CMAP_BLACK, CMAP_BLACK}};
  for (const Case &c : cases) {
    flame_testing::reset_config();
    config_t last = config;
    maybe_init_cp();
    // Copied after maybe_init_cp, so that last holds a complete flame before the source and the
    // brightness are changed.
    last = config;
    last.cmap_drawable = c.stored;
    last.cp.brightness = 2.5;
    InProcessHost host(16);
    const gint32 id = host.add_image(kelo_testing::make_pixels(KELO_RGB_IMAGE, 12, 10, 2));
    host.set_last_values(FLAME_DATA_KEY, &last, sizeof last);
    // Clears the flame that was just built, so whatever the run renders and stores must come from
    // the host's last values and not from what is left in config.
    flame_testing::reset_config();
    host.attach();
    EXPECT_EQ(call_run(KELO_RUN_WITH_LAST_VALS, host, id), KELO_PDB_SUCCESS);
    host.detach();
    const config_t back = flame_testing::stored_config(*host.stored(FLAME_DATA_KEY));
    EXPECT_EQ(back.cmap_drawable, c.next) << c.stored;
    EXPECT_EQ(back.cp.brightness, 2.5) << "the stored flame is rendered again";
    // The xforms must match to the byte, which a freshly drawn random flame would not.
    EXPECT_EQ(std::memcmp(back.cp.xform, last.cp.xform, sizeof last.cp.xform), 0);
  }
}

// Gray, gray with alpha and indexed drawables end in an execution error, with the pixels and the
// stored values untouched.
TEST(FlameRun, DrawablesThatAreNotRgbFail) {
  for (int type : {KELO_GRAY_IMAGE, KELO_GRAYA_IMAGE, KELO_INDEXED_IMAGE}) {
    flame_testing::reset_config();
    InProcessHost host(16);
    const Pixels before = kelo_testing::make_pixels(type, 8, 8, 4);
    const gint32 id = host.add_image(before);
    host.attach();
    EXPECT_EQ(call_run(KELO_RUN_WITH_LAST_VALS, host, id), KELO_PDB_EXECUTION_ERROR) << type;
    host.detach();
    EXPECT_EQ(host.pixels(id).data, before.data);
    EXPECT_FALSE(host.stored(FLAME_DATA_KEY).has_value());
  }
}

// The flame rendered as doit renders it, from the same seed.
std::vector<guchar> expected_flame(const control_point &cp, guint32 seed) {
  // frame_spec is given a non-const pointer, so the render gets a copy and the caller's point
  // stays const.
  control_point copy = cp;
  // Four bytes per pixel: three colours and the alpha that the RGB case blends with.
  std::vector<guchar> out((size_t)cp.width * cp.height * 4);
  frame_spec spec = {0.0, &copy, 1, 0.0};
  flame_random_set_seed(seed);
  render_rectangle(&spec, out.data(), cp.width, 0, 4, nullptr);
  return out;
}

struct DoitResult {
  Pixels before, after;
  std::vector<guchar> flame;
};

// Renders one flame twice from the same seed, directly into r.flame and through doit onto a
// drawable, so that tests can compare the two pixel by pixel.
DoitResult run_doit(int type, int w, int h, bool selection) {
  flame_testing::reset_config();
  // Seeded ahead of maybe_init_cp, so that random numbers drawn there are the same in each run.
  flame_random_set_seed(8);
  maybe_init_cp();
  config.cmap_drawable = CMAP_BUILTIN(20);
  config.cp.width = w, config.cp.height = h;
  // The scale follows the width, so a third of the image is one unit at any size: 33 pixels give
  // 11 per unit.
  config.cp.pixels_per_unit = w / 3.0;
  // Loads the colours into config.cp. It has to follow the choice of source and come before
  // expected_flame, which copies the point with its colormap.
  drawable_to_cmap(&config.cp);
  DoitResult r;
  r.flame = expected_flame(config.cp, 99);
  InProcessHost host(16);
  r.before = kelo_testing::make_pixels(type, w, h, 6);
  const gint32 id = host.add_image(r.before);
  // Selects 10 by 7 pixels from (5, 4), that is x 5 to 14 and y 4 to 10.
  if (selection) host.set_selection(host.image_of(id), 5, 4, 10, 7);
  host.attach();
  KeloDrawable *d = kelo_drawable_get(id);
  // The same seed as for the expected flame, set directly before doit; a random number drawn in
  // between would make the two renders differ.
  flame_random_set_seed(99);
  doit(d);
  kelo_drawable_detach(d);
  host.detach();
  r.after = host.pixels(id);
  return r;
}

TEST(FlameDoit, RgbaTakesTheFlameAndRgbLaysItOver) {
  for (int type : {KELO_RGBA_IMAGE, KELO_RGB_IMAGE}) {
    const DoitResult r = run_doit(type, 33, 21, false);
    int coverage = 0;
    for (int y = 0; y < 21; y++)
      for (int x = 0; x < 33; x++) {
        const guchar *f = &r.flame[4 * (y * 33 + x)];
        coverage += f[3] > 0;
        // RGBA takes all four flame channels as they are, while RGB has no alpha to store and
        // compares three.
        for (int c = 0; c < (type == KELO_RGBA_IMAGE ? 4 : 3); c++) {
          int want = f[c];
          // The flame colour is added to the background weighted by 256 minus alpha. With flame
          // 100, alpha 128 and background 200 that is 100 + (200 * 128 >> 8) = 200. Alpha 0 keeps
          // the whole background, and sums above 255 are clamped.
          if (type == KELO_RGB_IMAGE) want = std::min(255, f[c] + ((r.before.at(x, y)[c] * (256 - f[3])) >> 8));
          ASSERT_EQ(r.after.at(x, y)[c], want) << type << " at " << x << ", " << y << " channel " << c;
        }
      }
    // An empty flame would pass the loop without showing much; more than 69 of the 693 pixels must
    // be covered.
    EXPECT_GT(coverage, 33 * 21 / 10) << "a flame was drawn";
  }
}

TEST(FlameDoit, TheSelectionLimitsTheChange) {
  const DoitResult r = run_doit(KELO_RGBA_IMAGE, 24, 16, true);
  int changed = 0;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 24; x++) {
      // The right and bottom edges are exclusive: 5 + 10 = 15 and 4 + 7 = 11.
      const bool inside = x >= 5 && x < 15 && y >= 4 && y < 11;
      const guchar *want = inside ? &r.flame[4 * (y * 24 + x)] : r.before.at(x, y);
      ASSERT_EQ(std::memcmp(r.after.at(x, y), want, 4), 0) << x << ", " << y;
      // Counts selected pixels whose expected value differs from the old one, so the test cannot
      // pass on a flame that changes nothing.
      changed += inside && std::memcmp(r.before.at(x, y), want, 4) != 0;
    }
  EXPECT_GT(changed, 0);
}

// drawable_to_cmap with the given source, from a colormap of 0.5 everywhere.
std::vector<double> cmap_from(gint32 source) {
  config.cmap_drawable = source;
  control_point cp;
  // 0.5 marks an entry as untouched: no byte divided by 255 gives it, since that would take 127.5.
  for (auto &e : cp.cmap) e[0] = e[1] = e[2] = 0.5;
  cp.cmap_index = 33;
  drawable_to_cmap(&cp);
  EXPECT_EQ(cp.cmap_index, 33);
  return std::vector<double>(&cp.cmap[0][0], &cp.cmap[0][0] + 768);
}

TEST(FlameColormap, EverySource) {
  flame_testing::reset_config();
  InProcessHost host(16);
  const Pixels rgb = kelo_testing::make_pixels(KELO_RGB_IMAGE, 10, 10, 3);
  const Pixels gray = kelo_testing::make_pixels(KELO_GRAYA_IMAGE, 7, 3, 5);
  const gint32 rgb_id = host.add_image(rgb, "rgb.png");
  const gint32 gray_id = host.add_image(gray, "gray.png");
  // Sampled straight from the host as the reference: 256 colours of four values make 1024, of
  // which the colormap takes the first three.
  const std::vector<double> gradient = host.host().gradients().sample_uniform(256);
  host.attach();

  const std::vector<double> black = cmap_from(CMAP_BLACK);
  for (double v : black) ASSERT_EQ(v, 0.0);

  const std::vector<double> named = cmap_from(CMAP_BUILTIN(70));
  // The flat list holds three values per colour, so i / 3 is the entry and i % 3 the channel.
  for (int i = 0; i < 768; i++) ASSERT_EQ(named[i], the_cmaps()[70][i / 3][i % 3] / 255.0);

  const std::vector<double> grad = cmap_from(CMAP_GRADIENT);
  ASSERT_EQ(gradient.size(), 1024u);
  for (int i = 0; i < 256; i++)
    for (int c = 0; c < 3; c++) ASSERT_EQ(grad[3 * i + c], gradient[4 * i + c]) << i;

  // The first 256 pixels in reading order, wrapping to the top.
  const std::vector<double> pixels = cmap_from(rgb_id);
  for (int i = 0; i < 256; i++) {
    // The image has 100 pixels, so entry 100 starts again at the top left and entry 255 is pixel
    // 55.
    const int p = i % 100;
    for (int c = 0; c < 3; c++)
      ASSERT_EQ(pixels[3 * i + c], rgb.at(p % 10, p / 10)[c] / 255.0) << i;
  }
  // The 7 by 3 image has 21 pixels, so entry 21 wraps to the first. The gray value goes to all
  // three colours and the alpha byte is not used.
  const std::vector<double> grays = cmap_from(gray_id);
  for (int i = 0; i < 256; i++)
    for (int c = 0; c < 3; c++)
      ASSERT_EQ(grays[3 * i + c], gray.at(i % 7, (i / 7) % 3)[0] / 255.0) << i;

  // No such drawable: the colormap stays.
  for (gint32 bad : {-1, 9999}) {
    const std::vector<double> kept = cmap_from(bad);
    for (double v : kept) ASSERT_EQ(v, 0.5) << bad;
  }
  host.detach();
}

TEST(FlamePreview, SizeFollowsTheAspect) {
  // The longer side becomes 150 and the other is scaled to match, but not below 1: 1000 by 3 would
  // give 3 * 150 / 1000 = 0.45, and a preview needs at least one row.
  struct Case {
    gint w, h, pw, ph;
  } cases[] = {{300, 100, 150, 50}, {200, 400, 75, 150}, {64, 64, 150, 150},
               {1, 200, 1, 150},    {200, 1, 150, 1},    {1000, 3, 150, 1}};
  for (const Case &c : cases) {
    gint pw = 0, ph = 0;
    flame_preview_size(c.w, c.h, &pw, &ph);
    EXPECT_EQ(pw, c.pw) << c.w << "x" << c.h;
    EXPECT_EQ(ph, c.ph) << c.w << "x" << c.h;
  }
}

}  // namespace
