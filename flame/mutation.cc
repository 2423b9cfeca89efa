// The mutation browser: the edited flame in the centre of a 3 x 3 grid of
// previews, eight variants around it a short way toward random flames.
#include <cstring>
#include <vector>

#include "flame.h"
#include "frame.h"
#include "keloui.h"

// Working copy of the flame: edits stay here, and config.cp receives them only in edit_ok.
control_point edit_cp;
// Far ends of the blends, indexed like the previews; slot 4 is filled too, but the centre shows
// edit_cp instead.
control_point mutants[NMUTANTS];
double pick_speed = 0.2;

namespace {

GtkWidget *edit_window = nullptr;
GtkWidget *edit_previews[NMUTANTS];
// cps is set only while a preview renders and is null between renders.
frame_spec mutation_spec = {0.0, nullptr, 1, 0.0};

void edit_ok(GtkWidget *, gpointer) {
  gtk_widget_hide(edit_window);
  config.cp = edit_cp;
  set_flame_preview();
}

// config.cp stays as it was, and the next edit_flame_open reloads edit_cp from it; a changed
// config.variation is kept.
void edit_cancel(GtkWidget *, gpointer) { gtk_widget_hide(edit_window); }

void clicked(GtkWidget *, gpointer data) { preview_clicked(GPOINTER_TO_INT(data)); }

// The mutants stay the same; only the distance blended toward them changes.
void speed_changed(GtkAdjustment *adjustment, gpointer) {
  pick_speed = gtk_adjustment_get_value(adjustment);
  set_edit_preview();
}

// "Same" (-2) is negative, so here the tables choose the variations, just as for "Random".
void randomize_clicked(GtkWidget *, gpointer) {
  random_control_point(&edit_cp, config.variation);
  init_mutants();
  set_edit_preview();
}

// -2 keeps the edited flame and renews only its mutants; other choices replace the flame first.
void variation_chosen(GtkWidget *item, gpointer) {
  config.variation = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "kelo-item-data"));
  if (config.variation != -2) random_control_point(&edit_cp, config.variation);
  init_mutants();
  set_edit_preview();
}

GtkWidget *build_window(void) {
  GtkWidget *window = kelo_dialog_new(
      _("Edit Flame"), "flame", kelo_standard_help_func, "filters/flame.html", GTK_WIN_POS_MOUSE,
      FALSE, TRUE, FALSE,
      _("OK"), G_CALLBACK(edit_ok), (gpointer) nullptr, (gpointer) nullptr, (gpointer) nullptr,
      TRUE, FALSE,
      _("Cancel"), G_CALLBACK(edit_cancel), (gpointer) nullptr, (gpointer) nullptr,
      (gpointer) nullptr, FALSE, TRUE,
      nullptr);
  // Resets edit_window to null on destruction, so the next open builds a new window.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_widget_destroyed), &edit_window);

  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(box), 6);
  gtk_box_pack_start(GTK_BOX(kelo_dialog_get_content_area(window)), box, TRUE, TRUE, 0);

  GtkWidget *grid = kelo_grid_new(4, 4, 4);
  for (int k = 0; k < NMUTANTS; k++) {
    GtkWidget *button = gtk_button_new();
    edit_previews[k] = kelo_preview_new(KELO_PREVIEW_COLOR, EDIT_PREVIEW_SIZE, EDIT_PREVIEW_SIZE);
    gtk_container_add(GTK_CONTAINER(button), edit_previews[k]);
    g_signal_connect(button, "clicked", G_CALLBACK(clicked), GINT_TO_POINTER(k));
    // The column is k / 3 and the row k % 3, so numbering runs down the columns: k = 1 is left
    // middle and k = 4 the centre.
    gtk_grid_attach(GTK_GRID(grid), button, k / 3, k % 3, 1, 1);
  }
  gtk_box_pack_start(GTK_BOX(box), kelo_framed(_("Directions"), grid), FALSE, FALSE, 0);

  GtkWidget *controls = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(controls), 4);
  GtkWidget *table = kelo_grid_new(2, 4, 0);
  gtk_box_pack_start(GTK_BOX(controls), table, FALSE, FALSE, 0);
  // Starting from pick_speed lets a rebuilt window show the speed last chosen.
  GtkAdjustment *speed = kelo_scale_entry_new(GTK_GRID(table), 0, 0, _("Speed:"), 150, 0, pick_speed,
                                              0.05, 0.5, 0.01, 0.1, 2, TRUE, 0, 0, nullptr, nullptr);
  g_signal_connect(speed, "value_changed", G_CALLBACK(speed_changed), nullptr);
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_box_pack_start(GTK_BOX(controls), row, FALSE, FALSE, 0);
  GtkWidget *randomize = gtk_button_new_with_label(_("Randomize"));
  g_signal_connect(randomize, "clicked", G_CALLBACK(randomize_clicked), nullptr);
  gtk_box_pack_start(GTK_BOX(row), randomize, FALSE, FALSE, 0);
  // The menu shows "Same" whenever it is built, whatever variation holds.
  GtkWidget *menu = kelo_option_menu_new2(
      FALSE, G_CALLBACK(variation_chosen), nullptr, GINT_TO_POINTER(-2),
      _("Same"), GINT_TO_POINTER(-2), (gpointer) nullptr,
      _("Random"), GINT_TO_POINTER(-1), (gpointer) nullptr,
      _("Linear"), GINT_TO_POINTER(0), (gpointer) nullptr,
      _("Sinusoidal"), GINT_TO_POINTER(1), (gpointer) nullptr,
      _("Spherical"), GINT_TO_POINTER(2), (gpointer) nullptr,
      _("Swirl"), GINT_TO_POINTER(3), (gpointer) nullptr,
      _("Horseshoe"), GINT_TO_POINTER(4), (gpointer) nullptr,
      _("Polar"), GINT_TO_POINTER(5), (gpointer) nullptr,
      _("Bent"), GINT_TO_POINTER(6), (gpointer) nullptr,
      nullptr);
  gtk_box_pack_end(GTK_BOX(row), menu, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(row), gtk_label_new(_("Variation:")), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), kelo_framed(_("Controls"), controls), FALSE, FALSE, 0);
  gtk_widget_show_all(box);
  return window;
}

}  // namespace

// Each mutant starts as a copy of edit_cp because random_control_point replaces only colormap,
// time and xforms; size, zoom and the rest must come from the edited flame.
void init_mutants(void) {
  for (int k = 0; k < NMUTANTS; k++) {
    mutants[k] = edit_cp;
    random_control_point(&mutants[k], config.variation);
    // For "Same", the edited flame's variation weights go back over the random ones, leaving the
    // other random xform values in place.
    if (config.variation == -2) copy_variation(&mutants[k], &edit_cp);
  }
}

// With the ends at times 0 and 1, pick_speed is itself the blend position: 0.2 lies a fifth of the
// way to mutant k.
void pair_blend(int k, control_point *result) {
  control_point pair[2] = {edit_cp, mutants[k]};
  pair[0].time = 0.0;
  pair[1].time = 1.0;
  *result = pair[0];
  interpolate(pair, 2, pick_speed, result);
}

void set_edit_preview(void) {
  // edit_window is assigned only after build_window returns, so a call made during construction
  // ends here.
  if (edit_window == nullptr) return;
  maybe_init_cp();
  drawable_to_cmap(&edit_cp);
  std::vector<guchar> buffer(EDIT_PREVIEW_SIZE * EDIT_PREVIEW_SIZE * 3);
  for (int k = 0; k < NMUTANTS; k++) {
    control_point pcp;
    if (k == 4)
      pcp = edit_cp;
    else
      pair_blend(k, &pcp);
    // Must precede the width change below. It keeps the horizontal extent: 400 pixels at 100 per
    // unit span 4 units, and so does the preview. The square height then spans as much, whatever
    // the flame's own height.
    pcp.pixels_per_unit = pcp.pixels_per_unit * EDIT_PREVIEW_SIZE / pcp.width;
    pcp.width = pcp.height = EDIT_PREVIEW_SIZE;
    // These settings keep nine renders quick: oversample 1 with radius 0.5 gives 2.5, truncated to
    // 2 and raised to 3 to match the oversample's parity, so a 3 x 3 filter.
    pcp.spatial_oversample = 1;
    pcp.sample_density = 1.0;
    pcp.spatial_filter_radius = 0.5;
    drawable_to_cmap(&pcp);
    // pcp lives for one pass of the loop, so the pointer is cleared again right after the render.
    mutation_spec.cps = &pcp;
    render_rectangle(&mutation_spec, buffer.data(), EDIT_PREVIEW_SIZE, 0, 3, nullptr);
    mutation_spec.cps = nullptr;
    for (int y = 0; y < EDIT_PREVIEW_SIZE; y++)
      kelo_preview_draw_row(edit_previews[k], buffer.data() + (size_t)y * EDIT_PREVIEW_SIZE * 3, 0,
                            y, EDIT_PREVIEW_SIZE);
    kelo_preview_redraw(edit_previews[k]);
  }
}

// The centre draws new mutants around the unchanged flame; any other preview becomes the edited
// flame.
void preview_clicked(int k) {
  if (k == 4) {
    init_mutants();
  } else {
    control_point moved;
    pair_blend(k, &moved);
    // The mutants are kept, so clicking the same preview again moves further toward the same one.
    edit_cp = moved;
  }
  set_edit_preview();
}

// Edits start afresh from config.cp, but mutants are made only with a new window; reopening a
// hidden one keeps the earlier set.
void edit_flame_open(void) {
  edit_cp = config.cp;
  if (edit_window == nullptr) {
    edit_window = build_window();
    init_mutants();
  }
  set_edit_preview();
  gtk_window_present(GTK_WINDOW(edit_window));
}

void flame_windows_destroy(void) {
  if (edit_window != nullptr) gtk_widget_destroy(edit_window);
  flame_file_destroy();
}
