// The helpers that ask the host: the drawable menu and the help request,
// against the in-process host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelo_testing.h"
#include "keloui.h"
#include "keloui_testing.h"

namespace kt = keloui_testing;
using kelo_testing::InProcessHost;

namespace {

// User data for the constraint and the callbacks: drawables reported by the menu, pairs the
// constraint was asked about, and calls of an inserted item.
struct Chosen {
  std::vector<int> ids;
  std::vector<std::pair<int, int>> asked;  // (image, drawable) the constraint saw
  int own = 0;
};

// Records the question before answering it, so rejected drawables are seen too. The RGB and RGBA
// drawables pass and the gray one does not.
gint rgb_only(gint32 image_id, gint32 drawable_id, gpointer data) {
  static_cast<Chosen *>(data)->asked.push_back({image_id, drawable_id});
  return kelo_drawable_is_rgb(drawable_id);
}

gint nothing(gint32, gint32, gpointer) { return FALSE; }

void chosen(gint32 id, gpointer data) { static_cast<Chosen *>(data)->ids.push_back(id); }

std::vector<std::string> labels(GtkWidget *menu) {
  std::vector<std::string> out;
  GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(menu));
  GtkTreeIter iter;
  for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
       ok = gtk_tree_model_iter_next(model, &iter)) {
    gchar *label = nullptr;
    gtk_tree_model_get(model, &iter, 0, &label, -1);
    out.push_back(label);
    // The model hands out a copy of the string, which the caller frees once the vector has its
    // own.
    g_free(label);
  }
  return out;
}

// Gives null for an index without a row. Otherwise the pointer is borrowed: the reference is
// dropped at once and the row keeps the item alive.
GtkWidget *item_at(GtkWidget *menu, int index) {
  GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(menu));
  GtkTreeIter iter;
  if (!gtk_tree_model_iter_nth_child(model, &iter, nullptr, index)) return nullptr;
  GtkWidget *item = nullptr;
  gtk_tree_model_get(model, &iter, 1, &item, -1);
  g_object_unref(item);
  return item;
}

// Three images of different types are added in a fixed order, which the expected rows follow. In
// TearDown the widgets go first and the host is detached last.
class HostMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kt::init_gtk();
    photo = host.add_image(kelo_testing::make_pixels(KELO_RGB_IMAGE, 8, 8), "photo.png");
    mask = host.add_image(kelo_testing::make_pixels(KELO_GRAY_IMAGE, 8, 8), "mask.png");
    // Given with directories to show that labels use the bare file name.
    sky = host.add_image(kelo_testing::make_pixels(KELO_RGBA_IMAGE, 4, 4), "/tmp/dir/sky.png");
    host.attach();
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  }
  void TearDown() override {
    gtk_widget_destroy(window);
    kt::pump();
    host.detach();
  }
  // Builds the expected label, such as photo.png-1/Background-2 for image 1 and drawable 2.
  std::string label_of(int drawable, const char *file) {
    return std::string(file) + "-" + std::to_string(host.image_of(drawable)) + "/Background-" +
           std::to_string(drawable);
  }

  InProcessHost host;
  int photo = 0, mask = 0, sky = 0;
  GtkWidget *window = nullptr;
  Chosen c;
};

TEST_F(HostMenuTest, ListsPassingDrawablesAndStartsWithTheActiveOne) {
  GtkWidget *menu = kelo_drawable_menu_new(rgb_only, chosen, &c, sky);
  gtk_container_add(GTK_CONTAINER(window), menu);
  EXPECT_EQ(labels(menu), (std::vector<std::string>{label_of(photo, "photo.png"),
                                                    label_of(sky, "sky.png")}));
  // Building the menu already reports the drawable it starts with, once.
  EXPECT_EQ(c.ids, std::vector<int>{sky});
  // The mask is filtered out, so sky, added third, sits in row 1.
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(menu)), 1);
  // One question per drawable, in the order the images were added, so the mask is the second.
  EXPECT_EQ(c.asked.size(), 3u);
  EXPECT_EQ(c.asked[1], (std::pair<int, int>{host.image_of(mask), mask}));

  gtk_combo_box_set_active(GTK_COMBO_BOX(menu), 0);
  EXPECT_EQ(c.ids, (std::vector<int>{sky, photo}));
}

TEST_F(HostMenuTest, ActiveDrawableFailingTheConstraintGivesTheFirst) {
  GtkWidget *menu = kelo_drawable_menu_new(rgb_only, chosen, &c, mask);
  gtk_container_add(GTK_CONTAINER(window), menu);
  // The mask is not listed, so the menu starts with the first drawable that passes and reports
  // that one.
  EXPECT_EQ(c.ids, std::vector<int>{photo});
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(menu)), 0);
}

TEST_F(HostMenuTest, WithoutConstraintEveryDrawableIsListed) {
  // -1 names no drawable here, so the first row is chosen.
  GtkWidget *menu = kelo_drawable_menu_new(nullptr, chosen, &c, -1);
  gtk_container_add(GTK_CONTAINER(window), menu);
  EXPECT_EQ(labels(menu).size(), 3u);
  EXPECT_EQ(c.ids, std::vector<int>{photo});
}

TEST_F(HostMenuTest, NothingPassingGivesAnInsensitiveNoneItem) {
  GtkWidget *menu = kelo_drawable_menu_new(nothing, chosen, &c, photo);
  gtk_container_add(GTK_CONTAINER(window), menu);
  EXPECT_EQ(labels(menu), std::vector<std::string>{"(none)"});
  EXPECT_FALSE(gtk_widget_get_sensitive(item_at(menu, 0)));
  // The callback still runs, with -1 standing for no drawable.
  EXPECT_EQ(c.ids, std::vector<int>{-1});
}

TEST_F(HostMenuTest, OwnItemsOnTopCallTheirOwnCallback) {
  // As the flame colormap menu: "Custom Gradient" above the drawables.
  GtkWidget *menu = kelo_drawable_menu_new(rgb_only, chosen, &c, photo);
  gtk_container_add(GTK_CONTAINER(window), menu);
  // Inserted at 0, the item pushes the drawables down: the rows are now Custom Gradient, photo,
  // sky.
  kelo_option_menu_insert(menu, 0, "Custom Gradient", GINT_TO_POINTER(-3),
                          G_CALLBACK(+[](GtkWidget *, gpointer d) { static_cast<Chosen *>(d)->own++; }),
                          &c);
  // Shows the item without calling its callback. Otherwise own would be 2 at the end, not 1.
  kelo_option_menu_set_history(menu, GINT_TO_POINTER(-3));
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(menu)), 0);
  // Row 2 is sky and calls the menu's callback. Going back to row 0 calls only the item's own.
  gtk_combo_box_set_active(GTK_COMBO_BOX(menu), 2);
  gtk_combo_box_set_active(GTK_COMBO_BOX(menu), 0);
  EXPECT_EQ(c.own, 1);
  EXPECT_EQ(c.ids, (std::vector<int>{photo, sky}));
}

TEST(HostHelpTest, HelpFromF1ReachesTheHost) {
  kt::init_gtk();
  InProcessHost host;
  host.add_image(kelo_testing::make_pixels(KELO_RGB_IMAGE, 4, 4));
  host.attach();
  GtkWidget *dialog = kelo_dialog_new("Help Test", "help", kelo_standard_help_func,
                                      "filters/weft.html", GTK_WIN_POS_MOUSE, FALSE, TRUE, FALSE,
                                      "Cancel", nullptr, nullptr, nullptr, nullptr, FALSE, TRUE,
                                      nullptr);
  gtk_widget_show(dialog);
  kt::pump();
  kt::press_key(dialog, GDK_KEY_F1);
  // A null help text must add nothing to the journal, which ends with the one entry from F1.
  kelo_standard_help_func(nullptr);  // nothing to ask for
  gtk_widget_destroy(dialog);
  kt::pump();
  // The host keeps its journal after being detached, so it can be read last.
  host.detach();
  EXPECT_EQ(host.journal().help, std::vector<std::string>{"filters/weft.html"});
}

}  // namespace
