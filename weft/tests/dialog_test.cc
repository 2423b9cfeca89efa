// The "Apply Canvas" dialog driven under a display: its controls edit svals,
// OK (or Return) draws and stores, Cancel and closing do neither.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "expected_canvas.h"
#include "frame.h"
#include "kelo_testing.h"
#include "keloui_testing.h"
#include "weft.h"

namespace {

using kelo_testing::InProcessHost;
using kelo_testing::Pixels;
namespace ui = keloui_testing;

// The stored form of the settings: direction in bytes 0..3, depth in bytes 4..7, both in the
// machine's byte order. On a little-endian machine record(2, 23) is 02 00 00 00 17 00 00 00.
std::vector<uint8_t> record(gint32 direction, gint32 depth) {
  std::vector<uint8_t> bytes(8);
  std::memcpy(bytes.data(), &direction, 4);
  std::memcpy(bytes.data() + 4, &depth, 4);
  return bytes;
}

class WeftDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp, so GTK is not initialised without a display, and the test body
    // does not run either.
    if (std::getenv("DISPLAY") == nullptr)
      GTEST_SKIP() << "dialog tests need DISPLAY (run them under xvfb-run)";
    ui::init_gtk();
    // svals is a global that outlives each test, so it is reset here; otherwise a test would start
    // from the values left by an earlier one.
    svals = kWeftDefaults;
  }

  // Runs the plug-in interactively; `steps` gets the dialog once it shows and
  // must end it (OK, Cancel, close). A missing dialog or widget fails the test
  // and closes whatever is open, so the main loop always ends.
  static gint32 run_dialog(InProcessHost &host, int32_t drawable,
                           std::function<void(GtkWidget *)> steps) {
    // Queued before the plug-in is called, because run_proc blocks in the dialog's main loop until
    // the steps have ended it. steps is captured by value.
    ui::when_idle([steps] {
      GtkWidget *dialog = ui::toplevel_with_title("Apply Canvas");
      if (dialog == nullptr) {
        ADD_FAILURE() << "no window titled \"Apply Canvas\"";
        gtk_main_quit();
        return;
      }
      steps(dialog);
    });
    host.attach();
    KeloParam params[3];
    // The argument order is run mode, image, drawable; the image is looked up from the drawable so
    // that the two belong together.
    params[0].type = KELO_PDB_INT32, params[0].data.d_int32 = KELO_RUN_INTERACTIVE;
    params[1].type = KELO_PDB_IMAGE, params[1].data.d_image = host.image_of(drawable);
    params[2].type = KELO_PDB_DRAWABLE, params[2].data.d_drawable = drawable;
    gint nret = 0;
    KeloParam *ret = nullptr;
    PLUG_IN_INFO.run_proc(WEFT_PROCEDURE, 3, params, &nret, &ret);
    host.detach();
    // Read after detach(), so the returned values have to outlive the host's attachment.
    return ret[0].data.d_status;
  }

  // A widget the steps need; when it is missing the dialog is destroyed.
  static GtkWidget *need(GtkWidget *widget, const char *what, GtkWidget *dialog) {
    // Callers must return at once on null, since the dialog they hold has been destroyed by then.
    if (widget == nullptr) {
      ADD_FAILURE() << "missing " << what;
      gtk_widget_destroy(dialog);
    }
    return widget;
  }

  Pixels input = kelo_testing::make_pixels(KELO_RGB_IMAGE, 40, 30, 21);
};

TEST_F(WeftDialog, ControlsEditTheRecordAndOkDrawsAndStores) {
  InProcessHost host;
  const int32_t drawable = host.add_image(input);
  const gint32 status = run_dialog(host, drawable, [](GtkWidget *dialog) {
    // The order matters. Direction 0 is the default, so starting with Top-Left makes every step,
    // Top-Right included, a real change. The last one, Bottom-Left, leaves the direction 2 that is
    // expected after OK.
    struct {
      const char *label;
      int direction;
    } radios[] = {{"Top-Left", 1}, {"Bottom-Right", 3}, {"Top-Right", 0}, {"Bottom-Left", 2}};
    // svals is checked straight after each change, so the controls must write to it immediately
    // and not when OK is pressed.
    for (const auto &radio : radios) {
      GtkWidget *button = need(ui::find_button(dialog, radio.label), radio.label, dialog);
      if (button == nullptr) return;
      ui::set_active(button, true);
      EXPECT_EQ(svals.direction, radio.direction) << radio.label;
    }
    GtkWidget *depth = need(ui::find_labelled(dialog, "Depth:"), "Depth:", dialog);
    if (depth == nullptr) return;
    // 80 and 0 are outside the spin button's range and come back as its ends, 50 and 1. 23 comes
    // last because the drawing and the stored record below expect it.
    for (auto [value, want] : {std::pair{17.0, 17}, {80.0, 50}, {0.0, 1}, {23.0, 23}}) {
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(depth), value);
      EXPECT_EQ(svals.depth, want) << "depth set to " << value;
    }
    GtkWidget *ok = need(ui::find_button(dialog, "OK"), "OK", dialog);
    if (ok != nullptr) ui::click(ok);
  });
  EXPECT_EQ(status, KELO_PDB_SUCCESS);
  // The last choices, direction 2 and depth 23, must reach both the pixels and the store.
  EXPECT_EQ(host.pixels(drawable).data, weft_test::expected_canvas(input, 2, 23).data);
  EXPECT_EQ(host.stored(WEFT_DATA_KEY), record(2, 23));
  // The settings belong under the data key; nothing may appear under the procedure name.
  EXPECT_FALSE(host.stored(WEFT_PROCEDURE));
  const kelo_testing::Journal j = host.journal();
  EXPECT_EQ(j.stored, std::vector<std::string>{WEFT_DATA_KEY});
  EXPECT_EQ(j.undo_steps, 1);
  // A lower bound, because the exact number of flushes is not part of what is tested.
  EXPECT_GE(j.displays_flushed, 1);
}

TEST_F(WeftDialog, OpensWithTheStoredValuesAndHelp) {
  InProcessHost host;
  const int32_t drawable = host.add_image(input);
  // Both values differ from the defaults 0 and 4, so a dialog that ignored the store would show up
  // in the checks below.
  host.set_last_values(WEFT_DATA_KEY, record(3, 20).data(), 8);
  const gint32 status = run_dialog(host, drawable, [](GtkWidget *dialog) {
    EXPECT_STREQ(gtk_window_get_role(GTK_WINDOW(dialog)), "weft");
    EXPECT_NE(ui::find_frame(dialog, "Parameter Settings"), nullptr);
    EXPECT_NE(ui::find_frame(dialog, "Direction"), nullptr);
    // Top-Right is the default direction, so finding it inactive shows that the stored one
    // replaced it.
    for (auto [label, active] : {std::pair{"Bottom-Right", true}, {"Top-Right", false}}) {
      GtkWidget *button = need(ui::find_button(dialog, label), label, dialog);
      if (button == nullptr) return;
      EXPECT_EQ(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)), active) << label;
    }
    GtkWidget *depth = need(ui::find_labelled(dialog, "Depth:"), "Depth:", dialog);
    if (depth == nullptr) return;
    EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(depth)), 20);
    // Help must leave the dialog open, as Cancel is still to be found and clicked afterwards. The
    // page asked for is read from the journal at the end.
    ui::press_key(dialog, GDK_KEY_F1);
    GtkWidget *cancel = need(ui::find_button(dialog, "Cancel"), "Cancel", dialog);
    if (cancel != nullptr) ui::click(cancel);
  });
  // A cancelled run also reports success, so the pixels and the store have to show that nothing
  // was done.
  EXPECT_EQ(status, KELO_PDB_SUCCESS);
  EXPECT_EQ(host.pixels(drawable).data, input.data);
  EXPECT_EQ(host.stored(WEFT_DATA_KEY), record(3, 20)) << "cancel leaves the store";
  EXPECT_EQ(host.journal().help, std::vector<std::string>{"filters/weft.html"});
}

// Cancel, closing the window and Escape draw nothing and store nothing.
TEST_F(WeftDialog, CancelAndClosingDoNothing) {
  // Each entry only ends the dialog; the loop below changes a control first.
  const std::vector<std::pair<const char *, std::function<void(GtkWidget *)>>> ways = {
      {"Cancel", [](GtkWidget *d) {
         GtkWidget *cancel = need(ui::find_button(d, "Cancel"), "Cancel", d);
         if (cancel != nullptr) ui::click(cancel);
       }},
      {"close", [](GtkWidget *d) { ui::close_window(d); }},
      {"Escape", [](GtkWidget *d) { ui::press_key(d, GDK_KEY_Escape); }},
  };
  for (const auto &way : ways) {
    SCOPED_TRACE(way.first);
    const auto end = way.second;
    // A new host for each way, so the store, undo count and progress texts start out empty.
    InProcessHost host;
    const int32_t drawable = host.add_image(input);
    const gint32 status = run_dialog(host, drawable, [end](GtkWidget *dialog) {
      // Changes a setting before leaving, so the checks below cover a discarded edit and not just
      // an untouched dialog.
      GtkWidget *radio = need(ui::find_button(dialog, "Bottom-Left"), "Bottom-Left", dialog);
      if (radio == nullptr) return;
      ui::set_active(radio, true);
      end(dialog);
    });
    EXPECT_EQ(status, KELO_PDB_SUCCESS);
    EXPECT_EQ(host.pixels(drawable).data, input.data);
    EXPECT_FALSE(host.stored(WEFT_DATA_KEY));
    EXPECT_EQ(host.journal().undo_steps, 0);
    EXPECT_TRUE(host.journal().progress_texts.empty());
  }
}

// No control is touched, so the result is drawn and stored with the defaults: direction 0 and
// depth 4.
TEST_F(WeftDialog, ReturnPressesOk) {
  InProcessHost host;
  const int32_t drawable = host.add_image(input);
  const gint32 status =
      run_dialog(host, drawable, [](GtkWidget *dialog) { ui::press_key(dialog, GDK_KEY_Return); });
  EXPECT_EQ(status, KELO_PDB_SUCCESS);
  EXPECT_EQ(host.pixels(drawable).data, weft_test::expected_canvas(input, 0, 4).data);
  EXPECT_EQ(host.stored(WEFT_DATA_KEY), record(0, 4));
}

}  // namespace
