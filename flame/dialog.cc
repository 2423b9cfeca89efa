// The main dialog: the live preview, the rendering and camera controls, the
// colormap menu and its swatch.
#include <cmath>
#include <vector>

#include "cmap.h"
#include "flame.h"
#include "frame.h"
#include "keloui.h"

namespace {

// The swatch lays out 256 colormap entries as eight bands of 32 entries, each four rows high.
// set_cmap_preview has the 32 and the 4 written out, so this size cannot change alone.
const gint SWATCH = 32;
// The longer side of the preview, in pixels.
const gint PREVIEW_SIDE = 150;

// Becomes TRUE only through the OK button, so closing the dialog in another way makes dialog()
// return FALSE.
gint run_flag = FALSE;
// Both preview pointers are null while their widget does not exist. The destroy handlers clear
// them again, which is why the drawing functions test them first.
GtkWidget *flame_preview = nullptr;
GtkWidget *cmap_preview = nullptr;
gint preview_width = 1, preview_height = 1;
// The colormap menu calls back once while it is built; that is no choice.
gboolean building_menu = FALSE;
// Kept between renders, but cps is set only while one runs.
frame_spec pf = {0.0, nullptr, 1, 0.0};

// The named built-in maps, listed from the bottom up.
const struct {
  const char *name;
  int map;
} named_maps[] = {
    {"sunny harvest", 10},
    {"rose", 20},
    {"calcoast09", 68},
    {"voskel insula-dulcamara", 79},
    {"draminth anti-pope", 70},
    {"pelbo quarnie", 75},
};

// Destroying the toplevel triggers the dialog's destroy handlers, which quit the main loop and
// close the helper windows again, so flame_windows_destroy has to cope with being called twice.
// The flag is set before any of that.
void ok_callback(GtkWidget *widget, gpointer) {
  run_flag = TRUE;
  flame_windows_destroy();
  gtk_widget_destroy(gtk_widget_get_toplevel(widget));
}

GtkWidget *load_button = nullptr, *save_button = nullptr;

void edit_clicked(GtkWidget *, gpointer) { edit_flame_open(); }
void main_destroyed(GtkWidget *, gpointer) { flame_windows_destroy(); }
void load_clicked(GtkWidget *, gpointer) { flame_file_open(TRUE, load_button, save_button); }
void save_clicked(GtkWidget *, gpointer) { flame_file_open(FALSE, load_button, save_button); }

// For settings that the preview replaces with its own values, where a redraw would show no change.
// The data pointer is the address of the double to update.
void double_changed(GtkAdjustment *adjustment, gpointer data) {
  kelo_double_adjustment_update(adjustment, data);
}

// The value must be stored before the redraw, because set_flame_preview renders from config.cp.
void double_changed_redraw(GtkAdjustment *adjustment, gpointer data) {
  kelo_double_adjustment_update(adjustment, data);
  set_flame_preview();
}

// Both previews depend on the colormap, so a new choice refreshes the swatch and the flame.
void colormap_changed(void) {
  if (building_menu) return;
  set_cmap_preview();
  set_flame_preview();
}

// The choice is stored even while the menu is being built; only the redraw is held back then.
// colormap_menu puts the saved value back for that reason.
void drawable_chosen(gint32 id, gpointer) {
  config.cmap_drawable = id;
  colormap_changed();
}

// The item carries a colormap code, which shares the config field with drawable ids;
// drawable_to_cmap tells them apart by value.
void named_item_chosen(GtkWidget *item, gpointer) {
  config.cmap_drawable = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "kelo-item-data"));
  colormap_changed();
}

// Indexed drawables are kept out of the menu because cmap_from_drawable takes pixel bytes as
// colour or gray levels, not as palette positions.
gint not_indexed(gint32, gint32 drawable_id, gpointer) {
  return !kelo_drawable_is_indexed(drawable_id);
}

// The address in value is handed to the signal handler and written whenever the slider moves, so
// it must stay valid as long as the dialog. The callers here pass fields of the global config.cp.
void double_scale(GtkWidget *table, gint row, const gchar *label, gdouble *value, gdouble lower,
                  gdouble upper, gdouble step, gdouble page, gboolean redraw) {
  GtkAdjustment *adjustment =
      kelo_scale_entry_new(GTK_GRID(table), 0, row, label, 150, 0, *value, lower, upper, step,
                           page, 2, TRUE, 0, 0, nullptr, nullptr);
  g_signal_connect(adjustment, "value_changed",
                   redraw ? G_CALLBACK(double_changed_redraw) : G_CALLBACK(double_changed), value);
}

// The host's drawable menu with the named maps and "Custom Gradient" on top.
GtkWidget *colormap_menu(void) {
  // Building the menu can overwrite config.cmap_drawable through drawable_chosen, so the user's
  // setting is saved here and restored afterwards.
  const gint32 saved = config.cmap_drawable;
  building_menu = TRUE;
  GtkWidget *menu = kelo_drawable_menu_new(not_indexed, drawable_chosen, nullptr, saved);
  config.cmap_drawable = saved;
  // Each insertion goes to position 0 and pushes the earlier ones down, so the last array element
  // ends up highest, below the gradient entry added next.
  for (const auto &m : named_maps)
    kelo_option_menu_insert(menu, 0, m.name, GINT_TO_POINTER(CMAP_BUILTIN(m.map)),
                            G_CALLBACK(named_item_chosen), nullptr);
  kelo_option_menu_insert(menu, 0, _("Custom Gradient"), GINT_TO_POINTER(CMAP_GRADIENT),
                          G_CALLBACK(named_item_chosen), nullptr);
  // The selection is set after the insertions so that a saved named map or gradient has an item to
  // match. The flag is still on, so a callback from this call would not redraw.
  kelo_option_menu_set_history(menu, GINT_TO_POINTER(saved));
  building_menu = FALSE;
  return menu;
}

GtkWidget *rendering_frame(void) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(box), 4);
  GtkWidget *table = kelo_grid_new(2, 4, 4);
  gtk_box_pack_start(GTK_BOX(box), table, FALSE, FALSE, 0);
  control_point &cp = config.cp;
  double_scale(table, 0, _("Brightness:"), &cp.brightness, 0, 5, 0.1, 1, TRUE);
  double_scale(table, 1, _("Contrast:"), &cp.contrast, 0, 5, 0.1, 1, TRUE);
  double_scale(table, 2, _("Gamma:"), &cp.gamma, 1, 5, 0.1, 1, TRUE);
  // Extra room between the tone controls and the sampling controls.
  GtkWidget *gap = gtk_label_new(nullptr);
  gtk_widget_set_size_request(gap, -1, 4);
  gtk_grid_attach(GTK_GRID(table), gap, 0, 3, 1, 1);
  // The sampling controls do not redraw, because set_flame_preview uses fixed values for these
  // three fields.
  double_scale(table, 4, _("Sample Density:"), &cp.sample_density, 0.1, 20, 1, 5, FALSE);
  GtkAdjustment *oversample =
      kelo_scale_entry_new(GTK_GRID(table), 0, 5, _("Spatial Oversample:"), 150, 0,
                           cp.spatial_oversample, 1, 4, 1, 1, 0, TRUE, 0, 0, nullptr, nullptr);
  // This field is an integer, so it needs the integer updater and cannot go through double_scale.
  g_signal_connect(oversample, "value_changed", G_CALLBACK(kelo_int_adjustment_update),
                   &cp.spatial_oversample);
  double_scale(table, 6, _("Spatial Filter Radius:"), &cp.spatial_filter_radius, 0, 4, 0.2, 1,
               FALSE);

  gtk_box_pack_start(GTK_BOX(box), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE, 0);
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), gtk_label_new(_("Colormap:")), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), colormap_menu(), FALSE, FALSE, 0);
  GtkWidget *swatch_frame = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(swatch_frame), GTK_SHADOW_IN);
  cmap_preview = kelo_preview_new(KELO_PREVIEW_COLOR, SWATCH, SWATCH);
  g_signal_connect(cmap_preview, "destroy", G_CALLBACK(gtk_widget_destroyed), &cmap_preview);
  gtk_container_add(GTK_CONTAINER(swatch_frame), cmap_preview);
  gtk_widget_set_valign(swatch_frame, GTK_ALIGN_CENTER);
  gtk_box_pack_end(GTK_BOX(row), swatch_frame, FALSE, FALSE, 0);
  return kelo_framed(_("Rendering"), box);
}

GtkWidget *camera_frame(void) {
  GtkWidget *table = kelo_grid_new(2, 4, 4);
  control_point &cp = config.cp;
  double_scale(table, 0, _("Zoom:"), &cp.zoom, -4, 4, 0.5, 1, TRUE);
  double_scale(table, 1, _("X:"), &cp.center[0], -2, 2, 0.5, 1, TRUE);
  double_scale(table, 2, _("Y:"), &cp.center[1], -2, 2, 0.5, 1, TRUE);
  return kelo_framed(_("Camera"), table);
}

GtkWidget *preview_row(void) {
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GtkWidget *inner = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(inner), GTK_SHADOW_IN);
  gtk_widget_set_halign(inner, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(inner, GTK_ALIGN_CENTER);
  gtk_container_set_border_width(GTK_CONTAINER(inner), 4);
  // The widget takes the size that dialog() has already computed, and the render buffer in
  // set_flame_preview uses the same two variables.
  flame_preview = kelo_preview_new(KELO_PREVIEW_COLOR, preview_width, preview_height);
  g_signal_connect(flame_preview, "destroy", G_CALLBACK(gtk_widget_destroyed), &flame_preview);
  gtk_container_add(GTK_CONTAINER(inner), flame_preview);
  gtk_box_pack_start(GTK_BOX(row), kelo_framed(_("Preview"), inner), TRUE, TRUE, 0);

  GtkWidget *buttons = gtk_button_box_new(GTK_ORIENTATION_VERTICAL);
  gtk_box_set_spacing(GTK_BOX(buttons), 4);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_START);
  gtk_container_set_border_width(GTK_CONTAINER(buttons), 4);
  GtkWidget *edit = gtk_button_new_with_label(_("Edit Flame"));
  g_signal_connect(edit, "clicked", G_CALLBACK(edit_clicked), nullptr);
  // The load and save buttons are kept in globals because either click passes both to
  // flame_file_open.
  load_button = gtk_button_new_with_label(_("Load Flame"));
  g_signal_connect(load_button, "clicked", G_CALLBACK(load_clicked), nullptr);
  save_button = gtk_button_new_with_label(_("Save Flame"));
  g_signal_connect(save_button, "clicked", G_CALLBACK(save_clicked), nullptr);
  for (GtkWidget *button : {edit, load_button, save_button})
    gtk_container_add(GTK_CONTAINER(buttons), button);
  gtk_box_pack_start(GTK_BOX(row), kelo_framed(_("Flame"), buttons), FALSE, FALSE, 0);
  return row;
}

}  // namespace

// The image's shape is fitted into a square of PREVIEW_SIDE: 640 by 480 gives 150 by 112, and 300
// by 600 gives 75 by 150. A height of 0 or less is treated as square.
void flame_preview_size(gint width, gint height, gint *pw, gint *ph) {
  const double a = height > 0 ? (double)width / height : 1.0;
  if (a > 1) {
    *pw = PREVIEW_SIDE;
    *ph = (gint)(PREVIEW_SIDE / a);
  } else {
    *pw = (gint)(PREVIEW_SIDE * a);
    *ph = PREVIEW_SIDE;
  }
  // A very long image would truncate to 0 on its short side: 1000 by 1 gives 0.15. At least one
  // pixel keeps the buffer from being empty.
  if (*pw < 1) *pw = 1;
  if (*ph < 1) *ph = 1;
}

void set_flame_preview(void) {
  if (flame_preview == nullptr) return;
  std::vector<guchar> buffer((gsize)preview_width * preview_height * 3);
  maybe_init_cp();
  // The colours are written into config.cp before it is copied, so the preview and the stored
  // control point use the same map.
  drawable_to_cmap(&config.cp);
  // The changes below are made to a copy, so the user's size and sampling settings are untouched.
  control_point pcp = config.cp;
  // Scaling by the width ratio shows the same part of the plane at the smaller size: 50 pixels per
  // unit at width 640 becomes 11.71875 at width 150. This has to happen before pcp.width is
  // overwritten.
  pcp.pixels_per_unit = pcp.pixels_per_unit * preview_width / pcp.width;
  pcp.width = preview_width;
  pcp.height = preview_height;
  // Low sampling settings keep the redraw quick enough to follow a slider.
  pcp.spatial_oversample = 1;
  pcp.sample_density = 1.0;
  pcp.spatial_filter_radius = 0.1;
  pf.cps = &pcp;
  render_rectangle(&pf, buffer.data(), preview_width, 0, 3, nullptr);
  // pcp is a local, so the pointer is cleared before the function returns and leaves it dangling.
  pf.cps = nullptr;
  for (gint y = 0; y < preview_height; y++)
    kelo_preview_draw_row(flame_preview, buffer.data() + (gsize)y * preview_width * 3, 0, y,
                          preview_width);
  kelo_preview_redraw(flame_preview);
}

void set_cmap_preview(void) {
  if (cmap_preview == nullptr) return;
  drawable_to_cmap(&config.cp);
  guchar row[SWATCH * 3];
  for (gint y = 0; y < SWATCH; y++) {
    // Rows 0 to 3 show entries 0 to 31, and rows 28 to 31 show entries 224 to 255.
    const gint band = y / 4;
    for (gint x = 0; x < SWATCH; x++)
      for (gint c = 0; c < 3; c++) {
        const double v = config.cp.cmap[band * 32 + x][c] * 255;
        // Values outside 0 to 255 are clamped before the cast, which would be undefined for them.
        // A NaN fails the first comparison and becomes 0.
        row[3 * x + c] = v >= 0 ? (guchar)(v < 255 ? v : 255) : 0;
      }
    kelo_preview_draw_row(cmap_preview, row, 0, y, SWATCH);
  }
  kelo_preview_redraw(cmap_preview);
}

// Runs the dialog until its window is destroyed and returns TRUE if OK was pressed. The controls
// write to config as they move, so a FALSE result does not mean that config is unchanged.
gint dialog(void) {
  // The flag is static and would otherwise keep the answer of an earlier run.
  run_flag = FALSE;
  kelo_ui_init("flame", TRUE);
  // The size has to be known before preview_row creates the widget.
  flame_preview_size(config.cp.width, config.cp.height, &preview_width, &preview_height);
  GtkWidget *dlg = kelo_dialog_new(
      _("Flame"), "flame", kelo_standard_help_func, "filters/flame.html", GTK_WIN_POS_MOUSE,
      FALSE, TRUE, FALSE,
      _("OK"), G_CALLBACK(ok_callback), (gpointer) nullptr, (gpointer) nullptr,
      (gpointer) nullptr, TRUE, FALSE,
      _("Cancel"), (GCallback) nullptr, (gpointer) nullptr, (gpointer) nullptr,
      (gpointer) nullptr, FALSE, TRUE,
      nullptr);
  // Any way of destroying the window ends gtk_main below, so the OK callback need not quit the
  // loop itself.
  g_signal_connect(dlg, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // The browser and the chooser go with the dialog.
  g_signal_connect(dlg, "destroy", G_CALLBACK(main_destroyed), nullptr);

  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(box), 6);
  gtk_box_pack_start(GTK_BOX(kelo_dialog_get_content_area(dlg)), box, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), preview_row(), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), rendering_frame(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), camera_frame(), FALSE, FALSE, 0);

  // The first drawing has to wait until the rows above have created the preview widgets; before
  // that both calls would return at once.
  set_cmap_preview();
  set_flame_preview();
  gtk_widget_show_all(dlg);
  gtk_main();
  // With the main loop stopped, the flush sends the pending window requests to the display before
  // the caller goes on to other work.
  gdk_display_flush(gdk_display_get_default());
  return run_flag;
}
