// The multi-option menu widget and the gradient pickers built on it, under a
// display: nesting, the item shown on the button, popping up and choosing,
// the pages of 20 names and the 80 x 16 preview.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gradient_menu.h"
#include "gradients.h"
#include "gtkmultioptionmenu.h"
#include "keloui.h"
#include "keloui_testing.h"
#include "ui_support.h"

namespace {

namespace ui = keloui_testing;
using glarex_ui_test::FakeGradients;
using glarex_ui_test::host_names_for;
using glarex_ui_test::LogLines;

// Builds small menus by hand, or pickers over a fake list of gradients, and checks what the option
// menu's button shows and what its items hold. The button borrows the label widget of the chosen
// item, so an item that reads "" is the one on show, and a menu has to be taken off the button or
// popped up before all its labels can be read. The picker tests also share the global name list
// and the global list of pickers: the fake host must exist before gradient_menu_init() reads the
// names, and pickers must be gone before the list is expected to be empty. Events are delivered by
// pumping the main loop, so checks on mapped windows wait for them.
std::vector<GtkWidget *> items_of(GtkWidget *menu) {
  std::vector<GtkWidget *> out;
  GList *children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = children; l != nullptr; l = l->next) out.push_back(GTK_WIDGET(l->data));
  // Frees the list cells only; the widgets still belong to the menu.
  g_list_free(children);
  return out;
}

// An item's label text; "" for an item without a label child.
std::string label_of(GtkWidget *item) {
  GtkWidget *child = gtk_bin_get_child(GTK_BIN(item));
  // GTK_IS_LABEL is false for null too, so an item whose label has been lent out ends up here as
  // "".
  return GTK_IS_LABEL(child) ? gtk_label_get_text(GTK_LABEL(child)) : "";
}

// Keeps the menu order, with "" in the place of the item whose label is in the button.
std::vector<std::string> labels_of(GtkWidget *menu) {
  std::vector<std::string> out;
  for (GtkWidget *item : items_of(menu)) out.push_back(label_of(item));
  return out;
}

// The text the button shows: its label child, or "" without one.
std::string shown(GtkWidget *option_menu) { return label_of(option_menu); }

// The item is shown here because a menu popped up later does not show hidden children by itself.
GtkWidget *item(const char *label, GtkWidget *submenu = nullptr) {
  GtkWidget *w = gtk_menu_item_new_with_label(label);
  if (submenu != nullptr) gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), submenu);
  gtk_widget_show(w);
  return w;
}

GtkWidget *menu_of(std::vector<GtkWidget *> items, guint active) {
  GtkWidget *menu = gtk_menu_new();
  for (GtkWidget *w : items) gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
  // Comes after the appends, since the index is looked up among the children present at this
  // moment.
  gtk_menu_set_active(GTK_MENU(menu), active);
  return menu;
}

// A window holding the widget, shown and drawn.
GtkWidget *window_with(GtkWidget *child) {
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), child);
  gtk_widget_show_all(window);
  ui::pump();
  return window;
}

// Runs the main loop until cond holds, for at most about two seconds.
bool wait_for(const std::function<bool()> &cond) {
  for (int i = 0; i < 200 && !cond(); i++) {
    ui::pump();
    g_usleep(10000);
  }
  // Asks once more, so a condition that came true during the last sleep still counts.
  return cond();
}

// Sends a made-up button press straight to the widget, without moving the real pointer, and
// handles what follows from it before returning.
void press(GtkWidget *widget, guint button) {
  GdkEvent *event = gdk_event_new(GDK_BUTTON_PRESS);
  // The event owns a reference to its window, which gdk_event_free releases; without the extra one
  // here the button would lose its own.
  event->button.window = GDK_WINDOW(g_object_ref(gtk_button_get_event_window(GTK_BUTTON(widget))));
  event->button.button = button;
  event->button.time = gtk_get_current_event_time();
  event->button.x = event->button.y = 4;
  GdkSeat *seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  // An event made by hand has no device, so the seat's pointer is named as its source.
  gdk_event_set_device(event, gdk_seat_get_pointer(seat));
  gtk_widget_event(widget, event);
  gdk_event_free(event);
  ui::pump();
}

// The active path is followed downwards: index 2 of the top menu is "sub", and index 1 of its menu
// is "d", so the button shows "d" and not "sub".
TEST(MultiOptionMenu, ShowsTheDeepestActiveItemAndGivesLabelsBack) {
  ui::init_gtk();
  GtkWidget *inner = menu_of({item("c"), item("d")}, 1);
  GtkWidget *top = menu_of({item("a"), item("b"), item("sub", inner)}, 2);
  GtkWidget *option_menu = gtk_multi_option_menu_new();
  gtk_multi_option_menu_set_menu(GTK_MULTI_OPTION_MENU(option_menu), top);
  EXPECT_EQ(gtk_multi_option_menu_get_menu(GTK_MULTI_OPTION_MENU(option_menu)), top);
  // The label "d" moved from its item into the button.
  EXPECT_EQ(shown(option_menu), "d");
  EXPECT_EQ(labels_of(inner), (std::vector<std::string>{"c", ""}));

  // Choosing "a" first gives "d" its label back and then takes the one of "a", so just one item at
  // a time is without a label.
  gtk_multi_option_menu_set_history(GTK_MULTI_OPTION_MENU(option_menu), 0);
  EXPECT_EQ(shown(option_menu), "a");
  EXPECT_EQ(labels_of(inner), (std::vector<std::string>{"c", "d"}));
  EXPECT_EQ(labels_of(top), (std::vector<std::string>{"", "b", "sub"}));

  gtk_multi_option_menu_remove_menu(GTK_MULTI_OPTION_MENU(option_menu));
  EXPECT_EQ(gtk_multi_option_menu_get_menu(GTK_MULTI_OPTION_MENU(option_menu)), nullptr);
  EXPECT_EQ(shown(option_menu), "");
  // The widget never had a parent to take its floating reference, so the test takes it and gives
  // it up after the destroy.
  g_object_ref_sink(option_menu);
  gtk_widget_destroy(option_menu);
  g_object_unref(option_menu);
}

// Follows a choice through two levels with a real popup, after showing that button 3 opens
// nothing.
TEST(MultiOptionMenu, ChoosingInASubMenuShowsTheChoiceAndOtherButtonsDoNothing) {
  ui::init_gtk();
  GtkWidget *inner = menu_of({item("c"), item("d")}, 0);
  GtkWidget *top = menu_of({item("a"), item("sub", inner)}, 0);
  GtkWidget *option_menu = gtk_multi_option_menu_new();
  gtk_multi_option_menu_set_menu(GTK_MULTI_OPTION_MENU(option_menu), top);
  GtkWidget *window = window_with(option_menu);
  ASSERT_EQ(shown(option_menu), "a");

  press(option_menu, 3);
  EXPECT_FALSE(gtk_widget_get_mapped(top));
  EXPECT_EQ(shown(option_menu), "a");

  press(option_menu, 1);
  // The popup is mapped by way of the main loop, so the state right after the press proves nothing
  // yet.
  ASSERT_TRUE(wait_for([&] { return gtk_widget_get_mapped(top); })) << "the menu did not pop up";
  // While the menu is up its items hold their own labels.
  EXPECT_EQ(shown(option_menu), "");
  EXPECT_EQ(labels_of(top), (std::vector<std::string>{"a", "sub"}));

  GtkWidget *sub_item = items_of(top)[1];
  // Selecting an item with a sub-menu opens that menu after a delay, hence the wait before its
  // items are used.
  gtk_menu_shell_select_item(GTK_MENU_SHELL(top), sub_item);
  ASSERT_TRUE(wait_for([&] { return gtk_widget_get_mapped(inner); }))
      << "the sub-menu did not pop up";
  GtkWidget *d = items_of(inner)[1];
  bool activated = false;
  // The plus turns the lambda, which captures nothing, into a plain function pointer that
  // G_CALLBACK can cast; the flag travels as user data.
  g_signal_connect(d, "activate", G_CALLBACK(+[](GtkWidget *, gpointer flag) {
                     *static_cast<bool *>(flag) = true;
                   }),
                   &activated);
  gtk_menu_shell_select_item(GTK_MENU_SHELL(inner), d);
  // TRUE closes the whole chain of menus, not just the inner one, which is why the top menu is
  // expected to be unmapped below.
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(inner), d, TRUE);
  ui::pump();
  EXPECT_TRUE(activated);
  EXPECT_FALSE(gtk_widget_get_mapped(top));
  EXPECT_EQ(shown(option_menu), "d");
  gtk_widget_destroy(window);
  ui::pump();
}

// Both buttons show "a" and the menus differ only in an item one level down, so a wider request
// can come only from measuring the sub-menu.
TEST(MultiOptionMenu, RequestsRoomForTheWidestItemOfEveryLevel) {
  ui::init_gtk();
  GtkWidget *narrow = gtk_multi_option_menu_new();
  gtk_multi_option_menu_set_menu(GTK_MULTI_OPTION_MENU(narrow),
                                 menu_of({item("a"), item("b", menu_of({item("c")}, 0))}, 0));
  GtkWidget *wide = gtk_multi_option_menu_new();
  const char *long_name = "a rather long name deep down";
  GtkWidget *wide_item = item(long_name);
  gtk_multi_option_menu_set_menu(GTK_MULTI_OPTION_MENU(wide),
                                 menu_of({item("a"), item("b", menu_of({wide_item}, 0))}, 0));
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), narrow, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), wide, FALSE, FALSE, 0);
  GtkWidget *window = window_with(box);
  gint narrow_width = 0, wide_width = 0, unused = 0;
  gtk_widget_get_preferred_width(narrow, &narrow_width, &unused);
  gtk_widget_get_preferred_width(wide, &wide_width, &unused);
  GtkRequisition item_size;
  // The natural size of the long item. It still has its label, since "a" is the item on show.
  gtk_widget_get_preferred_size(wide_item, nullptr, &item_size);
  EXPECT_GE(wide_width, item_size.width + 28);
  EXPECT_GT(wide_width, narrow_width);
  gtk_widget_destroy(window);
  ui::pump();
}

// Pure arithmetic, so GTK is not started. In the first case y is 300 + 15 (half the widget) - 2 -
// 10 (half the active item) - 40 (items above) = 263, which fits. In the second it is 10 + 15 - 2
// - 10 - 100 = -87, so y becomes 0 and the menu moves beside the widget, to 300 + 100 = 400. In
// the fourth, 750 + 120 passes 800, so it goes to the left, at 650 - 120 = 530.
TEST(MultiOptionMenu, PopupPlace) {
  struct Case {
    const char *what;
    gint x, y, active_height, above_height;
    gint want_x, want_y;
  } cases[] = {
      // Widget 100 x 30 at (x, y), menu 120 x 200, screen 800 x 600.
      {"centred on the active item", 300, 300, 20, 40, 300, 300 + 15 - 2 - 10 - 40},
      {"above the top: pushed down and beside", 300, 10, 20, 100, 400, 0},
      {"below the bottom: pushed up and beside", 300, 580, 0, 0, 400, 400},
      {"no room on the right: beside on the left", 650, 10, 20, 100, 530, 0},
      {"clamped to the left edge", 50, 10, 20, 100, 150, 0},
  };
  for (const Case &c : cases) {
    // No case wants -1, so an output that was never written is noticed.
    gint x = -1, y = -1;
    gtk_multi_option_menu_place(c.x, c.y, 100, 30, 120, 200, c.active_height, c.above_height, 800,
                                600, &x, &y);
    EXPECT_EQ(x, c.want_x) << c.what;
    EXPECT_EQ(y, c.want_y) << c.what;
  }
  gint x = -1, y = -1;
  // Here y is 300 + 15 - 2 = 313 and the menu ends at 513, so nothing moves it sideways and only
  // the clamp changes x.
  gtk_multi_option_menu_place(-50, 300, 100, 30, 120, 200, 0, 0, 800, 600, &x, &y);
  EXPECT_EQ(x, 0) << "x is clamped into the screen";
}

TEST(MultiOptionMenu, ArgumentChecksLogCriticals) {
  ui::init_gtk();
  // Has to be in place before the calls below, whose messages it collects.
  LogLines criticals(G_LOG_LEVEL_CRITICAL);
  GtkWidget *label = gtk_label_new("x");
  g_object_ref_sink(label);
  // A plain cast, because the checked macro could complain about the wrong type before the
  // function's own check is reached.
  gtk_multi_option_menu_set_history(reinterpret_cast<GtkMultiOptionMenu *>(label), 0);
  GtkWidget *option_menu = gtk_multi_option_menu_new();
  g_object_ref_sink(option_menu);
  gtk_multi_option_menu_set_menu(GTK_MULTI_OPTION_MENU(option_menu), label);
  // Stops the test on any other count, as the next lines index both entries.
  ASSERT_EQ(criticals.seen.size(), 2u);
  EXPECT_NE(criticals.seen[0].find("GTK_IS_MULTI_OPTION_MENU"), std::string::npos)
      << criticals.seen[0];
  EXPECT_NE(criticals.seen[1].find("GTK_IS_MENU"), std::string::npos) << criticals.seen[1];
  g_object_unref(label);
  gtk_widget_destroy(option_menu);
  g_object_unref(option_menu);
}

// ---- Gradient pickers -------------------------------------------------------------

struct Chosen {
  // In the order of the calls, so back() is the latest choice.
  std::vector<std::string> names;
  // Static, to fit a C callback that has no object of its own; the Chosen comes in through the
  // data pointer.
  static void record(const gchar *name, gpointer self) {
    static_cast<Chosen *>(self)->names.push_back(name);
  }
};

// Names on each page of a picker's menu, from the top page down through the
// "More..." items.
std::vector<std::vector<std::string>> pages_of(GtkWidget *menu) {
  std::vector<std::vector<std::string>> pages;
  // Ends at the page without a sub-menu, for which next stays null.
  while (menu != nullptr) {
    std::vector<GtkWidget *> items = items_of(menu);
    GtkWidget *next = nullptr;
    std::vector<std::string> names;
    for (size_t i = 0; i < items.size(); i++) {
      GtkWidget *submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(items[i]));
      if (submenu != nullptr) {
        EXPECT_EQ(i, 0u) << "\"More...\" heads its page";
        EXPECT_EQ(label_of(items[i]), "More...");
        EXPECT_FALSE(gtk_widget_get_sensitive(items[i + 1])) << "an empty item follows";
        EXPECT_EQ(label_of(items[i + 1]), "");
        next = submenu;
        // Steps over the empty item, while the loop's own step goes past "More...", so neither
        // counts as a name.
        i++;
        continue;
      }
      names.push_back(label_of(items[i]));
    }
    pages.push_back(names);
    menu = next;
  }
  return pages;
}

// A picker outside any window: holds its two widgets and destroys them (which
// frees the picker) at the end.
struct LoosePicker {
  // Must be declared before the widgets, because members are initialised in this order and the
  // widgets are read from the picker.
  GradientPicker *picker;
  GtkWidget *preview, *option_menu;
  LoosePicker(GradientMenuCallback callback, gpointer data, const char *name)
      : picker(gradient_menu_new(callback, data, name)),
        preview(GTK_WIDGET(g_object_ref_sink(picker->preview))),
        option_menu(GTK_WIDGET(g_object_ref_sink(picker->option_menu))) {}
  ~LoosePicker() {
    // Uses the struct's own pointers: the picker may already be freed once a widget is destroyed.
    gtk_widget_destroy(option_menu);
    g_object_unref(option_menu);
    gtk_widget_destroy(preview);
    g_object_unref(preview);
  }
  // A copy would destroy and release the same widgets a second time.
  LoosePicker(const LoosePicker &) = delete;
  LoosePicker &operator=(const LoosePicker &) = delete;
};

// The names from index from up to, but not including, to; the list must hold at least to names.
std::vector<std::string> list_names(int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; i++) out.push_back(gradient_names[i]);
  return out;
}

TEST(GradientMenu, NamesGoIntoPagesOfTwenty) {
  ui::init_gtk();
  // 20 names just fill one page, 21 leave a single name for a second, and 45 make pages of 20, 20
  // and 5.
  for (int total : {20, 21, 45}) {
    FakeGradients host(host_names_for(total));
    gradient_menu_init();
    ASSERT_EQ(num_gradient_names, total);
    {
      // The inner scope ends the picker's life before the check on gradient_menus below.
      LoosePicker loose(nullptr, nullptr, "%red_grad");
      GtkWidget *menu = gtk_multi_option_menu_get_menu(GTK_MULTI_OPTION_MENU(loose.option_menu));
      // The shown item's label sits in the button: put it back for reading.
      g_object_ref(menu);
      // Puts the label back into its item. The reference taken above keeps the menu alive once the
      // button has let go of it.
      gtk_multi_option_menu_remove_menu(GTK_MULTI_OPTION_MENU(loose.option_menu));
      std::vector<std::vector<std::string>> want;
      for (int start = 0; start < total; start += 20)
        want.push_back(list_names(start, std::min(total, start + 20)));
      EXPECT_EQ(pages_of(menu), want) << total << " names";
      gtk_widget_destroy(menu);
      g_object_unref(menu);
    }
    EXPECT_EQ(gradient_menus, nullptr) << "a picker leaves the list with its option menu";
  }
}

// Name 42 is the third of the last page (40, 41, 42). That page has no "More..." item, so its
// index there is 2, while on both pages above it the active item is "More..." at index 0.
TEST(GradientMenu, ADefaultOnTheThirdPageIsActiveThroughMore) {
  ui::init_gtk();
  FakeGradients host(host_names_for(45));
  gradient_menu_init();
  const std::string name = gradient_names[42];
  Chosen chosen;
  GradientPicker *picker = gradient_menu_new(Chosen::record, &chosen, name.c_str());
  GtkWidget *window = window_with(picker->option_menu);
  EXPECT_EQ(shown(picker->option_menu), name);
  // The callback already runs once while the picker is being made, with the default name.
  EXPECT_EQ(chosen.names, std::vector<std::string>{name});
  EXPECT_EQ(std::string(picker->gradient_name), name);

  GtkWidget *page1 = gtk_multi_option_menu_get_menu(GTK_MULTI_OPTION_MENU(picker->option_menu));
  GtkWidget *more1 = gtk_menu_get_active(GTK_MENU(page1));
  ASSERT_EQ(more1, items_of(page1)[0]);
  GtkWidget *page2 = gtk_menu_item_get_submenu(GTK_MENU_ITEM(more1));
  GtkWidget *more2 = gtk_menu_get_active(GTK_MENU(page2));
  ASSERT_EQ(more2, items_of(page2)[0]);
  GtkWidget *page3 = gtk_menu_item_get_submenu(GTK_MENU_ITEM(more2));
  EXPECT_EQ(gtk_menu_get_active(GTK_MENU(page3)), items_of(page3)[2]);

  // Choosing an item on the first page.
  GtkWidget *first = items_of(page1)[3];  // name 1, after "More..." and the empty item
  // Activates the item without popping up the menu; both the picker's own name and the callback
  // have to follow.
  gtk_menu_item_activate(GTK_MENU_ITEM(first));
  EXPECT_EQ(std::string(picker->gradient_name), gradient_names[1]);
  EXPECT_EQ(chosen.names.back(), gradient_names[1]);
  gtk_widget_destroy(window);
  ui::pump();
}

TEST(GradientMenu, AnUnknownDefaultFallsBackToWhiteWithOneWarning) {
  ui::init_gtk();
  FakeGradients host(host_names_for(30));
  gradient_menu_init();
  LogLines warnings(G_LOG_LEVEL_WARNING);
  Chosen chosen;
  GradientPicker *picker = gradient_menu_new(Chosen::record, &chosen, "gone");
  GtkWidget *window = window_with(picker->option_menu);
  EXPECT_EQ(warnings.seen, std::vector<std::string>{"Not found \"gone\": used \"%white\" instead"});
  // The callback gets the replacement and not "gone", so a caller that keeps the reported name
  // holds one that exists.
  EXPECT_EQ(chosen.names, std::vector<std::string>{"%white"});
  EXPECT_EQ(shown(picker->option_menu), "%white");
  gtk_widget_destroy(window);
  ui::pump();
}

TEST(GradientMenu, PreviewShowsSamplesOverACheckerboard) {
  ui::init_gtk();
  FakeGradients host({"clear", "ramp"});
  gradient_menu_init();
  for (const char *name : {"clear", "ramp", "%white_grad"}) {
    LoosePicker loose(nullptr, nullptr, name);
    guchar samples[80 * 4];
    // One sample of four bytes for each of the 80 columns, so x indexes the samples directly.
    gradient_get_values(name, samples, 80);
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 80; x++) {
        const guchar *s = samples + 4 * x;
        const int band = y / 4 * 4;
        // Two shades in squares of 4. At x 5, y 6 the band is 4, so both tests are false and
        // agree, giving 102; at x 5, y 1 the band is 0 and they differ, giving 153.
        const int check = ((band % 8) <= 3) == ((x % 8) <= 3) ? 102 : 153;
        guchar rgb[3];
        kelo_preview_get_pixel(loose.preview, x, y, rgb);
        for (int c = 0; c < 3; c++) {
          // Opaque samples show as they are and fully transparent ones show the board. The rest
          // are mixed in integers and divided once at the end: 200 at alpha 128 over 102 gives
          // (25600 + 12954) / 255 = 151.
          const int want = s[3] == 255 ? s[c]
                           : s[3] == 0 ? check
                                       : (s[c] * s[3] + (255 - s[3]) * check) / 255;
          ASSERT_EQ(rgb[c], want) << name << " at " << x << "," << y;
        }
      }
  }
  // The transparent gradient is a checkerboard of 4 x 4 squares.
  LoosePicker loose(nullptr, nullptr, "clear");
  guchar a[3], b[3], c[3];
  kelo_preview_get_pixel(loose.preview, 0, 0, a);
  kelo_preview_get_pixel(loose.preview, 4, 0, b);
  kelo_preview_get_pixel(loose.preview, 4, 4, c);
  EXPECT_EQ(a[0], 102);
  EXPECT_EQ(b[0], 153);
  EXPECT_EQ(c[0], 102);
}

TEST(GradientMenu, RescanRebuildsEveryPickerForItsName) {
  ui::init_gtk();
  FakeGradients host({"stays", "goes"});
  gradient_menu_init();
  Chosen kept, lost;
  GradientPicker *a = gradient_menu_new(Chosen::record, &kept, "stays");
  GradientPicker *b = gradient_menu_new(Chosen::record, &lost, "goes");
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(box), a->option_menu);
  gtk_container_add(GTK_CONTAINER(box), b->option_menu);
  GtkWidget *window = window_with(box);
  // Changes what the host offers; the pickers keep their old menus until the rescan.
  FakeGradients::names = {"stays", "new"};
  LogLines warnings(G_LOG_LEVEL_WARNING);
  gradient_menu_rescan();
  EXPECT_EQ(num_gradient_names, internal_ngradients + 2);
  // The callback runs again even when the name has not changed, hence two equal entries.
  EXPECT_EQ(kept.names, (std::vector<std::string>{"stays", "stays"}));
  EXPECT_EQ(lost.names, (std::vector<std::string>{"goes", "%white"}));
  EXPECT_EQ(warnings.seen.size(), 1u);
  EXPECT_EQ(shown(a->option_menu), "stays");
  EXPECT_EQ(shown(b->option_menu), "%white");
  // Rebuilding keeps each picker in the list once; it does not add it again.
  EXPECT_EQ(g_list_length(gradient_menus), 2u);
  gtk_widget_destroy(window);
  ui::pump();
  EXPECT_EQ(gradient_menus, nullptr);
}

}  // namespace
