// "Option menus": combo boxes whose items carry values. Each item has a
// widget of its own (never shown) holding its value, callback and data, so
// the callbacks and kelo_menu_item_update see what the older menu items gave.
#include <cstdarg>

#include "keloui_private.h"

namespace {

// Builds combo boxes over a list store that holds a text and a hidden menu item per row.
// kelo_option_menu_new2 reads its items from the variable arguments, adds each through
// kelo_option_menu_insert and then sets the first choice. A choice by the user reaches on_changed,
// which calls the callback stored on the row's item; choices made by the two history functions
// pass through set_active_quietly, which blocks that handler.
enum { COLUMN_LABEL, COLUMN_ITEM, N_COLUMNS };

constexpr const char kCallbackKey[] = "kelo-item-callback";
constexpr const char kCallbackDataKey[] = "kelo-item-callback-data";

// Gives NULL for a widget that is no combo box or has another kind of model; the callers test for
// it.
GtkListStore *store_of(GtkWidget *option_menu) {
  if (!GTK_IS_COMBO_BOX(option_menu)) return nullptr;
  GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(option_menu));
  return GTK_IS_LIST_STORE(model) ? GTK_LIST_STORE(model) : nullptr;
}

GtkWidget *item_at(GtkTreeModel *model, GtkTreeIter *iter) {
  GtkWidget *item = nullptr;
  gtk_tree_model_get(model, iter, COLUMN_ITEM, &item, -1);
  // The lookup added a reference. Dropping it leaves a borrowed pointer, good only while the row
  // stays in the store.
  if (item != nullptr) g_object_unref(item);  // the store keeps it
  return item;
}

void on_changed(GtkComboBox *combo, gpointer) {
  GtkTreeIter iter;
  // With no active row there is no item to report.
  if (!gtk_combo_box_get_active_iter(combo, &iter)) return;
  GtkWidget *item = item_at(gtk_combo_box_get_model(combo), &iter);
  if (item == nullptr) return;
  g_object_ref(item);  // the callback may rebuild the menu
  auto callback = reinterpret_cast<void (*)(GtkWidget *, gpointer)>(
      g_object_get_data(G_OBJECT(item), kCallbackKey));
  if (callback != nullptr) callback(item, g_object_get_data(G_OBJECT(item), kCallbackDataKey));
  g_object_unref(item);
}

void render_item(GtkCellLayout *, GtkCellRenderer *cell, GtkTreeModel *model, GtkTreeIter *iter,
                 gpointer) {
  // The model hands out a copy of the text and a new reference to the item, so both are released
  // below.
  gchar *label = nullptr;
  GtkWidget *item = nullptr;
  gtk_tree_model_get(model, iter, COLUMN_LABEL, &label, COLUMN_ITEM, &item, -1);
  g_object_set(cell, "text", label != nullptr ? label : "", "sensitive",
               item == nullptr || gtk_widget_get_sensitive(item), nullptr);
  g_free(label);
  if (item != nullptr) g_object_unref(item);
}

// gtk_widget_set_sensitive on an item greys it out in the menu.
void item_sensitivity_changed(GtkWidget *item, GParamSpec *, gpointer combo) {
  GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
  GtkTreeIter iter;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    if (item_at(model, &iter) != item) continue;
    GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
    // The row's stored values are the same as before, so the change has to be announced for the
    // views to run render_item again.
    gtk_tree_model_row_changed(model, path, &iter);
    gtk_tree_path_free(path);
    return;
  }
}

// Changing the shown item from code calls no callback, as the older menus did.
void set_active_quietly(GtkWidget *option_menu, GtkTreeIter *iter) {
  // Setting the active row emits "changed" before it returns, so blocking around the call is
  // enough. Other handlers of that signal still run.
  g_signal_handlers_block_by_func(option_menu, reinterpret_cast<gpointer>(on_changed), nullptr);
  gtk_combo_box_set_active_iter(GTK_COMBO_BOX(option_menu), iter);
  g_signal_handlers_unblock_by_func(option_menu, reinterpret_cast<gpointer>(on_changed), nullptr);
}

}  // namespace

GtkWidget *kelo_option_menu_new2(gboolean menu_only, GCallback callback, gpointer data,
                                 gpointer initial, ...) {
  (void)menu_only;  // a combo box is both the menu and the button showing it
  // The types must stay in the order of the column enum.
  GtkListStore *store = gtk_list_store_new(N_COLUMNS, G_TYPE_STRING, GTK_TYPE_WIDGET);
  GtkWidget *combo = keloui_shown(gtk_combo_box_new_with_model(GTK_TREE_MODEL(store)));
  g_object_unref(store);
  GtkCellRenderer *cell = gtk_cell_renderer_text_new();
  gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(combo), cell, TRUE);
  gtk_cell_layout_set_cell_data_func(GTK_CELL_LAYOUT(combo), cell, render_item, nullptr, nullptr);
  g_signal_connect(combo, "changed", G_CALLBACK(on_changed), nullptr);

  gint active = -1, index = 0;
  va_list args;
  va_start(args, initial);
  // Items come as label, value and widget pointer, ended by a NULL label. The values are read as
  // pointers, so callers must pass them pointer-sized.
  for (;; index++) {
    const gchar *label = va_arg(args, const gchar *);
    if (label == nullptr) break;
    gpointer value = va_arg(args, gpointer);
    GtkWidget **widget_ptr = va_arg(args, GtkWidget **);
    GtkWidget *item = kelo_option_menu_insert(combo, -1, label, value, callback, data);
    if (widget_ptr != nullptr) *widget_ptr = item;
    // The first match wins: values 1, 2, 2 with initial 2 give index 1. Without a match, active
    // stays -1 and row 0 is chosen below.
    if (active < 0 && value == initial) active = index;
  }
  va_end(args);
  kelo_option_menu_set_history_index(combo, active >= 0 ? active : 0);
  return combo;
}

GtkWidget *kelo_option_menu_insert(GtkWidget *option_menu, gint position, const gchar *label,
                                   gpointer value, GCallback callback, gpointer data) {
  GtkListStore *store = store_of(option_menu);
  g_return_val_if_fail(store != nullptr, nullptr);
  GtkWidget *item = gtk_menu_item_new_with_label(label != nullptr ? label : "");
  // Turns the floating reference into one held here, so the item lives until the store has taken
  // its own.
  g_object_ref_sink(item);
  g_object_set_data(G_OBJECT(item), KELOUI_ITEM_DATA, value);
  g_object_set_data(G_OBJECT(item), kCallbackKey, reinterpret_cast<gpointer>(callback));
  g_object_set_data(G_OBJECT(item), kCallbackDataKey, data);
  GtkTreeIter iter;
  gtk_list_store_insert_with_values(store, &iter, position, COLUMN_LABEL, label, COLUMN_ITEM,
                                    item, -1);
  // The handler is dropped along with the combo box, so an item that outlives it does not call
  // into freed memory.
  g_signal_connect_object(item, "notify::sensitive", G_CALLBACK(item_sensitivity_changed),
                          option_menu, GConnectFlags(0));
  g_object_unref(item);  // owned by the store from here on
  return item;
}

// Compares the values as pointers and picks the first equal one. If none is equal, the current
// choice stays.
void kelo_option_menu_set_history(GtkWidget *option_menu, gpointer value) {
  GtkListStore *store = store_of(option_menu);
  g_return_if_fail(store != nullptr);
  GtkTreeModel *model = GTK_TREE_MODEL(store);
  GtkTreeIter iter;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    GtkWidget *item = item_at(model, &iter);
    if (item != nullptr && g_object_get_data(G_OBJECT(item), KELOUI_ITEM_DATA) == value) {
      set_active_quietly(option_menu, &iter);
      return;
    }
  }
}

void kelo_option_menu_set_history_index(GtkWidget *option_menu, gint index) {
  GtkListStore *store = store_of(option_menu);
  g_return_if_fail(store != nullptr);
  GtkTreeIter iter;
  // An index that is negative or past the end leaves the choice as it is, which also covers a menu
  // built without items.
  if (index >= 0 &&
      gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store), &iter, nullptr, index))
    set_active_quietly(option_menu, &iter);
}
