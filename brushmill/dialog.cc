// The main window "The Brushmill!": the notebook of eight pages beside the
// preview, the "OK", "Cancel" and "About..." row, and the transfer between
// the controls and pcvals.
#include "dialog.h"

#include "about.h"
#include "brush.h"
#include "frame.h"
#include "keloui.h"
#include "map_editors.h"
#include "pages.h"
#include "preview.h"
#include "settings.h"

// Assigned in create_dialog and reset first thing in the destroy handler, so code that runs while
// the other windows are torn down already finds it null.
GtkWidget *dlg = nullptr;

namespace {

void append_page(GtkWidget *notebook, GtkWidget *page, const gchar *tab) {
  gtk_notebook_append_page(GTK_NOTEBOOK(notebook), page, gtk_label_new(tab));
}

void set_check(GtkWidget *check, gint value) {
  // Any non-zero value turns the box on, and check_value reads it back as 1, so a record holding 2
  // becomes 1 after restorevals and storevals.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), value != 0);
}

// Windows that belong to the main window's run.
void destroy_subwindows(void) {
  destroy_map_editors();
  destroy_about();
  // The braces copy the three pointers before the loop starts. Each is tested because it may be
  // null, and gtk_widget_destroy needs a widget.
  for (GtkWidget *window : {colordlg, presetsavedlg, savebrushdlg})
    if (window != nullptr) gtk_widget_destroy(window);
}

}  // namespace

// storevals has to come before the destroy, which takes the controls it reads with it. Destroying
// dlg emits "destroy", so dialog_close_callback runs from inside this call and ends the main loop.
void dialog_ok_callback(GtkWidget *, gpointer) {
  storevals();
  pcvals.run = 1;
  gtk_widget_destroy(dlg);
}

// Skips storevals, so slider and check box positions not yet copied are dropped. Nothing already
// written to pcvals is rolled back; only run tells the caller to stop.
void dialog_cancel_callback(GtkWidget *, gpointer) {
  pcvals.run = 0;
  gtk_widget_destroy(dlg);
}

// Reached from "OK", "Cancel" and a plain close alike, since all of them end in dlg's "destroy"
// signal. It leaves pcvals.run alone, so the value set by the button, or the 0 from
// create_brushmill, survives.
void dialog_close_callback(GtkWidget *, gpointer) {
  dlg = nullptr;
  destroy_subwindows();
  gtk_main_quit();
}

// Not an exact mirror of restorevals: fields such as orienttype, colortype and selectedbrush are
// not read here and must already be in pcvals. The four slider_int fields lose their fraction, so
// a slider at 4.7 stores 4.
void storevals(void) {
  pcvals.orientnum = slider_int(orientnumadjust);
  pcvals.orientfirst = slider_value(orientfirstadjust);
  pcvals.orientlast = slider_value(orientlastadjust);
  pcvals.sizenum = slider_int(sizenumadjust);
  pcvals.sizefirst = slider_value(sizefirstadjust);
  pcvals.sizelast = slider_value(sizelastadjust);
  pcvals.brushrelief = slider_value(brushreliefadjust);
  pcvals.brushaspect = slider_value(brushaspectadjust);
  pcvals.brushdensity = slider_value(brushdensityadjust);
  pcvals.brushgamma = slider_value(brushgammaadjust);
  pcvals.generaldarkedge = slider_value(generaldarkedgeadjust);
  pcvals.paperrelief = slider_value(paperreliefadjust);
  pcvals.paperscale = slider_value(paperscaleadjust);
  pcvals.paperinvert = check_value(paperinvert);
  pcvals.generalpaintedges = check_value(generalpaintedges);
  pcvals.generaltileable = check_value(generaltileable);
  pcvals.generaldropshadow = check_value(generaldropshadow);
  pcvals.generalshadowdarkness = slider_value(generalshadowadjust);
  pcvals.generalshadowdepth = slider_int(generalshadowdepth);
  pcvals.generalshadowblur = slider_int(generalshadowblur);
  pcvals.devthresh = slider_value(devthreshadjust);
  pcvals.placecenter = check_value(placecenter);
  pcvals.paperoverlay = check_value(paperoverlay);
  pcvals.colornoise = slider_value(colornoiseadjust);
  // The drawable brush's colour flag is settled before any painting.
  if (brushfile == 0) pcvals.colorbrushes = drawable_brush_colorbrushes();
}

// gtk_adjustment_set_value clamps to the slider's range, so a record value outside it shows as the
// nearest end, and a later storevals writes that end back to pcvals.
void restorevals(void) {
  // Lists match on the file part of the name only; a name that is not listed leaves the list with
  // nothing selected.
  reselect(brushlist, pcvals.selectedbrush);
  reselect(paperlist, pcvals.selectedpaper);
  gtk_adjustment_set_value(orientnumadjust, pcvals.orientnum);
  gtk_adjustment_set_value(orientfirstadjust, pcvals.orientfirst);
  gtk_adjustment_set_value(orientlastadjust, pcvals.orientlast);
  orientchange(pcvals.orienttype);
  gtk_adjustment_set_value(sizenumadjust, pcvals.sizenum);
  gtk_adjustment_set_value(sizefirstadjust, pcvals.sizefirst);
  gtk_adjustment_set_value(sizelastadjust, pcvals.sizelast);
  sizechange(pcvals.sizetype);
  placechange(pcvals.placetype);
  generalbgchange(pcvals.generalbgtype);
  gtk_adjustment_set_value(brushgammaadjust, pcvals.brushgamma);
  gtk_adjustment_set_value(brushreliefadjust, pcvals.brushrelief);
  gtk_adjustment_set_value(brushaspectadjust, pcvals.brushaspect);
  gtk_adjustment_set_value(brushdensityadjust, pcvals.brushdensity);
  gtk_adjustment_set_value(generaldarkedgeadjust, pcvals.generaldarkedge);
  gtk_adjustment_set_value(generalshadowadjust, pcvals.generalshadowdarkness);
  gtk_adjustment_set_value(devthreshadjust, pcvals.devthresh);
  gtk_adjustment_set_value(paperreliefadjust, pcvals.paperrelief);
  gtk_adjustment_set_value(paperscaleadjust, pcvals.paperscale);
  set_check(paperinvert, pcvals.paperinvert);
  set_check(generalpaintedges, pcvals.generalpaintedges);
  set_check(generaltileable, pcvals.generaltileable);
  set_check(generaldropshadow, pcvals.generaldropshadow);
  gtk_adjustment_set_value(generalshadowdepth, pcvals.generalshadowdepth);
  gtk_adjustment_set_value(generalshadowblur, pcvals.generalshadowblur);
  set_check(placecenter, pcvals.placecenter);
  set_check(paperoverlay, pcvals.paperoverlay);
  drawcolor();
  gtk_adjustment_set_value(colornoiseadjust, pcvals.colornoise);
  colorchange(pcvals.colortype);
  update_orientmap_dialog();
  update_sizemap_dialog();
}

GtkWidget *create_dialog(void) {
  kelo_help_init();
  GtkWidget *ok = nullptr, *cancel = nullptr, *about = nullptr;
  // Each button is a group of seven arguments starting with its label, and the last nullptr ends
  // the list. A new button needs a whole group, as the compiler cannot check the count.
  dlg = kelo_dialog_new(_("The Brushmill!"), "brushmill", nullptr, nullptr, GTK_WIN_POS_NONE,
                        FALSE, TRUE, FALSE,
                        _("OK"), G_CALLBACK(dialog_ok_callback), nullptr, nullptr, &ok, TRUE,
                        FALSE,
                        _("Cancel"), G_CALLBACK(dialog_cancel_callback), nullptr, nullptr,
                        &cancel, FALSE, TRUE,
                        _("About..."), G_CALLBACK(showabout), nullptr, nullptr, &about, FALSE,
                        FALSE,
                        nullptr);
  kelo_help_set_help_data(ok, _("Run with the selected settings"), nullptr);
  kelo_help_set_help_data(cancel, _("Quit the program"), nullptr);
  kelo_help_set_help_data(about, _("Show some information about program"), nullptr);
  gtk_container_set_border_width(GTK_CONTAINER(dlg), 5);
  // Hooking "destroy" rather than the buttons covers every way the window can go; without it
  // gtk_main in create_brushmill would not return.
  g_signal_connect(dlg, "destroy", G_CALLBACK(dialog_close_callback), nullptr);

  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(kelo_dialog_get_content_area(dlg)), row, TRUE, TRUE, 0);
  GtkWidget *notebook = gtk_notebook_new();
  gtk_notebook_set_tab_pos(GTK_NOTEBOOK(notebook), GTK_POS_TOP);
  gtk_box_pack_start(GTK_BOX(row), notebook, TRUE, TRUE, 0);
  // The page builders create the controls that storevals and restorevals reach through globals, so
  // neither may run before these calls. Tabs appear in call order.
  append_page(notebook, create_presetpage(), _("Presets"));
  append_page(notebook, create_paperpage(), _("Paper"));
  append_page(notebook, create_brushpage(), _("Brush"));
  append_page(notebook, create_orientationpage(), _("Orientation"));
  append_page(notebook, create_sizepage(), _("Size"));
  append_page(notebook, create_placementpage(), _("Placement"));
  append_page(notebook, create_colorpage(), _("Color"));
  append_page(notebook, create_generalpage(), _("General"));
  // Packed beside the notebook, not inside a page, so it stays visible on every tab; extra width
  // goes to the notebook.
  gtk_box_pack_start(GTK_BOX(row), create_preview(), FALSE, FALSE, 0);
  return dlg;
}

// Clearing run first makes a window closed without a button count as a cancel. gtk_main blocks
// until dialog_close_callback quits it, so run is read only after the user has decided.
gint create_brushmill(void) {
  pcvals.run = 0;
  create_dialog();
  gtk_widget_show_all(dlg);
  gtk_main();
  kelo_displays_flush();
  return pcvals.run;
}
