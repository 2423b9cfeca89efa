// GtkMultiOptionMenu: an option menu whose menu may nest sub-menus. The
// button shows the label of the deepest active item by borrowing that label
// widget from its menu item while the menu is down, and hands it back before
// the menu pops up.
#include "gtkmultioptionmenu.h"

#include <algorithm>

namespace {

constexpr gint kIndicatorWidth = 12;
constexpr gint kIndicatorHeight = 8;
constexpr gint kIndicatorSpacing = 2;
constexpr gint kChildLeft = 5;
constexpr gint kChildRight = 1;
constexpr gint kChildTop = 1;
constexpr gint kChildBottom = 1;
// Room beside the child: its left and right spacing, the indicator with its
// spacing on both sides, and the indicator's frame.
constexpr gint kExtraWidth = kChildLeft + kChildRight + kIndicatorWidth + 4 * kIndicatorSpacing + 2;
constexpr gint kExtraHeight = kChildTop + kChildBottom;
// The width request adds this sum and size_allocate takes it off again, so the child gets the
// menu's width: 5 + 1 + 12 + 8 + 2 = 28.
static_assert(kExtraWidth == 28, "the layout leaves 28 pixels beside the child");

void update_contents(GtkMultiOptionMenu *option_menu);
void remove_contents(GtkMultiOptionMenu *option_menu);

// b and v: the border width plus the frame's horizontal and vertical thickness.
void thickness(GtkWidget *widget, gint *b, gint *v) {
  GtkStyleContext *context = gtk_widget_get_style_context(widget);
  GtkBorder border;
  gtk_style_context_get_border(context, gtk_style_context_get_state(context), &border);
  const gint width = static_cast<gint>(gtk_container_get_border_width(GTK_CONTAINER(widget)));
  *b = width + border.left;
  *v = width + border.top;
}

// Raises width and height to the largest natural size among the visible items, descending into
// sub-menus. The values are never lowered, so the first caller passes zeros; a hidden item is
// skipped together with its sub-menu.
void calc_size_of_menu(GtkWidget *menu, gint *width, gint *height) {
  GList *children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = children; l != nullptr; l = l->next) {
    GtkWidget *child = GTK_WIDGET(l->data);
    if (!gtk_widget_get_visible(child)) continue;
    GtkRequisition natural;
    gtk_widget_get_preferred_size(child, nullptr, &natural);
    *width = std::max(*width, natural.width);
    *height = std::max(*height, natural.height);
    if (GTK_IS_MENU_ITEM(child)) {
      GtkWidget *submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(child));
      if (submenu != nullptr) calc_size_of_menu(submenu, width, height);
    }
  }
  g_list_free(children);
}

void calc_size(GtkMultiOptionMenu *option_menu) {
  gint width = 0, height = 0;
  if (option_menu->menu != nullptr) calc_size_of_menu(option_menu->menu, &width, &height);
  option_menu->width = static_cast<guint16>(std::clamp(width, 0, static_cast<gint>(G_MAXUINT16)));
  option_menu->height = static_cast<guint16>(std::clamp(height, 0, static_cast<gint>(G_MAXUINT16)));
}

// Moves `child` from one container to another, keeping it alive between.
void move_child(GtkWidget *child, GtkWidget *to) {
  g_object_ref(child);
  gtk_container_remove(GTK_CONTAINER(gtk_widget_get_parent(child)), child);
  gtk_container_add(GTK_CONTAINER(to), child);
  g_object_unref(child);
}

// Hands the borrowed label back to its item and drops the reference on that item. With nothing
// borrowed it does nothing, so callers need not check first.
void remove_contents(GtkMultiOptionMenu *option_menu) {
  GtkWidget *child = gtk_bin_get_child(GTK_BIN(option_menu));
  if (child != nullptr && option_menu->menu_item != nullptr) {
    gtk_widget_set_state_flags(child, gtk_widget_get_state_flags(option_menu->menu_item), TRUE);
    move_child(child, option_menu->menu_item);
  }
  if (option_menu->menu_item != nullptr) {
    g_object_unref(option_menu->menu_item);
    option_menu->menu_item = nullptr;
  }
}

// The active item of the top menu, followed down through sub-menus.
GtkWidget *deepest_active(GtkWidget *menu) {
  // An item whose sub-menu has no active item is itself the result: an active "More..." item leads
  // to the choice on its page when there is one, otherwise to its own label.
  GtkWidget *item = gtk_menu_get_active(GTK_MENU(menu));
  while (item != nullptr && GTK_IS_MENU_ITEM(item)) {
    GtkWidget *submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
    if (submenu == nullptr) break;
    GtkWidget *active = gtk_menu_get_active(GTK_MENU(submenu));
    if (active == nullptr) break;
    item = active;
  }
  return item;
}

void update_contents(GtkMultiOptionMenu *option_menu) {
  if (option_menu->menu == nullptr) return;
  GtkWidget *widget = GTK_WIDGET(option_menu);
  // The button holds a single child, so the earlier label must go home before another is borrowed.
  // This also covers the item staying the same.
  remove_contents(option_menu);
  GtkWidget *item = deepest_active(option_menu->menu);
  if (item == nullptr) return;
  option_menu->menu_item = GTK_WIDGET(g_object_ref(item));
  GtkWidget *child = gtk_bin_get_child(GTK_BIN(item));
  if (child != nullptr) {
    gtk_widget_set_state_flags(child, gtk_widget_get_state_flags(widget), TRUE);
    move_child(child, widget);
  }
  gtk_widget_queue_resize(widget);
  if (gtk_widget_get_visible(widget) && gtk_widget_get_mapped(widget))
    gtk_widget_queue_draw(widget);
}

// Runs when the menu closes, with or without a new choice, and borrows back the label that the
// button press returned.
void menu_deactivated(GtkMultiOptionMenu *option_menu) { update_contents(option_menu); }

// Called by the toolkit when the menu is detached. The label goes back to its item, and the
// deactivate handler is disconnected so that a menu living on elsewhere cannot call into this
// button.
void detacher(GtkWidget *widget, GtkMenu *menu) {
  GtkMultiOptionMenu *option_menu = GTK_MULTI_OPTION_MENU(widget);
  if (option_menu->menu != GTK_WIDGET(menu)) return;
  remove_contents(option_menu);
  g_signal_handlers_disconnect_by_data(menu, option_menu);
  option_menu->menu = nullptr;
}

}  // namespace

// ---- Class -----------------------------------------------------------------------

G_DEFINE_TYPE(GtkMultiOptionMenu, gtk_multi_option_menu, GTK_TYPE_BUTTON)

namespace {

void gtk_multi_option_menu_destroy(GtkWidget *widget) {
  GtkMultiOptionMenu *option_menu = GTK_MULTI_OPTION_MENU(widget);
  // Destroying the menu detaches it, so detacher returns the label and clears the field. The
  // toolkit may run destroy more than once; the NULL checks let a repeat pass through to the
  // parent class.
  if (option_menu->menu != nullptr) gtk_widget_destroy(option_menu->menu);
  remove_contents(option_menu);
  GTK_WIDGET_CLASS(gtk_multi_option_menu_parent_class)->destroy(widget);
}

// The size of the widget is its menu's, not the shown child's; the child is
// still asked for its size, as the toolkit wants before it is allocated.
void request_child(GtkWidget *widget) {
  GtkWidget *child = gtk_bin_get_child(GTK_BIN(widget));
  if (child != nullptr && gtk_widget_get_visible(child))
    gtk_widget_get_preferred_size(child, nullptr, nullptr);
}

// Minimum and natural are equal and come from the menu, so the button keeps its width whichever
// label it shows. With b = 1 and a widest item of 100 the request is 2 + 100 + 28 = 130.
void gtk_multi_option_menu_get_preferred_width(GtkWidget *widget, gint *minimum, gint *natural) {
  request_child(widget);
  gint b, v;
  thickness(widget, &b, &v);
  *minimum = *natural = 2 * b + GTK_MULTI_OPTION_MENU(widget)->width + kExtraWidth;
}

// The larger of the items' height and the room for the indicator: with v = 1 and items 10 high, 2
// + 10 + 2 = 14 loses to 2 + 8 + 6 = 16.
void gtk_multi_option_menu_get_preferred_height(GtkWidget *widget, gint *minimum, gint *natural) {
  request_child(widget);
  gint b, v;
  thickness(widget, &b, &v);
  *minimum = *natural = std::max(2 * v + GTK_MULTI_OPTION_MENU(widget)->height + kExtraHeight,
                                 2 * v + kIndicatorHeight + 3 * kIndicatorSpacing);
}

// Replaces the button's own allocation without chaining up, so the input window must be moved here
// as well; otherwise clicks would still be taken at the old place. The clip is set by hand for the
// same reason.
void gtk_multi_option_menu_size_allocate(GtkWidget *widget, GtkAllocation *allocation) {
  gtk_widget_set_allocation(widget, allocation);
  gtk_widget_set_clip(widget, allocation);
  if (gtk_widget_get_realized(widget)) {
    GdkWindow *event_window = gtk_button_get_event_window(GTK_BUTTON(widget));
    if (event_window != nullptr)
      gdk_window_move_resize(event_window, allocation->x, allocation->y, allocation->width,
                             allocation->height);
  }
  GtkWidget *child = gtk_bin_get_child(GTK_BIN(widget));
  if (child == nullptr || !gtk_widget_get_visible(child)) return;
  GtkAllocation area = *allocation;
  if (area.width <= 1 && area.height <= 1) {
    GtkRequisition requested;
    gtk_widget_get_preferred_size(widget, &requested, nullptr);
    area.width = requested.width;
    area.height = requested.height;
  }
  gint b, v;
  thickness(widget, &b, &v);
  GtkAllocation child_allocation;
  child_allocation.x = area.x + b + kChildLeft;
  child_allocation.y = area.y + v + kChildTop;
  // The reverse of the width request: 130 - 2 - 28 gives back the 100 of the widest item. The
  // floor of 1 keeps a narrow button from giving a negative size.
  child_allocation.width = std::max(1, area.width - 2 * b - kExtraWidth);
  child_allocation.height = std::max(1, area.height - 2 * v - kExtraHeight);
  gtk_widget_size_allocate(child, &child_allocation);
}

// The button's frame and the indicator beside the child; the child on top.
gboolean gtk_multi_option_menu_draw(GtkWidget *widget, cairo_t *cr) {
  if (!gtk_widget_get_visible(widget) || !gtk_widget_get_mapped(widget)) return FALSE;
  const gint border = static_cast<gint>(gtk_container_get_border_width(GTK_CONTAINER(widget)));
  // cr starts at the widget's corner, so the area is offset by the border alone and not by the
  // allocation.
  GdkRectangle area = {border, border, gtk_widget_get_allocated_width(widget) - 2 * border,
                       gtk_widget_get_allocated_height(widget) - 2 * border};
  GdkRectangle exposed;
  if (!gdk_cairo_get_clip_rectangle(cr, &exposed) ||
      !gdk_rectangle_intersect(&area, &exposed, nullptr))
    return FALSE;
  GtkStyleContext *context = gtk_widget_get_style_context(widget);
  gtk_render_background(context, cr, area.x, area.y, area.width, area.height);
  gtk_render_frame(context, cr, area.x, area.y, area.width, area.height);
  // The indicator's x counts from the widget's left edge, not the area's.
  gtk_render_frame(context, cr, area.width - kIndicatorWidth - 4 * kIndicatorSpacing,
                   area.y + (area.height - kIndicatorHeight) / 2, kIndicatorWidth,
                   kIndicatorHeight);
  GtkWidget *child = gtk_bin_get_child(GTK_BIN(widget));
  if (child != nullptr) gtk_container_propagate_draw(GTK_CONTAINER(widget), child, cr);
  return FALSE;
}

// Converts the button's position to monitor coordinates, lets gtk_multi_option_menu_place choose
// the spot, and pops the menu up there. The borrowed label must be back in its item beforehand,
// since item heights are measured here.
void popup_menu(GtkMultiOptionMenu *option_menu, const GdkEvent *event) {
  GtkWidget *widget = GTK_WIDGET(option_menu);
  GtkWidget *menu = option_menu->menu;
  GdkWindow *window = gtk_widget_get_window(widget);
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  gint origin_x = 0, origin_y = 0;
  gdk_window_get_origin(window, &origin_x, &origin_y);
  const gint x = origin_x + allocation.x, y = origin_y + allocation.y;

  GtkRequisition menu_size;
  gtk_widget_get_preferred_size(menu, nullptr, &menu_size);
  GtkWidget *active = gtk_menu_get_active(GTK_MENU(menu));
  gint active_height = 0, above_height = 0;
  if (active != nullptr) {
    GtkRequisition size;
    gtk_widget_get_preferred_size(active, nullptr, &size);
    active_height = size.height;
  }
  GList *children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList *l = children; l != nullptr && l->data != active; l = l->next) {
    GtkRequisition size;
    gtk_widget_get_preferred_size(GTK_WIDGET(l->data), nullptr, &size);
    above_height += size.height;
  }
  g_list_free(children);

  GdkRectangle monitor = {0, 0, 0, 0};
  gdk_monitor_get_geometry(gdk_display_get_monitor_at_window(gdk_window_get_display(window), window),
                           &monitor);
  gint menu_x, menu_y;
  // Relative to the monitor: a button at 2000 on a monitor starting at 1920 is passed as 80, so
  // the edge tests also hold on a second monitor.
  gtk_multi_option_menu_place(x - monitor.x, y - monitor.y, allocation.width, allocation.height,
                              menu_size.width, menu_size.height, active_height, above_height,
                              monitor.width, monitor.height, &menu_x, &menu_y);
  // The place is final: no flipping, sliding or resizing by the toolkit.
  g_object_set(menu, "anchor-hints", static_cast<GdkAnchorHints>(0), "rect-anchor-dx", 0,
               "rect-anchor-dy", 0, nullptr);
  // Back to window coordinates, which the popup call wants: 80 + 1920 - 1950 = 50 for a window
  // starting at 1950. Both north-west gravities put the menu's corner on this point.
  const GdkRectangle rect = {menu_x + monitor.x - origin_x, menu_y + monitor.y - origin_y, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(menu), window, &rect, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, event);
}

gboolean gtk_multi_option_menu_button_press(GtkWidget *widget, GdkEventButton *event) {
  GtkMultiOptionMenu *option_menu = GTK_MULTI_OPTION_MENU(widget);
  if (event->type != GDK_BUTTON_PRESS || event->button != 1 || option_menu->menu == nullptr)
    return FALSE;
  // Before the popup, so the active item is measured and shown with its label; menu_deactivated
  // borrows it again when the menu closes.
  remove_contents(option_menu);
  popup_menu(option_menu, reinterpret_cast<const GdkEvent *>(event));
  return FALSE;
}

void gtk_multi_option_menu_show_all(GtkWidget *widget) {
  GtkMultiOptionMenu *option_menu = GTK_MULTI_OPTION_MENU(widget);
  gtk_widget_show(widget);
  gtk_container_foreach(
      GTK_CONTAINER(widget), [](GtkWidget *child, gpointer) { gtk_widget_show_all(child); },
      nullptr);
  // The menu is attached, not a child of the container, so the loop above misses it. For a
  // GtkMenu, show_all shows the items and does not pop it up.
  if (option_menu->menu != nullptr) gtk_widget_show_all(option_menu->menu);
  if (option_menu->menu_item != nullptr) gtk_widget_show_all(option_menu->menu_item);
}

}  // namespace

static void gtk_multi_option_menu_class_init(GtkMultiOptionMenuClass *klass) {
  // Only destroy chains up to the parent's version; the other handlers set here replace it
  // entirely.
  GtkWidgetClass *widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->destroy = gtk_multi_option_menu_destroy;
  widget_class->draw = gtk_multi_option_menu_draw;
  widget_class->get_preferred_width = gtk_multi_option_menu_get_preferred_width;
  widget_class->get_preferred_height = gtk_multi_option_menu_get_preferred_height;
  widget_class->size_allocate = gtk_multi_option_menu_size_allocate;
  widget_class->button_press_event = gtk_multi_option_menu_button_press;
  widget_class->show_all = gtk_multi_option_menu_show_all;
}

static void gtk_multi_option_menu_init(GtkMultiOptionMenu *option_menu) {
  gtk_widget_set_can_default(GTK_WIDGET(option_menu), FALSE);
  option_menu->menu = nullptr;
  option_menu->menu_item = nullptr;
  option_menu->width = 0;
  option_menu->height = 0;
}

GtkWidget *gtk_multi_option_menu_new(void) {
  return GTK_WIDGET(g_object_new(GTK_TYPE_MULTI_OPTION_MENU, nullptr));
}

GtkWidget *gtk_multi_option_menu_get_menu(GtkMultiOptionMenu *option_menu) {
  g_return_val_if_fail(GTK_IS_MULTI_OPTION_MENU(option_menu), nullptr);
  return option_menu->menu;
}

// Items should be in place before this call, because the button's size is computed only here.
void gtk_multi_option_menu_set_menu(GtkMultiOptionMenu *option_menu, GtkWidget *menu) {
  g_return_if_fail(GTK_IS_MULTI_OPTION_MENU(option_menu));
  g_return_if_fail(GTK_IS_MENU(menu));
  if (option_menu->menu == menu) return;
  // Detached before the field changes: detacher ignores a menu that is not the current one, and
  // would then leave the old label borrowed and the old handler connected.
  gtk_multi_option_menu_remove_menu(option_menu);
  option_menu->menu = menu;
  gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(option_menu), detacher);
  // Measured before update_contents takes the label out of the active item, which would then count
  // as empty.
  calc_size(option_menu);
  g_signal_connect_swapped(menu, "deactivate", G_CALLBACK(menu_deactivated), option_menu);
  if (gtk_widget_get_parent(GTK_WIDGET(option_menu)) != nullptr)
    gtk_widget_queue_resize(GTK_WIDGET(option_menu));
  update_contents(option_menu);
}

void gtk_multi_option_menu_remove_menu(GtkMultiOptionMenu *option_menu) {
  g_return_if_fail(GTK_IS_MULTI_OPTION_MENU(option_menu));
  if (option_menu->menu != nullptr) gtk_menu_detach(GTK_MENU(option_menu->menu));
}

void gtk_multi_option_menu_set_history(GtkMultiOptionMenu *option_menu, gint index) {
  g_return_if_fail(GTK_IS_MULTI_OPTION_MENU(option_menu));
  if (option_menu->menu == nullptr) return;
  gtk_menu_set_active(GTK_MENU(option_menu->menu), static_cast<guint>(index));
  // When the active top item opens a sub-menu, the item shown can be a deeper one; the comparison
  // then fails and the deepest choice is looked up again.
  if (gtk_menu_get_active(GTK_MENU(option_menu->menu)) != option_menu->menu_item) {
    remove_contents(option_menu);
    update_contents(option_menu);
  }
}

void gtk_multi_option_menu_place(gint x, gint y, gint widget_width, gint widget_height,
                                 gint menu_width, gint menu_height, gint active_height,
                                 gint above_height, gint screen_width, gint screen_height,
                                 gint *menu_x, gint *menu_y) {
  // Puts the middle of the active item 2 pixels above the widget's middle: y = 300, a widget 30
  // high, an active item 20 high and 40 above it give 300 + 15 - 2 - 10 - 40 = 263, so the item
  // spans 303 to 323.
  y = y + widget_height / 2 - 2 - active_height / 2 - above_height;
  gboolean shift = FALSE;
  if (y < 0) {
    y = 0;
    shift = TRUE;
  } else if (y + menu_height > screen_height) {
    y = screen_height - menu_height;
    shift = TRUE;
  }
  // Pinned to a screen edge, the active item no longer lines up with the button, so the menu moves
  // beside it: to the right if it fits, else to the left. With x = 1800, widths 130 and 150 and a
  // screen of 1920, 2080 is too far and x becomes 1650.
  if (shift) {
    if (x + widget_width + menu_width > screen_width)
      x = x - menu_width;
    else
      x = x + widget_width;
  }
  *menu_x = std::clamp(x, 0, std::max(0, screen_width - menu_width));
  *menu_y = y;
}
