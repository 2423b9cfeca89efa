// The "Presets" page: the list of preset files after "<Factory defaults>",
// applying, deleting and selecting a preset with its description, and
// saving the current settings under a name with a description.
#include <string>

#include "dialog.h"
#include "frame.h"
#include "keloui.h"
#include "pages.h"
#include "presets.h"
#include "resources.h"
#include "settings.h"

// Builds a page of preset controls and handles its events, sharing the widget pointers declared
// here. Selecting a row copies its name into the entry and shows its description; applying one
// resets the settings record and then reads the file over it. Saving runs from the button through
// a description dialog to savepreset_ok, which writes the file, rebuilds the list and selects the
// new row. create_presetpage has to run first, because the other functions use the widgets and the
// factory label it sets.
GtkWidget *presetnameentry, *presetlist, *presetdesclabel, *presetsavebutton;
GtkWidget *presetsavedlg = nullptr;

namespace {

// Holds translated text, so it is filled in by create_presetpage at run time rather than here.
const gchar *factory_defaults = nullptr;  // the list's first label

// Compares the text, not the pointer, and so needs factory_defaults to be set already.
bool is_factory(const std::string &label) { return label == factory_defaults; }

void readdesc_into_label(const std::string &name) {
  gtk_label_set_text(GTK_LABEL(presetdesclabel), readdesc(name.c_str()).c_str());
}

// Connected to the selection's "changed" signal, which can also fire when no row is selected; the
// empty label then leaves the entry and the description as they are.
void selectpreset(GtkTreeSelection *, gpointer) {
  const std::string label = name_list_selected(presetlist);
  if (label.empty()) return;
  // The factory row has no file to read a description from, and its label is kept out of the name
  // entry so that it is not offered as a file name.
  if (is_factory(label)) {
    gtk_label_set_text(GTK_LABEL(presetdesclabel), "");
    return;
  }
  gtk_entry_set_text(GTK_ENTRY(presetnameentry), label.c_str());
  readdesc_into_label(label);
}

void refresh_clicked(GtkWidget *, gpointer) { presetsrefresh(); }

// Runs on each edit of the description, so presetdesc is already current when the dialog closes.
// GTK returns a newly allocated string here, hence the g_free.
void presetdesccallback(GtkTextBuffer *buffer, gpointer) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar *text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  set_presetdesc(text);
  g_free(text);
}

// The dialog can go first because its text has already reached presetdesc; the name comes from the
// page's own entry.
void savepreset_dialog_ok(GtkWidget *, gpointer) {
  gtk_widget_destroy(presetsavedlg);
  savepreset_ok();
}

GtkWidget *button_new(const gchar *label, const gchar *tooltip, GCallback callback) {
  GtkWidget *button = gtk_button_new_with_label(label);
  kelo_help_set_help_data(button, tooltip, nullptr);
  g_signal_connect(button, "clicked", callback, nullptr);
  return button;
}

}  // namespace

// Clearing the list also loses the selection, so a caller that wants a row selected must select it
// again afterwards.
void presetsrefresh(void) {
  name_list_clear(presetlist);
  name_list_append(presetlist, factory_defaults);
  readdirintolist("Presets", presetlist, nullptr);
}

void applypreset(GtkWidget *, gpointer) {
  const std::string label = name_list_selected(presetlist);
  if (label.empty()) return;
  // Starting from the defaults means that keys absent from the preset do not keep values from the
  // previous settings, and an absent description does not keep the old one. For the factory row
  // this is the whole job. If the file is not found or cannot be opened, the defaults stay in
  // force.
  pcvals = defaultpcvals;
  set_presetdesc("");
  if (!is_factory(label)) {
    const std::string path = findfile(("Presets/" + label).c_str());
    if (!path.empty()) loadpreset(path.c_str());
  }
  restorevals();
}

void deletepreset(GtkWidget *, gpointer) {
  const std::string label = name_list_selected(presetlist);
  if (label.empty() || is_factory(label)) return;
  // The result is not needed: the list is read again either way and shows what is on disk.
  deletepreset_file(label.c_str());
  presetsrefresh();
}

void savepreset_ok(void) {
  // Works on a copy because reselecting the row below can run selectpreset, which replaces the
  // entry's text while the name is still in use.
  const std::string name = gtk_entry_get_text(GTK_ENTRY(presetnameentry));
  if (!preset_name_is_plain(name.c_str())) {
    g_message(_("Brushmill: \"%s\" is not a preset name: use a plain file name without "
                "\"/\" or \"\\\""),
              name.c_str());
    return;
  }
  // Comes after the name check, so a refused name ends the save before the settings are collected,
  // and before savepreset, which writes pcvals.
  storevals();
  if (savepreset(name.c_str()) != 0) {
    g_message(_("Brushmill: could not save the preset \"%s\""), name.c_str());
    return;
  }
  presetsrefresh();
  reselect(presetlist, name.c_str());
}

// At most one save dialog exists: while presetsavedlg is set, another click brings the open one
// forward.
void create_savepreset(GtkWidget *, gpointer) {
  if (presetsavedlg != nullptr) {
    gtk_window_present(GTK_WINDOW(presetsavedlg));
    return;
  }
  presetsavedlg = kelo_dialog_new(_("Save current"), "brushmill", nullptr, nullptr,
                                  GTK_WIN_POS_MOUSE, FALSE, TRUE, FALSE,
                                  _("OK"), G_CALLBACK(savepreset_dialog_ok), nullptr, nullptr,
                                  nullptr, TRUE, FALSE,
                                  _("Cancel"), nullptr, nullptr, nullptr, nullptr, FALSE, TRUE,
                                  nullptr);
  // Sets presetsavedlg back to null however the dialog is closed, which lets the next click build
  // a new one.
  g_signal_connect(presetsavedlg, "destroy", G_CALLBACK(gtk_widget_destroyed), &presetsavedlg);
  gtk_container_set_border_width(GTK_CONTAINER(presetsavedlg), 5);
  GtkWidget *box = kelo_dialog_get_content_area(presetsavedlg);
  GtkWidget *label = gtk_label_new(_("Description:"));
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_widget_set_size_request(scrolled, 300, 150);
  gtk_box_pack_start(GTK_BOX(box), scrolled, TRUE, TRUE, 0);
  GtkWidget *text = gtk_text_view_new();
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text), GTK_WRAP_NONE);
  gtk_container_add(GTK_CONTAINER(scrolled), text);
  GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
  // Filled before "changed" is connected, so this first text does not run presetdesccallback.
  gtk_text_buffer_set_text(buffer, presetdesc.c_str(), -1);
  g_signal_connect(buffer, "changed", G_CALLBACK(presetdesccallback), nullptr);
  gtk_widget_show_all(presetsavedlg);
}

GtkWidget *create_presetpage(void) {
  // Must precede presetsrefresh below, which appends this label as the first row.
  factory_defaults = _("<Factory defaults>");
  GtkWidget *page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
  gtk_container_set_border_width(GTK_CONTAINER(page), 5);

  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(page), row, FALSE, FALSE, 0);
  presetnameentry = gtk_entry_new();
  gtk_widget_set_size_request(presetnameentry, 150, -1);
  gtk_box_pack_start(GTK_BOX(row), presetnameentry, FALSE, FALSE, 0);
  presetsavebutton = button_new(_("Save current"),
                                _("Save the current settings to the specified file"),
                                G_CALLBACK(create_savepreset));
  // Nulls the pointer when the button is destroyed, so it does not dangle after the page is gone.
  g_signal_connect(presetsavebutton, "destroy", G_CALLBACK(gtk_widget_destroyed),
                   &presetsavebutton);
  gtk_box_pack_start(GTK_BOX(row), presetsavebutton, FALSE, FALSE, 0);

  GtkWidget *middle = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(page), middle, TRUE, TRUE, 0);
  GtkWidget *scrolled = nullptr;
  presetlist = name_list_new(&scrolled, 150);
  gtk_box_pack_start(GTK_BOX(middle), scrolled, FALSE, FALSE, 0);
  GtkWidget *buttons = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_box_pack_start(GTK_BOX(middle), buttons, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons),
                     button_new(_("Apply"), _("Reads the selected Preset into memory"),
                                G_CALLBACK(applypreset)),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons),
                     button_new(_("Delete"), _("Deletes the selected Preset"),
                                G_CALLBACK(deletepreset)),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons),
                     button_new(_("Refresh"), _("Reread the directory of Presets"),
                                G_CALLBACK(refresh_clicked)),
                     FALSE, FALSE, 0);
  presetdesclabel = gtk_label_new(_("(Desc)"));
  gtk_label_set_line_wrap(GTK_LABEL(presetdesclabel), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(presetdesclabel), 30);
  gtk_widget_set_halign(presetdesclabel, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(buttons), presetdesclabel, FALSE, FALSE, 0);

  GtkWidget *invite = gtk_label_new(
      _("Made a preset, a brush or a paper you like?\nShare it with the other Kelo users!"));
  gtk_box_pack_start(GTK_BOX(page), invite, FALSE, FALSE, 0);

  // The list is filled before selectpreset is connected, so filling it does not trigger the
  // handler.
  presetsrefresh();
  g_signal_connect(name_list_selection(presetlist), "changed", G_CALLBACK(selectpreset), nullptr);
  return page;
}
