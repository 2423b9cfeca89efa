// The dialog test kit's own lookups.
#include <gtest/gtest.h>

#include <clocale>

#include "keloui.h"
#include "keloui_testing.h"

namespace kt = keloui_testing;

namespace {

// The window is filled but not shown, so the first two tests look things up in a tree that was
// never mapped. Destroying the window takes its children along.
class TestKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kt::init_gtk();
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Kit");
    box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
  }
  void TearDown() override {
    gtk_widget_destroy(window);
    kt::pump();
  }
  GtkWidget *window = nullptr, *box = nullptr;
};

TEST_F(TestKitTest, FindsButtonsByTheirShownText) {
  GtkWidget *mnemonic = gtk_button_new_with_mnemonic("_Delete");
  GtkWidget *check = gtk_check_button_new_with_label("Force Tiling?");
  // Has no label text of its own; the text sits in a label added as its child.
  GtkWidget *custom = gtk_button_new();
  gtk_container_add(GTK_CONTAINER(custom), gtk_label_new("Rescan"));
  for (GtkWidget *w : {mnemonic, check, custom}) gtk_box_pack_start(GTK_BOX(box), w, FALSE, FALSE, 0);
  EXPECT_EQ(kt::find_button(window, "Delete"), mnemonic);
  // The mnemonic button answers to its text with or without the underscore.
  EXPECT_EQ(kt::find_button(window, "_Delete"), mnemonic);
  EXPECT_EQ(kt::find_button(window, "Force Tiling?"), check);
  EXPECT_EQ(kt::find_button(window, "Rescan"), custom);
  EXPECT_EQ(kt::find_button(window, "Nothing"), nullptr);
}

TEST_F(TestKitTest, FindsLabelledWidgets) {
  // A plain label beside its control in a grid row, and in a box.
  GtkWidget *grid = gtk_grid_new();
  gtk_box_pack_start(GTK_BOX(box), grid, FALSE, FALSE, 0);
  GtkWidget *seed = gtk_spin_button_new_with_range(0, 10, 1);
  // Attached before the spin button but further right, at column 3 against 1: the lookup has to go
  // by grid position, not by the order of attaching.
  GtkWidget *other = gtk_entry_new();
  gtk_grid_attach(GTK_GRID(grid), gtk_label_new("Random Seed:"), 0, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), other, 3, 0, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), seed, 1, 0, 1, 1);
  // Same column as the spin button but one row down, so it must not be taken for the label's
  // control.
  gtk_grid_attach(GTK_GRID(grid), gtk_entry_new(), 1, 1, 1, 1);  // next row
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
  GtkWidget *entry = gtk_entry_new();
  gtk_box_pack_start(GTK_BOX(row), gtk_label_new("Name:"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), entry, FALSE, FALSE, 0);
  EXPECT_EQ(kt::find_labelled(window, "Random Seed:"), seed);
  EXPECT_EQ(kt::find_labelled(window, "Name:"), entry);
  // A lookup without a match gives null, so a test can check that something is absent.
  EXPECT_EQ(kt::find_labelled(window, "Missing:"), nullptr);
  GtkWidget *frame = gtk_frame_new("Blend Settings");
  gtk_box_pack_start(GTK_BOX(box), frame, FALSE, FALSE, 0);
  EXPECT_EQ(kt::find_frame(window, "Blend Settings"), frame);
  EXPECT_EQ(kt::find_frame(window, "Other"), nullptr);
}

TEST_F(TestKitTest, ToplevelsAreTheShownWindows) {
  EXPECT_EQ(kt::toplevel_with_title("Kit"), nullptr);  // not shown yet
  gtk_widget_show_all(window);
  kt::pump();
  EXPECT_EQ(kt::toplevel_with_title("Kit"), window);
  EXPECT_EQ(kt::find_all(window, GTK_TYPE_BOX).front(), box);
}

}  // namespace

namespace {

// Works on state of the whole process, the locale and the program name, and so needs no fixture
// window.
TEST(UiInitTest, LaterCallsKeepTheNumericLocaleAndTakeTheName) {
  kt::init_gtk();
  ASSERT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
  setlocale(LC_NUMERIC, "C.UTF-8");  // as a library might have left it
  // With a display already open, kelo_ui_init_check sets the name, puts LC_NUMERIC back to "C" and
  // returns early, before its one-time locale setup.
  kelo_ui_init("weft", FALSE);
  EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
  EXPECT_STREQ(g_get_prgname(), "weft");
  EXPECT_TRUE(kelo_ui_init_check("sinus", TRUE));
  EXPECT_STREQ(g_get_prgname(), "sinus");
}

}  // namespace
