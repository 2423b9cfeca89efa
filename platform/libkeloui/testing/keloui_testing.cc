/*
 * Drives live GTK windows from a test by walking their widget trees and feeding them clicks, state
 * changes and synthetic events. Lookups go through one depth-first search, so where several
 * widgets match, the first in tree order wins. A dialog that blocks in its own main loop is
 * handled by queueing a step before it opens; the step then runs from inside that loop. GTK has to
 * be initialised first, and a display that cannot be opened throws. Null or unsuitable widgets
 * given to the input calls are reported as test failures.
 */
#include "keloui_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "keloui.h"

namespace keloui_testing {

namespace {

// Label text with mnemonic underscores removed ("_OK" -> "OK", "__" -> "_").
std::string strip_mnemonic(const char *text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char *p = text; *p != '\0'; p++) {
    if (*p == '_') {
      // An underscore at the very end has no character to mark and is dropped. Without this check
      // the two increments would carry p past the terminator.
      if (p[1] == '\0') break;
      p++;
    }
    out += *p;
  }
  return out;
}

// Adds the widget before its children, which gives the search its depth-first order.
// gtk_container_forall also visits internal children, which gtk_container_get_children would leave
// out.
void collect(GtkWidget *widget, GType type, std::vector<GtkWidget *> &out) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) out.push_back(widget);
  if (!GTK_IS_CONTAINER(widget)) return;
  std::vector<GtkWidget *> children;
  // GTK takes a plain C function here, so the lambda captures nothing and gets the vector through
  // its data pointer.
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget *child, gpointer data) {
        static_cast<std::vector<GtkWidget *> *>(data)->push_back(child);
      },
      &children);
  for (GtkWidget *child : children) collect(child, type, out);
}

// A button made with a label reports it directly, and underscores are stripped only if the button
// treats them as mnemonics. One built around its own child has no label property, so the first
// non-empty label inside it is used.
std::string button_text(GtkWidget *button) {
  const gchar *label = gtk_button_get_label(GTK_BUTTON(button));
  if (label != nullptr)
    return gtk_button_get_use_underline(GTK_BUTTON(button)) ? strip_mnemonic(label) : label;
  for (GtkWidget *child : find_all(button, GTK_TYPE_LABEL)) {
    const gchar *text = gtk_label_get_text(GTK_LABEL(child));  // without mnemonics
    if (text != nullptr && *text != '\0') return text;
  }
  return {};
}

// The widget to the right of `label` in its grid row, or after it in its box.
GtkWidget *next_in_row(GtkWidget *label) {
  // A label with no parent, or in another kind of container, falls through both checks and gives
  // nullptr.
  GtkWidget *parent = gtk_widget_get_parent(label);
  if (GTK_IS_GRID(parent)) {
    gint left = 0, top = 0;
    gtk_container_child_get(GTK_CONTAINER(parent), label, "left-attach", &left, "top-attach",
                            &top, nullptr);
    GtkWidget *best = nullptr;
    gint best_left = G_MAXINT;
    GList *children = gtk_container_get_children(GTK_CONTAINER(parent));
    for (GList *l = children; l != nullptr; l = l->next) {
      GtkWidget *child = GTK_WIDGET(l->data);
      gint cl = 0, ct = 0, height = 1;
      gtk_container_child_get(GTK_CONTAINER(parent), child, "left-attach", &cl, "top-attach",
                              &ct, "height", &height, nullptr);
      // Takes the nearest child to the right whose rows cover the label's. For a label in row 3, a
      // child at row 2 with height 2 matches, since 2 <= 3 and 3 < 4.
      if (child != label && cl > left && cl < best_left && ct <= top && top < ct + height) {
        best = child;
        best_left = cl;
      }
    }
    // Frees the list cells alone; the widgets still belong to the container.
    g_list_free(children);
    return best;
  }
  if (GTK_IS_BOX(parent)) {
    GList *children = gtk_container_get_children(GTK_CONTAINER(parent));
    GList *self = g_list_find(children, label);
    GtkWidget *next = self != nullptr && self->next != nullptr ? GTK_WIDGET(self->next->data)
                                                               : nullptr;
    g_list_free(children);
    return next;
  }
  return nullptr;
}

GdkDevice *keyboard() {
  GdkSeat *seat = gdk_display_get_default_seat(gdk_display_get_default());
  return seat != nullptr ? gdk_seat_get_keyboard(seat) : nullptr;
}

void send_key(GtkWidget *window, GdkEventType type, guint keyval) {
  GdkEvent *event = gdk_event_new(type);
  // gdk_event_free drops a reference on the window, so the event must own one.
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  GdkKeymapKey *keys = nullptr;
  gint nkeys = 0;
  // Key bindings are matched through the hardware keycode and group as well as the keyval. The
  // first keymap entry supplies them; a keyval without an entry leaves both at zero.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        keyval, &keys, &nkeys) &&
      nkeys > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  if (GdkDevice *device = keyboard()) gdk_event_set_device(event, device);
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// Events are addressed to a GdkWindow, which a widget has only once it is realized.
GtkWidget *realized_toplevel(GtkWidget *widget) {
  GtkWidget *window = gtk_widget_get_toplevel(widget);
  if (!gtk_widget_get_realized(window)) gtk_widget_realize(window);
  return window;
}

}  // namespace

// The environment must be set before GTK starts, because it is read during start-up. Values
// already present are kept, as the overwrite argument is FALSE.
void init_gtk() {
  if (gdk_display_get_default() != nullptr) return;
  // Colour choosers keep their custom colours in the settings store: not the
  // user's while testing.
  g_setenv("GSETTINGS_BACKEND", "memory", FALSE);
  // No accessibility bus either: tests start faster without it.
  g_setenv("NO_AT_BRIDGE", "1", FALSE);
  if (!kelo_ui_init_check("keloui-tests", FALSE))
    throw std::runtime_error(
        "cannot open a display (DISPLAY is not set or unreachable): run this test under "
        "xvfb-run -a");
}

// Handling events can send requests whose answers arrive later, so each round syncs with the
// display first and stops when that brings nothing new. After 100 rounds it returns even if events
// are still pending.
void pump() {
  GdkDisplay *display = gdk_display_get_default();
  for (int round = 0; round < 100; round++) {
    if (display != nullptr) gdk_display_sync(display);
    if (!gtk_events_pending()) return;
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }
}

void when_idle(std::function<void()> fn) {
  // The main loop calls fn after this function has returned, so it needs a heap copy. The source
  // owns that copy and deletes it through the destroy notify.
  auto *step = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto *f = static_cast<std::function<void()> *>(data);
        // An exception must not unwind through GLib's C frames, so it ends here as a test failure.
        try {
          (*f)();
        } catch (const std::exception &e) {
          ADD_FAILURE() << "exception in a dialog step: " << e.what();
        } catch (...) {
          ADD_FAILURE() << "unknown exception in a dialog step";
        }
        return G_SOURCE_REMOVE;
      },
      step, [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
}

void when_dialog(const std::string &title, std::function<void(GtkWidget *)> step,
                 const std::string &close) {
  // Captured by value, because the step runs after the caller's arguments may be gone.
  when_idle([title, step, close] {
    GtkWidget *dialog = toplevel_with_title(title);
    if (dialog == nullptr) {
      ADD_FAILURE() << "no window titled \"" << title << "\"";
      // A test waiting in gtk_main would otherwise hang, with no dialog left to end the loop.
      gtk_main_quit();
      return;
    }
    // The step may destroy the dialog, so this pointer is not used afterwards; the window is
    // looked up again by title.
    step(dialog);
    // A step that failed early leaves the window up.
    if (GtkWidget *still = toplevel_with_title(title)) click(find_button(still, close));
  });
}

// Hidden windows are left out, so a dialog that was closed by hiding counts as gone.
std::vector<GtkWidget *> toplevels() {
  std::vector<GtkWidget *> out;
  GList *list = gtk_window_list_toplevels();
  for (GList *l = list; l != nullptr; l = l->next)
    if (gtk_widget_get_visible(GTK_WIDGET(l->data))) out.push_back(GTK_WIDGET(l->data));
  g_list_free(list);
  return out;
}

GtkWidget *toplevel_with_title(const std::string &title) {
  for (GtkWidget *window : toplevels()) {
    const gchar *t = gtk_window_get_title(GTK_WINDOW(window));
    if (t != nullptr && title == t) return window;
  }
  return nullptr;
}

std::vector<GtkWidget *> find_all(GtkWidget *root, GType type) {
  std::vector<GtkWidget *> out;
  // A null root gives an empty result, so a lookup on a window that was not found yields nullptr
  // instead of crashing.
  if (root != nullptr) collect(root, type, out);
  return out;
}

GtkWidget *find_button(GtkWidget *root, const std::string &label) {
  // The wanted text is stripped too, so "_OK" and "OK" find the same button. A literal underscore
  // has to be doubled: "a__b" finds "a_b".
  std::string wanted = strip_mnemonic(label.c_str());
  for (GtkWidget *button : find_all(root, GTK_TYPE_BUTTON))
    if (button_text(button) == wanted) return button;
  return nullptr;
}

// The mnemonic widget wins over the neighbour in the row. A matching label with neither does not
// end the search; a later label with the same text may still give a result.
GtkWidget *find_labelled(GtkWidget *root, const std::string &label) {
  std::string wanted = strip_mnemonic(label.c_str());
  for (GtkWidget *widget : find_all(root, GTK_TYPE_LABEL)) {
    const gchar *text = gtk_label_get_text(GTK_LABEL(widget));
    if (text == nullptr || wanted != text) continue;
    // Labels inside buttons name the button, not a control beside it.
    if (GTK_IS_BUTTON(gtk_widget_get_parent(widget))) continue;
    if (GtkWidget *target = gtk_label_get_mnemonic_widget(GTK_LABEL(widget))) return target;
    if (GtkWidget *next = next_in_row(widget)) return next;
  }
  return nullptr;
}

GtkWidget *find_frame(GtkWidget *root, const std::string &title) {
  for (GtkWidget *frame : find_all(root, GTK_TYPE_FRAME)) {
    const gchar *t = gtk_frame_get_label(GTK_FRAME(frame));
    if (t != nullptr && title == t) return frame;
  }
  return nullptr;
}

std::vector<std::string> label_texts(GtkWidget *root) {
  std::vector<std::string> out;
  for (GtkWidget *label : find_all(root, GTK_TYPE_LABEL))
    out.push_back(gtk_label_get_text(GTK_LABEL(label)));
  return out;
}

// Emits the signal directly, so the button needs neither a pointer position nor a realized window.
void click(GtkWidget *button) {
  if (button == nullptr || !GTK_IS_BUTTON(button)) {
    ADD_FAILURE() << "click: not a button";
    return;
  }
  gtk_button_clicked(GTK_BUTTON(button));
}

void set_active(GtkWidget *toggle, bool on) {
  if (toggle == nullptr || !GTK_IS_TOGGLE_BUTTON(toggle)) {
    ADD_FAILURE() << "set_active: not a check, radio or toggle button";
    return;
  }
  // Setting the state it already has emits no "toggled", so handlers run only on a real change.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), on);
}

void press_key(GtkWidget *window, guint keyval) {
  if (window == nullptr) {
    ADD_FAILURE() << "press_key: no window";
    return;
  }
  // The reference keeps the object valid if the key press destroys the window; a destroyed window
  // is no longer realized, so the release is then skipped.
  GtkWidget *toplevel = GTK_WIDGET(g_object_ref(realized_toplevel(window)));
  send_key(toplevel, GDK_KEY_PRESS, keyval);
  // The window may have been destroyed by the press (Escape, Return on OK).
  if (gtk_widget_get_realized(toplevel)) send_key(toplevel, GDK_KEY_RELEASE, keyval);
  g_object_unref(toplevel);
}

void close_window(GtkWidget *window) {
  if (window == nullptr) {
    ADD_FAILURE() << "close_window: no window";
    return;
  }
  // A delete-event handler may refuse the close by returning TRUE; if none does, GTK destroys the
  // window.
  GtkWidget *toplevel = realized_toplevel(window);
  GdkEvent *event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel)));
  event->any.send_event = TRUE;
  gtk_main_do_event(event);
  gdk_event_free(event);
}

}  // namespace keloui_testing
