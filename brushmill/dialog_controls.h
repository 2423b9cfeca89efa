// The main window's controls, kept in globals named after what they set, and
// the small builders the pages share (sliders, radio choices, name lists).
#ifndef BRUSHMILL_DIALOG_CONTROLS_H
#define BRUSHMILL_DIALOG_CONTROLS_H

#include <gtk/gtk.h>

#include "ppmtool.h"

#include <string>
#include <vector>

// ---- Sliders ---------------------------------------------------------------

// A labelled horizontal slider in grid row `row`: usable range lower..upper
// (the adjustment's upper bound is upper + page, as its page size is page),
// `digits` decimals shown when draw_value. Returns the adjustment.
GtkAdjustment *page_slider(GtkWidget *grid, gint row, const gchar *label, gdouble value,
                           gdouble lower, gdouble upper, gdouble step, guint digits,
                           const gchar *tooltip, gint width = 150, gboolean draw_value = TRUE,
                           gdouble page = 1.0);

// A slider's value as the toolkit holds it (single precision), widened.
gdouble slider_value(GtkAdjustment *adjustment);
// The same, truncated toward zero for the integer fields.
gint slider_int(GtkAdjustment *adjustment);
// Check box state as 0 or 1.
gint check_value(GtkWidget *check);

// ---- Radio choices -------------------------------------------------------------

// A group of radio buttons, each carrying a value; the active one writes its
// value into *field (through `map`, when given) as the user changes it.
struct RadioChoice {
  gint *field = nullptr;
  gint (*map)(gint value) = nullptr;
  std::vector<GtkWidget *> buttons;  // in the order built
  std::vector<gint> values;
};

// Adds the buttons (labels, values, tooltips, same length) in a vertical box
// under a frame titled `title`; returns the frame.
GtkWidget *radio_choice_new(RadioChoice &choice, const gchar *title, gint *field,
                            const std::vector<const gchar *> &labels,
                            const std::vector<gint> &values,
                            const std::vector<const gchar *> &tooltips);
// Activates the button of value (after `map`) and deactivates the others.
void radio_choice_set(RadioChoice &choice, gint value);
GtkWidget *radio_choice_button(const RadioChoice &choice, gint value);  // nullptr: none

// ---- Name lists --------------------------------------------------------------------

// A single-selection list of names in a scrolled window `width` pixels wide;
// *scrolled receives the scrolled window to pack. The list is a GtkTreeView.
GtkWidget *name_list_new(GtkWidget **scrolled, gint width);
void name_list_append(GtkWidget *list, const std::string &name);
void name_list_clear(GtkWidget *list);
gint name_list_length(GtkWidget *list);
// The label of the selected item, "" when none.
std::string name_list_selected(GtkWidget *list);
void name_list_select(GtkWidget *list, gint index);
GtkTreeSelection *name_list_selection(GtkWidget *list);

// Appends the regular files of subdir of every resource directory; selects
// the item named like select's part after the last "/" (the match in the last
// directory that has one), else the list's first item. A listing that adds
// nothing changes no selection.
void readdirintolist(const char *subdir, GtkWidget *list, const char *select);
// Unselects every item, then selects the first item whose label equals
// name's part after the last "/".
void reselect(GtkWidget *list, const char *name);
void unselectall(GtkWidget *list);

// Stores prefix + label (a relative resource name) into a 100-byte field of
// the record. A name that does not fit is not stored (cut, it would name
// another file): the field keeps its choice, a message says why, and the
// result is false.
bool store_resource_name(char (&field)[100], const char *prefix, const std::string &label);

// ---- Brush and paper pages ----------------------------------------------------------

// The top of the "Brush" and "Paper" pages: the list of a resource
// subdirectory (filled, preselecting `select`) beside a column with the
// title and a 100 x 100 gray preview. Returns the page; *side is the column,
// for more controls under the preview.
GtkWidget *resource_page_new(const char *subdir, const char *select, const gchar *title,
                             GtkWidget **list, GtkWidget **preview, GtkWidget **side);
// Shows table[red byte] of img's pixels in a gray preview, black beyond img.
void show_red_channel(GtkWidget *preview, const ppm_image &img, const guchar table[256]);
// Paints a whole gray preview black.
void clear_gray_preview(GtkWidget *preview);

#endif
