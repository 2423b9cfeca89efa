// The "Paper" page: the list of paper textures, their gray preview, and the
// paper's invert, overlay, scale and relief settings.
#include <algorithm>
#include <string>

#include "frame.h"
#include "keloui.h"
#include "pages.h"
#include "settings.h"

// Builds the settings page for the paper and keeps a gray preview in step with it.
// create_paperpage stores its widgets in these globals and the handlers read them back, so it has
// to run before updatepaperprev is called. Selecting a list entry stores the name in pcvals and
// then draws from there, while the invert box only redraws. Each redraw loads the image afresh and
// frees it again.
GtkAdjustment *paperscaleadjust, *paperreliefadjust;
GtkWidget *paperinvert, *paperoverlay, *paperlist, *paperprev;

namespace {

void selectpaper(GtkTreeSelection *, gpointer) {
  const std::string label = name_list_selected(paperlist);
  if (label.empty()) return;
  // When the name is not stored, the preview keeps its old picture.
  if (!store_resource_name(pcvals.selectedpaper, "Paper/", label)) return;
  updatepaperprev(pcvals.selectedpaper);
}

void paperinvert_toggled(GtkWidget *, gpointer) {
  const std::string label = name_list_selected(paperlist);
  updatepaperprev(label.empty() ? nullptr : pcvals.selectedpaper);
}

}  // namespace

void updatepaperprev(const char *name) {
  if (name == nullptr) {
    clear_gray_preview(paperprev);
    return;
  }
  // The null buffer matters: loadppm frees whatever pixels points to.
  ppm_image paper = {0, 0, nullptr};
  loadppm(name, &paper);
  // The loaders always leave an image of at least 1 x 1.
  const double factor = 100.0 / std::max(paper.width, paper.height);
  // The longer side becomes 100 pixels: 400 x 200 gives factor 0.25 and a 100 x 50 preview, while
  // smaller images are enlarged.
  resize(&paper, (int)(factor * paper.width), (int)(factor * paper.height));
  const bool invert = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(paperinvert));
  guchar table[256];
  for (int i = 0; i < 256; i++) table[i] = (guchar)(invert ? 255 - i : i);
  show_red_channel(paperprev, paper, table);
  killppm(&paper);
}

GtkWidget *create_paperpage(void) {
  GtkWidget *side = nullptr;
  GtkWidget *page = resource_page_new("Paper", pcvals.selectedpaper, _("Paper Preview:"),
                                      &paperlist, &paperprev, &side);
  paperinvert = gtk_check_button_new_with_label(_("Invert"));
  // Set before the handler is connected, so the initial state causes no redraw.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(paperinvert), pcvals.paperinvert != 0);
  kelo_help_set_help_data(paperinvert, _("Inverts the Papers texture"), nullptr);
  g_signal_connect(paperinvert, "toggled", G_CALLBACK(paperinvert_toggled), nullptr);
  gtk_box_pack_start(GTK_BOX(side), paperinvert, FALSE, FALSE, 0);
  paperoverlay = gtk_check_button_new_with_label(_("Overlay"));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(paperoverlay), pcvals.paperoverlay != 0);
  kelo_help_set_help_data(paperoverlay, _("Applies the paper as it is (without embossing it)"),
                          nullptr);
  gtk_box_pack_start(GTK_BOX(side), paperoverlay, FALSE, FALSE, 0);

  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_column_spacing(GTK_GRID(grid), 4);
  gtk_box_pack_start(GTK_BOX(page), grid, FALSE, FALSE, 0);
  paperscaleadjust =
      page_slider(grid, 0, _("Scale:"), pcvals.paperscale, 3, 150, 1, 2,
                  _("Specifies the scale of the texture (in percent of original file)"));
  paperreliefadjust =
      page_slider(grid, 1, _("Relief:"), pcvals.paperrelief, 0, 100, 1, 2,
                  _("Specifies the amount of embossing to apply to the image (in percent)"));

  g_signal_connect(name_list_selection(paperlist), "changed", G_CALLBACK(selectpaper), nullptr);
  // Called by hand to draw the initial selection, because the handler has only just been
  // connected. It ignores both arguments.
  selectpaper(nullptr, nullptr);
  return page;
}
