// The driver called directly, served by the in-process host: run modes,
// parameter checks, the flare path, rendering per pixel and supersampled,
// and saving definitions.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "flare.h"
#include "flare_save.h"
#include "frame.h"
#include "glarex.h"
#include "kelo_testing.h"
#include "reference.h"

namespace {

namespace ref = glarex_reference;
using kelo_testing::InProcessHost;
using kelo_testing::Pixels;
using kelo_testing::TempDir;

// The type tag and the member of the data union have to agree, as the tag is what tells a reader
// which member is valid.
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

// The placement every test renders, centred near the drawable's right edge
// so that the flare and the supersampler's corner samples reach past it.
const PluginValues kPlacement = {38, 14, 12.0, 20.0, 30.0, 200.0, 150.0, 0, 0, 0.2, "Test"};

// Builds the full list of 14 parameters. The positions matter to the tests that edit them: 0 run
// mode, 1 image, 2 drawable, 3 name, 4 and 5 centre, 6 radius, 7 rotation, 8 hue, 9 and 10 vector
// angle and length, 11 to 13 supersampling switch, depth and threshold. The flare's name comes
// from the argument, not from v.
std::vector<KeloParam> params_for(const PluginValues &v, gint32 image, gint32 drawable,
                                  const char *name) {
  std::vector<KeloParam> p(4);
  p[0] = int32_param(KELO_RUN_NONINTERACTIVE);
  p[1].type = KELO_PDB_IMAGE;
  p[1].data.d_image = image;
  p[2].type = KELO_PDB_DRAWABLE;
  p[2].data.d_drawable = drawable;
  p[3].type = KELO_PDB_STRING;
  // Only the pointer is stored, so the string must outlive the call. A null name is passed on as
  // it is, which one test relies on.
  p[3].data.d_string = const_cast<gchar *>(name);
  for (KeloParam q : {int32_param(v.xcenter), int32_param(v.ycenter), float_param(v.radius),
                      float_param(v.rotation), float_param(v.hue), float_param(v.vangle),
                      float_param(v.vlength), int32_param(v.use_asupsample),
                      int32_param(v.asupsample_max_depth), float_param(v.asupsample_threshold)})
    p.push_back(q);
  return p;
}

// The test flare: every mode and component in use, built-in gradients only.
Glarex test_flare() {
  // Fields not set here keep the values of default_glarex. The same definition is written to disk
  // for the driver and handed to the reference, so both sides start from equal parameters.
  Glarex g = default_glarex;
  g.glow_mode = GLAREX_MODE_SCREEN;
  g.rays_mode = GLAREX_MODE_ADDITION;
  g.sflare_mode = GLAREX_MODE_OVERLAY;
  g.glow_opacity = 80;
  g.rays_opacity = 90;
  g.rays_nspikes = 9;
  g.rays_thickness = 40;
  g.sflare_size = 30;
  g.sflare_shape = GLAREX_SHAPE_POLYGON;
  g.sflare_nverts = 5;
  g.sflare_seed = 4;
  strcpy(g.sflare_sizefac, "%white");
  return g;
}

void write_flare(const std::string &path, const Glarex &g) {
  FILE *fp = fopen(path.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  ASSERT_TRUE(glarex_write(&g, fp));
  fclose(fp);
}

// What a test may vary about a run. The defaults give a 48 x 44 RGB image without a selection, a
// flare path to the folder holding "Test", and no stored values.
struct Options {
  int type = KELO_RGB_IMAGE;
  int width = 48, height = 44;
  std::optional<std::string> kelorc;  // default: glarex-path = the flare folder
  int sel[4] = {0, 0, 0, 0};          // x, y, w, h; w = 0: everything
  std::optional<PluginValues> last_values;
};

// The status starts at -1 and is replaced only when the driver returns exactly one value, so a
// call with any other number of results fails the status comparisons.
struct Outcome {
  gint32 status = -1;
  Pixels before, after;
  kelo_testing::Journal journal;
  std::string err;
};

// Runs the driver once against a fresh host. The image, selection, configuration and last values
// are all in place before the host is attached, and the status is read before it is detached. The
// caller supplies a function instead of a finished list because image and drawable ids exist only
// after add_image.
Outcome call(const Options &opt, const std::function<std::vector<KeloParam>(gint32, gint32)> &make) {
  // pvals is global and outlives a call; without the reset, values from an earlier run could leak
  // into this one.
  pvals = default_pvals;
  // The flare folder lives as long as this call, which is long enough, as the driver runs inside
  // it.
  TempDir flares;
  const Glarex g = test_flare();
  write_flare(flares.file("Test"), g);
  Outcome o;
  InProcessHost host(16);
  o.before = kelo_testing::make_pixels(opt.type, opt.width, opt.height, 5);
  const gint32 drawable = host.add_image(o.before);
  if (opt.sel[2] > 0)
    host.set_selection(host.image_of(drawable), opt.sel[0], opt.sel[1], opt.sel[2], opt.sel[3]);
  std::vector<std::string> warnings;
  // A given configuration replaces the default one entirely; the default names only the temporary
  // folder that holds "Test".
  host.host().kelorc().parse(opt.kelorc ? *opt.kelorc
                                        : "(glarex-path \"" + flares.path + "\")\n",
                             host.home(), flares.path, warnings);
  if (opt.last_values)
    host.set_last_values(GLAREX_DATA_KEY, &*opt.last_values, sizeof(PluginValues));
  host.attach();
  std::vector<KeloParam> params = make(host.image_of(drawable), drawable);
  gint nret = 0;
  KeloParam *ret = nullptr;
  // The capture surrounds run_proc alone, so err holds what was printed during the driver's run
  // and nothing from the set-up.
  testing::internal::CaptureStderr();
  PLUG_IN_INFO.run_proc("plug_in_glarex", (gint)params.size(), params.data(), &nret, &ret);
  o.err = testing::internal::GetCapturedStderr();
  if (nret == 1) o.status = ret[0].data.d_status;
  host.detach();
  o.after = host.pixels(drawable);
  o.journal = host.journal();
  return o;
}

// The usual case: a non-interactive call with the full list built from v. The name inside v is not
// used; the separate argument decides which flare is asked for.
Outcome call(const Options &opt, const PluginValues &v, const char *name = "Test") {
  return call(opt, [&](gint32 i, gint32 d) { return params_for(v, i, d, name); });
}

// Prepares the expected flare from the same definition and placement the driver is given, so the
// tests compare two computations of one picture.
ref::Flare reference_for(const Glarex &g, const PluginValues &v) {
  return ref::setup(&g, 7, v.xcenter, v.ycenter, v.radius, v.rotation, v.hue, v.vangle,
                    v.vlength);
}

bool color_type(int type) { return type == KELO_RGB_IMAGE || type == KELO_RGBA_IMAGE; }
bool alpha_type(int type) { return type == KELO_RGBA_IMAGE || type == KELO_GRAYA_IMAGE; }

// The source pixel widened to four channels: grey is repeated in all three colours, and a type
// without alpha counts as opaque. Alpha is the last byte of a pixel, for example s[1] in a
// two-byte grey pixel. Points outside the image are black, transparent if the type has alpha.
ref::Pix source_rgba(const Pixels &p, int x, int y) {
  if (x < 0 || y < 0 || x >= p.width || y >= p.height)
    return {{0, 0, 0, alpha_type(p.type) ? 0 : 255}};
  const uint8_t *s = p.at(x, y);
  ref::Pix c;
  for (int k = 0; k < 3; k++) c.c[k] = color_type(p.type) ? s[k] : s[0];
  c.c[3] = alpha_type(p.type) ? s[p.bpp - 1] : 255;
  return c;
}

TEST(GlarexDriver, RendersEveryPixelOfTheSelectionFromTheFormulas) {
  for (int type : {KELO_RGB_IMAGE, KELO_RGBA_IMAGE, KELO_GRAY_IMAGE, KELO_GRAYA_IMAGE}) {
    Options opt;
    opt.type = type;
    // Covers x 10 to 43 and y 4 to 33, that is 34 * 30 = 1020 pixels, leaving a border on every
    // side that must stay as it was.
    opt.sel[0] = 10, opt.sel[1] = 4, opt.sel[2] = 34, opt.sel[3] = 30;
    const Outcome o = call(opt, kPlacement);
    ASSERT_EQ(o.status, KELO_PDB_SUCCESS) << type << o.err;
    const Glarex g = test_flare();
    const ref::Flare f = reference_for(g, kPlacement);
    int changed = 0;
    for (int y = 0; y < o.after.height; y++)
      for (int x = 0; x < o.after.width; x++) {
        const uint8_t *got = o.after.at(x, y), *was = o.before.at(x, y);
        const bool inside = x >= 10 && x < 44 && y >= 4 && y < 34;
        // Starts from the old pixel, so outside the selection the expectation is simply
        // "unchanged"; inside, the bytes are overwritten below.
        std::vector<int> want(was, was + o.before.bpp);
        if (inside) {
          // The flare's coordinates are the drawable's, not the selection's.
          const ref::Pix c = ref::flare(f, x, y, source_rgba(o.before, x, y));
          // Grey types store a weighted sum of the three colours, cut to an integer. The added
          // 0.001 keeps a sum just below a whole number from losing a level: white should give
          // 255, but rounding in the weights could leave 254.999... and so 254.
          if (color_type(type))
            for (int k = 0; k < 3; k++) want[k] = c.c[k];
          else
            want[0] = (int)(0.3 * c.c[0] + 0.59 * c.c[1] + 0.11 * c.c[2] + 0.001);
          if (alpha_type(type)) want[o.before.bpp - 1] = c.c[3];
        }
        ASSERT_EQ(std::vector<int>(got, got + o.after.bpp), want)
            << "type " << type << " at " << x << "," << y;
        changed += memcmp(got, was, o.after.bpp) != 0;
      }
    // Guards against a comparison that holds only because the flare barely touched the image.
    EXPECT_GT(changed, 100) << type;
    EXPECT_EQ(o.journal.progress_texts, std::vector<std::string>{"Glarex..."});
    ASSERT_FALSE(o.journal.progress.empty());
    EXPECT_DOUBLE_EQ(o.journal.progress.back(), 1.0);
    // The image width over the 16 given to the host, plus two: 48 / 16 + 2 = 5, asked for once.
    EXPECT_EQ(o.journal.tile_cache, std::vector<int64_t>{48 / 16 + 2});
    EXPECT_EQ(o.journal.undo_steps, 1);
    ASSERT_EQ(o.journal.updates.size(), 1u);
    // The first number is compared with itself, so only the rectangle is fixed: x 10, y 4, width
    // 34, height 30, the selection and no more.
    EXPECT_EQ(o.journal.updates[0], (std::vector<int32_t>{o.journal.updates[0][0], 10, 4, 34, 30}));
    EXPECT_EQ(o.journal.displays_flushed, 0);  // non-interactive
    EXPECT_TRUE(o.journal.stored.empty());
  }
}

// With depth 0 no cell is divided further, so each pixel is the plain mean of its four corners and
// can be predicted exactly.
TEST(GlarexDriver, SupersamplingAtDepthZeroAveragesFourIntegerPoints) {
  // Corners at x + 1 and y + 1 reach past the right and bottom edges, where
  // the source reads as black: transparent with an alpha channel, opaque
  // without.
  for (int type : {KELO_RGB_IMAGE, KELO_RGBA_IMAGE, KELO_GRAY_IMAGE, KELO_GRAYA_IMAGE}) {
    Options opt;
    opt.type = type;
    PluginValues v = kPlacement;
    v.use_asupsample = 1;
    v.asupsample_max_depth = 0;
    // Moves the flare down from 14 to 36 in an image 44 high, so the samples beyond the bottom
    // edge count as well as those beyond the right one.
    v.ycenter = 36;
    const Outcome o = call(opt, v);
    ASSERT_EQ(o.status, KELO_PDB_SUCCESS) << type << o.err;
    const Glarex g = test_flare();
    const ref::Flare f = reference_for(g, v);
    for (int y = 0; y < o.after.height; y++)
      for (int x = 0; x < o.after.width; x++) {
        double sum[4] = {0, 0, 0, 0};
        // For the last column, x = 47, two of the corners lie at 48, outside the image;
        // source_rgba supplies the black they are rendered over.
        for (auto [cx, cy] : {std::pair{x, y}, {x + 1, y}, {x, y + 1}, {x + 1, y + 1}}) {
          const ref::Pix c = ref::flare(f, cx, cy, source_rgba(o.before, cx, cy));
          // Channels are summed as fractions of 1 and turned back into bytes by truncation:
          // corners of 100, 100, 101 and 101 average 100.5 and are stored as 100.
          for (int k = 0; k < 4; k++) sum[k] += c.c[k] / 255.0;
        }
        double avg[4];
        for (int k = 0; k < 4; k++) avg[k] = sum[k] * 0.25;
        std::vector<int> want;
        // Here the 0.001 is added in the 0 to 1 range, before scaling, and so is worth about a
        // quarter of a level, unlike in the per-pixel test, where it is added to a sum already in
        // levels.
        if (color_type(type))
          for (int k = 0; k < 3; k++) want.push_back((int)(avg[k] * 255));
        else
          want.push_back((int)((0.3 * avg[0] + 0.59 * avg[1] + 0.11 * avg[2] + 0.001) * 255));
        // Alpha is averaged like a colour, and the colours are not weighted by it.
        if (alpha_type(type)) want.push_back((int)(avg[3] * 255));
        const uint8_t *got = o.after.at(x, y);
        ASSERT_EQ(std::vector<int>(got, got + o.after.bpp), want)
            << "type " << type << " at " << x << "," << y;
      }
    // Progress: the fraction of rows done, ending at 1.
    ASSERT_EQ(o.journal.progress.size(), (size_t)o.after.height);
    EXPECT_DOUBLE_EQ(o.journal.progress[0], 1.0 / o.after.height);
    EXPECT_DOUBLE_EQ(o.journal.progress.back(), 1.0);
  }
}

// At depth 3 cells may be divided, so no exact colours are expected. What must hold is that pixels
// outside the selection keep every byte, although the corners of the last column and row lie just
// beyond it.
TEST(GlarexDriver, SupersamplingChangesOnlyTheSelection) {
  Options opt;
  opt.type = KELO_RGBA_IMAGE;
  opt.sel[0] = 10, opt.sel[1] = 20, opt.sel[2] = 20, opt.sel[3] = 20;
  PluginValues v = kPlacement;
  v.xcenter = 20;
  v.ycenter = 30;
  v.use_asupsample = 1;
  v.asupsample_max_depth = 3;
  const Outcome o = call(opt, v);
  ASSERT_EQ(o.status, KELO_PDB_SUCCESS) << o.err;
  int changed = 0;
  for (int y = 0; y < o.after.height; y++)
    for (int x = 0; x < o.after.width; x++) {
      const bool inside = x >= 10 && x < 30 && y >= 20 && y < 40;
      const bool same = memcmp(o.after.at(x, y), o.before.at(x, y), 4) == 0;
      if (!inside) {
        ASSERT_TRUE(same) << x << "," << y;
      }
      changed += !same;
    }
  // The selection has 20 * 20 = 400 pixels; more than half of them have to change.
  EXPECT_GT(changed, 200);
  EXPECT_DOUBLE_EQ(o.journal.progress.back(), 1.0);
}

TEST(GlarexDriver, AFlareThatIsNotLoadedIsAnExecutionError) {
  // The null name takes the same way out as an unknown one; for it, only the beginning "Not found
  // " is required.
  for (const char *name : {"Nope", (const char *)nullptr}) {
    const Outcome o = call(Options(), kPlacement, name);
    EXPECT_EQ(o.status, KELO_PDB_EXECUTION_ERROR);
    EXPECT_EQ(o.after.data, o.before.data);
    // The lookup has to fail before the drawable is touched: no undo step is opened and no area is
    // reported as changed.
    EXPECT_EQ(o.journal.undo_steps, 0);
    EXPECT_TRUE(o.journal.updates.empty());
    EXPECT_NE(o.err.find(std::string("Not found ") + (name ? name : "")), std::string::npos)
        << o.err;
  }
}

// Each case takes a valid list and spoils one thing, so a refusal can only come from that edit.
// The driver must answer with a calling error before any progress text, which means before
// rendering starts.
TEST(GlarexDriver, CallingErrorsLeaveTheDrawableAlone) {
  using Edit = std::function<void(std::vector<KeloParam> &)>;
  // NaN compares false with everything, so a check written as "radius <= 0" would let it through;
  // it needs a case of its own.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The edits address parameters by position: 6 is the radius, 7 the rotation, 8 the hue, 12 the
  // depth and 13 the threshold.
  const struct {
    const char *what;
    Edit edit;
  } cases[] = {
      {"13 parameters", [](auto &p) { p.pop_back(); }},
      {"15 parameters", [](auto &p) { p.push_back(int32_param(0)); }},
      {"radius 0", [](auto &p) { p[6].data.d_float = 0; }},
      {"negative radius", [](auto &p) { p[6].data.d_float = -3; }},
      {"radius NaN", [nan](auto &p) { p[6].data.d_float = nan; }},
      {"hue infinite", [](auto &p) { p[8].data.d_float = INFINITY; }},
      {"threshold NaN", [nan](auto &p) { p[13].data.d_float = nan; }},
      {"depth -1", [](auto &p) { p[12].data.d_int32 = -1; }},
      {"depth 17", [](auto &p) { p[12].data.d_int32 = 17; }},
      {"an int where a float is registered", [](auto &p) { p[7] = int32_param(1); }},
  };
  for (const auto &c : cases) {
    const Outcome o = call(Options(), [&](gint32 i, gint32 d) {
      auto p = params_for(kPlacement, i, d, "Test");
      c.edit(p);
      return p;
    });
    EXPECT_EQ(o.status, KELO_PDB_CALLING_ERROR) << c.what;
    EXPECT_EQ(o.after.data, o.before.data) << c.what;
    EXPECT_TRUE(o.journal.progress_texts.empty()) << c.what;
  }
}

TEST(GlarexDriver, IndexedDrawablesAreRefused) {
  Options opt;
  opt.type = KELO_INDEXED_IMAGE;
  const Outcome o = call(opt, kPlacement);
  // The parameters themselves are valid, so this is an execution error and not a calling error.
  EXPECT_EQ(o.status, KELO_PDB_EXECUTION_ERROR);
  EXPECT_EQ(o.after.data, o.before.data);
  EXPECT_EQ(o.journal.messages,
            std::vector<std::string>{"Glarex: cannot operate on indexed color images"});
}

TEST(GlarexDriver, LastValuesRunRendersTheStoredRecord) {
  Options opt;
  PluginValues v = kPlacement;
  // The record says 5 where the parameter list says 38, so the rendered picture shows which of the
  // two was used.
  v.xcenter = 5;
  opt.last_values = v;
  const Outcome o = call(opt, [](gint32 i, gint32 d) {
    auto p = params_for(kPlacement, i, d, "Test");
    p[0].data.d_int32 = KELO_RUN_WITH_LAST_VALS;
    // Leaves run mode, image and drawable only: in this mode a short list is accepted, and the
    // placement has to come from the record.
    p.resize(3);
    return p;
  });
  ASSERT_EQ(o.status, KELO_PDB_SUCCESS) << o.err;
  const Glarex g = test_flare();
  const ref::Flare f = reference_for(g, v);
  // One pixel is enough here: 5, 14 is the centre given by the record.
  const ref::Pix c = ref::flare(f, 5, 14, source_rgba(o.before, 5, 14));
  EXPECT_EQ(std::vector<int>(o.after.at(5, 14), o.after.at(5, 14) + 3),
            (std::vector<int>{c.c[0], c.c[1], c.c[2]}));
  // Unlike a non-interactive run, this mode refreshes the displays once. It reads the stored
  // values but does not store them again.
  EXPECT_EQ(o.journal.displays_flushed, 1);
  EXPECT_TRUE(o.journal.stored.empty());

  // A damaged record: a name without its terminator and a depth out of range.
  memset(v.glarex_name, 'x', sizeof v.glarex_name);
  v.use_asupsample = 1;
  v.asupsample_max_depth = 1000;
  opt.last_values = v;
  // The full list is passed this time, with "Test" as the name. The error below still speaks of
  // the damaged name, so the list does not override the record.
  const Outcome bad = call(opt, [](gint32 i, gint32 d) {
    auto p = params_for(kPlacement, i, d, "Test");
    p[0].data.d_int32 = KELO_RUN_WITH_LAST_VALS;
    return p;
  });
  EXPECT_EQ(bad.status, KELO_PDB_EXECUTION_ERROR);  // no flare of 255 x's
  // The name is cut to 255 characters to make room for a terminator; the line break right after
  // them shows that nothing behind the field was read.
  EXPECT_NE(bad.err.find("Not found " + std::string(255, 'x') + "\n"), std::string::npos);
}

TEST(GlarexDriver, FlarePathMessages) {
  // No key: the set-up hint, and no definitions.
  Options none;
  none.kelorc = "";
  Outcome o = call(none, kPlacement);
  EXPECT_EQ(o.status, KELO_PDB_EXECUTION_ERROR);
  ASSERT_EQ(o.journal.messages.size(), 1u);
  // rfind with position 0 tests for a prefix only. The rest of the message contains a path that
  // differs from run to run.
  EXPECT_EQ(o.journal.messages[0].rfind(
                "No glarex-path in kelorc:\nYou need to add an entry like\n(glarex-path "
                "\"${kelo_dir}\\\\glarex;${kelo_data_dir}\\\\glarex\")\nto your ",
                0),
            0u)
      << o.journal.messages[0];
  EXPECT_NE(o.journal.messages[0].find("/kelorc file."), std::string::npos);

  // Missing directories are listed; an existing one written without a
  // trailing separator still finds its files.
  TempDir dir;
  const Glarex g = test_flare();
  write_flare(dir.file("Test"), g);
  Options some;
  // The existing folder stands between two missing ones, so the search has to go on past a
  // failure. The "%s" must come out unchanged in the message, which it would not if the text were
  // used as a format string.
  some.kelorc = "(glarex-path \"/nonexistent-a;" + dir.path + ";/nonexistent-%s\")\n";
  o = call(some, kPlacement);
  EXPECT_EQ(o.status, KELO_PDB_SUCCESS) << o.err;
  ASSERT_EQ(o.journal.messages.size(), 1u);
  // Only the missing folders are listed, in path order and with the separator added. A partly
  // wrong path is reported but does not stop the rendering.
  EXPECT_EQ(o.journal.messages[0],
            "glarex-path misconfigured - the following directories were not found\n"
            "/nonexistent-a/\n/nonexistent-%s/");
}

TEST(GlarexSave, MessagesAndFiles) {
  InProcessHost host(16);
  host.add_image(kelo_testing::make_pixels(KELO_RGB_IMAGE, 4, 4));
  host.attach();

  // Without a flare path: the hint once, nothing written.
  Glarex *a = glarex_new_with_default("A"), *b = glarex_new_with_default("B");
  // message_ok is a global flag; clearing it makes the hint due again, whatever ran before. Of the
  // two saves below only the first may then show it.
  message_ok = FALSE;
  glarex_save(a);
  glarex_save(b);
  EXPECT_EQ(a->filename, nullptr);

  // With one: into its writable directory, and read back the same.
  TempDir dir;
  // The list owns its strings, hence the allocated copy, released at the end by kelo_path_free.
  // Entries carry a trailing separator.
  glarex_path_list = g_list_append(nullptr, g_strconcat(dir.path.c_str(), "/", nullptr));
  // A value changed after the failed save, so that reading 77 back proves the file holds the
  // current state.
  a->rays_nspikes = 77;
  glarex_save(a);
  ASSERT_NE(a->filename, nullptr);
  EXPECT_EQ(std::string(a->filename), dir.file("A"));
  Glarex *back = glarex_load(a->filename, "A");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->rays_nspikes, 77);
  glarex_free(back);

  // A file that cannot be opened: the warning, nothing else.
  g_free(b->filename);
  // A definition that has a file name is saved there, whatever the path list says, so setting the
  // field is enough to steer the save to a place that fails.
  b->filename = g_strdup("/nonexistent-dir/B");
  testing::internal::CaptureStderr();
  glarex_save(b);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("could not open \"/nonexistent-dir/B\""),
            std::string::npos);
  // A write that fails (a full device): the write warning.
  g_free(b->filename);
  // This device can be opened, but writes to it report a full disk. Because stdio buffers, a short
  // text may fail only when it is flushed or closed, so the check has to cover that moment too.
  b->filename = g_strdup("/dev/full");
  testing::internal::CaptureStderr();
  glarex_save(b);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("could not write \"/dev/full\""),
            std::string::npos);

  kelo_path_free(glarex_path_list);
  glarex_path_list = nullptr;
  glarex_free(a);
  glarex_free(b);
  host.detach();
  const auto messages = host.journal().messages;
  // One message for four saves that wrote no file: the second save without a path is silent, and
  // file errors go to stderr instead of the host.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Glarex `A' is not saved.\nIf you add a new entry in ", 0), 0u);
  EXPECT_NE(messages[0].find("(glarex-path \"${kelo_dir}\\\\glarex\")\nand make a directory "),
            std::string::npos);
}

}  // namespace
