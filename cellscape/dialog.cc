/*
 * Builds the settings dialog, runs it in a GTK main loop and returns whether OK was pressed. The
 * setting controls write straight into the global VALS, and their handlers then call
 * CML_main_function(TRUE), which draws back into the dialog through cml_preview_target. A table of
 * controls lets a load or a channel copy push changed values back into the widgets, while
 * CML_preview_defer holds back the renders until the whole change is in place. The graph window
 * and the overwrite question turn nested main loops, so the destruction of the main dialog is
 * recorded in a flag that ends the outer loop as well. This state is kept at file level, so
 * Cellscape_dialog resets it before it builds the widgets.
 */
#include "dialog.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "cellscape.h"
#include "frame.h"
#include "keloui.h"
#include "parameter_file.h"

// Set and cleared together with cml_preview_target. The drawing functions use it unchecked,
// because they are reached only through that target.
GtkWidget *cml_preview = nullptr;

namespace {

constexpr const char kHelp[] = "filters/cellscape.html";
constexpr const char kRole[] = "cellscape";

// Turned TRUE only by the OK button, so closing the dialog in some other way counts as a cancel.
gint run_flag = FALSE;
// While TRUE, preview_update does nothing. Code that sets it for a while puts the earlier value
// back, so such stretches can be nested.
gboolean CML_preview_defer = FALSE;
// Channel indices 0 to 2, unlike the selective load's numbers, where 0 stands for no channel and
// the channels are 1 to 3.
gint copy_source = 0, copy_destination = 0;
// Carries the answer from overwrite_ok to force_overwrite, which sets it back to FALSE after
// reading it.
gboolean overwritable = FALSE;
GtkWidget *main_dialog = nullptr;
// Outlives main_dialog, which is cleared at the same moment, so that code returning from a nested
// loop can tell that the dialog went away.
gboolean main_dialog_destroyed = FALSE;

// ---- The widget table: each control, the value it edits, and how the value
// is pushed back into it after a load or a copy.

struct WidgetEntry {
  GObject *widget;  // adjustment, toggle button or option menu
  // Points to a gint or a gdouble, and nothing here records which, so refresh must be the function
  // for that type. The same pointer is the data of the control's signal handler, which is how
  // refresh_quietly finds the handler to block.
  gpointer value;
  void (*refresh)(const WidgetEntry &);
  gint count;  // option menus: number of items
};

// Entries per channel (hue, saturation, value) and for the shared values.
constexpr gint kSharedEntries = CML_CHANNEL_COUNT;
// Rows 0 to CML_CHANNEL_COUNT - 1 belong to the channels and the last row to the shared values.
// The entries hold plain widget pointers, good only while the dialog exists.
std::vector<WidgetEntry> widget_table[CML_CHANNEL_COUNT + 1];

// The value is pushed without running the control's handler, so a value the
// control cannot show (from a file) stays in the record as read.
void refresh_quietly(const WidgetEntry &e, void (*push)(const WidgetEntry &)) {
  // Handlers are matched by their data pointer alone, so a handler connected with data other than
  // e.value would still run. As an example, if the record holds a diffusion distance of 12 and the
  // slider ends at 10, the slider stops at its end and the record still holds 12; with the handler
  // running, the slider's value would be written over it.
  g_signal_handlers_block_matched(e.widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, e.value);
  push(e);
  g_signal_handlers_unblock_matched(e.widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                    e.value);
}

void refresh_int_adjustment(const WidgetEntry &e) {
  refresh_quietly(e, [](const WidgetEntry &w) {
    gtk_adjustment_set_value(GTK_ADJUSTMENT(w.widget), *static_cast<gint *>(w.value));
  });
}

void refresh_double_adjustment(const WidgetEntry &e) {
  refresh_quietly(e, [](const WidgetEntry &w) {
    gtk_adjustment_set_value(GTK_ADJUSTMENT(w.widget), *static_cast<gdouble *>(w.value));
  });
}

void refresh_toggle(const WidgetEntry &e) {
  refresh_quietly(e, [](const WidgetEntry &w) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.widget), *static_cast<gint *>(w.value));
  });
}

// A value outside the menu shows no item; the record keeps it.
void refresh_menu(const WidgetEntry &e) {
  const gint value = *static_cast<gint *>(e.value);
  if (value >= 0 && value < e.count)
    kelo_option_menu_set_history(GTK_WIDGET(e.widget), GINT_TO_POINTER(value));
  else
    gtk_combo_box_set_active(GTK_COMBO_BOX(e.widget), -1);
}

// Runs the refresh operations of one table row (a channel or the shared
// values) with the preview deferred.
void refresh_entries(gint row) {
  // The old flag is kept rather than assumed FALSE, so a refresh inside a longer deferred stretch
  // does not switch the preview on early.
  const gboolean deferred = CML_preview_defer;
  CML_preview_defer = TRUE;
  for (const WidgetEntry &e : widget_table[row]) e.refresh(e);
  CML_preview_defer = deferred;
}

// Finds controls by the address of the value they edit, in whichever row they were entered. A
// value without a control is passed over silently.
void refresh_entry_of(gpointer value) {
  const gboolean deferred = CML_preview_defer;
  CML_preview_defer = TRUE;
  for (const std::vector<WidgetEntry> &row : widget_table)
    for (const WidgetEntry &e : row)
      if (e.value == value) e.refresh(e);
  CML_preview_defer = deferred;
}

// ---- Preview and sensitivities

void preview_update(void) {
  // The result is not needed: without a target or a usable drawable, CML_main_function returns
  // before it draws.
  if (!CML_preview_defer) CML_main_function(TRUE);
}

struct SeedSensitivity {
  GtkWidget *widget;
  GtkAdjustment *scale_entry;  // the seed slider's row, else nullptr
  // TRUE for a control that belongs to the random modes 6 and 7, FALSE for one that belongs to the
  // from-seed modes 8 and 9.
  gboolean wants_random;
};
std::vector<SeedSensitivity> seed_sensitivity;

// Enables the seed controls that fit the current mode. In mode 8, seeded is TRUE and random FALSE,
// so the seed slider is on and \"New Seed\" off; in mode 6 it is the other way round; in mode 3
// seeded is FALSE and all of them are off. It must run after each change of VALS.initial_value.
void set_seed_sensitivities(void) {
  const gint mode = VALS.initial_value;
  const gboolean seeded = mode >= 6 && mode <= 9;
  const gboolean random = mode == 6 || mode == 7;
  for (const SeedSensitivity &s : seed_sensitivity) {
    const gboolean on = seeded && random == s.wants_random;
    if (s.scale_entry != nullptr)
      kelo_scale_entry_set_sensitive(s.scale_entry, on);
    else
      gtk_widget_set_sensitive(s.widget, on);
  }
}

// ---- Handlers of the controls

// A control's update operation, then the preview.
template <typename Widget, void (*update)(Widget *, gpointer)>
void update_then_preview(Widget *widget, gpointer data) {
  // The value is stored first because the render reads it from VALS.
  update(widget, data);
  preview_update();
}

// The extra parentheses keep the comma between the template arguments from splitting the argument
// of the G_CALLBACK macro.
const GCallback cml_int_adjustment_update =
    G_CALLBACK((update_then_preview<GtkAdjustment, kelo_int_adjustment_update>));
const GCallback cml_double_adjustment_update =
    G_CALLBACK((update_then_preview<GtkAdjustment, kelo_double_adjustment_update>));
const GCallback cml_toggle_update =
    G_CALLBACK((update_then_preview<GtkWidget, kelo_toggle_button_update>));
const GCallback cml_menu_update = G_CALLBACK((update_then_preview<GtkWidget, kelo_menu_item_update>));

void cml_initial_value_update(GtkWidget *item, gpointer data) {
  kelo_menu_item_update(item, data);
  // The new mode is already in VALS at this point, which is where the sensitivities are read from.
  set_seed_sensitivities();
  preview_update();
}

// "Random Seed", "Fix Seed" and "Switch to ...": between a random mode and
// its from-seed twin, without a new render.
void CML_set_or_randomize_seed_callback(GtkWidget *, gpointer) {
  // The twins lie two apart: 6 pairs with 8 and 7 with 9. Pressing twice returns to the starting
  // mode, and a mode outside 6 to 9 is left as it is.
  switch (VALS.initial_value) {
    case 6: VALS.initial_value = 8; break;
    case 7: VALS.initial_value = 9; break;
    case 8: VALS.initial_value = 6; break;
    case 9: VALS.initial_value = 7; break;
    default: break;
  }
  // The slider is brought up to the seed now in VALS, so the user sees the number that a from-seed
  // mode will use.
  refresh_entry_of(&VALS.seed);
  refresh_entry_of(&VALS.initial_value);
  set_seed_sensitivities();
  gdk_display_flush(gdk_display_get_default());
}

void CML_new_seed_callback(GtkWidget *, gpointer) {
  // Called directly, not through preview_update, so it does not depend on the defer flag. The
  // slider is refreshed afterwards to show the seed that VALS holds once the render is done.
  CML_main_function(TRUE);
  refresh_entry_of(&VALS.seed);
}

void CML_copy_parameters_callback(GtkWidget *, gpointer) {
  // Both menus start at 0, so pressing the button without choosing channels ends here with the
  // warning.
  if (copy_source == copy_destination) {
    g_message("%s", _("Warning: the source and the destination are the same channel."));
    return;
  }
  *channel_params(&VALS, copy_destination) = *channel_params(&VALS, copy_source);
  // A channel's number is also its row in the widget table. That row holds the channel's sliders
  // on the Advanced page too, so both pages follow the copy.
  refresh_entries(copy_destination);
  preview_update();
}

// ---- Layout helpers

// A titled frame with a border around it.
GtkWidget *framed(const gchar *title, GtkWidget *child, gint border) {
  GtkWidget *frame = kelo_framed(title, child);
  gtk_container_set_border_width(GTK_CONTAINER(frame), border);
  return frame;
}

GtkWidget *new_table(void) { return kelo_grid_new(2, 4, 4); }

GtkWidget *vbox(gint border) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(box), border);
  return box;
}

// An option menu of names[0 .. count-1] (values 0 .. count-1) editing *value
// in row `row` of table, entered in the widget table's row `entries`.
GtkWidget *option_menu(GtkWidget *table, gint row, const gchar *label, const gchar *const *names,
                       gint count, gint *value, GCallback handler, gint entries) {
  // The address of the edited value is the handler's data, so it must stay valid as long as the
  // menu does; the callers pass globals or fields of VALS.
  GtkWidget *menu = kelo_option_menu_new2(FALSE, handler, value, GINT_TO_POINTER(*value), nullptr);
  // The names are translated here, at the time of display, so the tables can hold the untranslated
  // strings.
  for (gint i = 0; i < count; i++)
    kelo_option_menu_insert(menu, -1, gettext(names[i]), GINT_TO_POINTER(i), handler, value);
  const WidgetEntry entry = {G_OBJECT(menu), value, refresh_menu, count};
  // Sets the item shown at the start by the same rule as later refreshes, so a value outside 0 to
  // count - 1 begins with no item selected.
  refresh_menu(entry);
  kelo_table_attach_aligned(GTK_GRID(table), 0, row, label, 1.0f, 0.5f, menu, 1, FALSE);
  // A negative row keeps the menu out of the table. The copy and selective load menus use this, as
  // neither a load nor a copy changes their values.
  if (entries >= 0) widget_table[entries].push_back(entry);
  return menu;
}

// The integer flag decides how value is read, which handler writes it and which function refreshes
// it, so it must match the field's real type. Unlike option_menu, this needs a valid table row in
// entries, since it always enters the slider.
GtkAdjustment *scale_entry(GtkWidget *table, gint row, const gchar *label, gpointer value,
                           gboolean integer, gdouble lower, gdouble upper, gdouble step,
                           gdouble page, guint digits, gint entries) {
  const gdouble initial = integer ? *static_cast<gint *>(value) : *static_cast<gdouble *>(value);
  GtkAdjustment *adjustment =
      kelo_scale_entry_new(GTK_GRID(table), 0, row, label, 130, 0, initial, lower, upper, step,
                           page, digits, TRUE, 0, 0, nullptr, nullptr);
  // Connected after the adjustment has its initial value, so creating the slider does not write to
  // the record or start a render.
  g_signal_connect(adjustment, "value_changed",
                   integer ? cml_int_adjustment_update : cml_double_adjustment_update,
                   value);
  widget_table[entries].push_back(
      {G_OBJECT(adjustment), value,
       integer ? refresh_int_adjustment : refresh_double_adjustment, 0});
  return adjustment;
}

GtkWidget *button(const gchar *label, GCallback callback, gpointer data) {
  GtkWidget *b = gtk_button_new_with_label(label);
  g_signal_connect(b, "clicked", callback, data);
  return b;
}

// ---- The graph window

void graph_destroyed(GtkWidget *, gpointer) { gtk_main_quit(); }

// Ends the outer main loop too when the main dialog went away while a
// nested loop turned.
void after_nested_loop(void) {
  // gtk_main_quit ends only the innermost loop. If the main dialog is destroyed while the graph
  // window is open, that call ends the graph's loop, and the dialog's own loop would go on turning
  // without a window; this second call ends it.
  if (main_dialog_destroyed) gtk_main_quit();
}

// A window of the main dialog: modal, on top of it, and gone with it.
void make_nested(GtkWidget *window) {
  // With no main dialog to attach to, the window stays independent and is not modal.
  if (main_dialog == nullptr) return;
  gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(main_dialog));
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
}

// Plots the channel's function for inputs 0 to 1 from left to right and outputs 0 to 1 from bottom
// to top. The picture is composed in memory in three layers, and later ones cover earlier ones:
// the coloured background, the white diagonal and the black curve.
void draw_graph(GtkWidget *preview, const cml_param *param, gint channel) {
  std::vector<guchar> image(256 * 256 * 3);
  auto paint = [&](gint x, gint y, const gint rgb[3]) {
    for (gint k = 0; k < 3; k++) image[((gsize)y * 256 + x) * 3 + k] = (guchar)rgb[k];
  };
  for (gint x = 0; x < 256; x++) {
    gint hsv[3] = {127, 127, 127};
    // The background shows which channel values the range covers. With range_l = 0.5 and range_h =
    // 1, column 0 gives 0.5 * 255 = 127.5, cut to 127, and column 255 gives 255. The other two
    // channels stay at 127.
    const gdouble byte = (param->range_l + (param->range_h - param->range_l) * x / 255) * 255;
    // Tested before the cast, because a range outside 0 to 1 could give a number that does not
    // fit. A NaN fails both tests and becomes 0.
    hsv[channel] = byte >= 0 && byte <= 255 ? (gint)byte : (byte > 255 ? 255 : 0);
    // Converts in place: from here on hsv holds red, green and blue, which is what paint expects.
    kelo_hsv_to_rgb(&hsv[0], &hsv[1], &hsv[2]);
    for (gint y = 0; y < 256; y++) paint(x, y, hsv);
  }
  const gint white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
  gint previous = -1;
  for (gint x = 0; x < 256; x++) {
    // The diagonal marks where output equals input, to compare the curve against. Image rows count
    // from the top, hence the 255 - x.
    paint(x, 255 - x, white);
    gdouble f = logistic_function(param, (gdouble)x / 255, param->power);
    // Limits the output to 0 to 1 so that y stays within 0 to 255 and paint stays inside the
    // image; a NaN becomes 0.
    f = f >= 0 && f <= 1 ? f : (f > 1 ? 1 : 0);
    const gint y = (gint)(f * 255);
    // The first column has no predecessor, so it starts from its own height instead of drawing a
    // line up from the bottom.
    if (previous < 0) previous = y;
    // Fills the column between the previous height and this one, so a steep curve has no gaps:
    // from 100 to 140 it paints the 41 pixels 100 to 140. std::min and std::max make falling
    // stretches work the same way.
    for (gint v = std::min(previous, y); v <= std::max(previous, y); v++) paint(x, 255 - v, black);
    previous = y;
  }
  for (gint y = 0; y < 256; y++)
    kelo_preview_draw_row(preview, image.data() + (gsize)y * 256 * 3, 0, y, 256);
  kelo_preview_redraw(preview);
}

void CML_graph_callback(GtkWidget *, gpointer data) {
  // The channel number travels inside the data pointer itself, so there is nothing to free.
  const gint channel = GPOINTER_TO_INT(data);
  GtkWidget *dlg = kelo_dialog_new(
      _("Graph of the current settings"), kRole, kelo_standard_help_func, kHelp,
      GTK_WIN_POS_MOUSE, FALSE, TRUE, FALSE,
      _("OK"), (GCallback) nullptr, (gpointer) nullptr, (gpointer) nullptr, (gpointer) nullptr,
      TRUE, TRUE, nullptr);
  make_nested(dlg);
  // Ends the gtk_main below when the window goes, whether by its button, by the window manager or
  // along with the main dialog.
  g_signal_connect(dlg, "destroy", G_CALLBACK(graph_destroyed), nullptr);

  GtkWidget *inner = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(inner), GTK_SHADOW_IN);
  gtk_container_set_border_width(GTK_CONTAINER(inner), 4);
  gtk_widget_set_halign(inner, GTK_ALIGN_CENTER);
  GtkWidget *preview = kelo_preview_new(KELO_PREVIEW_COLOR, 256, 256);
  gtk_container_add(GTK_CONTAINER(inner), preview);
  gtk_box_pack_start(GTK_BOX(kelo_dialog_get_content_area(dlg)),
                     framed(_("The Graph"), inner, 6), TRUE, TRUE, 0);
  draw_graph(preview, channel_params(&VALS, channel), channel);
  gtk_widget_show_all(dlg);
  // Holds this callback until the graph is closed. The curve is drawn once, from the settings as
  // they were when the button was pressed.
  gtk_main();
  after_nested_loop();
}

// ---- File choosers and the overwrite confirmation

void overwrite_ok(GtkWidget *widget, gpointer) {
  // Records the consent and then destroys the window, whose destroy handler ends the loop that
  // force_overwrite is waiting in.
  overwritable = TRUE;
  gtk_widget_destroy(gtk_widget_get_toplevel(widget));
}

// Asks in a nested loop and returns TRUE only if OK was pressed. Cancelling, closing the window or
// losing the main dialog leaves the flag FALSE, so the file is then kept.
gboolean force_overwrite(const gchar *path) {
  GtkWidget *dlg = kelo_dialog_new(
      _("CML File Operation Warning"), kRole, kelo_standard_help_func, kHelp, GTK_WIN_POS_MOUSE,
      FALSE, FALSE, FALSE,
      _("OK"), G_CALLBACK(overwrite_ok), (gpointer) nullptr, (gpointer) nullptr,
      (gpointer) nullptr, FALSE, FALSE,
      _("Cancel"), (GCallback) nullptr, (gpointer) nullptr, (gpointer) nullptr,
      (gpointer) nullptr, TRUE, TRUE, nullptr);
  make_nested(dlg);
  g_signal_connect(dlg, "destroy", G_CALLBACK(graph_destroyed), nullptr);
  gchar *text = g_strdup_printf(_("%s\nexists, Overwrite?"), path);
  GtkWidget *label = gtk_label_new(text);
  g_free(text);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_LEFT);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  GtkWidget *box = vbox(6);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(kelo_dialog_get_content_area(dlg)), box, TRUE, TRUE, 0);
  gtk_widget_show_all(dlg);
  gtk_main();
  after_nested_loop();
  // The flag is reset as soon as it is read; otherwise one consent would also answer the next
  // question.
  const gboolean answer = overwritable;
  overwritable = FALSE;
  return answer;
}

GtkWidget *file_chooser(const gchar *title, GtkFileChooserAction action) {
  GtkWidget *chooser = gtk_file_chooser_dialog_new(
      title, main_dialog != nullptr ? GTK_WINDOW(main_dialog) : nullptr, action, _("Cancel"),
      GTK_RESPONSE_CANCEL, _("OK"), GTK_RESPONSE_OK, nullptr);
  gtk_window_set_position(GTK_WINDOW(chooser), GTK_WIN_POS_MOUSE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(chooser), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_OK);
  kelo_help_connect(chooser, kelo_standard_help_func, kHelp);
  // Starts at the file used last, if there is one. The caller still has to connect the response
  // and show the chooser.
  if (VALS.last_file_name[0] != '\0')
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), VALS.last_file_name);
  return chooser;
}

// The save of the chooser's path, as the OK button runs it.
void CML_execute_save_to_file(GtkWidget *chooser) {
  // The chooser returns an allocated name, or null when nothing is chosen; in that case it simply
  // stays open.
  gchar *chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
  if (chosen == nullptr) return;
  const std::string path = chosen;
  g_free(chosen);

  FILE *file = nullptr;
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    // Only a missing file is created without asking. Another failure of stat, such as a folder
    // that may not be searched, leaves file null and ends in the error message below.
    if (errno == ENOENT) file = std::fopen(path.c_str(), "w");
  } else if (S_ISDIR(status.st_mode)) {
    // Choosing a folder opens it in the chooser instead of saving, and the user goes on from
    // there.
    const std::string folder = path.back() == '/' ? path : path + "/";
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
    return;
  } else if (S_ISREG(status.st_mode)) {
    // The confirmation's loop may see the chooser destroyed with the dialog.
    GtkWidget *alive = chooser;
    // GObject sets alive to null when the chooser is destroyed, which is the only way to find out
    // after the nested loop.
    g_object_add_weak_pointer(G_OBJECT(chooser), reinterpret_cast<gpointer *>(&alive));
    // Keeps the chooser from starting a second save while the question is open.
    gtk_widget_set_sensitive(chooser, FALSE);
    const gboolean consent = force_overwrite(path.c_str());
    // The chooser went with the main dialog, so it must not be touched again, and nothing is
    // written.
    if (alive == nullptr) return;
    // alive is a local variable. Were the weak pointer left in place, destroying the chooser later
    // would write to stack memory no longer in use.
    g_object_remove_weak_pointer(G_OBJECT(chooser), reinterpret_cast<gpointer *>(&alive));
    gtk_widget_set_sensitive(chooser, TRUE);
    if (!consent) return;
    // Opening with \"w\" empties the file, so this waits until the user has agreed.
    file = std::fopen(path.c_str(), "w");
  }
  // Also reached for a path that is neither a regular file nor a folder, such as a device, since
  // no branch above opens one.
  if (file == nullptr) {
    g_message(_("Error: could not open \"%s\""), path.c_str());
    return;
  }
  if (!cml_write_parameter_file(file, &VALS)) {
    // After a failure the chooser stays open, so another name can be tried; only a completed save
    // destroys it.
    g_message(_("Error: could not write \"%s\""), path.c_str());
    return;
  }
  g_message(_("Parameters were Saved to\n\"%s\""), path.c_str());
  // The next chooser starts from this name.
  cellscape_set_last_file_name(&VALS, path.c_str());
  gtk_widget_destroy(chooser);
}

void save_response(GtkDialog *chooser, gint response, gpointer) {
  // Closing the chooser's window also sends a response other than OK, so it takes the same way out
  // as Cancel.
  if (response == GTK_RESPONSE_OK)
    CML_execute_save_to_file(GTK_WIDGET(chooser));
  else
    gtk_widget_destroy(GTK_WIDGET(chooser));
}

void CML_save_to_file_callback(GtkWidget *, gpointer) {
  GtkWidget *chooser = file_chooser(_("Save Parameters to"), GTK_FILE_CHOOSER_ACTION_SAVE);
  g_signal_connect(chooser, "response", G_CALLBACK(save_response), nullptr);
  gtk_widget_show(chooser);
}

void load_response(GtkDialog *chooser, gint response, gpointer) {
  if (response != GTK_RESPONSE_OK) {
    gtk_widget_destroy(GTK_WIDGET(chooser));
    return;
  }
  gchar *path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
  gtk_widget_set_sensitive(GTK_WIDGET(chooser), FALSE);
  // No chosen file counts as not loaded. The TRUE makes CML_load_parameter_file report problems
  // itself, so there is no message here.
  const gboolean loaded = path != nullptr && CML_load_parameter_file(path, TRUE);
  g_free(path);
  // Unlike a save, a failed load closes the chooser as well.
  gtk_widget_destroy(GTK_WIDGET(chooser));
  if (!loaded) return;
  // The bound is inclusive because kSharedEntries is itself the index of the last row. A selective
  // load refreshes everything too, which does no harm to unchanged values.
  for (gint row = 0; row <= kSharedEntries; row++) refresh_entries(row);
  // The file may have brought another initial value mode, which decides which seed controls are
  // usable.
  set_seed_sensitivities();
  gdk_display_flush(gdk_display_get_default());
  // The refreshes above were deferred, so the whole load ends in this single render.
  preview_update();
}

void CML_load_from_file_callback(GtkWidget *, gpointer) {
  // This only picks the title. CML_load_parameter_file passes on the same two variables, and a 0
  // in either of them means that the whole file is loaded.
  const gboolean selective = selective_load_source > 0 && selective_load_destination > 0;
  GtkWidget *chooser = file_chooser(
      selective ? _("Selective Load from") : _("Load Parameters from"),
      GTK_FILE_CHOOSER_ACTION_OPEN);
  g_signal_connect(chooser, "response", G_CALLBACK(load_response), nullptr);
  gtk_widget_show(chooser);
}

// ---- Pages

GtkWidget *channel_panel(gint channel) {
  // The controls below keep pointers into this record, which is part of the global VALS, so they
  // stay valid for the life of the dialog.
  cml_param *p = channel_params(&VALS, channel);
  GtkWidget *table = new_table();
  gint row = 0;
  option_menu(table, row++, _("Function Type:"), function_names, CML_FUNCTION_COUNT, &p->function,
              cml_menu_update, channel);
  option_menu(table, row++, _("Composition:"), composition_names, CML_COMPOSITION_COUNT,
              &p->composition, cml_menu_update, channel);
  option_menu(table, row++, _("Misc Arrange:"), arrange_names, CML_ARRANGE_COUNT, &p->arrange,
              cml_menu_update, channel);

  GtkWidget *cyclic = gtk_check_button_new_with_label(_("Use Cyclic Range"));
  // Set before the handler is connected, so the initial state does not count as a change by the
  // user.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(cyclic), p->cyclic_range);
  g_signal_connect(cyclic, "toggled", cml_toggle_update, &p->cyclic_range);
  gtk_grid_attach(GTK_GRID(table), cyclic, 0, row++, 3, 1);
  widget_table[channel].push_back({G_OBJECT(cyclic), &p->cyclic_range, refresh_toggle, 0});

  scale_entry(table, row++, _("Mod. Rate:"), &p->mod_rate, FALSE, 0, 1, 0.01, 0.1, 2, channel);
  scale_entry(table, row++, _("Env. Sensitivity:"), &p->env_sensitivity, FALSE, 0, 1, 0.01, 0.1,
              2, channel);
  scale_entry(table, row++, _("Diffusion Dist.:"), &p->diffusion_dist, TRUE, 2, 10, 1, 2, 0,
              channel);
  scale_entry(table, row++, _("# of Subranges:"), &p->range_num, TRUE, 1, 10, 1, 2, 0, channel);
  scale_entry(table, row++, _("P(ower Factor):"), &p->power, FALSE, 0, 10, 0.1, 1, 2, channel);
  scale_entry(table, row++, _("Parameter k:"), &p->parameter_k, FALSE, 0, 10, 0.1, 1, 2, channel);
  scale_entry(table, row++, _("Range Low:"), &p->range_l, FALSE, 0, 1, 0.01, 0.1, 2, channel);
  scale_entry(table, row++, _("Range High:"), &p->range_h, FALSE, 0, 1, 0.01, 0.1, 2, channel);

  gtk_grid_attach(GTK_GRID(table),
                  button(_("Plot the Graph of the Settings"), G_CALLBACK(CML_graph_callback),
                         GINT_TO_POINTER(channel)),
                  0, row, 3, 1);
  return table;
}

GtkWidget *advanced_page(void) {
  GtkWidget *box = vbox(4);
  // These sliders go into the same table rows as the channel's own page, so a copy or a load
  // updates both places.
  for (gint channel = 0; channel < CML_CHANNEL_COUNT; channel++) {
    cml_param *p = channel_params(&VALS, channel);
    GtkWidget *table = new_table();
    scale_entry(table, 0, _("Ch. Sensitivity:"), &p->ch_sensitivity, FALSE, 0, 1, 0.01, 0.1, 2,
                channel);
    scale_entry(table, 1, _("Mutation Rate:"), &p->mutation_rate, FALSE, 0, 1, 0.01, 0.1, 2,
                channel);
    scale_entry(table, 2, _("Mutation Dist.:"), &p->mutation_dist, FALSE, 0, 1, 0.01, 0.1, 2,
                channel);
    gtk_box_pack_start(GTK_BOX(box), framed(gettext(channel_names[channel]), table, 0), FALSE,
                       FALSE, 0);
  }
  return framed(_("Advanced Settings"), box, 4);
}

GtkWidget *others_page(void) {
  GtkWidget *box = vbox(4);
  GtkWidget *table = new_table();
  // Uses its own handler, because a new mode also changes which seed controls are enabled.
  option_menu(table, 0, _("Initial Value:"), initial_value_names, CML_INITIAL_COUNT,
              &VALS.initial_value, G_CALLBACK(cml_initial_value_update), kSharedEntries);
  scale_entry(table, 1, _("Zoom Scale:"), &VALS.scale, TRUE, 1, 10, 1, 2, 0, kSharedEntries);
  scale_entry(table, 2, _("Start Offset:"), &VALS.start_offset, TRUE, 0, 100, 1, 10, 0,
              kSharedEntries);
  gtk_box_pack_start(GTK_BOX(box), framed(_("Channel Independed Parameters"), table, 0), FALSE,
                     FALSE, 0);

  GtkWidget *seed_table = new_table();
  // The upper limit is the largest 32-bit signed integer, so any position of the slider fits the
  // seed field.
  GtkAdjustment *seed = scale_entry(seed_table, 0, _("Seed:"), &VALS.seed, TRUE, 0, 2147483647.0,
                                    1, 10, 0, kSharedEntries);
  // The slider is usable in modes 8 and 9 only, where the seed is given rather than drawn.
  seed_sensitivity.push_back({kelo_scale_entry_get_scale(seed), seed, FALSE});
  GtkWidget *switch_button =
      button(_("Switch to \"From Seed\" with the last Seed"),
             G_CALLBACK(CML_set_or_randomize_seed_callback), nullptr);
  kelo_help_set_help_data(
      switch_button,
      _("\"Fix seed\" button is an alias of me.\nThe same seed produces the same image, if (1) "
        "the widths of images are same (this is the reason why image on drawable is different "
        "from preview), and (2) all mutation rates equal to zero."),
      nullptr);
  gtk_grid_attach(GTK_GRID(seed_table), switch_button, 0, 1, 3, 1);
  seed_sensitivity.push_back({switch_button, nullptr, TRUE});
  gtk_box_pack_start(GTK_BOX(box),
                     framed(_("Seed of Random (only for \"From Seed\" Modes)"), seed_table, 0),
                     FALSE, FALSE, 0);
  return framed(_("Other Parameter Settings"), box, 4);
}

GtkWidget *misc_page(void) {
  static const gchar *const channels[] = {N_("Hue"), N_("Saturation"), N_("Value")};
  // The extra first item takes value 0, so the channels become 1 to 3 here, as the selective load
  // expects.
  static const gchar *const file_channels[] = {N_("NULL"), N_("Hue"), N_("Saturation"),
                                               N_("Value")};
  GtkWidget *box = vbox(4);
  GtkWidget *copy = new_table();
  // The plain update handler is used in this page's menus: they change no setting, so there is
  // nothing to render.
  option_menu(copy, 0, _("Source Channel:"), channels, 3, &copy_source,
              G_CALLBACK(kelo_menu_item_update), -1);
  option_menu(copy, 1, _("Destination Channel:"), channels, 3, &copy_destination,
              G_CALLBACK(kelo_menu_item_update), -1);
  gtk_grid_attach(GTK_GRID(copy),
                  button(_("Copy Parameters"), G_CALLBACK(CML_copy_parameters_callback), nullptr),
                  0, 2, 2, 1);
  gtk_box_pack_start(GTK_BOX(box), framed(_("Copy Settings"), copy, 0), FALSE, FALSE, 0);

  GtkWidget *selective = new_table();
  option_menu(selective, 0, _("Source Channel in File:"), file_channels, 4,
              &selective_load_source, G_CALLBACK(kelo_menu_item_update), -1);
  option_menu(selective, 1, _("Destination Channel:"), file_channels, 4,
              &selective_load_destination, G_CALLBACK(kelo_menu_item_update), -1);
  gtk_box_pack_start(GTK_BOX(box), framed(_("Selective Load Settings"), selective, 0), FALSE,
                     FALSE, 0);
  return framed(_("Misc Operations"), box, 4);
}

void ok_callback(GtkWidget *widget, gpointer) {
  run_flag = TRUE;
  gtk_widget_destroy(gtk_widget_get_toplevel(widget));
}

// The preview widget as CML_main_function's target.
void draw_preview_rows(const guchar *rgb, gint y, gint rows, gint width) {
  // Rows lie width * 3 bytes apart with no padding, so row r starts at r * width * 3. The cast to
  // gsize makes that product wide.
  for (gint r = 0; r < rows; r++)
    kelo_preview_draw_row(cml_preview, rgb + (gsize)r * width * 3, 0, y + r, width);
}

void show_preview(void) {
  kelo_preview_redraw(cml_preview);
  gdk_display_flush(gdk_display_get_default());
}

const CmlPreviewTarget preview_target = {draw_preview_rows, show_preview};

void main_dialog_gone(GtkWidget *, gpointer) {
  // Clears the pointers to widgets that are going away, so a later preview request finds no target
  // and returns. The flag stays set for after_nested_loop, because the quit below ends only the
  // innermost loop.
  main_dialog_destroyed = TRUE;
  main_dialog = nullptr;
  cml_preview = nullptr;
  cml_preview_target = nullptr;
  gtk_main_quit();
}

GtkWidget *left_column(void) {
  GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  GtkWidget *inner = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(inner), GTK_SHADOW_IN);
  gtk_container_set_border_width(GTK_CONTAINER(inner), 4);
  gtk_widget_set_halign(inner, GTK_ALIGN_CENTER);
  cml_preview = kelo_preview_new(KELO_PREVIEW_COLOR, CML_PREVIEW_WIDTH, CML_PREVIEW_HEIGHT);
  // From here on a render can reach the widget. While the dialog is being built, the defer flag
  // keeps preview_update from asking for one.
  cml_preview_target = &preview_target;
  gtk_container_add(GTK_CONTAINER(inner), cml_preview);
  gtk_box_pack_start(GTK_BOX(column), framed(_("Preview"), inner, 0), FALSE, FALSE, 0);

  GtkWidget *new_seed = button(_("New Seed"), G_CALLBACK(CML_new_seed_callback), nullptr);
  GtkWidget *fix_seed =
      button(_("Fix Seed"), G_CALLBACK(CML_set_or_randomize_seed_callback), nullptr);
  GtkWidget *random_seed =
      button(_("Random Seed"), G_CALLBACK(CML_set_or_randomize_seed_callback), nullptr);
  // \"New Seed\" and \"Fix Seed\" belong to the random modes, \"Random Seed\" to the from-seed
  // ones, so the last two are never enabled together even though they share a callback.
  seed_sensitivity.push_back({new_seed, nullptr, TRUE});
  seed_sensitivity.push_back({fix_seed, nullptr, TRUE});
  seed_sensitivity.push_back({random_seed, nullptr, FALSE});
  for (GtkWidget *b : {new_seed, fix_seed, random_seed})
    gtk_box_pack_start(GTK_BOX(column), b, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE,
                     2);
  gtk_box_pack_start(GTK_BOX(column),
                     button(_("Load"), G_CALLBACK(CML_load_from_file_callback), nullptr), FALSE,
                     FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column),
                     button(_("Save"), G_CALLBACK(CML_save_to_file_callback), nullptr), FALSE,
                     FALSE, 0);
  return column;
}

}  // namespace

gint Cellscape_dialog(void) {
  run_flag = FALSE;
  main_dialog_destroyed = FALSE;
  copy_source = copy_destination = 0;
  selective_load_source = selective_load_destination = 0;
  // The entries of an earlier dialog point to destroyed widgets, so both lists are emptied before
  // new controls are added.
  for (std::vector<WidgetEntry> &row : widget_table) row.clear();
  seed_sensitivity.clear();

  kelo_ui_init("Cellscape", TRUE);
  // Stays TRUE until the window is complete, so that handlers running during construction cannot
  // start a render.
  CML_preview_defer = TRUE;
  main_dialog = kelo_dialog_new(
      _("Cellscape"), kRole, kelo_standard_help_func, kHelp, GTK_WIN_POS_MOUSE, FALSE, TRUE,
      FALSE,
      _("OK"), G_CALLBACK(ok_callback), (gpointer) nullptr, (gpointer) nullptr,
      (gpointer) nullptr, TRUE, FALSE,
      _("Cancel"), (GCallback) nullptr, (gpointer) nullptr, (gpointer) nullptr,
      (gpointer) nullptr, FALSE, TRUE, nullptr);
  g_signal_connect(main_dialog, "destroy", G_CALLBACK(main_dialog_gone), nullptr);
  kelo_help_init();

  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(row), 6);
  gtk_box_pack_start(GTK_BOX(kelo_dialog_get_content_area(main_dialog)), row, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row), left_column(), FALSE, FALSE, 0);

  GtkWidget *notebook = gtk_notebook_new();
  gtk_notebook_set_tab_pos(GTK_NOTEBOOK(notebook), GTK_POS_TOP);
  gtk_box_pack_start(GTK_BOX(row), notebook, TRUE, TRUE, 0);
  const gchar *const page_titles[CML_CHANNEL_COUNT] = {
      N_("Hue Settings"), N_("Saturation Settings"), N_("Value (Gray Image) Settings")};
  // The loop index serves as page, channel and table row at once.
  for (gint channel = 0; channel < CML_CHANNEL_COUNT; channel++)
    gtk_notebook_append_page(GTK_NOTEBOOK(notebook),
                             framed(gettext(page_titles[channel]), channel_panel(channel), 4),
                             gtk_label_new(gettext(channel_names[channel])));
  gtk_notebook_append_page(GTK_NOTEBOOK(notebook), advanced_page(),
                           gtk_label_new(_("Advanced")));
  gtk_notebook_append_page(GTK_NOTEBOOK(notebook), others_page(), gtk_label_new(_("Others")));
  gtk_notebook_append_page(GTK_NOTEBOOK(notebook), misc_page(), gtk_label_new(_("Misc Ops.")));

  // Has to follow the building of the left column and the Others page, which fill the list it
  // works through.
  set_seed_sensitivities();
  gtk_widget_show_all(main_dialog);
  CML_preview_defer = FALSE;
  // The first picture, drawn once from the finished set of controls.
  preview_update();
  // Returns when main_dialog_gone quits the loop, so the widgets must not be used below.
  gtk_main();
  kelo_help_free();
  gdk_display_flush(gdk_display_get_default());
  // The controls have written into VALS even when this is FALSE; the caller then stops without
  // rendering or storing them.
  return run_flag;
}
