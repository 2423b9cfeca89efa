/*
 * Builds and runs the modal settings window of the plug-in. The controls are bound to fields of
 * the shared svals, so a change is stored at once and, while do_preview is set, followed by a
 * fresh rendering of the preview. sinus_dialog assembles the pages, blocks in gtk_main and returns
 * run_flag, which the OK handler sets before it destroys the window. The preview widget is kept in
 * theWidget, so sinus_do_preview has to be given it once before redraws have any effect.
 */
#include "dialog.h"

#include <vector>

#include "frame.h"
#include "keloui.h"
#include "logo.h"
#include "sinus.h"

namespace {

gboolean do_preview = TRUE;  // the preview follows every change
gint run_flag = FALSE;       // set by OK
// The widget that redraws go to. It is null until sinus_do_preview receives one, and becomes null
// again when that widget is destroyed.
GtkWidget *theWidget = nullptr;

// Object data linking an alpha scale with its colour button.
constexpr const char kAlphaPartner[] = "sinus-alpha-partner";
// Object data holding the address of the alpha byte a scale controls. alpha_scale_update needs it
// both to read the new alpha and to identify the handler it blocks.
constexpr const char kAlphaByte[] = "sinus-alpha-byte";

void redraw_if_wanted(void) {
  if (do_preview) sinus_do_preview(nullptr);
}

// The flag must be set before the destroy, since destroying the toplevel ends the main loop and
// sinus_dialog then returns the flag.
void sinus_ok_callback(GtkWidget *widget, gpointer) {
  run_flag = TRUE;
  gtk_widget_destroy(gtk_widget_get_toplevel(widget));
}

// The helper stores the value first; redrawing before it would show the previous setting. The
// integer and toggle variants below keep the same order.
void sinus_double_adjustment_update(GtkAdjustment *adjustment, gpointer data) {
  kelo_double_adjustment_update(adjustment, data);
  redraw_if_wanted();
}

void sinus_int_adjustment_update(GtkAdjustment *adjustment, gpointer data) {
  kelo_int_adjustment_update(adjustment, data);
  redraw_if_wanted();
}

void sinus_toggle_button_update(GtkWidget *widget, gpointer data) {
  kelo_toggle_button_update(widget, data);
  redraw_if_wanted();
}

// Radio buttons toggle in pairs; only the one switched on changes the value.
void sinus_radio_button_update(GtkWidget *widget, gpointer data) {
  kelo_radio_button_update(widget, data);
  if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget))) redraw_if_wanted();
}

// data is &do_preview, so the test in redraw_if_wanted already sees the new state. Switching on
// catches up with changes made meanwhile, and switching off leaves the last picture standing.
void do_preview_toggled(GtkWidget *widget, gpointer data) {
  kelo_toggle_button_update(widget, data);
  redraw_if_wanted();
}

// The alpha scale moved: write its byte and show it in the colour button.
void alpha_scale_cb(GtkAdjustment *adjustment, gpointer data) {
  guchar *alpha = static_cast<guchar *>(data);
  *alpha = sinus_alpha_byte(gtk_adjustment_get_value(adjustment));
  // A grayscale drawable has no colour buttons, so its scales carry no partner and only the byte
  // is written.
  auto *partner = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(adjustment), kAlphaPartner));
  if (partner != nullptr) kelo_color_button_update(partner);
}

// The colour button changed its bytes: show the new alpha on the scale
// without writing it back, then redraw.
void alpha_scale_update(GtkWidget *, gpointer data) {
  GtkAdjustment *adjustment = GTK_ADJUSTMENT(data);
  auto *alpha = static_cast<guchar *>(g_object_get_data(G_OBJECT(adjustment), kAlphaByte));
  // Blocking matches on function and data together, so alpha must be the same pointer that was
  // given to g_signal_connect in colors_page. Without the block, setting the value would run
  // alpha_scale_cb, which writes the byte and updates the button that is just reporting its
  // change.
  g_signal_handlers_block_by_func(adjustment, (gpointer)alpha_scale_cb, alpha);
  // Maps the byte range 0 to 255 onto the scale's 0 to 1, so a byte of 51 shows as 0.2.
  gtk_adjustment_set_value(adjustment, *alpha / 255.0);
  g_signal_handlers_unblock_by_func(adjustment, (gpointer)alpha_scale_cb, alpha);
  redraw_if_wanted();
}

// Label, slider and entry bound to a double of svals.
GtkAdjustment *double_scale(GtkWidget *table, gint row, const gchar *label, gint width,
                            gdouble *value, gdouble lower, gdouble upper, gdouble step,
                            gdouble page, guint digits) {
  GtkAdjustment *adjustment =
      kelo_scale_entry_new(GTK_GRID(table), 0, row, label, width, 0, *value, lower, upper, step,
                           page, digits, TRUE, 0, 0, nullptr, nullptr);
  // Connected after the adjustment has received its starting value, so building the page triggers
  // no redraw. The value pointer is kept by the handler and must stay valid as long as the
  // adjustment can emit; callers pass fields of svals.
  g_signal_connect(adjustment, "value_changed", G_CALLBACK(sinus_double_adjustment_update),
                   value);
  return adjustment;
}

// Frame "Preview" with the preview widget and the "Do Preview" switch.
GtkWidget *mw_preview_new(GtkWidget *parent, const SinusPreview *preview) {
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_container_set_border_width(GTK_CONTAINER(box), 4);
  gtk_box_pack_start(GTK_BOX(parent), kelo_framed(_("Preview"), box), FALSE, FALSE, 0);

  GtkWidget *inner = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(inner), GTK_SHADOW_IN);
  // Centring keeps the sunken frame at its natural size instead of letting the box stretch it
  // across the column.
  gtk_widget_set_halign(inner, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(box), inner, FALSE, FALSE, 0);
  GtkWidget *widget = kelo_preview_new(KELO_PREVIEW_COLOR, preview->width, preview->height);
  gtk_container_add(GTK_CONTAINER(inner), widget);

  GtkWidget *button = gtk_check_button_new_with_label(_("Do Preview"));
  // The state is set before the handler is connected, so showing the stored choice does not count
  // as a toggle. do_preview is static and therefore keeps the user's choice if the dialog is
  // opened again in the same process.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), do_preview);
  g_signal_connect(button, "toggled", G_CALLBACK(do_preview_toggled), &do_preview);
  gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
  return widget;
}

// Turns the indexed logo into an RGB preview widget. sinus_make_logo supplies one palette index
// per pixel and a map of 256 RGB triples, and the loop looks up each pixel and hands the result
// over line by line.
GtkWidget *logo_new(void) {
  std::vector<guchar> logo_data(SINUS_LOGO_SIZE * SINUS_LOGO_SIZE);
  guchar header_data_cmap[256 * 3];
  sinus_make_logo(logo_data.data(), header_data_cmap);
  GtkWidget *logo = kelo_preview_new(KELO_PREVIEW_COLOR, SINUS_LOGO_SIZE, SINUS_LOGO_SIZE);
  guchar row[SINUS_LOGO_SIZE * 3];
  for (gint y = 0; y < SINUS_LOGO_SIZE; y++) {
    // Each index selects three consecutive bytes of the map: index 255, for instance, reads bytes
    // 765 to 767.
    for (gint x = 0; x < SINUS_LOGO_SIZE; x++)
      for (gint c = 0; c < 3; c++)
        row[3 * x + c] = header_data_cmap[3 * logo_data[(gsize)y * SINUS_LOGO_SIZE + x] + c];
    kelo_preview_draw_row(logo, row, 0, y, SINUS_LOGO_SIZE);
  }
  GtkWidget *frame = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
  // The left column is homogeneous and gives the logo as much height as the preview, so it is
  // centred both ways to keep the frame tight around it.
  gtk_widget_set_halign(frame, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(frame, GTK_ALIGN_CENTER);
  gtk_container_add(GTK_CONTAINER(frame), logo);
  return frame;
}

GtkWidget *settings_page(void) {
  GtkWidget *page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
  gtk_container_set_border_width(GTK_CONTAINER(page), 4);

  GtkWidget *table = kelo_grid_new(2, 4, 4);
  gtk_box_pack_start(GTK_BOX(page), kelo_framed(_("Drawing Settings"), table), FALSE, FALSE, 0);
  // The lower limit keeps both scales above zero. The four digits shown match the step of 0.0001,
  // so a single step stays visible.
  double_scale(table, 0, _("X Scale:"), 140, &svals.xscale, 0.0001, 100, 0.0001, 5, 4);
  double_scale(table, 1, _("Y Scale:"), 140, &svals.yscale, 0.0001, 100, 0.0001, 5, 4);
  double_scale(table, 2, _("Complexity:"), 140, &svals.complex, 0, 15, 0.01, 5, 2);

  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_container_set_border_width(GTK_CONTAINER(box), 4);
  gtk_box_pack_start(GTK_BOX(page), kelo_framed(_("Calculation Settings"), box), FALSE, FALSE, 0);

  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), gtk_label_new(_("Random Seed:")), FALSE, FALSE, 0);
  // The lower limit is below the int32 range; the update helper saturates.
  GtkAdjustment *seed_adjustment;
  // The upper limit of 1000000000 lies within the gint range, whose maximum is 2147483647, so only
  // the lower end relies on saturation.
  GtkWidget *seed = kelo_spin_button_new(&seed_adjustment, svals.seed, -10000000000.0,
                                         1000000000.0, 1, 10, 0, 1, 0);
  gtk_widget_set_size_request(seed, 100, -1);
  g_signal_connect(seed_adjustment, "value_changed", G_CALLBACK(sinus_int_adjustment_update),
                   &svals.seed);
  gtk_box_pack_start(GTK_BOX(row), seed, FALSE, FALSE, 0);

  GtkWidget *tiling = gtk_check_button_new_with_label(_("Force Tiling?"));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(tiling), svals.tiling);
  g_signal_connect(tiling, "toggled", G_CALLBACK(sinus_toggle_button_update), &svals.tiling);
  gtk_box_pack_start(GTK_BOX(box), tiling, FALSE, FALSE, 0);

  // The choices travel as integers packed into pointers, so nothing is allocated for them. Each
  // button takes a label, a value and one further pointer, and the final nullptr ends the list; a
  // new choice must be added as a complete triple before it.
  GtkWidget *perturb = kelo_radio_group_new2(
      FALSE, nullptr, G_CALLBACK(sinus_radio_button_update), &svals.perturb,
      GINT_TO_POINTER(svals.perturb), _("Ideal"), GINT_TO_POINTER(0), (gpointer) nullptr,
      _("Distorted"), GINT_TO_POINTER(1), (gpointer) nullptr, nullptr);
  gtk_box_pack_start(GTK_BOX(box), perturb, FALSE, FALSE, 0);
  return page;
}

GtkWidget *colors_page(void) {
  GtkWidget *page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(page), 4);

  // These stay null for a grayscale drawable, and the loop at the end of the function tests them
  // before linking a scale to a button.
  GtkWidget *buttons[2] = {nullptr, nullptr};
  if (drawable_is_grayscale) {
    GtkWidget *label = gtk_label_new(_("The colors are white and black."));
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_box_pack_start(GTK_BOX(page), kelo_framed(_("Colors"), label), FALSE, FALSE, 0);
  } else {
    GtkWidget *group = kelo_radio_group_new2(
        TRUE, _("Colors"), G_CALLBACK(sinus_radio_button_update), &svals.colors,
        GINT_TO_POINTER(svals.colors), _("Black & White"), GINT_TO_POINTER(SINUS_COLORS_BW),
        (gpointer) nullptr, _("Foreground & Background"), GINT_TO_POINTER(SINUS_COLORS_FG_BG),
        (gpointer) nullptr, _("Choose here:"), GINT_TO_POINTER(SINUS_COLORS_CHOSEN),
        (gpointer) nullptr, nullptr);
    gtk_box_pack_start(GTK_BOX(page), group, FALSE, FALSE, 0);
    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 20);
    gtk_box_set_homogeneous(GTK_BOX(row), TRUE);
    gtk_container_set_border_width(GTK_CONTAINER(row), 4);
    // Packing into the group's own box puts the colour buttons inside the same frame, directly
    // below the "Choose here:" option they belong to.
    gtk_box_pack_start(GTK_BOX(kelo_radio_group_get_box(group)), row, FALSE, FALSE, 0);
    // The buttons edit all four bytes of a colour, alpha included. The scales below edit the same
    // fourth byte, which is why the two kinds of control have to keep each other up to date.
    buttons[0] = kelo_color_button_new(_("First Color"), 32, 32, svals.col1, 4);
    buttons[1] = kelo_color_button_new(_("Second Color"), 32, 32, svals.col2, 4);
    for (GtkWidget *button : buttons) gtk_box_pack_start(GTK_BOX(row), button, FALSE, FALSE, 0);
  }

  GtkWidget *table = kelo_grid_new(2, 4, 4);
  gtk_box_pack_start(GTK_BOX(page), kelo_framed(_("Alpha Channels"), table), FALSE, FALSE, 0);
  const gchar *labels[2] = {_("First Color:"), _("Second Color:")};
  // The alpha scales exist for both kinds of drawable, so they point straight at the bytes in
  // svals and do not depend on the buttons.
  guchar *alphas[2] = {&svals.col1[3], &svals.col2[3]};
  for (gint i = 0; i < 2; i++) {
    GtkAdjustment *adjustment =
        kelo_scale_entry_new(GTK_GRID(table), 0, i, labels[i], 0, 0, *alphas[i] / 255.0, 0, 1,
                             0.01, 0.1, 2, TRUE, 0, 0, nullptr, nullptr);
    // Stored before the button's signal is connected, because alpha_scale_update dereferences this
    // pointer without a null test.
    g_object_set_data(G_OBJECT(adjustment), kAlphaByte, alphas[i]);
    g_signal_connect(adjustment, "value_changed", G_CALLBACK(alpha_scale_cb), alphas[i]);
    if (buttons[i] != nullptr) {
      g_object_set_data(G_OBJECT(adjustment), kAlphaPartner, buttons[i]);
      // The link runs both ways: the adjustment finds its button through kAlphaPartner, and the
      // button's handler receives the adjustment as its data.
      g_signal_connect(buttons[i], "color_changed", G_CALLBACK(alpha_scale_update), adjustment);
    }
  }
  return page;
}

GtkWidget *blend_page(void) {
  GtkWidget *page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(page), 4);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(box), 4);
  gtk_box_pack_start(GTK_BOX(page), kelo_framed(_("Blend Settings"), box), TRUE, TRUE, 0);

  // svals.blend is passed twice, as the address the callback writes to and as the value that
  // selects the button active at the start.
  GtkWidget *group = kelo_radio_group_new2(
      TRUE, _("Gradient"), G_CALLBACK(sinus_radio_button_update), &svals.blend,
      GINT_TO_POINTER(svals.blend), _("Linear"), GINT_TO_POINTER(SINUS_BLEND_LINEAR),
      (gpointer) nullptr, _("Bilinear"), GINT_TO_POINTER(SINUS_BLEND_BILINEAR),
      (gpointer) nullptr, _("Sinusoidal"), GINT_TO_POINTER(SINUS_BLEND_SINUSOIDAL),
      (gpointer) nullptr, nullptr);
  gtk_box_pack_start(GTK_BOX(box), group, FALSE, FALSE, 0);

  GtkWidget *table = kelo_grid_new(2, 4, 4);
  gtk_box_pack_start(GTK_BOX(box), table, FALSE, FALSE, 0);
  // The exponent may be negative, and the range is symmetric around 0.
  double_scale(table, 0, _("Exponent:"), 0, &svals.blend_power, -7.5, 7.5, 0.01, 5, 2);
  return page;
}

}  // namespace

void sinus_do_preview(GtkWidget *widget) {
  if (widget != nullptr) {
    theWidget = widget;
    // gtk_widget_destroyed sets the pointer it is given to null, so a redraw after the window has
    // closed ends at the test below instead of drawing into a dead widget.
    g_signal_connect(widget, "destroy", G_CALLBACK(gtk_widget_destroyed), &theWidget);
  }
  if (theWidget == nullptr) return;

  const gint width = thePreview.width, height = thePreview.height;
  const gsize rowstride = (gsize)width * 3;
  // The g_try variant returns null when memory runs out, where plain g_malloc would abort the
  // program. A failed preview then costs a message only, and the dialog stays usable.
  guchar *buffer = static_cast<guchar *>(g_try_malloc_n((gsize)height, rowstride));
  if (buffer == nullptr) {
    g_printerr("%s", _("Not enough mem for sinus Preview...\n"));
    return;
  }
  SinusParams params;
  // Coefficients and size must both be in params before compute_block_3 reads them. The size is
  // that of the preview and not of the drawable, so the pattern is computed directly at preview
  // resolution.
  sinus_prepare_coef(&params);
  params.width = width;
  params.height = height;
  // The block runs from 0, 0 to the full preview size, so one call fills the whole buffer. Rows
  // are packed at 3 bytes a pixel: a width of 100 gives a rowstride of 300.
  compute_block_3(buffer, (gint)rowstride, 0, 0, width, height, &params);
  for (gint y = 0; y < height; y++)
    kelo_preview_draw_row(theWidget, buffer + (gsize)y * rowstride, 0, y, width);
  g_free(buffer);
  kelo_preview_redraw(theWidget);
  // Sends buffered requests to the display now, without waiting for the main loop to do so. The
  // first drawing happens before gtk_main has started.
  gdk_display_flush(gdk_display_get_default());
}

gint sinus_dialog(void) {
  // The flag is static, so an OK from an earlier run would otherwise survive and make a cancelled
  // dialog look accepted.
  run_flag = FALSE;
  // The toolkit has to be initialised before the first widget is created.
  kelo_ui_init("sinus", TRUE);

  GtkWidget *dlg = kelo_dialog_new(
      _("Sinus"), "sinus", kelo_standard_help_func, "filters/sinus.html", GTK_WIN_POS_MOUSE,
      FALSE, TRUE, FALSE,
      _("OK"), G_CALLBACK(sinus_ok_callback), (gpointer) nullptr, (gpointer) nullptr,
      (gpointer) nullptr, TRUE, FALSE,
      _("Cancel"), (GCallback) nullptr, (gpointer) nullptr, (gpointer) nullptr,
      (gpointer) nullptr, FALSE, TRUE,
      nullptr);
  // Any way of destroying the window ends gtk_main below. Only sinus_ok_callback sets run_flag, so
  // closing by other means returns FALSE.
  g_signal_connect(dlg, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget *main_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(main_box), 6);
  gtk_box_pack_start(GTK_BOX(kelo_dialog_get_content_area(dlg)), main_box, TRUE, TRUE, 0);

  GtkWidget *left = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_box_set_homogeneous(GTK_BOX(left), TRUE);
  gtk_box_pack_start(GTK_BOX(main_box), left, FALSE, FALSE, 0);
  // This call registers the preview widget and draws the first picture from the incoming settings,
  // even when do_preview is off. It comes before the pages are built, so theWidget is already set
  // when their controls start to send changes.
  sinus_do_preview(mw_preview_new(left, &thePreview));
  gtk_box_pack_start(GTK_BOX(left), logo_new(), FALSE, FALSE, 0);

  GtkWidget *notebook = gtk_notebook_new();
  gtk_notebook_set_tab_pos(GTK_NOTEBOOK(notebook), GTK_POS_TOP);
  gtk_box_pack_start(GTK_BOX(main_box), notebook, TRUE, TRUE, 0);
  gtk_notebook_append_page(GTK_NOTEBOOK(notebook), settings_page(),
                           gtk_label_new(_("Settings")));
  gtk_notebook_append_page(GTK_NOTEBOOK(notebook), colors_page(), gtk_label_new(_("Colors")));
  gtk_notebook_append_page(GTK_NOTEBOOK(notebook), blend_page(), gtk_label_new(_("Blend")));

  gtk_widget_show_all(dlg);
  gtk_main();
  gdk_display_flush(gdk_display_get_default());
  // The window no longer exists here. Edits went directly into svals and are not rolled back on
  // FALSE, so the caller must use this result to decide whether to apply them.
  return run_flag;
}
