// Dialog windows: content area over a row of buttons, default button on
// Return, the close button on Escape and on the window's close request, help
// on F1.
#include <cstdarg>

#include "keloui_private.h"

namespace {

constexpr const char kContentKey[] = "kelo-dialog-content";
constexpr const char kCloseKey[] = "kelo-dialog-close-button";
constexpr const char kHelpKey[] = "kelo-dialog-help";
constexpr const char kKeysKey[] = "kelo-dialog-keys";

struct Help {
  KeloHelpFunc func;
  gchar *data;
};

void free_help(gpointer p) {
  Help *help = static_cast<Help *>(p);
  g_free(help->data);
  g_free(help);
}

// A button whose callback gets the slot object in place of button and data.
struct SlotCall {
  GCallback callback;
  GWeakRef slot;
};

void free_slot_call(gpointer p, GClosure *) {
  SlotCall *call = static_cast<SlotCall *>(p);
  g_weak_ref_clear(&call->slot);
  g_free(call);
}

void slot_clicked(GtkWidget *, gpointer p) {
  SlotCall *call = static_cast<SlotCall *>(p);
  gpointer slot = g_weak_ref_get(&call->slot);
  if (slot == nullptr) return;
  reinterpret_cast<void (*)(gpointer, gpointer)>(call->callback)(slot, slot);
  g_object_unref(slot);
}

// Escape and the close request: click the close button (when it can be
// clicked); without one, Escape destroys the window and close lets GTK do so.
gboolean answer_close(GtkWidget *window, gboolean destroy_without_button) {
  GtkWidget *close = static_cast<GtkWidget *>(keloui_get_object(window, kCloseKey));
  if (close == nullptr) {
    if (destroy_without_button) gtk_widget_destroy(window);
    return destroy_without_button;
  }
  if (gtk_widget_is_sensitive(close)) gtk_button_clicked(GTK_BUTTON(close));
  return TRUE;
}

gboolean on_delete(GtkWidget *window, GdkEvent *, gpointer) { return answer_close(window, FALSE); }

gboolean press_default(GtkWindow *window) {
  GtkWidget *button = gtk_window_get_default_widget(window);
  if (button == nullptr) return FALSE;
  GtkWidget *focus = gtk_window_get_focus(window);
  if (focus != nullptr && GTK_IS_TEXT_VIEW(focus)) return FALSE;  // Return is a new line there
  // A number being typed counts, as if the entry had been left first.
  if (focus != nullptr && GTK_IS_SPIN_BUTTON(focus)) gtk_spin_button_update(GTK_SPIN_BUTTON(focus));
  if (!gtk_widget_is_sensitive(button)) return TRUE;
  // clicked at once (activate would press the button for a quarter second)
  if (GTK_IS_BUTTON(button))
    gtk_button_clicked(GTK_BUTTON(button));
  else
    gtk_widget_activate(button);
  return TRUE;
}

gboolean on_key_press(GtkWidget *window, GdkEventKey *event, gpointer) {
  switch (event->keyval) {
    case GDK_KEY_F1:
    case GDK_KEY_Help: {
      Help *help = static_cast<Help *>(g_object_get_data(G_OBJECT(window), kHelpKey));
      if (help == nullptr || help->func == nullptr) return FALSE;
      help->func(help->data);
      return TRUE;
    }
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      // Other windows (file choosers given help) keep their own keys.
      if (g_object_get_data(G_OBJECT(window), kContentKey) == nullptr) return FALSE;
      return press_default(GTK_WINDOW(window));
    case GDK_KEY_Escape:
      if (g_object_get_data(G_OBJECT(window), kContentKey) == nullptr) return FALSE;
      return answer_close(window, TRUE);
    default:
      return FALSE;
  }
}

void connect_keys(GtkWidget *window) {
  if (g_object_get_data(G_OBJECT(window), kKeysKey) != nullptr) return;
  g_object_set_data(G_OBJECT(window), kKeysKey, GINT_TO_POINTER(1));
  // Before the focus widget sees the key, so Return inside an entry or a spin
  // button reaches the default button.
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), nullptr);
}

void set_help(GtkWidget *window, KeloHelpFunc help_func, const gchar *help_data) {
  Help *help = g_new0(Help, 1);
  help->func = help_func;
  help->data = g_strdup(help_data);
  g_object_set_data_full(G_OBJECT(window), kHelpKey, help, free_help);
}

void present_on_show(GtkWidget *window, gpointer) { gtk_window_present(GTK_WINDOW(window)); }

}  // namespace

GtkWidget *kelo_dialog_new(const gchar *title, const gchar *role, KeloHelpFunc help_func,
                           const gchar *help_data, GtkWindowPosition position,
                           gboolean allow_shrink, gboolean allow_grow, gboolean auto_shrink,
                           ...) {
  (void)allow_shrink;  // GTK 3 windows never shrink below their request
  (void)auto_shrink;
  GtkWidget *dialog = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow *window = GTK_WINDOW(dialog);
  gtk_window_set_title(window, title != nullptr ? title : "");
  if (role != nullptr) gtk_window_set_role(window, role);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_position(window, position);
  gtk_window_set_resizable(window, allow_grow);

  GtkWidget *vbox = keloui_shown(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_container_add(GTK_CONTAINER(dialog), vbox);
  GtkWidget *content = keloui_shown(gtk_box_new(GTK_ORIENTATION_VERTICAL, 2));
  gtk_box_pack_start(GTK_BOX(vbox), content, TRUE, TRUE, 0);
  g_object_set_data(G_OBJECT(dialog), kContentKey, content);
  GtkWidget *actions = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(actions), GTK_BUTTONBOX_END);
  gtk_box_set_spacing(GTK_BOX(actions), 6);
  gtk_container_set_border_width(GTK_CONTAINER(actions), 6);
  gtk_box_pack_end(GTK_BOX(vbox), actions, FALSE, FALSE, 0);

  GtkWidget *default_button = nullptr;
  int nbuttons = 0;
  va_list args;
  va_start(args, auto_shrink);
  for (;;) {
    const gchar *label = va_arg(args, const gchar *);
    if (label == nullptr) break;
    GCallback callback = va_arg(args, GCallback);
    gpointer data = va_arg(args, gpointer);
    gpointer slot_object = va_arg(args, gpointer);
    GtkWidget **widget_ptr = va_arg(args, GtkWidget **);
    gboolean is_default = va_arg(args, gboolean);
    gboolean answers_close = va_arg(args, gboolean);

    GtkWidget *button = keloui_shown(gtk_button_new_with_label(label));
    gtk_box_pack_start(GTK_BOX(actions), button, FALSE, TRUE, 0);
    nbuttons++;
    if (callback == nullptr) {
      g_signal_connect_swapped(button, "clicked", G_CALLBACK(gtk_widget_destroy), dialog);
    } else if (slot_object != nullptr) {
      SlotCall *call = g_new0(SlotCall, 1);
      call->callback = callback;
      g_weak_ref_init(&call->slot, slot_object);
      g_signal_connect_data(button, "clicked", G_CALLBACK(slot_clicked), call, free_slot_call,
                            GConnectFlags(0));
    } else {
      g_signal_connect(button, "clicked", callback, data);
    }
    if (widget_ptr != nullptr) *widget_ptr = button;
    if (is_default) {
      gtk_widget_set_can_default(button, TRUE);
      default_button = button;
    }
    if (answers_close) keloui_set_object(dialog, kCloseKey, button);
  }
  va_end(args);
  if (nbuttons > 0) gtk_widget_show(actions);
  if (default_button != nullptr) gtk_widget_grab_default(default_button);

  set_help(dialog, help_func, help_data);
  connect_keys(dialog);
  g_signal_connect(dialog, "delete-event", G_CALLBACK(on_delete), nullptr);
  g_signal_connect_after(dialog, "show", G_CALLBACK(present_on_show), nullptr);
  return dialog;
}

GtkWidget *kelo_dialog_get_content_area(GtkWidget *dialog) {
  g_return_val_if_fail(GTK_IS_WINDOW(dialog), nullptr);
  return static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(dialog), kContentKey));
}

void kelo_help_connect(GtkWidget *window, KeloHelpFunc help_func, const gchar *help_data) {
  g_return_if_fail(GTK_IS_WINDOW(window));
  set_help(window, help_func, help_data);
  connect_keys(window);
}
