// The pages whose controls are sliders, check boxes and radio choices:
// "Orientation", "Size", "Placement", "Color" and "General", with the solid
// background's colour picker.
#include <algorithm>

#include "brushmill.h"
#include "dialog.h"
#include "frame.h"
#include "keloui.h"
#include "map_editors.h"
#include "pages.h"
#include "settings.h"

// Builds five settings pages, starting each control from the dialog's record pcvals. Sliders and
// check boxes are only given their starting values here, and their handles are kept in globals;
// each radio group instead receives the address of its field in pcvals. The orientation and size
// pages share one builder, rule_page, and differ in the texts, limits and editor callback passed
// to it. The solid background's colour has its own path: the swatch button opens a picker, whose
// OK response stores the colour in pcvals and redraws the swatch.
GtkAdjustment *orientnumadjust, *orientfirstadjust, *orientlastadjust;
GtkAdjustment *sizenumadjust, *sizefirstadjust, *sizelastadjust;
GtkAdjustment *brushdensityadjust, *colornoiseadjust;
GtkAdjustment *generaldarkedgeadjust, *generalshadowadjust, *generalshadowdepth,
    *generalshadowblur, *devthreshadjust;
GtkWidget *placecenter, *generalpaintedges, *generaltileable, *generaldropshadow;
RadioChoice orientradio, sizeradio, placeradio, colorradio, generalbgradio;
// The open colour picker, or null when there is none; selectcolor uses it to keep to a single
// picker.
GtkWidget *colordlg = nullptr;

namespace {

GtkWidget *colorpreview = nullptr;  // the swatch inside the colour button

GtkWidget *page_grid(void) { return kelo_grid_new(2, 4, 5); }

GtkWidget *check_new(const gchar *label, gint active, const gchar *tooltip) {
  GtkWidget *check = gtk_check_button_new_with_label(label);
  // Any nonzero value from the record ticks the box, not just 1.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), active != 0);
  kelo_help_set_help_data(check, tooltip, nullptr);
  return check;
}

// The eight rules of the orientation and size pages, in value order.
const std::vector<gint> kRuleValues = {0, 1, 2, 3, 4, 5, 6, 7};
// Built on each call, so the texts are translated when a page is made and not during static
// initialization. The order must match kRuleValues, because the two lists are paired by position.
std::vector<const gchar *> rule_labels(void) {
  return {_("Value"), _("Radius"), _("Random"), _("Radial"),
          _("Flowing"), _("Hue"), _("Adaptive"), _("Manual")};
}

// What differs between the orientation and size pages. rule_tips needs one entry per rule, in the
// order of kRuleValues, and edit is connected to the button's "clicked" signal, so it must have a
// signature that fits that signal.
struct RulePage {
  const gchar *num_label, *first_label, *last_label;
  const gchar *num_tip, *first_tip, *last_tip;
  gdouble first_upper, last_upper;
  const gchar *rule_title;
  std::vector<const gchar *> rule_tips;
  const gchar *edit_tip;
  GCallback edit;
};

// The orientation and size pages: three sliders, the rule choice and the
// button that opens the map editor.
GtkWidget *rule_page(const RulePage &texts, gint num, gdouble first, gdouble last,
                     GtkAdjustment **numadjust, GtkAdjustment **firstadjust,
                     GtkAdjustment **lastadjust, RadioChoice &radio, gint *field) {
  GtkWidget *grid = page_grid();
  *numadjust = page_slider(grid, 0, texts.num_label, num, 1, 30, 1, 0, texts.num_tip);
  *firstadjust = page_slider(grid, 1, texts.first_label, first, 0, texts.first_upper, 1, 2,
                             texts.first_tip);
  *lastadjust = page_slider(grid, 2, texts.last_label, last, 0, texts.last_upper, 1, 2,
                            texts.last_tip);
  // The group gets the field's address, not its value, so field must outlive the page; both
  // callers pass a member of the global pcvals.
  GtkWidget *frame = radio_choice_new(radio, texts.rule_title, field, rule_labels(),
                                      kRuleValues, texts.rule_tips);
  gtk_grid_attach(GTK_GRID(grid), frame, 0, 3, 2, 1);
  GtkWidget *edit = gtk_button_new_with_label(_("Edit..."));
  kelo_help_set_help_data(edit, texts.edit_tip, nullptr);
  g_signal_connect(edit, "clicked", texts.edit, nullptr);
  gtk_widget_set_halign(edit, GTK_ALIGN_START);
  gtk_grid_attach(GTK_GRID(grid), edit, 0, 4, 1, 1);
  return grid;
}

// Maps a stored background to the one the radio group shows. Without an alpha channel, 3
// (transparent) becomes 1 (keep original), since the transparent button is disabled then; other
// values pass through. The record itself is not changed here.
gint background_shown(gint value) { return value == 3 && !img_has_alpha ? 1 : value; }

// Only OK stores the colour. Cancelling or closing the window leaves pcvals.color as it was, and
// every response ends by destroying the picker, which also resets colordlg through its "destroy"
// handler.
void selectcolor_response(GtkDialog *chooser, gint response, gpointer) {
  if (response == GTK_RESPONSE_OK) {
    GdkRGBA rgba;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(chooser), &rgba);
    const gdouble channels[3] = {rgba.red, rgba.green, rgba.blue};
    for (int i = 0; i < 3; i++) {
      // Channels are 0..1; clamped first so any value converts safely.
      const gdouble c = channels[i] >= 0.0 ? std::min(channels[i], 1.0) : 0.0;
      // The conversion truncates: 0.5 gives 127, and 1.0 gives 255. A NaN fails the >= test above
      // and ends up as 0.
      pcvals.color[i] = (guchar)(c * 255.0);
    }
    drawcolor();
  }
  gtk_widget_destroy(GTK_WIDGET(chooser));
}

void selectcolor_clicked(GtkWidget *, gpointer) { selectcolor(); }

}  // namespace

void orientchange(gint value) { radio_choice_set(orientradio, value); }
void sizechange(gint value) { radio_choice_set(sizeradio, value); }
void placechange(gint value) { radio_choice_set(placeradio, value); }
void colorchange(gint value) { radio_choice_set(colorradio, value); }
// Takes the record's value, not the button's place in the list: 0 selects "Solid", although that
// button comes third.
void generalbgchange(gint value) { radio_choice_set(generalbgradio, value); }

// The rule tips are listed in RULE_ order, from RULE_VALUE to RULE_MANUAL; moving one would attach
// it to the wrong rule. The two 360s are the upper limits of the angle sliders, in degrees.
GtkWidget *create_orientationpage(void) {
  const RulePage texts = {
      _("Directions:"), _("Start angle:"), _("Angle span:"),
      _("The number of directions (i.e. brushes) to use"),
      _("The angle of the first brush to create"),
      _("How large an angle-span to use (360 = full circle)"), 360, 360, _("Orientation:"),
      {_("Let the value (brightness) of the region determine the direction of the stroke"),
       _("The distance from the center of the image determines the direction of the stroke"),
       _("Selects a random direction of each stroke"),
       _("Let the direction from the center determine the direction of the stroke"),
       _("The strokes follow a \"flowing\" pattern"),
       _("The hue of the region determines the direction of the stroke"),
       _("The direction that matches the original image the closest is selected"),
       _("Manually specify the stroke orientation")},
      _("Opens up the Orientation Map Editor"), G_CALLBACK(create_orientmap_dialog)};
  return rule_page(texts, pcvals.orientnum, pcvals.orientfirst, pcvals.orientlast,
                   &orientnumadjust, &orientfirstadjust, &orientlastadjust, orientradio,
                   &pcvals.orienttype);
}

// Same layout and rule order as the orientation page, but bound to the size fields, so a new rule
// needs a tip in both functions as well as an entry in rule_labels and kRuleValues.
GtkWidget *create_sizepage(void) {
  const RulePage texts = {
      _("Sizes:"), _("Min size:"), _("Max size:"), _("The number of sizes of brushes to use"),
      _("The smallest brush to create"), _("The largest brush to create"), 360, 360, _("Size:"),
      {_("Let the value (brightness) of the region determine the size of the stroke"),
       _("The distance from the center of the image determines the size of the stroke"),
       _("Selects a random size for each stroke"),
       _("Let the direction from the center determine the size of the stroke"),
       _("The strokes follow a \"flowing\" pattern"),
       _("The hue of the region determines the size of the stroke"),
       _("The brush-size that matches the original image the closest is selected"),
       _("Manually specify the stroke size")},
      _("Opens up the Size Map Editor"), G_CALLBACK(create_sizemap_dialog)};
  return rule_page(texts, pcvals.sizenum, pcvals.sizefirst, pcvals.sizelast, &sizenumadjust,
                   &sizefirstadjust, &sizelastadjust, sizeradio, &pcvals.sizetype);
}

GtkWidget *create_placementpage(void) {
  GtkWidget *grid = page_grid();
  // The values 0 and 1 are what placetype stores, paired by position with the labels and tips.
  GtkWidget *frame = radio_choice_new(
      placeradio, _("Placement:"), &pcvals.placetype, {_("Randomly"), _("Evenly distributed")},
      {0, 1},
      {_("Place strokes randomly around the image"),
       _("The strokes are evenly distributed across the image")});
  gtk_grid_attach(GTK_GRID(grid), frame, 0, 0, 2, 1);
  brushdensityadjust = page_slider(grid, 1, _("Stroke density:"), pcvals.brushdensity, 1, 50, 1,
                                   2, _("The relative density of the brush strokes"));
  placecenter = check_new(_("Centerize"), pcvals.placecenter,
                          _("Focus the brush strokes around the center of the image"));
  gtk_grid_attach(GTK_GRID(grid), placecenter, 0, 2, 2, 1);
  return grid;
}

GtkWidget *create_colorpage(void) {
  GtkWidget *grid = page_grid();
  // colortype is 0 for the average under the brush and 1 for the centre pixel, again paired by
  // position.
  GtkWidget *frame = radio_choice_new(
      colorradio, _("Color:"), &pcvals.colortype, {_("Average under brush"), _("Center of brush")},
      {0, 1},
      {_("Color is computed from the average of all pixels under the brush"),
       _("Samples the color from the pixel in the center of the brush")});
  gtk_grid_attach(GTK_GRID(grid), frame, 0, 0, 2, 1);
  colornoiseadjust = page_slider(grid, 1, _("Color noise:"), pcvals.colornoise, 0, 100, 1, 1,
                                 _("Adds random noise to the color"));
  return grid;
}

GtkWidget *create_generalpage(void) {
  GtkWidget *grid = page_grid();
  generaldarkedgeadjust = page_slider(grid, 0, _("Edge darken:"), pcvals.generaldarkedge, 0, 1.0,
                                      0.1, 2, _("How much to \"darken\" the edges of each brush stroke"));

  // Set before the group is built, so that the mapping is already in place when the stored
  // background is first shown.
  generalbgradio.map = background_shown;
  GtkWidget *frame = radio_choice_new(
      generalbgradio, _("Background:"), &pcvals.generalbgtype,
      {_("Keep original"), _("From paper"), _("Solid"), _("Transparent")}, {1, 2, 0, 3},
      {_("Preserve the original image as a background"),
       _("Copy the texture of the selected paper as a background"),
       _("Solid colored background"),
       _("Use a transparent background; Only the strokes painted will be visible")});
  gtk_grid_attach(GTK_GRID(grid), frame, 0, 1, 2, 1);
  // A transparent background needs an alpha channel. The argument 3 is the stored value, which
  // here happens to match the button's position too.
  if (!img_has_alpha) gtk_widget_set_sensitive(radio_choice_button(generalbgradio, 3), FALSE);

  // The colour button sits beside "Solid".
  GtkWidget *solid = radio_choice_button(generalbgradio, 0);
  // The group has already packed the button into its own box, so it has to be taken out and put
  // back inside a row with the colour button. Leaving the container does not take it out of its
  // radio group.
  GtkWidget *box = gtk_widget_get_parent(solid);
  gint position = 0;
  // Read before the removal, because the position is a property of the child within this box and
  // is gone once the button leaves it.
  gtk_container_child_get(GTK_CONTAINER(box), solid, "position", &position, nullptr);
  // The box may hold the last reference, and removing the button would then destroy it. This extra
  // reference keeps it alive until the new row holds its own, after which it is released.
  g_object_ref(solid);
  gtk_container_remove(GTK_CONTAINER(box), solid);
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_box_pack_start(GTK_BOX(row), solid, FALSE, FALSE, 0);
  g_object_unref(solid);
  GtkWidget *colorbutton = gtk_button_new();
  colorpreview = kelo_preview_new(KELO_PREVIEW_COLOR, 30, 20);
  // Resets the pointer to null when the swatch is destroyed with the dialog, so a later drawcolor
  // returns early and does not touch a dead widget.
  g_signal_connect(colorpreview, "destroy", G_CALLBACK(gtk_widget_destroyed), &colorpreview);
  gtk_container_add(GTK_CONTAINER(colorbutton), colorpreview);
  g_signal_connect(colorbutton, "clicked", G_CALLBACK(selectcolor_clicked), nullptr);
  gtk_box_pack_start(GTK_BOX(row), colorbutton, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
  // Packing puts the row after the other choices; this moves it back to where "Solid" stood.
  gtk_box_reorder_child(GTK_BOX(box), row, position);
  // Has to come after colorpreview is assigned, or the call would draw nothing.
  drawcolor();

  generalpaintedges =
      check_new(_("Paint edges"), pcvals.generalpaintedges,
                _("Selects if to place strokes all the way out to the edges of the image"));
  gtk_grid_attach(GTK_GRID(grid), generalpaintedges, 0, 2, 2, 1);
  generaltileable = check_new(_("Tileable"), pcvals.generaltileable,
                              _("Selects if the resulting image should be seamlessly tileable"));
  gtk_grid_attach(GTK_GRID(grid), generaltileable, 0, 3, 2, 1);

  generaldropshadow = check_new(_("Drop Shadow"), 0, _("Adds a shadow effect to each brush stroke"));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(generaldropshadow), pcvals.generaldropshadow != 0);
  gtk_grid_attach(GTK_GRID(grid), generaldropshadow, 0, 4, 1, 1);
  // Shares row 4 with the check box, which takes up one column and serves as the label, so none is
  // passed.
  generalshadowadjust = page_slider(grid, 4, nullptr, pcvals.generalshadowdarkness, 0, 99, 0.1, 2,
                                    _("How much to \"darken\" the drop shadow"));
  generalshadowdepth =
      page_slider(grid, 5, _("Shadow depth:"), pcvals.generalshadowdepth, 0, 99, 1, 0,
                  _("The depth of the drop shadow, i.e. how far apart from the object it should be"));
  generalshadowblur = page_slider(grid, 6, _("Shadow blur:"), pcvals.generalshadowblur, 0, 99, 1,
                                  0, _("How much to blur the drop shadow"));
  devthreshadjust = page_slider(grid, 7, _("Deviation threshold:"), pcvals.devthresh, 0, 1.0, 0.1,
                                2, _("A bailout-value for adaptive selections"));
  return grid;
}

// Fills the swatch with pcvals.color. It can be called when the general page does not exist, in
// which case it does nothing.
void drawcolor(void) {
  if (colorpreview == nullptr) return;
  // One row of 30 pixels at three bytes each, 90 in all; pixel x starts at byte 3 * x. The same
  // row is drawn 20 times, so 30 and 20 must agree with the size given to kelo_preview_new.
  guchar row[30 * 3];
  for (int x = 0; x < 30; x++)
    for (int c = 0; c < 3; c++) row[3 * x + c] = pcvals.color[c];
  for (int y = 0; y < 20; y++) kelo_preview_draw_row(colorpreview, row, 0, y, 30);
  kelo_preview_redraw(colorpreview);
}

void selectcolor(void) {
  // A second click brings the open picker to the front and leaves the colour being chosen in it
  // alone.
  if (colordlg != nullptr) {
    gtk_window_present(GTK_WINDOW(colordlg));
    return;
  }
  // Opening the picker already switches the background to "Solid", and cancelling does not switch
  // it back.
  generalbgchange(0);
  colordlg = gtk_color_chooser_dialog_new(_("Color Selection Dialog"),
                                          dlg != nullptr ? GTK_WINDOW(dlg) : nullptr);
  // The record holds three colour bytes and no opacity, so the picker offers none.
  gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(colordlg), FALSE);
  // Turns the bytes into the 0..1 fractions GdkRGBA uses: 51 becomes 0.2 and 255 becomes 1.0.
  GdkRGBA rgba = {pcvals.color[0] / 255.0, pcvals.color[1] / 255.0, pcvals.color[2] / 255.0, 1.0};
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(colordlg), &rgba);
  g_signal_connect(colordlg, "response", G_CALLBACK(selectcolor_response), nullptr);
  // Clears colordlg however the picker goes away, so that the next call builds a new one and does
  // not present a destroyed window.
  g_signal_connect(colordlg, "destroy", G_CALLBACK(gtk_widget_destroyed), &colordlg);
  gtk_widget_show(colordlg);
}
