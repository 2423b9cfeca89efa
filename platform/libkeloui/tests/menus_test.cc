// Option menus: item values, callbacks, items put on top, showing from code.
#include <gtest/gtest.h>

#include <vector>

#include "keloui.h"
#include "keloui_testing.h"

namespace kt = keloui_testing;

namespace {

// Values reported by the shared menu callback, and a count for items that have their own.
struct Calls {
  std::vector<int> values;
  int own = 0;
};

void menu_changed(GtkWidget *item, gpointer data) {
  // No item here has the value -999, so finding it means that the item gave none.
  int value = -999;
  kelo_menu_item_update(item, &value);
  static_cast<Calls *>(data)->values.push_back(value);
}

void own_item(GtkWidget *, gpointer data) { static_cast<Calls *>(data)->own++; }

class OptionMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kt::init_gtk();
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  }
  void TearDown() override {
    gtk_widget_destroy(window);
    kt::pump();
  }
  // Takes the initial item by value. Each entry is a label, a value and a place to store the item,
  // and a null label ends the list.
  GtkWidget *menu_with_modes(gpointer initial) {
    GtkWidget *menu = kelo_option_menu_new2(
        FALSE, G_CALLBACK(menu_changed), &calls, initial, "Normal", GINT_TO_POINTER(0),
        &items[0], "Addition", GINT_TO_POINTER(1), &items[1], "Overlay", GINT_TO_POINTER(2),
        &items[2], "Screen", GINT_TO_POINTER(3), &items[3], nullptr);
    gtk_container_add(GTK_CONTAINER(window), menu);
    gtk_widget_show_all(window);
    kt::pump();
    return menu;
  }
  // Reads the value of the shown row, which stays right when inserted items shift the indices.
  // -999 means that no row is active.
  static int shown_value(GtkWidget *menu) {
    GtkTreeIter iter;
    if (!gtk_combo_box_get_active_iter(GTK_COMBO_BOX(menu), &iter)) return -999;
    GtkWidget *item = nullptr;
    gtk_tree_model_get(gtk_combo_box_get_model(GTK_COMBO_BOX(menu)), &iter, 1, &item, -1);
    int value = -999;
    kelo_menu_item_update(item, &value);
    // The read from the model added a reference, so it is dropped after use.
    g_object_unref(item);
    return value;
  }

  GtkWidget *window = nullptr;
  GtkWidget *items[4] = {};
  Calls calls;
};

TEST_F(OptionMenuTest, InitialItemShownWithoutCallback) {
  GtkWidget *menu = menu_with_modes(GINT_TO_POINTER(2));
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(menu)), 2);
  EXPECT_EQ(shown_value(menu), 2);
  // Showing the initial item must not look like a choice by the user.
  EXPECT_TRUE(calls.values.empty());
  // The stored pointers must match their entries: items[i] carries the value i.
  for (int i = 0; i < 4; i++) {
    int value = -1;
    kelo_menu_item_update(items[i], &value);
    EXPECT_EQ(value, i);
  }
}

TEST_F(OptionMenuTest, UnknownInitialShowsTheFirstItem) {
  // No item has the value 7, so row 0 is shown.
  GtkWidget *menu = menu_with_modes(GINT_TO_POINTER(7));
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(menu)), 0);
}

TEST_F(OptionMenuTest, ChoosingCallsWithTheItemsValue) {
  GtkWidget *menu = menu_with_modes(GINT_TO_POINTER(0));
  gtk_combo_box_set_active(GTK_COMBO_BOX(menu), 3);
  gtk_combo_box_set_active(GTK_COMBO_BOX(menu), 1);
  EXPECT_EQ(calls.values, (std::vector<int>{3, 1}));
}

TEST_F(OptionMenuTest, ItemsPutOnTopHaveTheirOwnCallbacks) {
  // As the flame colormap menu: each named item inserted on top of the last.
  GtkWidget *menu = menu_with_modes(GINT_TO_POINTER(1));
  GtkWidget *sunny = kelo_option_menu_insert(menu, 0, "sunny harvest", GINT_TO_POINTER(-5),
                                             G_CALLBACK(own_item), &calls);
  kelo_option_menu_insert(menu, 0, "Custom Gradient", GINT_TO_POINTER(-3), G_CALLBACK(own_item),
                          &calls);
  EXPECT_EQ(shown_value(menu), 1) << "inserting moved the shown item";
  // Two rows went in above Addition, so it moved from row 1 to row 3 and stayed the shown one.
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(menu)), 3);

  // The rows are now Custom Gradient, sunny harvest, Normal, Addition, Overlay, Screen. Row 1
  // therefore calls own_item and not the menu's callback.
  gtk_combo_box_set_active(GTK_COMBO_BOX(menu), 1);
  EXPECT_EQ(calls.own, 1);
  EXPECT_TRUE(calls.values.empty());
  int value = 0;
  kelo_menu_item_update(sunny, &value);
  EXPECT_EQ(value, -5);
  gtk_combo_box_set_active(GTK_COMBO_BOX(menu), 0);
  EXPECT_EQ(shown_value(menu), -3);
  // Row 5 is Screen, an original item, so the menu's callback reports its value 3.
  gtk_combo_box_set_active(GTK_COMBO_BOX(menu), 5);
  EXPECT_EQ(calls.values, std::vector<int>{3});

  // Position -1 appends. With the four first items and the two on top that makes seven rows.
  kelo_option_menu_insert(menu, -1, "Last", GINT_TO_POINTER(9), nullptr, nullptr);
  GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(menu));
  EXPECT_EQ(gtk_tree_model_iter_n_children(model, nullptr), 7);
  gtk_combo_box_set_active(GTK_COMBO_BOX(menu), 6);  // no callback: nothing happens
  EXPECT_EQ(shown_value(menu), 9);
}

TEST_F(OptionMenuTest, HistoryShowsAnItemQuietly) {
  GtkWidget *menu = menu_with_modes(GINT_TO_POINTER(0));
  // This one looks for the item's value, while the index variant below counts rows. Neither calls
  // back.
  kelo_option_menu_set_history(menu, GINT_TO_POINTER(3));
  EXPECT_EQ(shown_value(menu), 3);
  kelo_option_menu_set_history(menu, GINT_TO_POINTER(42));  // no such item: unchanged
  EXPECT_EQ(shown_value(menu), 3);
  kelo_option_menu_set_history_index(menu, 1);
  EXPECT_EQ(shown_value(menu), 1);
  // The rows are 0 to 3, so 4 and -1 lie just outside and leave the menu as it was.
  kelo_option_menu_set_history_index(menu, 4);
  kelo_option_menu_set_history_index(menu, -1);
  EXPECT_EQ(shown_value(menu), 1);
  EXPECT_TRUE(calls.values.empty());
}

TEST_F(OptionMenuTest, InsensitiveItemIsRenderedInsensitive) {
  GtkWidget *menu = menu_with_modes(GINT_TO_POINTER(0));
  // Done after the menu was built, so the cell has to follow the item's current state.
  gtk_widget_set_sensitive(items[2], FALSE);
  // The combo's own cell shows the insensitive state of the row.
  GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(menu));
  ASSERT_NE(cells, nullptr);
  GtkCellRenderer *cell = GTK_CELL_RENDERER(cells->data);
  // Frees the list alone. The cell belongs to the combo box and stays valid.
  g_list_free(cells);
  GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(menu));
  GtkTreeIter iter;
  ASSERT_TRUE(gtk_tree_model_iter_nth_child(model, &iter, nullptr, 2));
  // Loads row 2 into the cell as drawing would, so its properties can be read without painting.
  gtk_cell_area_apply_attributes(gtk_cell_layout_get_area(GTK_CELL_LAYOUT(menu)), model, &iter,
                                 FALSE, FALSE);
  // Starts as TRUE, so a FALSE below really comes from the cell.
  gboolean sensitive = TRUE;
  gchar *text = nullptr;
  g_object_get(cell, "sensitive", &sensitive, "text", &text, nullptr);
  EXPECT_FALSE(sensitive);
  EXPECT_STREQ(text, "Overlay");
  // g_object_get() returns a copy of a string property, which the caller frees.
  g_free(text);
  // The same cell serves all rows. Loading a sensitive one must switch it back, or the state of
  // row 2 would stick.
  ASSERT_TRUE(gtk_tree_model_iter_nth_child(model, &iter, nullptr, 1));
  gtk_cell_area_apply_attributes(gtk_cell_layout_get_area(GTK_CELL_LAYOUT(menu)), model, &iter,
                                 FALSE, FALSE);
  g_object_get(cell, "sensitive", &sensitive, nullptr);
  EXPECT_TRUE(sensitive);
}

}  // namespace
