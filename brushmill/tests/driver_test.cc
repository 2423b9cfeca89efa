// The driver called directly, served by the in-process host: run modes,
// last values, grab and write-back for every drawable type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "brush.h"
#include "brushmill.h"
#include "frame.h"
#include "kelo_testing.h"
#include "repaint.h"
#include "settings.h"

namespace {

using kelo_testing::InProcessHost;
using kelo_testing::Pixels;

guint32 seed_42(void) { return 42; }

// The brush is a cone of gray: brightness falls linearly from the centre at (7.5, 7.5) to 0 at
// radius 8. Pixel (7, 7) has d = 0.088 and gets 232, while a corner has d = 1.33 and stays 0. The
// caller owns the pixels and frees them with killppm.
ppm_image soft_brush() {
  ppm_image b;
  newppm(&b, 16, 16);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      const double d = std::hypot(x - 7.5, y - 7.5) / 8;
      guchar *k = ppm_pixel(&b, x, y);
      k[0] = k[1] = k[2] = d < 1 ? (guchar)(255 * (1 - d)) : 0;
    }
  return b;
}

struct Outcome {
  // Stays at -1 when the run hands back no return values.
  gint32 status = -1;
  Pixels before, after;
  kelo_testing::Journal journal;
};

struct Call {
  int type = KELO_RGB_IMAGE;
  gint32 run_mode = KELO_RUN_WITH_LAST_VALS;
  const brushmill_vals_t *stored = nullptr;
  // Kept apart from the record itself so that a test can offer a record of the wrong length; it is
  // read only when stored is set.
  size_t stored_size = sizeof(brushmill_vals_t);
  int sel[4] = {0, 0, 0, 0};  // x, y, w, h; w 0 for none
  int width = 34, height = 27;
};

// One run on a fresh host; the brush is a drawable brush so that no file is
// needed, and the seed is fixed.
Outcome call(const Call &c) {
  // The driver works on globals, so the values, the images and the brush are all put back before
  // each run. Without this a second call in the same test would start from what the first one
  // left.
  pcvals = defaultpcvals;
  killppm(&infile);
  killppm(&inalpha);
  killppm(&brushppm);
  brushppm = soft_brush();
  brushfile = 0;
  repaint_seed_hook = seed_42;
  Outcome o;
  InProcessHost host(16);
  o.before = kelo_testing::make_pixels(c.type, c.width, c.height, 3);
  const gint32 drawable_id = host.add_image(o.before);
  if (c.sel[2]) host.set_selection(host.image_of(drawable_id), c.sel[0], c.sel[1], c.sel[2], c.sel[3]);
  if (c.stored) host.set_last_values(BRUSHMILL_DATA_KEY, c.stored, c.stored_size);
  host.attach();
  KeloParam params[3];
  params[0].type = KELO_PDB_INT32;
  params[0].data.d_int32 = c.run_mode;
  params[1].type = KELO_PDB_IMAGE;
  params[1].data.d_image = host.image_of(drawable_id);
  params[2].type = KELO_PDB_DRAWABLE;
  params[2].data.d_drawable = drawable_id;
  gint nret = 0;
  KeloParam *ret = nullptr;
  PLUG_IN_INFO.run_proc("plug_in_brushmill", 3, params, &nret, &ret);
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value. The null check below therefore still has to guard the read of the status.
  EXPECT_EQ(nret, 1);
  if (ret) o.status = ret[0].data.d_status;
  host.detach();
  o.after = host.pixels(drawable_id);
  o.journal = host.journal();
  killppm(&brushppm);
  // Moved off 0 because brushppm has just been freed, and 0 is the setting used here together with
  // a brush held in memory.
  brushfile = 2;
  return o;
}

// The painting of the selection as the driver should write it: grabbed as
// RGB plus transparency, painted, converted back to the drawable's type.
Pixels expected(const Pixels &in, const brushmill_vals_t &vals, int x0, int y0, int w, int h) {
  ppm_image rgb, alpha;
  newppm(&rgb, w, h);
  // With 2 or 4 bytes per pixel the last byte is alpha. The painter takes transparency instead, so
  // alpha is stored as 255 minus its value: opaque 255 becomes 0. The same subtraction undoes it
  // on the way out.
  const bool has_alpha = in.bpp == 2 || in.bpp == 4;
  if (has_alpha) newppm(&alpha, w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint8_t *s = in.at(x0 + x, y0 + y);
      guchar *d = ppm_pixel(&rgb, x, y);
      if (in.bpp >= 3)
        std::memcpy(d, s, 3);
      else
        d[0] = d[1] = d[2] = s[0];
      if (has_alpha) ppm_pixel(&alpha, x, y)[0] = (guchar)(255 - s[in.bpp - 1]);
    }
  // The same values, brush and seed that the driver had are set up again, because the comparison
  // holds only if both paintings draw the same random numbers.
  pcvals = vals;
  brushppm = soft_brush();
  brushfile = 0;
  repaint_seed_hook = seed_42;
  EXPECT_TRUE(repaint(&rgb, has_alpha ? &alpha : nullptr));
  killppm(&brushppm);
  brushfile = 2;
  // Starting from a copy of the input keeps everything outside the rectangle as it was, so
  // comparing whole buffers also shows that the driver wrote nothing beyond the selection. Gray
  // results are the truncated mean of the three channels: 10, 11 and 13 give 11.
  Pixels out = in;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const guchar *s = ppm_pixel(&rgb, x, y);
      uint8_t *d = out.at(x0 + x, y0 + y);
      if (in.bpp >= 3)
        std::memcpy(d, s, 3);
      else
        d[0] = (uint8_t)((s[0] + s[1] + s[2]) / 3);
      if (has_alpha) d[in.bpp - 1] = (uint8_t)(255 - ppm_pixel(&alpha, x, y)[0]);
    }
  killppm(&rgb);
  killppm(&alpha);
  return out;
}

brushmill_vals_t stored_record() {
  brushmill_vals_t v = defaultpcvals;
  v.orientnum = 3;
  v.orientlast = 120;
  v.sizelast = 9;
  v.generalpaintedges = 0;
  v.brushdensity = 30;
  v.generalbgtype = BG_TRANSPARENT;
  v.run = 1;
  return v;
}

TEST(BrushmillDriver, LastValuesOnEveryDrawableTypeWithASelection) {
  const brushmill_vals_t record = stored_record();
  for (int type : {KELO_RGB_IMAGE, KELO_RGBA_IMAGE, KELO_GRAY_IMAGE, KELO_GRAYA_IMAGE}) {
    Call c;
    c.type = type;
    c.stored = &record;
    // The 22 x 19 box at (5, 3) ends at column 27 and row 22 of a 34 x 27 drawable, which leaves
    // unselected pixels on all four sides.
    c.sel[0] = 5, c.sel[1] = 3, c.sel[2] = 22, c.sel[3] = 19;
    const Outcome o = call(c);
    ASSERT_EQ(o.status, KELO_PDB_SUCCESS) << type;
    testing::internal::CaptureStderr();  // a transparent background looks for its paper
    const Pixels want = expected(o.before, record, 5, 3, 22, 19);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(o.after.data, want.data) << "type " << type;
    EXPECT_NE(o.after.data, o.before.data) << "type " << type;
    EXPECT_EQ(o.journal.progress_texts, std::vector<std::string>{"Painting..."});
    ASSERT_FALSE(o.journal.progress.empty());
    // Fractions may repeat but not fall. One of them is exactly 0.8, and the last lies from 0.8 up
    // to but not including 1.
    EXPECT_LT(o.journal.progress.back(), 1.0);
    EXPECT_GE(o.journal.progress.back(), 0.8);
    EXPECT_NE(std::find(o.journal.progress.begin(), o.journal.progress.end(), 0.8),
              o.journal.progress.end());
    EXPECT_TRUE(std::is_sorted(o.journal.progress.begin(), o.journal.progress.end()));
    EXPECT_EQ(o.journal.undo_steps, 1);
    ASSERT_EQ(o.journal.updates.size(), 1u);
    // The first number of an update is left out of the comparison; the four after it are x, y,
    // width and height, and must be the selection and not the whole drawable.
    EXPECT_EQ(std::vector<int>(o.journal.updates[0].begin() + 1, o.journal.updates[0].end()),
              (std::vector<int>{5, 3, 22, 19}));
    EXPECT_TRUE(o.journal.tile_cache.empty());
    EXPECT_EQ(o.journal.displays_flushed, 1);
    EXPECT_TRUE(o.journal.stored.empty());
  }
}

TEST(BrushmillDriver, LastValuesWithoutARecordPaintWithTheDefaults) {
  Call c;
  c.type = KELO_RGBA_IMAGE;
  const Outcome o = call(c);
  ASSERT_EQ(o.status, KELO_PDB_SUCCESS);
  EXPECT_EQ(o.after.data, expected(o.before, defaultpcvals, 0, 0, c.width, c.height).data);
  // The defaults' run flag is 0 and there is no preview: the host's bar shows progress.
  ASSERT_FALSE(o.journal.progress.empty());
  EXPECT_NE(std::find(o.journal.progress.begin(), o.journal.progress.end(), 0.8),
            o.journal.progress.end());

  // A stored record of another size counts as nothing stored.
  const brushmill_vals_t record = stored_record();
  // The same Call is used again, so the record is the only difference between the two runs, and
  // equal pixels mean that its 100 bytes had no effect.
  c.stored = &record;
  c.stored_size = 100;
  const Outcome other = call(c);
  EXPECT_EQ(other.after.data, o.after.data);
}

TEST(BrushmillDriver, DamagedRecordsAreChecked) {
  brushmill_vals_t bad = stored_record();
  bad.numorientvector = 100000;
  bad.numsizevector = -9;
  bad.orienttype = RULE_MANUAL;
  bad.sizetype = RULE_MANUAL;
  bad.orientnum = -3;
  bad.sizenum = 0;
  bad.sizelast = 0;
  bad.brushdensity = -1;
  bad.generalshadowblur = -40;
  bad.generaldropshadow = 1;
  // Filling the whole array leaves the name without a terminating null. The length of 99 checked
  // below shows that loading puts one at index 99.
  std::memset(bad.selectedpaper, 'p', sizeof bad.selectedpaper);
  Call c;
  c.stored = &bad;
  const Outcome o = call(c);
  EXPECT_EQ(o.status, KELO_PDB_SUCCESS);
  // call() doesn't reset pcvals on its way out, so the values the driver worked with can still be
  // read here. A count of 100000 is cut to 50 and a count of -9 is raised to 0.
  EXPECT_EQ(pcvals.numorientvector, 50);
  EXPECT_EQ(pcvals.numsizevector, 0);
  EXPECT_EQ(std::strlen(pcvals.selectedpaper), 99u);
}

TEST(BrushmillDriver, RefusedModesAndDrawables) {
  const struct {
    const char *what;
    gint32 mode;
    int type;
    const char *message;
  } cases[] = {
      {"non-interactive", KELO_RUN_NONINTERACTIVE, KELO_RGB_IMAGE,
       "Brushmill: KELO_RUN_NONINTERACTIVE not implemented yet!\n"},
      {"unknown mode", 7, KELO_RGB_IMAGE, "Huh?!\n"},
      {"indexed", KELO_RUN_WITH_LAST_VALS, KELO_INDEXED_IMAGE, nullptr},
  };
  // A refused run must leave no trace: same pixels, no undo step, no progress text and nothing
  // stored. The indexed case has a null message, so what the host was told is not checked for it.
  for (const auto &k : cases) {
    Call c;
    c.run_mode = k.mode;
    c.type = k.type;
    const Outcome o = call(c);
    EXPECT_EQ(o.status, KELO_PDB_EXECUTION_ERROR) << k.what;
    EXPECT_EQ(o.after.data, o.before.data) << k.what;
    EXPECT_EQ(o.journal.undo_steps, 0) << k.what;
    EXPECT_TRUE(o.journal.progress_texts.empty()) << k.what;
    EXPECT_TRUE(o.journal.stored.empty()) << k.what;
    if (k.message) {
      EXPECT_EQ(o.journal.messages, std::vector<std::string>{k.message}) << k.what;
    }
  }
}

}  // namespace
