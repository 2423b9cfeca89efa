// The "Brush" page: the list of brush files, a brush cut from any open RGB
// or gray drawable (and saving it as a PPM file), the gray brush preview with
// gamma and aspect, and the stroke relief.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "brush.h"
#include "dialog.h"
#include "frame.h"
#include "keloui.h"
#include "pages.h"
#include "resources.h"
#include "settings.h"

GtkAdjustment *brushgammaadjust, *brushaspectadjust, *brushreliefadjust;
GtkWidget *brushlist, *brushprev, *brushdmenu;
GtkWidget *savebrushdlg = nullptr;

namespace {

constexpr gint kPreviewSize = 100;
const guchar kBlack[3] = {0, 0, 0};

// Setting an adjustment emits value_changed, which leads back into selectbrush(); this flag stops
// that inner call.
gboolean brush_sliders_resetting = FALSE;  // set while selectbrush moves the sliders
std::string chosen_brush_label;            // the list label chosen last
gint drawable_colorbrushes = 0;            // colour flag of the drawable brush

// Turns a stored name such as "Brushes/a.ppm" into the list label "a.ppm"; a name without a slash
// is returned as it is.
const char *base_part(const char *name) {
  const char *slash = std::strrchr(name, '/');
  return slash != nullptr ? slash + 1 : name;
}

// Redraws the preview for the current source, and for a file brush also stores its name in pcvals.
// It runs both when a list row is chosen and when the gamma or aspect slider moves.
void selectbrush(void) {
  // Nothing to do once the main window is going away.
  if (brush_sliders_resetting || dlg == nullptr) return;
  if (brushfile == 0) {
    updatebrushprev(nullptr);
    return;
  }
  const std::string label = name_list_selected(brushlist);
  if (label.empty()) return;
  // Only a different label resets gamma and aspect. A slider move arrives here with the label
  // unchanged, so the value just set by the user is kept.
  if (label != chosen_brush_label) {
    brush_sliders_resetting = TRUE;
    gtk_adjustment_set_value(brushgammaadjust, 1.0);
    gtk_adjustment_set_value(brushaspectadjust, 0.0);
    brush_sliders_resetting = FALSE;
  }
  // If the name cannot be stored, the preview and chosen_brush_label keep their previous state.
  if (!store_resource_name(pcvals.selectedbrush, "Brushes/", label)) return;
  chosen_brush_label = label;
  updatebrushprev(pcvals.selectedbrush);
}

void selectbrushfile(GtkTreeSelection *, gpointer) {
  // This has to be set before selectbrush(), which would otherwise take its drawable branch when
  // the source was 0.
  brushfile = 1;
  if (presetsavebutton != nullptr) gtk_widget_set_sensitive(presetsavebutton, TRUE);
  selectbrush();
}

void brush_slider_moved(GtkAdjustment *, gpointer) { selectbrush(); }

gint validdrawable(gint32, gint32 drawable_id, gpointer) {
  return drawable_id == -1 || kelo_drawable_is_rgb(drawable_id) ||
         kelo_drawable_is_gray(drawable_id);
}

void set_drawable_brush_sliders(void) {
  gtk_adjustment_set_value(brushgammaadjust, 1.0);
  gtk_adjustment_set_value(brushaspectadjust, 0.0);
}

void savebrush_response(GtkDialog *chooser, gint response, gpointer) {
  // Closing the window also arrives as a response other than OK, so it is handled like Cancel.
  if (response != GTK_RESPONSE_OK) {
    gtk_widget_destroy(GTK_WIDGET(chooser));
    return;
  }
  // The returned string belongs to this function, so it stays valid when savebrush_ok() destroys
  // the chooser. It can be null, in which case the dialog stays open.
  gchar *filename = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
  if (filename != nullptr) savebrush_ok(filename);
  g_free(filename);
}

}  // namespace

gint drawable_brush_colorbrushes(void) { return drawable_colorbrushes; }

// Centres the image on black up to the given size, and a side that is already large enough gets no
// padding. An odd remainder puts the extra pixel on the second side: 75 missing rows split into 37
// and 38.
void padbrush(ppm_image *img, gint width, gint height) {
  const gint a = std::max(0, width - img->width);
  const gint b = std::max(0, height - img->height);
  pad(img, a / 2, a - a / 2, b / 2, b - b / 2, kBlack);
}

// Draws a file brush when given a name, which also makes the file the current source. With null it
// draws brushppm, or clears the preview if a file is the source.
void updatebrushprev(const char *name) {
  if (name != nullptr) brushfile = 1;
  if (name == nullptr && brushfile == 1) {
    clear_gray_preview(brushprev);
    return;
  }
  ppm_image brush = {0, 0, nullptr};
  if (name != nullptr)
    reloadbrush(name, &brush);
  else if (brushppm.pixels != nullptr)
    copyppm(&brushppm, &brush);

  guchar table[256];
  const gdouble gamma = slider_value(brushgammaadjust);
  // Values above 1 darken and values below 1 brighten: at gamma 2 the level 128 becomes 64. Gamma
  // 1 bypasses the power because truncating its result could lower some levels by one.
  for (int i = 0; i < 256; i++)
    table[i] = gamma == 1.0 ? (guchar)i : (guchar)(int)(255.0 * std::pow(i / 255.0, gamma));

  // The aspect slider stays within -1..1, so these sizes are small.
  const gint h = (gint)(std::pow(10.0, slider_value(brushaspectadjust)) * brush.height);
  // The longer side after the aspect change is scaled to 100. A 200 x 50 brush at aspect 0 gets
  // scale 0.5 and becomes 100 x 25; a 20 x 20 brush at aspect 1 counts as 20 x 200 and becomes 10
  // x 100. No brush at all gives 0 here and clears the preview.
  const gint m = std::max(brush.width, h);
  if (m <= 0) {
    killppm(&brush);
    clear_gray_preview(brushprev);
    return;
  }
  const double scale = 100.0 / m;
  resize_fast(&brush, (int)(scale * brush.width), (int)(scale * h));
  padbrush(&brush, kPreviewSize, kPreviewSize);

  show_red_channel(brushprev, brush, table);
  killppm(&brush);
}

// Cuts the selected area of the chosen drawable into brushppm and makes it the current brush.
void brushdmenuselect(gint32 id, gpointer) {
  if (brushfile == 2 || dlg == nullptr) return;
  if (brushfile == 1) {
    // Clearing the list can emit its changed signal, whose handler switches the preset button on,
    // so the button is switched off after this call.
    unselectall(brushlist);
    if (presetsavebutton != nullptr) gtk_widget_set_sensitive(presetsavebutton, FALSE);
  }
  set_drawable_brush_sliders();

  KeloDrawable *source = kelo_drawable_get(id);
  if (source == nullptr) return;
  gint x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  kelo_drawable_mask_bounds(id, &x1, &y1, &x2, &y2);
  const gint bpp = (gint)source->bpp;
  // The old brush is dropped only once the new drawable has been found; the early return above
  // leaves it intact.
  killppm(&brushppm);
  newppm(&brushppm, x2 - x1, y2 - y1);
  KeloPixelRgn region;
  kelo_pixel_rgn_init(&region, source, 0, 0, (gint)source->width, (gint)source->height, FALSE,
                      FALSE);
  const gint width = x2 - x1;
  // At least one pixel is allocated so that the buffer is not empty for a selection of zero width.
  std::vector<guchar> row((size_t)std::max(width, 1) * (size_t)bpp);
  for (gint y = y1; y < y2; y++) {
    kelo_pixel_rgn_get_row(&region, row.data(), x1, y, width);
    guchar *out = brushppm.pixels + (size_t)(y - y1) * (size_t)brushppm.width * 3;
    for (gint x = 0; x < width; x++) {
      const guchar *in = &row[(size_t)x * bpp];
      // Gray is repeated in all three channels, and an alpha byte is left out.
      for (int c = 0; c < 3; c++) out[3 * x + c] = bpp >= 3 ? in[c] : in[0];
    }
  }
  kelo_drawable_detach(source);
  drawable_colorbrushes = bpp >= 3 ? 1 : 0;
  // Set only after brushppm is filled: with 1 still in place the call below would clear the
  // preview instead of drawing the new brush.
  brushfile = 0;
  updatebrushprev(nullptr);
}

void dummybrushdmenuselect(GtkWidget *, gpointer) {
  // "(None)" still leaves a 10 x 10 image behind, so brushppm has pixels whenever brushfile is 0
  // through this path.
  killppm(&brushppm);
  newppm(&brushppm, 10, 10);
  drawable_colorbrushes = 0;
  brushfile = 0;
  updatebrushprev(nullptr);
}

bool savebrush_ok(const char *filename) {
  if (saveppm(&brushppm, filename) != 0) {
    g_message(_("Brushmill: could not write \"%s\""), filename);
    return false;  // the dialog stays open for another name
  }
  if (savebrushdlg != nullptr) gtk_widget_destroy(savebrushdlg);
  // The list is read again so that a brush saved into a resource directory shows up.
  brushlistrefresh();
  return true;
}

void brushlistrefresh(void) {
  if (dlg == nullptr) return;
  name_list_clear(brushlist);
  readdirintolist("Brushes", brushlist, nullptr);
}

void savebrush(GtkWidget *, gpointer) {
  if (brushppm.pixels == nullptr) {
    g_message("%s", _("Brushmill: Can only save drawables!\n"));
    return;
  }
  // Only one chooser exists at a time; the destroy handler connected below resets the pointer so
  // that a later click can build another.
  if (savebrushdlg != nullptr) {
    gtk_window_present(GTK_WINDOW(savebrushdlg));
    return;
  }
  savebrushdlg = gtk_file_chooser_dialog_new(
      _("Save brush"), dlg != nullptr ? GTK_WINDOW(dlg) : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
      _("Cancel"), GTK_RESPONSE_CANCEL, _("OK"), GTK_RESPONSE_OK, nullptr);
  gtk_window_set_position(GTK_WINDOW(savebrushdlg), GTK_WIN_POS_MOUSE);
  gtk_dialog_set_default_response(GTK_DIALOG(savebrushdlg), GTK_RESPONSE_OK);
  const std::vector<std::string> &dirs = parsepath();
  if (!dirs.empty())
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(savebrushdlg),
                                        (dirs[0] + "/Brushes/").c_str());
  g_signal_connect(savebrushdlg, "response", G_CALLBACK(savebrush_response), nullptr);
  g_signal_connect(savebrushdlg, "destroy", G_CALLBACK(gtk_widget_destroyed), &savebrushdlg);
  gtk_widget_show(savebrushdlg);
}

GtkWidget *create_brushpage(void) {
  brushfile = 2;  // undecided until the list or the menu chooses
  GtkWidget *side = nullptr;
  GtkWidget *page = resource_page_new("Brushes", pcvals.selectedbrush, _("Brush Preview:"),
                                      &brushlist, &brushprev, &side);
  // The stored brush counts as chosen: its gamma and aspect stay.
  chosen_brush_label = base_part(pcvals.selectedbrush);
  GtkWidget *gammagrid = gtk_grid_new();
  gtk_box_pack_start(GTK_BOX(side), gammagrid, FALSE, FALSE, 0);
  brushgammaadjust = page_slider(gammagrid, 0, _("Gamma:"), pcvals.brushgamma, 0.5, 2.0, 0.1, 2,
                                 _("Changes the gamma (brightness) of the selected brush"), 100,
                                 FALSE);

  GtkWidget *grid = kelo_grid_new(2, 4, 0);
  gtk_box_pack_start(GTK_BOX(page), grid, FALSE, FALSE, 0);
  // Built while brushfile is still 2, so the menu's first call is ignored.
  brushdmenu = kelo_drawable_menu_new(validdrawable, brushdmenuselect, nullptr, -1);
  kelo_option_menu_insert(brushdmenu, 0, _("(None)"), GINT_TO_POINTER(-1),
                          G_CALLBACK(dummybrushdmenuselect), nullptr);
  kelo_option_menu_set_history_index(brushdmenu, 0);
  GtkWidget *menurow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_box_pack_start(GTK_BOX(menurow), brushdmenu, TRUE, TRUE, 0);
  GtkWidget *save = gtk_button_new_with_label(_("Save..."));
  g_signal_connect(save, "clicked", G_CALLBACK(savebrush), nullptr);
  gtk_box_pack_start(GTK_BOX(menurow), save, FALSE, FALSE, 0);
  kelo_table_attach_aligned(GTK_GRID(grid), 0, 0, _("Select:"), 1.0, 0.5, menurow, 1, FALSE);
  brushaspectadjust = page_slider(grid, 1, _("Aspect ratio:"), pcvals.brushaspect, -1.0, 1.0,
                                  0.1, 2, _("Specifies the aspect ratio of the brush"));
  brushreliefadjust =
      page_slider(grid, 2, _("Relief:"), pcvals.brushrelief, 0, 100, 1, 2,
                  _("Specifies the amount of embossing to apply to each brush stroke"));

  // The handlers are connected after the sliders and the list have their stored values, so filling
  // the page does not run them.
  g_signal_connect(brushgammaadjust, "value_changed", G_CALLBACK(brush_slider_moved), nullptr);
  g_signal_connect(brushaspectadjust, "value_changed", G_CALLBACK(brush_slider_moved), nullptr);
  g_signal_connect(name_list_selection(brushlist), "changed", G_CALLBACK(selectbrushfile),
                   nullptr);
  // With no stored brush in the list the first row is chosen, and its changed signal runs
  // selectbrushfile().
  if (name_list_selected(brushlist).empty()) name_list_select(brushlist, 0);
  // Needed when the stored brush was already selected, since no signal came for it. Drawing it by
  // name also moves brushfile from 2 to 1.
  selectbrush();
  return page;
}
