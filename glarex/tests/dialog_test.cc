// The main dialog under a display: the incremental preview against the flare
// computation, every control of the "Settings" page, clicks in the preview,
// passes ended cleanly, and the selector's New, Copy and Delete on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "dialog_support.h"
#include "ui_support.h"

namespace {

namespace ui = keloui_testing;
using namespace glarex_ui_test;
using kelo_testing::TempDir;

// Copies the stored bytes into a zeroed record. A run that stored nothing fails the expectation
// without stopping the test, and a record of another size is not copied, so in both cases the
// caller goes on comparing against zeros.
PluginValues stored_values(const RunResult &r) {
  PluginValues v{};
  EXPECT_TRUE(r.stored.has_value());
  if (r.stored && r.stored->size() == sizeof v) memcpy(&v, r.stored->data(), sizeof v);
  return v;
}

// Matches a whole message, not a part of one: text before or after the wanted string makes this
// false.
bool has_message(const RunResult &r, const std::string &text) {
  return std::find(r.journal.messages.begin(), r.journal.messages.end(), text) !=
         r.journal.messages.end();
}

GtkWidget *entry_of(GtkWidget *box) {
  std::vector<GtkWidget *> entries = ui::find_all(box, GTK_TYPE_ENTRY);
  return entries.empty() ? nullptr : entries[0];
}

// Presses "New" or "Copy", answers the string box with name (or cancels it
// when name is empty) and returns the text the box proposed.
std::string answer_string_box(GtkWidget *dialog, const char *button, const char *title,
                              const std::string &name) {
  // The click asks for the box and the pump lets GTK process the events, so the lookup by title
  // below can find it.
  ui::click(ui::find_button(dialog, button));
  ui::pump();
  GtkWidget *box = ui::toplevel_with_title(title);
  // The function returns a value, so a fatal ASSERT cannot be used here. The failure is recorded
  // and the empty string makes the caller's comparison with the proposed name fail as well.
  if (box == nullptr) {
    ADD_FAILURE() << "no box " << title;
    return "";
  }
  EXPECT_FALSE(gtk_widget_get_sensitive(dialog)) << "the main dialog waits for the box";
  GtkWidget *entry = entry_of(box);
  // The proposal has to be copied before the entry changes: GTK owns the returned buffer, and
  // setting a new text or closing the box would invalidate it.
  const std::string proposed = entry ? gtk_entry_get_text(GTK_ENTRY(entry)) : "";
  if (name.empty()) {
    ui::click(ui::find_button(box, "Cancel"));
  } else {
    gtk_entry_set_text(GTK_ENTRY(entry), name.c_str());
    ui::click(ui::find_button(box, "OK"));
  }
  // Both ways out are checked alike: the box must be gone and the main dialog usable again, also
  // when the name was refused, because a refusal does not keep the box open.
  ui::pump();
  EXPECT_EQ(ui::toplevel_with_title(title), nullptr);
  EXPECT_TRUE(gtk_widget_get_sensitive(dialog)) << "the main dialog is back after the box";
  return proposed;
}

// Uses the position of the name in selector_names as the row index, so with "Bright", "Default",
// "Mine" the name "Mine" selects row 2. The assertion for an absent name leaves only this helper;
// the calling test runs on with the old selection.
void select_name(GtkWidget *list, const std::string &name) {
  std::vector<std::string> names = selector_names(list);
  auto it = std::find(names.begin(), names.end(), name);
  ASSERT_NE(it, names.end()) << name;
  gtk_list_box_select_row(GTK_LIST_BOX(list),
                          gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), it - names.begin()));
}

// Runs a wide colour image and a tall grey one with alpha through the same steps, so the square
// around the image has to be padded once above and below and once at the sides.
TEST(GlarexDialog, PreviewShowsTheFlareOverTheSquareAroundTheCentre) {
  struct Case {
    int type, width, height;
  } cases[] = {{KELO_RGB_IMAGE, 400, 100}, {KELO_GRAYA_IMAGE, 30, 90}};
  for (const Case &c : cases) {
    TempDir dir;
    RunSetup setup;
    setup.type = c.type, setup.width = c.width, setup.height = c.height;
    PluginValues last = default_pvals;
    // Integer division puts the flare at 133, 50 in the 400 x 100 image and at 10, 45 in the 30 x
    // 90 one. Horizontally it is off the middle, so a preview centred on the flare instead of the
    // drawable would not match.
    last.xcenter = c.width / 3, last.ycenter = c.height / 2, last.radius = 40;
    setup.last = last;
    // Taken only after type and size are set, since it has to match the image that the run is
    // given.
    const kelo_testing::Pixels source = source_of(setup);
    interactive(setup, dir, [&](GtkWidget *dialog) {
      PreviewRenderer *p = renderer_of(dialog);
      ASSERT_NE(p, nullptr);
      // The first pass must be waiting before any control is touched; finish_pass then carries it
      // through to the last row.
      ASSERT_TRUE(pass_pending(p)) << "the dialog starts a pass";
      ASSERT_TRUE(finish_pass(p));
      // calc is state shared by the passes, so a finished pass has to leave it released for the
      // next setup.
      EXPECT_FALSE(calc.init) << "the pass tore the computation down";
      const std::vector<uint8_t> shown = preview_pixels(p->widget);
      // The expected picture is built from the live pvals and the loaded "Default" definition, so
      // it has to be computed here, while the dialog is still running.
      EXPECT_EQ(shown, expected_main_preview(source, pvals, glarexs_list_lookup("Default")));
      // A preview row is 256 pixels of three bytes, 768 in all. The square has the longer side,
      // 400, so one preview row covers 400 / 256 = 1.5625 drawable rows.
      if (c.width == 400) {
        // Drawable rows -150 .. 250: preview rows 0..95 and 160..255 are grey.
        for (int y : {0, 95, 160, 255})
          EXPECT_TRUE(std::all_of(shown.begin() + y * 768, shown.begin() + (y + 1) * 768,
                                  [](uint8_t v) { return v == 128; }))
              << "row " << y;
        // Row 96 is the first with image content: -150 + 96 * 1.5625 = 0. Together with the grey
        // rows 95 and 160 this pins both edges of the band exactly.
        EXPECT_FALSE(std::all_of(shown.begin() + 96 * 768, shown.begin() + 97 * 768,
                                 [](uint8_t v) { return v == 128; }));
      }
      ui::click(ui::find_button(dialog, "OK"));
    });
  }
}

// Walks through the controls in one session and checks each twice: at once in the global pvals,
// and after OK in the stored record. Every step that redraws is followed by finish_pass, because a
// pass left pending would make the next "restarts the preview" check pass by itself.
TEST(GlarexDialog, EverySettingWritesItsFieldAndOnlyPlacementRedraws) {
  TempDir dir;
  RunSetup setup;
  const kelo_testing::Pixels source = source_of(setup);
  RunResult r = interactive(setup, dir, [&](GtkWidget *dialog) {
    PreviewRenderer *p = renderer_of(dialog);
    ASSERT_TRUE(finish_pass(p));
    struct Control {
      const char *label;
      double value;
      // Points into the global pvals, so reading it after set_spin shows what the control's
      // handler has just written.
      double *field;
    } controls[] = {
        {"Radius:", 20, &pvals.radius},          {"Rotation:", 30, &pvals.rotation},
        {"Hue Rotation:", -45, &pvals.hue},      {"Vector Angle:", 90, &pvals.vangle},
        {"Vector Length:", 250, &pvals.vlength},
    };
    for (const Control &c : controls) {
      set_spin(dialog, c.label, c.value);
      // Exact comparison is fine here, as every value in the table is a whole number that a double
      // holds without rounding.
      EXPECT_EQ(*c.field, c.value) << c.label;
      EXPECT_TRUE(pass_pending(p)) << c.label << " restarts the preview";
      ASSERT_TRUE(finish_pass(p));
    }
    // The radius entry takes values beyond its scale.
    set_spin(dialog, "Radius:", 500);
    EXPECT_EQ(pvals.radius, 500);
    ASSERT_TRUE(finish_pass(p));
    set_spin(dialog, "Radius:", 20);
    ASSERT_TRUE(finish_pass(p));

    // The centre is kept in whole pixels and rounded to the nearest: 10.4 becomes 10 and 30.6
    // becomes 31, where plain truncation would give 30.
    kelo_coordinates_set_refval(dlg->sizeentry, 0, 10.4);
    kelo_coordinates_set_refval(dlg->sizeentry, 1, 30.6);
    EXPECT_EQ(pvals.xcenter, 10);
    EXPECT_EQ(pvals.ycenter, 31);
    EXPECT_TRUE(pass_pending(p)) << "the centre restarts the preview";
    ASSERT_TRUE(finish_pass(p));

    GtkWidget *supersample = ui::find_button(dialog, "Adaptive Supersampling");
    GtkWidget *depth = ui::find_labelled(dialog, "Max Depth:");
    GtkWidget *threshold = ui::find_labelled(dialog, "Threshold:");
    ASSERT_TRUE(depth != nullptr && GTK_IS_SCALE(depth));
    ASSERT_TRUE(threshold != nullptr && GTK_IS_SCALE(threshold));
    // gtk_widget_is_sensitive also takes the parents into account, so the check holds whether the
    // scale itself or a container around it is disabled.
    EXPECT_FALSE(gtk_widget_is_sensitive(depth));
    ui::set_active(supersample, true);
    EXPECT_EQ(pvals.use_asupsample, 1);
    EXPECT_TRUE(gtk_widget_is_sensitive(depth));
    gtk_range_set_value(GTK_RANGE(depth), 10);  // page size 1: at most 9
    EXPECT_EQ(pvals.asupsample_max_depth, 9);
    gtk_range_set_value(GTK_RANGE(depth), 5);
    EXPECT_EQ(pvals.asupsample_max_depth, 5);
    gtk_range_set_value(GTK_RANGE(threshold), 1.25);
    EXPECT_EQ(pvals.asupsample_threshold, 1.25);
    // This says something only because the pass started by the centre was finished above; nothing
    // since then may have queued another.
    EXPECT_FALSE(pass_pending(p)) << "supersampling settings do not redraw";

    GtkWidget *autoupdate = ui::find_button(dialog, "Auto Update Preview");
    ui::set_active(autoupdate, false);
    // With the automatic update off the value is still written to pvals; only the redraw is held
    // back.
    set_spin(dialog, "Radius:", 25);
    EXPECT_EQ(pvals.radius, 25);
    EXPECT_FALSE(pass_pending(p)) << "no redraw while the automatic update is off";
    // Switching it on has to start a pass by itself, since no setting changes with it. The
    // comparison below shows that this pass picks up the radius of 25 set in the meantime.
    ui::set_active(autoupdate, true);
    EXPECT_TRUE(pass_pending(p)) << "switching it on redraws";
    ASSERT_TRUE(finish_pass(p));
    EXPECT_EQ(preview_pixels(p->widget),
              expected_main_preview(source, pvals, glarexs_list_lookup("Default")));
    ui::click(ui::find_button(dialog, "OK"));
  });
  // Fatal, because the comparisons that follow mean nothing for a run that did not succeed.
  ASSERT_EQ(r.status, KELO_PDB_SUCCESS);
  const PluginValues v = stored_values(r);
  // 25 and not the earlier 20: a change made while the preview was not updating is stored like any
  // other.
  EXPECT_EQ(v.radius, 25);
  EXPECT_EQ(v.rotation, 30);
  EXPECT_EQ(v.hue, -45);
  EXPECT_EQ(v.vangle, 90);
  EXPECT_EQ(v.vlength, 250);
  EXPECT_EQ(v.xcenter, 10);
  EXPECT_EQ(v.ycenter, 31);
  EXPECT_EQ(v.use_asupsample, 1);
  EXPECT_EQ(v.asupsample_max_depth, 5);
  EXPECT_EQ(v.asupsample_threshold, 1.25);
  EXPECT_STREQ(v.glarex_name, "Default");
  EXPECT_NE(r.after.data, r.before.data) << "OK renders";
}

// Hands the widget a made-up press of the left button at x, y in its own window. No pointer or
// event queue is involved, so the handler has run when this returns and the caller can check its
// effect without pumping.
void press_preview(GtkWidget *widget, double x, double y) {
  GdkEvent *event = gdk_event_new(GDK_BUTTON_PRESS);
  // gdk_event_free drops one reference on the event's window. Without the extra reference taken
  // here, the widget's own window would lose one with every press.
  event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  event->button.button = 1;
  event->button.x = x;
  event->button.y = y;
  gtk_widget_event(widget, event);
  gdk_event_free(event);
}

TEST(GlarexDialog, ClickingThePreviewMovesTheCentre) {
  TempDir dir;
  RunSetup setup;
  // A square of 512 shown in 256 preview pixels makes each preview pixel two drawable pixels wide,
  // with no padding to offset.
  setup.width = setup.height = 512;
  RunResult r = interactive(setup, dir, [&](GtkWidget *dialog) {
    PreviewRenderer *p = renderer_of(dialog);
    ASSERT_TRUE(finish_pass(p));
    // The fraction of the press is dropped before scaling: 128.7 becomes 128 and then 128 * 2 =
    // 256. Scaling first would give 257.
    press_preview(p->widget, 128.7, 128.2);
    EXPECT_EQ(pvals.xcenter, 256);
    EXPECT_EQ(pvals.ycenter, 256);
    // The click must also reach the coordinate entries, or they would show a centre other than the
    // one in pvals.
    EXPECT_EQ(kelo_coordinates_get_refval(dlg->sizeentry, 0), 256);
    EXPECT_EQ(kelo_coordinates_get_refval(dlg->sizeentry, 1), 256);
    EXPECT_TRUE(pass_pending(p));
    ASSERT_TRUE(finish_pass(p));
    // Maps to 256, 256 again. The earlier pass is finished, so a pending one could only come from
    // this press.
    press_preview(p->widget, 128, 128);
    EXPECT_FALSE(pass_pending(p)) << "the same centre again changes nothing";
    press_preview(p->widget, 10, 128);
    EXPECT_EQ(pvals.xcenter, 20);
    EXPECT_EQ(pvals.ycenter, 256);
    ui::click(ui::find_button(dialog, "Cancel"));
  });
  // Cancelling is an ordinary end of the run, so the status is success; what tells it from OK is
  // that nothing is stored and no pixel changes.
  EXPECT_EQ(r.status, KELO_PDB_SUCCESS);
  EXPECT_FALSE(r.stored) << "Cancel stores nothing";
  EXPECT_EQ(r.after.data, r.before.data);
}

// Interrupts a pass twice while its rows are being computed, first by a new setting and then by
// closing the window. Each time the shared calc state has to be released, though the pass never
// reached its last row.
TEST(GlarexDialog, APassEndsCleanlyWhenRestartedOrClosed) {
  TempDir dir;
  RunSetup setup;
  const kelo_testing::Pixels source = source_of(setup);
  RunResult r = interactive(setup, dir, [&](GtkWidget *dialog) {
    PreviewRenderer *p = renderer_of(dialog);
    ASSERT_TRUE(finish_pass(p));
    set_spin(dialog, "Radius:", 15);
    // Stops with at least 30 rows done, which proves that the pass is really under way and holds a
    // set-up computation, rather than just scheduled.
    ASSERT_TRUE(step_until([p] { return p->current_y >= 30; }));
    EXPECT_TRUE(calc.init);
    set_spin(dialog, "Radius:", 12);
    // The state right after a restart: the idle source that computed rows is removed, a timeout is
    // set for the new pass, and the row counter is back at 0. No events are pumped between the
    // change and these checks.
    EXPECT_EQ(p->idle_tag, 0u) << "the running pass was ended";
    EXPECT_NE(p->timeout_tag, 0u);
    EXPECT_EQ(p->current_y, 0);
    EXPECT_FALSE(calc.init) << "its computation was torn down";
    ASSERT_TRUE(finish_pass(p));
    // Rows computed for radius 15 must not survive: the whole picture has to match radius 12.
    EXPECT_EQ(preview_pixels(p->widget),
              expected_main_preview(source, pvals, glarexs_list_lookup("Default")));
    set_spin(dialog, "Radius:", 30);
    ASSERT_TRUE(step_until([p] { return p->current_y >= 30; }));
    ui::close_window(dialog);
  });
  // Checked after the dialog is gone, so only the global calc is read and no longer the renderer.
  EXPECT_FALSE(calc.init) << "closing tore the computation down";
  EXPECT_EQ(r.status, KELO_PDB_SUCCESS);
  EXPECT_EQ(r.after.data, r.before.data) << "closing renders nothing";
  EXPECT_FALSE(r.stored);
}

// One session carries the state from step to step: each block relies on the list and the selection
// the block before it left behind, so steps cannot be moved without changing the expected names.
// Expected lists are in alphabetical order.
TEST(GlarexDialog, SelectorNewCopyDeleteOnDisk) {
  TempDir dir;
  RunSetup setup;
  // "Bright" gets a glow opacity of 70 so that it can be told from a default definition, which has
  // 100.
  setup.flares = {{"Default", nullptr}, {"Bright", [](Glarex *g) { g->glow_opacity = 70; }}};
  LogLines warnings(G_LOG_LEVEL_WARNING);
  // Declared outside the callback because the files are checked once more after the run has ended.
  std::string flares;
  RunResult r = interactive(setup, dir, [&](GtkWidget *dialog) {
    flares = flare_dir_of(dir) + "/";
    GtkWidget *list = selector_list_of(dialog);
    ASSERT_NE(list, nullptr);
    PreviewRenderer *p = renderer_of(dialog);
    EXPECT_EQ(selector_names(list), (std::vector<std::string>{"Bright", "Default"}));
    EXPECT_EQ(selected_name(list), "Default");
    ASSERT_TRUE(finish_pass(p));

    select_name(list, "Bright");
    EXPECT_EQ(dlg->glarex, glarexs_list_lookup("Bright"));
    EXPECT_TRUE(pass_pending(p)) << "choosing a definition redraws";
    ASSERT_TRUE(finish_pass(p));

    EXPECT_EQ(answer_string_box(dialog, "New", "New Glarex", "Mine"), "untitled");
    EXPECT_EQ(selector_names(list), (std::vector<std::string>{"Bright", "Default", "Mine"}));
    EXPECT_EQ(selected_name(list), "Mine");
    EXPECT_STREQ(dlg->glarex->name, "Mine");
    // "Bright", with 70, was selected when "New" was pressed; 100 shows that the new definition
    // does not start from the current one.
    EXPECT_EQ(dlg->glarex->glow_opacity, 100) << "a new definition is the built-in default";
    EXPECT_FALSE(std::filesystem::exists(flares + "Mine")) << "New writes nothing yet";

    answer_string_box(dialog, "New", "New Glarex", "Bright");   // used already
    answer_string_box(dialog, "New", "New Glarex", "../evil");  // not a plain name
    answer_string_box(dialog, "New", "New Glarex", "");         // cancelled
    // None of the three attempts may add a row or move the selection; the proposal "Mine copy"
    // below depends on "Mine" still being current.
    EXPECT_EQ(selector_names(list), (std::vector<std::string>{"Bright", "Default", "Mine"}));

    EXPECT_EQ(answer_string_box(dialog, "Copy", "Copy Glarex", "Mine copy"), "Mine copy");
    EXPECT_EQ(selected_name(list), "Mine copy");
    // Reads the file into a definition of its own instead of trusting the one in memory; the test
    // owns it and frees it.
    Glarex *copy = read_flare(flares + "Mine copy", "Mine copy");
    ASSERT_NE(copy, nullptr) << "Copy saves at once";
    EXPECT_EQ(copy->glow_opacity, 100);
    glarex_free(copy);

    select_name(list, "Bright");
    // The proposal follows the selected name, "Bright copy", but the answer is a name in use, so
    // the count stays at four.
    EXPECT_EQ(answer_string_box(dialog, "Copy", "Copy Glarex", "Default"), "Bright copy");
    EXPECT_EQ(selector_names(list).size(), 4u);

    select_name(list, "Mine copy");
    ui::click(ui::find_button(dialog, "Delete"));
    ui::pump();
    GtkWidget *box = ui::toplevel_with_title("Delete Glarex");
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(gtk_widget_get_sensitive(dialog));
    // Closing the question must not delete: the file and all four rows are still there afterwards.
    ui::close_window(box);  // counts as "no"
    ui::pump();
    EXPECT_TRUE(gtk_widget_get_sensitive(dialog));
    EXPECT_TRUE(std::filesystem::exists(flares + "Mine copy"));
    EXPECT_EQ(selector_names(list).size(), 4u);

    ui::click(ui::find_button(dialog, "Delete"));
    ui::pump();
    // Looked up afresh, since the first box was closed and its pointer must not be used again.
    box = ui::toplevel_with_title("Delete Glarex");
    ASSERT_NE(box, nullptr);
    ui::click(ui::find_button(box, "Delete"));
    ui::pump();
    EXPECT_TRUE(gtk_widget_get_sensitive(dialog));
    EXPECT_FALSE(std::filesystem::exists(flares + "Mine copy")) << "Delete removes the file";
    // "Mine copy" was row 3, the last. With it gone no row takes its place, so the selection moves
    // back to row 2, "Mine".
    EXPECT_EQ(selector_names(list), (std::vector<std::string>{"Bright", "Default", "Mine"}));
    EXPECT_EQ(selected_name(list), "Mine") << "the last one gone, the one before is current";
    EXPECT_STREQ(dlg->glarex->name, "Mine");
    EXPECT_EQ(num_glarexs, 3);
    ui::click(ui::find_button(dialog, "OK"));
  });
  ASSERT_EQ(r.status, KELO_PDB_SUCCESS);
  EXPECT_STREQ(stored_values(r).glarex_name, "Mine");
  EXPECT_TRUE(has_message(r, "The name 'Bright' is used already!"));
  // The refused name must be reported once, neither silently dropped nor repeated.
  EXPECT_EQ(
      std::count_if(r.journal.messages.begin(), r.journal.messages.end(),
                    [](const std::string &m) { return m.find("../evil") != std::string::npos; }),
      1);
  // The clash in "Copy" arrives as a GLib warning, while the clash in "New" is a message in the
  // host's journal, so the two are looked up in different places.
  EXPECT_NE(
      std::find(warnings.seen.begin(), warnings.seen.end(), "The name `Default' is used already!"),
      warnings.seen.end());
  // Appended to the flare folder, "../evil" would name a file one level above it; none may have
  // been made.
  EXPECT_FALSE(std::filesystem::exists(dir.file("evil")));
  EXPECT_TRUE(std::filesystem::exists(flares + "Bright"));
  EXPECT_TRUE(std::filesystem::exists(flares + "Default"));
}

// Starts with neither definition files nor a flare path. The dialog still needs one definition to
// work on, so it makes "Default" and refuses to delete it while it is the last.
TEST(GlarexDialog, WithoutDefinitionsADefaultIsMadeAndCannotBeDeleted) {
  TempDir dir;
  RunSetup setup;
  setup.flares = {};
  setup.flare_path = false;
  LogLines warnings(G_LOG_LEVEL_WARNING);
  RunResult r = interactive(setup, dir, [&](GtkWidget *dialog) {
    GtkWidget *list = selector_list_of(dialog);
    EXPECT_EQ(selector_names(list), std::vector<std::string>{"Default"});
    ui::click(ui::find_button(dialog, "Delete"));
    ui::pump();
    // The refusal comes before the question: no box opens, the dialog stays usable and the count
    // stays at one.
    EXPECT_EQ(ui::toplevel_with_title("Delete Glarex"), nullptr);
    EXPECT_TRUE(gtk_widget_get_sensitive(dialog));
    EXPECT_EQ(num_glarexs, 1);
    ui::click(ui::find_button(dialog, "Cancel"));
  });
  EXPECT_TRUE(has_message(r, "Cannot delete!! There must be at least one Glarex."));
  EXPECT_NE(std::find(warnings.seen.begin(), warnings.seen.end(), "`Default' is created."),
            warnings.seen.end());
}

}  // namespace
