// The plug-in's own run and dialog against the in-process host: every
// control writes mvals, OK renders and stores, Cancel and closing do
// neither; the checks a caller from outside cannot reach through `kelo`.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "frame.h"
#include "kelo_testing.h"
#include "keloui.h"
#include "keloui_testing.h"
#include "mosaic.h"
#include "reference.h"

namespace {

namespace ui = keloui_testing;
using kelo_testing::InProcessHost;
using kelo_testing::Pixels;

// Drives the plug-in's entry point in-process and collects what a run leaves behind: status,
// pixels, stored record and journal. run_mode builds the host and the argument records and, for an
// interactive run, queues a step that handles the dialog from inside its main loop. The tests then
// compare the pixels with the reference renderer or with the untouched input. mvals and the rand
// () generator outlive a run, so run_mode resets both first. The status stays -1 if the entry
// point hands back no values.
struct Result {
  gint32 status = -1;
  Pixels before, after;
  std::optional<std::vector<uint8_t>> stored;
  kelo_testing::Journal journal;
};

// One run on a fresh host with a fresh generator, as in a new process.
// params: the records from 3 on (non-interactive); step: the dialog's
// handling (interactive), which must end it.
Result run_mode(gint32 mode, const std::vector<KeloParam> &params,
                std::function<void(GtkWidget *)> step = nullptr,
                const MosaicParams *last = nullptr, size_t last_size = sizeof(MosaicParams)) {
  mvals = mosaic_default_params;
  std::srand(1);
  Result r;
  InProcessHost host(16);
  r.before = kelo_testing::make_pixels(KELO_RGB_IMAGE, 30, 26, 6);
  const gint32 drawable = host.add_image(r.before);
  if (last) host.set_last_values(MOSAIC_DATA_KEY, last, last_size);
  host.attach();
  if (step)
    ui::when_idle([step] {
      GtkWidget *dialog = ui::toplevel_with_title("Mosaic");
      if (dialog == nullptr) {
        ADD_FAILURE() << "no Mosaic dialog";
        // With no dialog to hand to step, nothing else here would end the main loop.
        gtk_main_quit();
        return;
      }
      step(dialog);
      // A step that stops early may leave the dialog open; Cancel then closes it so that run_proc
      // can return.
      if (GtkWidget *still = ui::toplevel_with_title("Mosaic"))
        ui::click(ui::find_button(still, "Cancel"));
    });
  std::vector<KeloParam> all(3);
  all[0].type = KELO_PDB_INT32, all[0].data.d_int32 = mode;
  all[1].type = KELO_PDB_IMAGE, all[1].data.d_image = host.image_of(drawable);
  all[2].type = KELO_PDB_DRAWABLE, all[2].data.d_drawable = drawable;
  // The settings follow the three fixed records, so a full non-interactive call has 3 + 11 = 14.
  // The other modes pass just the three.
  all.insert(all.end(), params.begin(), params.end());
  gint nret = 0;
  KeloParam *ret = nullptr;
  PLUG_IN_INFO.run_proc("plug_in_mosaic", (gint)all.size(), all.data(), &nret, &ret);
  if (ret) r.status = ret[0].data.d_status;
  host.detach();
  r.after = host.pixels(drawable);
  r.stored = host.stored(MOSAIC_DATA_KEY);
  r.journal = host.journal();
  return r;
}

// Lists the settings in calling order: six floats at 0 .. 5, then five integers at 6 .. 10. Index
// 8 is therefore tile_type. The order has to match what the plug-in reads after its first three
// records.
std::vector<KeloParam> records_of(const MosaicParams &p) {
  std::vector<KeloParam> r(11);
  const double d[6] = {p.tile_size,     p.tile_height, p.tile_spacing,
                       p.tile_neatness, p.light_dir,   p.color_variation};
  for (int i = 0; i < 6; i++) r[i].type = KELO_PDB_FLOAT, r[i].data.d_float = d[i];
  const gint32 n[5] = {p.antialiasing, p.color_averaging, p.tile_type, p.tile_surface,
                       p.grout_color};
  for (int i = 0; i < 5; i++) r[6 + i].type = KELO_PDB_INT32, r[6 + i].data.d_int32 = n[i];
  return r;
}

// The bounds span the whole picture, as run_mode sets no selection on the host.
Pixels expected(const Pixels &in, const MosaicParams &p) {
  return mosaic_reference::render(in, 0, 0, in.width, in.height, p);
}

TEST(MosaicPlugin, NonFiniteOrMistypedParametersAreCallingErrors) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  // One float field at a time is made bad while the others keep their defaults, so a rejection can
  // only come from that field. The unchanged pixels and the undo count of 0 show that it happens
  // before any drawing.
  for (int field = 0; field < 6; field++)
    for (double bad : {nan, inf, -inf}) {
      std::vector<KeloParam> r = records_of(mosaic_default_params);
      r[field].data.d_float = bad;
      const Result res = run_mode(KELO_RUN_NONINTERACTIVE, r);
      EXPECT_EQ(res.status, KELO_PDB_CALLING_ERROR) << field << " " << bad;
      EXPECT_EQ(res.after.data, res.before.data);
      EXPECT_EQ(res.journal.undo_steps, 0);
    }
  std::vector<KeloParam> r = records_of(mosaic_default_params);
  // tile_type sent as a float: the record's type is checked, not just its value.
  r[8].type = KELO_PDB_FLOAT;
  EXPECT_EQ(run_mode(KELO_RUN_NONINTERACTIVE, r).status, KELO_PDB_CALLING_ERROR);
  r = records_of(mosaic_default_params);
  // One record short, 13 instead of 14.
  r.pop_back();
  EXPECT_EQ(run_mode(KELO_RUN_NONINTERACTIVE, r).status, KELO_PDB_CALLING_ERROR);
}

// A stored record that cannot be rendered gives way to the defaults.
TEST(MosaicPlugin, DamagedLastValuesFallBackToTheDefaults) {
  MosaicParams damaged = mosaic_default_params;
  damaged.tile_size = 0;
  damaged.tile_type = 7;
  const Result r = run_mode(KELO_RUN_WITH_LAST_VALS, {}, nullptr, &damaged);
  EXPECT_EQ(r.status, KELO_PDB_SUCCESS);
  EXPECT_EQ(r.after.data, expected(r.before, mosaic_default_params).data);
  // The counterpart: a valid record must really be used. Without it, a plug-in that ignored stored
  // values and took the defaults each time would pass as well.
  MosaicParams good = mosaic_default_params;
  good.tile_type = SQUARES, good.tile_size = 7;
  const Result g = run_mode(KELO_RUN_WITH_LAST_VALS, {}, nullptr, &good);
  EXPECT_EQ(g.after.data, expected(g.before, good).data);
  // A run with last values reads the record but does not store it again.
  EXPECT_TRUE(g.journal.stored.empty());
}

// The spin button emits its change signal during the call, so a caller can read mvals straight
// afterwards. GTK limits the value to the button's range: 500 for the tile size arrives as 100. A
// failed ASSERT leaves only this helper, and the calling test goes on.
void set_spin(GtkWidget *dialog, const char *label, double value) {
  GtkWidget *spin = ui::find_labelled(dialog, label);
  ASSERT_NE(spin, nullptr) << label;
  ASSERT_TRUE(GTK_IS_SPIN_BUTTON(spin)) << label;
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
}

TEST(MosaicDialog, EveryControlWritesItsFieldAndOkStores) {
  ui::init_gtk();
  // The steps act on one dialog, so their effects add up and their order counts: FG/BG Lighting is
  // switched on before it is switched off, and the size of 9.5 is replaced by 100 at the end. Each
  // predicate reads mvals right after its action, before OK is pressed.
  struct Step {
    const char *what;
    std::function<void(GtkWidget *)> act;
    std::function<bool()> written;
  } steps[] = {
      {"Antialiasing", [](GtkWidget *d) { ui::set_active(ui::find_button(d, "Antialiasing"), false); },
       [] { return mvals.antialiasing == 0; }},
      {"Color Averaging", [](GtkWidget *d) { ui::set_active(ui::find_button(d, "Color Averaging"), false); },
       [] { return mvals.color_averaging == 0; }},
      {"Pitted Surfaces", [](GtkWidget *d) { ui::set_active(ui::find_button(d, "Pitted Surfaces"), true); },
       [] { return mvals.tile_surface == ROUGH; }},
      {"FG/BG Lighting", [](GtkWidget *d) { ui::set_active(ui::find_button(d, "FG/BG Lighting"), true); },
       [] { return mvals.grout_color == FG_BG; }},
      {"FG/BG Lighting off", [](GtkWidget *d) { ui::set_active(ui::find_button(d, "FG/BG Lighting"), false); },
       [] { return mvals.grout_color == BW; }},
      {"Squares", [](GtkWidget *d) { ui::set_active(ui::find_button(d, "Squares"), true); },
       [] { return mvals.tile_type == SQUARES; }},
      {"Octagons", [](GtkWidget *d) { ui::set_active(ui::find_button(d, "Octagons & Squares"), true); },
       [] { return mvals.tile_type == OCTAGONS; }},
      {"Tile Size", [](GtkWidget *d) { set_spin(d, "Tile Size:", 9.5); }, [] { return mvals.tile_size == 9.5; }},
      {"Tile Height", [](GtkWidget *d) { set_spin(d, "Tile Height:", 7); }, [] { return mvals.tile_height == 7; }},
      {"Tile Spacing", [](GtkWidget *d) { set_spin(d, "Tile Spacing:", 2.5); },
       [] { return mvals.tile_spacing == 2.5; }},
      {"Tile Neatness", [](GtkWidget *d) { set_spin(d, "Tile Neatness:", 0.25); },
       [] { return mvals.tile_neatness == 0.25; }},
      {"Light Direction", [](GtkWidget *d) { set_spin(d, "Light Direction:", 300); },
       [] { return mvals.light_dir == 300; }},
      {"Color Variation", [](GtkWidget *d) { set_spin(d, "Color Variation:", 0.75); },
       [] { return mvals.color_variation == 0.75; }},
      {"beyond the range", [](GtkWidget *d) { set_spin(d, "Tile Size:", 500); },
       [] { return mvals.tile_size == 100; }},
  };
  // Filled in by the step through a reference, which works because run_mode returns only after the
  // dialog has ended.
  MosaicParams final_vals{};
  const Result r = run_mode(KELO_RUN_INTERACTIVE, {}, [&](GtkWidget *dialog) {
    EXPECT_NE(ui::find_frame(dialog, "Options"), nullptr);
    EXPECT_NE(ui::find_frame(dialog, "Tiling Primitives"), nullptr);
    EXPECT_NE(ui::find_frame(dialog, "Parameter Settings"), nullptr);
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(ui::find_button(dialog, "Hexagons"))));
    for (const Step &s : steps) {
      s.act(dialog);
      EXPECT_TRUE(s.written()) << s.what;
    }
    // Copied before OK, so the picture and the stored record are compared with what the controls
    // wrote, not with anything the run does to mvals later.
    final_vals = mvals;
    ui::click(ui::find_button(dialog, "OK"));
  });
  EXPECT_EQ(r.status, KELO_PDB_SUCCESS);
  EXPECT_EQ(r.after.data, expected(r.before, final_vals).data);
  ASSERT_TRUE(r.stored.has_value());
  // The size has to be settled first, as memcmp reads a full record from the stored bytes.
  ASSERT_EQ(r.stored->size(), sizeof(MosaicParams));
  EXPECT_EQ(std::memcmp(r.stored->data(), &final_vals, sizeof final_vals), 0);
  EXPECT_EQ(r.journal.displays_flushed, 1);
  EXPECT_EQ(r.journal.progress_texts,
            (std::vector<std::string>{"Finding Edges...", "Rendering Tiles..."}));
}

TEST(MosaicDialog, CancelAndCloseChangeNothing) {
  ui::init_gtk();
  for (bool close : {false, true}) {
    const Result r = run_mode(KELO_RUN_INTERACTIVE, {}, [close](GtkWidget *dialog) {
      // Changes a setting first, so that leaving without OK has an edit to discard.
      set_spin(dialog, "Tile Size:", 40);
      if (close)
        ui::close_window(dialog);
      else
        ui::click(ui::find_button(dialog, "Cancel"));
    });
    // Leaving the dialog is not an error: the caller gets success, and only the pixels, the store
    // and the journal tell that nothing was done.
    EXPECT_EQ(r.status, KELO_PDB_SUCCESS) << close;
    EXPECT_EQ(r.after.data, r.before.data) << close;
    EXPECT_FALSE(r.stored.has_value()) << close;
    EXPECT_EQ(r.journal.undo_steps, 0) << close;
    EXPECT_TRUE(r.journal.tile_cache.empty()) << close;
  }
}

// The dialog opens on the stored values; OK without changes renders them,
// and a run with last values afterwards gives the same picture.
TEST(MosaicDialog, OpensOnTheLastValues) {
  ui::init_gtk();
  MosaicParams last = mosaic_default_params;
  last.tile_type = OCTAGONS, last.tile_size = 12.5, last.antialiasing = 0,
  last.tile_surface = ROUGH;
  const Result r = run_mode(
      KELO_RUN_INTERACTIVE, {},
      [](GtkWidget *dialog) {
        EXPECT_TRUE(gtk_toggle_button_get_active(
            GTK_TOGGLE_BUTTON(ui::find_button(dialog, "Octagons & Squares"))));
        EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(ui::find_button(dialog, "Antialiasing"))));
        EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(ui::find_button(dialog, "Pitted Surfaces"))));
        EXPECT_DOUBLE_EQ(
            gtk_spin_button_get_value(GTK_SPIN_BUTTON(ui::find_labelled(dialog, "Tile Size:"))), 12.5);
        ui::click(ui::find_button(dialog, "OK"));
      },
      &last);
  EXPECT_EQ(r.after.data, expected(r.before, last).data);
  // run_mode makes a new host, so the record is handed over again rather than read back from the
  // first run. ROUGH surfaces draw from rand (), so the pictures can match only because both runs
  // start from the same seed.
  const Result again = run_mode(KELO_RUN_WITH_LAST_VALS, {}, nullptr, &last);
  EXPECT_EQ(again.after.data, r.after.data);
}

}  // namespace
