// The driver called directly with any parameter list, served by the
// in-process host.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "frame.h"
#include "kelo_testing.h"
#include "reference.h"
#include "sinus.h"

namespace {

namespace ref = sinus_reference;
using kelo_testing::InProcessHost;
using kelo_testing::Pixels;

// The type tag has to fit the registered type of the slot as well as the union member that is
// filled: the tests below expect a calling error when a colour or an int stands in another type's
// place.
KeloParam int32_param(gint32 v) {
  KeloParam p;
  p.type = KELO_PDB_INT32;
  p.data.d_int32 = v;
  return p;
}
KeloParam float_param(double v) {
  KeloParam p;
  p.type = KELO_PDB_FLOAT;
  p.data.d_float = v;
  return p;
}
KeloParam color_param(guint8 r, guint8 g, guint8 b) {
  KeloParam p;
  p.type = KELO_PDB_COLOR;
  p.data.d_color = {r, g, b};
  return p;
}

// The full non-interactive list for the default settings.
std::vector<KeloParam> full_params(gint32 run_mode, gint32 image, gint32 drawable) {
  // The first three entries are set by index because the image and drawable types have no helper
  // above. Thirteen settings follow, so a complete list has sixteen entries, 0 to 15.
  std::vector<KeloParam> p(3);
  p[0] = int32_param(run_mode);
  p[1].type = KELO_PDB_IMAGE;
  p[1].data.d_image = image;
  p[2].type = KELO_PDB_DRAWABLE;
  p[2].data.d_drawable = drawable;
  // The order fixes the indexes that the tests edit: xscale, yscale and complex are 3 to 5, the
  // two colours 10 and 11, their alphas 12 and 13, and blend_power is 15. Entry 6 is an int, which
  // the colour case below relies on.
  for (KeloParam q : {float_param(15), float_param(15), float_param(1), int32_param(42),
                      int32_param(1), int32_param(1), int32_param(2), color_param(255, 255, 0),
                      color_param(0, 0, 255), float_param(1), float_param(1), int32_param(0),
                      float_param(0)})
    p.push_back(q);
  return p;
}

// What a test can still look at once the host is gone. status keeps -1 when the run hands back no
// return value, and stored tells whether the host holds a record under SINUS_DATA_KEY after the
// run.
struct Outcome {
  gint32 status = -1;
  Pixels before, after;
  kelo_testing::Journal journal;
  bool stored = false;
};

// One run of the plug-in on a fresh host with one drawable.
Outcome call(int type, std::vector<KeloParam> (*make)(gint32, gint32),
             const void *last_values = nullptr, size_t last_size = 0,
             KeloRunProc run = PLUG_IN_INFO.run_proc) {
  // svals outlives a run, which can leave its own values there, as AlphaHalfBecomes127 reads back.
  // Without this reset a test would depend on the ones before it, and
  // UnknownRunModeRendersTheCurrentValues could not expect the defaults.
  svals = sinus_default_vals;
  Outcome o;
  InProcessHost host(16);
  // The reference pictures in the tests have to be rendered at this same size, 21 x 17.
  o.before = kelo_testing::make_pixels(type, 21, 17, 3);
  const gint32 drawable = host.add_image(o.before);
  if (last_values) host.set_last_values(SINUS_DATA_KEY, last_values, last_size);
  host.attach();
  // The list can be built only now, since the ids come from the host. make is a plain function
  // pointer, so a lambda passed for it can't capture anything and gets the ids as arguments.
  const std::vector<KeloParam> params = make(host.image_of(drawable), drawable);
  gint nret = 0;
  KeloParam *ret = nullptr;
  run("plug_in_sinus", (gint)params.size(), params.data(), &nret, &ret);
  EXPECT_EQ(nret, 1);
  // A failed EXPECT_EQ does not end the function, so ret is tested before it is read.
  if (ret) {
    EXPECT_EQ(ret[0].type, KELO_PDB_STATUS);
    o.status = ret[0].data.d_status;
  }
  host.detach();
  o.after = host.pixels(drawable);
  o.journal = host.journal();
  o.stored = host.stored(SINUS_DATA_KEY).has_value();
  return o;
}

// A refused call must fail before it has any effect, hence the checks on pixels, undo, progress
// and stored data next to the status. what names the case in the failure message, since many cases
// share these checks.
void expect_untouched(const Outcome &o, const char *what) {
  EXPECT_EQ(o.status, KELO_PDB_CALLING_ERROR) << what;
  EXPECT_EQ(o.after.data, o.before.data) << what;
  EXPECT_EQ(o.journal.undo_steps, 0) << what;
  EXPECT_TRUE(o.journal.progress_texts.empty()) << what;
  EXPECT_FALSE(o.stored) << what;
}

// Non-interactive call with one parameter edited by edit (index, list).
template <int kIndex>
std::vector<KeloParam> with_nan(gint32 image, gint32 drawable) {
  std::vector<KeloParam> p = full_params(KELO_RUN_NONINTERACTIVE, image, drawable);
  // kIndex has to name a float entry, because d_float is written and the type tag is left alone.
  // The list keeps its correct length and types, so only the value can be the reason for a
  // refusal.
  p[kIndex].data.d_float = std::numeric_limits<double>::quiet_NaN();
  return p;
}
template <int kIndex>
std::vector<KeloParam> with_inf(gint32 image, gint32 drawable) {
  std::vector<KeloParam> p = full_params(KELO_RUN_NONINTERACTIVE, image, drawable);
  // The sign follows the index, so both signs get used: odd entries such as xscale (3) get +inf,
  // even ones such as yscale (4) get -inf.
  p[kIndex].data.d_float = kIndex % 2 ? INFINITY : -INFINITY;
  return p;
}

TEST(SinusDriver, CallingErrorsLeaveEverythingAlone) {
  const struct {
    const char *what;
    std::vector<KeloParam> (*make)(gint32, gint32);
  } cases[] = {
      {"one parameter too few",
       [](gint32 i, gint32 d) {
         auto p = full_params(KELO_RUN_NONINTERACTIVE, i, d);
         p.pop_back();
         return p;
       }},
      {"one parameter too many",
       [](gint32 i, gint32 d) {
         auto p = full_params(KELO_RUN_NONINTERACTIVE, i, d);
         p.push_back(int32_param(0));
         return p;
       }},
      {"only the run mode",
       [](gint32 i, gint32 d) {
         auto p = full_params(KELO_RUN_WITH_LAST_VALS, i, d);
         // A run with the last values still needs the image and the drawable, so a list of one
         // entry is refused.
         p.resize(1);
         return p;
       }},
      {"no parameters", [](gint32, gint32) { return std::vector<KeloParam>{}; }},
      {"unknown drawable",
       [](gint32 i, gint32 d) { return full_params(KELO_RUN_NONINTERACTIVE, i, d + 1000); }},
      {"colour where an int is registered",
       [](gint32 i, gint32 d) {
         auto p = full_params(KELO_RUN_NONINTERACTIVE, i, d);
         p[6] = color_param(1, 2, 3);
         return p;
       }},
      {"int where a float is registered",
       [](gint32 i, gint32 d) {
         auto p = full_params(KELO_RUN_NONINTERACTIVE, i, d);
         p[15] = int32_param(1);
         return p;
       }},
      {"xscale NaN", with_nan<3>},   {"yscale NaN", with_nan<4>},
      {"complex NaN", with_nan<5>},  {"alpha1 NaN", with_nan<12>},
      {"alpha2 NaN", with_nan<13>},  {"blend_power NaN", with_nan<15>},
      {"xscale inf", with_inf<3>},   {"yscale -inf", with_inf<4>},
      {"complex inf", with_inf<5>},  {"alpha1 -inf", with_inf<12>},
      {"alpha2 inf", with_inf<13>},  {"blend_power inf", with_inf<15>},
  };
  for (const auto &c : cases) expect_untouched(call(KELO_RGB_IMAGE, c.make), c.what);
}

TEST(SinusDriver, AlphaHalfBecomes127) {
  const Outcome o = call(KELO_RGBA_IMAGE, [](gint32 i, gint32 d) {
    auto p = full_params(KELO_RUN_NONINTERACTIVE, i, d);
    p[5].data.d_float = 0;  // complex 0: J = 0, the first colour everywhere
    p[12].data.d_float = 0.5;
    p[13].data.d_float = 0.25;
    return p;
  });
  ASSERT_EQ(o.status, KELO_PDB_SUCCESS);
  // Alpha comes in as a fraction and is cut, not rounded: 0.5 * 255 = 127.5 gives 127, and 0.25 *
  // 255 = 63.75 gives 63.
  EXPECT_EQ(svals.col1[3], 127);
  EXPECT_EQ(svals.col2[3], 63);
  for (int y = 0; y < o.after.height; y++)
    for (int x = 0; x < o.after.width; x++) {
      const uint8_t *px = o.after.at(x, y);
      ASSERT_EQ(std::vector<int>(px, px + 4), (std::vector<int>{255, 255, 0, 127}));
    }
  EXPECT_FALSE(o.stored);
}

// Differs from the defaults in scale, seed, perturbation, blend curve and both colours, so a
// picture drawn from the defaults by mistake would not match.
SinusVals stored_record() {
  SinusVals v = sinus_default_vals;
  v.xscale = 4.5;
  v.seed = 777;
  v.perturb = 0;
  v.blend = SINUS_BLEND_SINUSOIDAL;
  v.col1[0] = 30;
  v.col2[3] = 100;
  return v;
}

// Copies col1 and col2 as they are and ignores colors, so the result fits only where the chosen
// colours are the source, as in the defaults, or where the drawable is gray.
ref::Settings settings_of(const SinusVals &v) {
  ref::Settings s;
  s.xscale = v.xscale, s.yscale = v.yscale, s.complex = v.complex;
  s.blend_power = v.blend_power, s.seed = v.seed, s.tiling = v.tiling;
  s.perturb = v.perturb, s.blend = v.blend;
  for (int i = 0; i < 4; i++) s.from[i] = v.col1[i], s.to[i] = v.col2[i];
  return s;
}

TEST(SinusDriver, LastValuesRenderTheStoredRecord) {
  const SinusVals v = stored_record();
  const Outcome o = call(
      KELO_RGBA_IMAGE,
      [](gint32 i, gint32 d) {
        auto p = full_params(KELO_RUN_WITH_LAST_VALS, i, d);
        p.resize(3);
        return p;
      },
      &v, sizeof v);
  ASSERT_EQ(o.status, KELO_PDB_SUCCESS);
  EXPECT_EQ(o.after.data, ref::render(settings_of(v), 21, 17, 4));
  EXPECT_EQ(o.journal.displays_flushed, 1);
  // The run reads the record but must not write one. The journal is asked instead of o.stored
  // because a record was put into the host beforehand.
  EXPECT_TRUE(o.journal.stored.empty());
}

// A damaged record's non-finite doubles fall back to their defaults.
TEST(SinusDriver, LastValuesWithNonFiniteDoublesUseTheDefaultsForThem) {
  SinusVals v = stored_record();
  v.xscale = NAN;
  v.blend_power = -INFINITY;
  const Outcome o = call(
      KELO_RGB_IMAGE,
      [](gint32 i, gint32 d) {
        auto p = full_params(KELO_RUN_WITH_LAST_VALS, i, d);
        p.resize(3);
        return p;
      },
      &v, sizeof v);
  ASSERT_EQ(o.status, KELO_PDB_SUCCESS);
  // v is changed only after the run, which saw the damaged record. The expected picture keeps the
  // other stored values, such as seed 777, and replaces just these two.
  v.xscale = sinus_default_vals.xscale;
  v.blend_power = sinus_default_vals.blend_power;
  EXPECT_EQ(o.after.data, ref::render(settings_of(v), 21, 17, 3));
}

// A record of another size is not this plug-in's: the defaults are used.
TEST(SinusDriver, LastValuesOfTheWrongSizeAreIgnored) {
  // The record differs from the defaults, so using it in spite of its size would show in the
  // pixels, for example through xscale 4.5 instead of 15.
  const SinusVals v = stored_record();
  const Outcome o = call(
      KELO_RGB_IMAGE,
      [](gint32 i, gint32 d) {
        auto p = full_params(KELO_RUN_WITH_LAST_VALS, i, d);
        p.resize(3);
        return p;
      },
      &v, sizeof v - 4);
  ASSERT_EQ(o.status, KELO_PDB_SUCCESS);
  EXPECT_EQ(o.after.data, ref::render(settings_of(sinus_default_vals), 21, 17, 3));
}

// An unknown run mode renders with the values present.
TEST(SinusDriver, UnknownRunModeRendersTheCurrentValues) {
  const Outcome o = call(KELO_GRAY_IMAGE, [](gint32 i, gint32 d) {
    auto p = full_params(7, i, d);
    p.resize(3);
    return p;
  });
  ASSERT_EQ(o.status, KELO_PDB_SUCCESS);
  EXPECT_EQ(o.after.data, ref::render(settings_of(sinus_default_vals), 21, 17, 1));
  EXPECT_EQ(o.journal.displays_flushed, 1);
  EXPECT_FALSE(o.stored);
}

// Without a display the interactive run cannot show its dialog: an
// execution error with a message, the drawable untouched.
TEST(SinusDriver, InteractiveWithoutDisplayIsAnExecutionError) {
  // Clearing the variables does not close a display that is already open, so the failure could not
  // be provoked then.
  if (gdk_display_get_default() != nullptr) GTEST_SKIP() << "a display is already open here";
  // Hide the display for this call only; later tests in this process need it.
  std::vector<std::pair<const char *, std::string>> saved;
  // The values are copied into strings, because the pointer from getenv need not stay valid after
  // unsetenv. A variable that is not set is not saved and so stays unset afterwards.
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char *value = getenv(name)) saved.emplace_back(name, value);
  for (const auto &entry : saved) unsetenv(entry.first);
  // As the host reaches the plug-in: through the frame, which opens the display.
  const Outcome o = call(
      KELO_RGB_IMAGE,
      [](gint32 i, gint32 d) {
        auto p = full_params(KELO_RUN_INTERACTIVE, i, d);
        p.resize(3);
        return p;
      },
      nullptr, 0, kelo_frame_run);
  for (const auto &entry : saved) setenv(entry.first, entry.second.c_str(), 1);
  EXPECT_EQ(o.status, KELO_PDB_EXECUTION_ERROR);
  EXPECT_EQ(o.after.data, o.before.data);
  EXPECT_EQ(o.journal.messages.size(), 1u);
  EXPECT_FALSE(o.stored);
}

}  // namespace
