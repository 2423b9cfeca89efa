/*
 * Builds the sliders, radio groups, name lists and gray previews of the pages and moves values
 * between them and plain fields. Sliders and check boxes are polled: their values go nowhere until
 * slider_value, slider_int or check_value is called. Radio groups push instead, with radio_toggled
 * writing the bound field as soon as a button turns on. A name list keeps its names in a
 * one-column list store, where rows are found by index or by label. resource_page_new joins such a
 * list to a preview, which show_red_channel and clear_gray_preview draw into.
 */
#include "dialog_controls.h"

#include <cstring>

#include "frame.h"
#include "keloui.h"
#include "resources.h"

namespace {

// The object data key under which radio_choice_new leaves a button's value for radio_toggled.
constexpr const char kValueKey[] = "brushmill-value";

void radio_toggled(GtkWidget *button, gpointer data) {
  // A change within a group fires "toggled" twice, for the button going off and for the one coming
  // on. Only the latter may write, or the field could end up with the old choice.
  if (!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) return;
  auto *choice = static_cast<RadioChoice *>(data);
  gint value = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), kValueKey));
  *choice->field = choice->map != nullptr ? choice->map(value) : value;
}

// The part of a resource name after its last "/".
const char *base_part(const char *name) {
  // The result points into name and lives only as long as it does. "a/b.pgm" gives "b.pgm", a name
  // without a slash comes back whole, and one ending in a slash gives "".
  const char *slash = std::strrchr(name, '/');
  return slash != nullptr ? slash + 1 : name;
}

}  // namespace

GtkAdjustment *page_slider(GtkWidget *grid, gint row, const gchar *label, gdouble value,
                           gdouble lower, gdouble upper, gdouble step, guint digits,
                           const gchar *tooltip, gint width, gboolean draw_value,
                           gdouble page) {
  // GTK stops a slider at upper minus the page size, so page is added to keep the end reachable:
  // for 0..30 with page 1 the adjustment spans 0..31 and the value stops at 30.
  GtkAdjustment *adjustment = gtk_adjustment_new(value, lower, upper + page, step, page, page);
  GtkWidget *scale = gtk_scale_new(GTK_ORIENTATION_HORIZONTAL, adjustment);
  gtk_widget_set_size_request(scale, width, 30);
  gtk_scale_set_digits(GTK_SCALE(scale), (gint)digits);
  gtk_scale_set_draw_value(GTK_SCALE(scale), draw_value);
  gtk_scale_set_value_pos(GTK_SCALE(scale), GTK_POS_TOP);
  gtk_widget_set_hexpand(scale, TRUE);
  kelo_table_attach_aligned(GTK_GRID(grid), 0, row, label, 1.0, 0.5, scale, 1, FALSE);
  if (tooltip != nullptr) kelo_help_set_help_data(scale, tooltip, nullptr);
  return adjustment;
}

// Rounding to float shows in the result: 0.1 comes back as about 0.1000000015, so it does not
// equal the double 0.1.
gdouble slider_value(GtkAdjustment *adjustment) {
  return (gdouble)(gfloat)gtk_adjustment_get_value(adjustment);
}

// 2.9 gives 2 and -2.9 gives -2. The float step rounds first, so 2.99999999 becomes 3.
gint slider_int(GtkAdjustment *adjustment) {
  // The adjustment keeps its value inside its bounds, all far inside gint.
  return (gint)(gfloat)gtk_adjustment_get_value(adjustment);
}

gint check_value(GtkWidget *check) {
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(check)) ? 1 : 0;
}

// The address of choice becomes the handlers' data and field is kept as a pointer, so both must
// outlive the buttons. The number of labels sets the number of buttons; values must be as long,
// while tooltips may be shorter or hold nulls.
GtkWidget *radio_choice_new(RadioChoice &choice, const gchar *title, gint *field,
                            const std::vector<const gchar *> &labels,
                            const std::vector<gint> &values,
                            const std::vector<const gchar *> &tooltips) {
  choice.field = field;
  choice.buttons.clear();
  choice.values = values;
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_set_border_width(GTK_CONTAINER(box), 2);
  GtkWidget *frame = kelo_framed(title, box);
  GtkWidget *first = nullptr;
  for (size_t i = 0; i < labels.size(); i++) {
    // The first button starts a new group and the others join it through first, which is what
    // makes them exclusive.
    GtkWidget *button = first == nullptr
                            ? gtk_radio_button_new_with_label(nullptr, labels[i])
                            : gtk_radio_button_new_with_label_from_widget(
                                  GTK_RADIO_BUTTON(first), labels[i]);
    if (first == nullptr) first = button;
    g_object_set_data(G_OBJECT(button), kValueKey, GINT_TO_POINTER(values[i]));
    if (i < tooltips.size() && tooltips[i] != nullptr)
      kelo_help_set_help_data(button, tooltips[i], nullptr);
    gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
    choice.buttons.push_back(button);
  }
  // Show the field's value before the handlers are connected.
  const gint shown = choice.map != nullptr ? choice.map(*field) : *field;
  // A value no button carries leaves the group's first button active, as GTK sets it, and the
  // field unchanged.
  if (GtkWidget *button = radio_choice_button(choice, shown))
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
  // Connecting only now keeps the preselection from writing to the field: if map turns a stored 3
  // into 1, button 1 shows but the field still holds 3 until the user changes it.
  for (GtkWidget *button : choice.buttons)
    g_signal_connect(button, "toggled", G_CALLBACK(radio_toggled), &choice);
  return frame;
}

// Relies on buttons and values running in parallel. With duplicate values the first button wins.
GtkWidget *radio_choice_button(const RadioChoice &choice, gint value) {
  for (size_t i = 0; i < choice.values.size(); i++)
    if (choice.values[i] == value) return choice.buttons[i];
  return nullptr;
}

void radio_choice_set(RadioChoice &choice, gint value) {
  if (choice.map != nullptr) value = choice.map(value);
  GtkWidget *button = radio_choice_button(choice, value);
  // A value without a button changes neither the group nor the field.
  if (button == nullptr) return;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
  // Already active: toggled does not fire, so write the value here.
  *choice.field = value;
}

GtkWidget *name_list_new(GtkWidget **scrolled, gint width) {
  GtkListStore *store = gtk_list_store_new(1, G_TYPE_STRING);
  GtkWidget *list = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  // The view holds its own reference, so dropping this one lets the store go away with the list.
  g_object_unref(store);
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(list), FALSE);
  gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(list), -1, nullptr,
                                              gtk_cell_renderer_text_new(), "text", 0, nullptr);
  // Single mode also allows no selection at all, which unselectall and the empty result of
  // name_list_selected depend on.
  gtk_tree_selection_set_mode(name_list_selection(list), GTK_SELECTION_SINGLE);
  *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(*scrolled), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_widget_set_size_request(*scrolled, width, -1);
  gtk_widget_set_vexpand(*scrolled, TRUE);
  gtk_container_add(GTK_CONTAINER(*scrolled), list);
  return list;
}

GtkTreeSelection *name_list_selection(GtkWidget *list) {
  return gtk_tree_view_get_selection(GTK_TREE_VIEW(list));
}

void name_list_append(GtkWidget *list, const std::string &name) {
  GtkListStore *store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(list)));
  GtkTreeIter iter;
  gtk_list_store_append(store, &iter);
  gtk_list_store_set(store, &iter, 0, name.c_str(), -1);
}

void name_list_clear(GtkWidget *list) {
  gtk_list_store_clear(GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(list))));
}

gint name_list_length(GtkWidget *list) {
  return gtk_tree_model_iter_n_children(gtk_tree_view_get_model(GTK_TREE_VIEW(list)), nullptr);
}

std::string name_list_selected(GtkWidget *list) {
  GtkTreeModel *model = nullptr;
  GtkTreeIter iter;
  // With nothing selected iter is not valid, so leave before reading from it.
  if (!gtk_tree_selection_get_selected(name_list_selection(list), &model, &iter)) return {};
  gchar *text = nullptr;
  gtk_tree_model_get(model, &iter, 0, &text, -1);
  std::string out = text != nullptr ? text : "";
  // gtk_tree_model_get returns a fresh copy of a string column, which the caller must free.
  g_free(text);
  return out;
}

void name_list_select(GtkWidget *list, gint index) {
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(list));
  GtkTreeIter iter;
  // An index past the end leaves the selection as it was.
  if (!gtk_tree_model_iter_nth_child(model, &iter, nullptr, index)) return;
  gtk_tree_selection_select_iter(name_list_selection(list), &iter);
  GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
  // Without alignment the view scrolls only as far as needed to show the row, and the two zeros
  // are ignored.
  gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(list), path, nullptr, FALSE, 0, 0);
  gtk_tree_path_free(path);
}

void readdirintolist(const char *subdir, GtkWidget *list, const char *select) {
  const bool wanted = select != nullptr && *select != '\0';
  const resource_listing_t listing = resource_listing(subdir, wanted ? select : nullptr);
  if (listing.names.empty()) return;
  // Counted before appending, because listing.selected is relative to this listing: with 5 rows
  // already there, a match at 2 is row 7.
  const gint offset = name_list_length(list);
  for (const std::string &name : listing.names) name_list_append(list, name);
  name_list_select(list, wanted ? offset + listing.selected : 0);
}

void unselectall(GtkWidget *list) { gtk_tree_selection_unselect_all(name_list_selection(list)); }

void reselect(GtkWidget *list, const char *name) {
  unselectall(list);
  const char *wanted = base_part(name);
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(list));
  GtkTreeIter iter;
  gint index = 0;
  // index advances together with iter because name_list_select takes a row number. The comparison
  // is exact, including case.
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter), index++) {
    gchar *text = nullptr;
    gtk_tree_model_get(model, &iter, 0, &text, -1);
    const bool match = text != nullptr && std::strcmp(text, wanted) == 0;
    // Freed before the branch so that the early return does not leak it.
    g_free(text);
    if (match) {
      name_list_select(list, index);
      return;
    }
  }
}

bool store_resource_name(char (&field)[100], const char *prefix, const std::string &label) {
  const std::string name = prefix + label;
  // field is a reference to the array, so sizeof gives 100 and not a pointer's size. The
  // terminator needs one byte: 99 bytes fit, 100 are refused.
  if (name.size() >= sizeof field) {
    g_message(_("Brushmill: the name \"%s\" is too long; the previous choice stays"),
              name.c_str());
    return false;
  }
  std::memcpy(field, name.c_str(), name.size() + 1);
  return true;
}

// The list is filled and preselected before this returns, so a selection handler the caller
// connects afterwards does not hear of the initial choice.
GtkWidget *resource_page_new(const char *subdir, const char *select, const gchar *title,
                             GtkWidget **list, GtkWidget **preview, GtkWidget **side) {
  GtkWidget *page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(page), 5);
  GtkWidget *top = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(page), top, TRUE, TRUE, 0);
  GtkWidget *scrolled = nullptr;
  *list = name_list_new(&scrolled, 150);
  gtk_box_pack_start(GTK_BOX(top), scrolled, FALSE, FALSE, 0);
  readdirintolist(subdir, *list, select);
  *side = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_box_pack_start(GTK_BOX(top), *side, FALSE, FALSE, 0);
  GtkWidget *label = gtk_label_new(title);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(*side), label, FALSE, FALSE, 0);
  *preview = kelo_preview_new(KELO_PREVIEW_GRAYSCALE, 100, 100);
  gtk_box_pack_start(GTK_BOX(*side), *preview, FALSE, FALSE, 0);
  return page;
}

// Pixels map one to one from the top left: a 40 x 30 image fills that corner of a 100 x 100
// preview, and a larger one is cropped. The bounds test comes before ppm_pixel, so nothing beyond
// img is read.
void show_red_channel(GtkWidget *preview, const ppm_image &img, const guchar table[256]) {
  const gint width = kelo_preview_get_width(preview);
  std::vector<guchar> row((size_t)width);
  for (gint y = 0; y < kelo_preview_get_height(preview); y++) {
    for (gint x = 0; x < width; x++)
      row[x] = x < img.width && y < img.height ? table[*ppm_pixel(&img, x, y)] : 0;
    kelo_preview_draw_row(preview, row.data(), 0, y, width);
  }
  kelo_preview_redraw(preview);
}

void clear_gray_preview(GtkWidget *preview) {
  const gint width = kelo_preview_get_width(preview);
  // One zeroed row serves for every line of the preview.
  std::vector<guchar> row((size_t)width, 0);
  for (gint y = 0; y < kelo_preview_get_height(preview); y++)
    kelo_preview_draw_row(preview, row.data(), 0, y, width);
  kelo_preview_redraw(preview);
}
