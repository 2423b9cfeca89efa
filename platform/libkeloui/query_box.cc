// Small question dialogs: a line of text, or yes/no.
#include "keloui_private.h"

namespace {

// Builds two question boxes on top of kelo_dialog_new, one with a text entry and one with two
// answer buttons. The public functions fill a Query, let query_box_new build the common part and
// attach the Query to the box, then add their own widgets and show the box last. The answering
// button's handler goes through answer_and_close, which finds the Query again, runs the callback
// and destroys the box.
constexpr const char kQueryKey[] = "kelo-query";

using StringCallback = void (*)(GtkWidget *, gchar *, gpointer);
using BooleanCallback = void (*)(GtkWidget *, gboolean, gpointer);

// A box sets at most one of the two callbacks; the other stays NULL from g_new0. entry is set for
// the text box only.
struct Query {
  StringCallback string_callback;
  BooleanCallback boolean_callback;
  gpointer data;
  GtkWidget *entry;
};

// Runs the answer for the box of `button`, then closes the box (unless the
// answer already did).
template <typename Answer>
void answer_and_close(GtkWidget *button, Answer answer) {
  // The box is found as the button's toplevel, so this works only for buttons placed inside the
  // box that carries the Query.
  GtkWidget *box = gtk_widget_get_toplevel(button);
  Query *query = static_cast<Query *>(g_object_get_data(G_OBJECT(box), kQueryKey));
  if (query == nullptr) return;
  // The callback may destroy the box itself. This reference keeps the box in memory, and with it
  // the Query, until the destroy below, which does no harm the second time.
  g_object_ref(box);
  answer(box, query);
  gtk_widget_destroy(box);
  g_object_unref(box);
}

void string_ok(GtkWidget *button, gpointer) {
  answer_and_close(button, [](GtkWidget *box, Query *query) {
    // The entry owns the text it returns, so the callback gets a copy that outlives the box.
    gchar *text = g_strdup(gtk_entry_get_text(GTK_ENTRY(query->entry)));
    if (query->string_callback != nullptr)
      query->string_callback(box, text, query->data);  // the callback owns text
    else
      g_free(text);
  });
}

void boolean_answer(GtkWidget *button, gboolean answer) {
  answer_and_close(button, [answer](GtkWidget *box, Query *query) {
    if (query->boolean_callback != nullptr) query->boolean_callback(box, answer, query->data);
  });
}

void boolean_true(GtkWidget *button, gpointer) { boolean_answer(button, TRUE); }
void boolean_false(GtkWidget *button, gpointer) { boolean_answer(button, FALSE); }

// The box goes away with `object` when it emits `signal` ("destroy" of a
// widget when no signal is named).
void tie_to_object(GtkWidget *box, GObject *object, const gchar *signal) {
  if (object == nullptr) return;
  if (signal == nullptr) {
    // Only widgets have "destroy", so another kind of object with no signal named is not tied at
    // all.
    if (!GTK_IS_WIDGET(object)) return;
    signal = "destroy";
  }
  // Swapped, so gtk_widget_destroy gets the box and not the emitting object. The connection ends
  // with the box, so a later signal finds nothing to destroy.
  g_signal_connect_object(object, signal, G_CALLBACK(gtk_widget_destroy), box,
                          G_CONNECT_SWAPPED);
}

// A box with an OK button (default; callback ok) and a cancel button that
// answers the close request; returns the area for the question.
GtkWidget *query_box_new(const gchar *title, KeloHelpFunc help_func, const gchar *help_data,
                         const gchar *ok_label, GCallback ok, const gchar *cancel_label,
                         GCallback cancel, Query *query, GtkWidget **area) {
  // Each button takes seven arguments: label, callback, three NULLs, then the flags for default
  // and for answering the close request. The last NULL ends the list.
  GtkWidget *box = kelo_dialog_new(title, "kelo-query-box", help_func, help_data,
                                   GTK_WIN_POS_MOUSE, FALSE, TRUE, FALSE,
                                   ok_label, ok, nullptr, nullptr, nullptr, TRUE, FALSE,
                                   cancel_label, cancel, nullptr, nullptr, nullptr, FALSE, TRUE,
                                   nullptr);
  // From here on the box owns the Query and frees it when the box itself is freed.
  g_object_set_data_full(G_OBJECT(box), kQueryKey, query, g_free);
  *area = keloui_shown(gtk_box_new(GTK_ORIENTATION_VERTICAL, 4));
  gtk_container_set_border_width(GTK_CONTAINER(*area), 6);
  gtk_box_pack_start(GTK_BOX(kelo_dialog_get_content_area(box)), *area, TRUE, TRUE, 0);
  return box;
}

}  // namespace

GtkWidget *kelo_query_string_box(const gchar *title, KeloHelpFunc help_func,
                                 const gchar *help_data, const gchar *message,
                                 const gchar *initial, GObject *object, const gchar *signal,
                                 void (*callback)(GtkWidget *, gchar *, gpointer),
                                 gpointer data) {
  Query *query = g_new0(Query, 1);
  query->string_callback = callback;
  query->data = data;
  GtkWidget *area = nullptr;
  // Cancel (no callback) destroys the box and answers nothing.
  GtkWidget *box = query_box_new(title, help_func, help_data, _("OK"), G_CALLBACK(string_ok),
                                 _("Cancel"), nullptr, query, &area);
  if (message != nullptr) {
    GtkWidget *label = keloui_shown(gtk_label_new(message));
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_box_pack_start(GTK_BOX(area), label, FALSE, FALSE, 0);
  }
  // string_ok reads this field, so it has to be set before the box is shown and OK can be pressed.
  query->entry = keloui_shown(gtk_entry_new());
  gtk_entry_set_text(GTK_ENTRY(query->entry), initial != nullptr ? initial : "");
  gtk_box_pack_start(GTK_BOX(area), query->entry, FALSE, FALSE, 0);
  gtk_widget_grab_focus(query->entry);
  tie_to_object(box, object, signal);
  gtk_widget_show(box);
  return box;
}

// The second button also answers the close request, so closing the box calls the callback with
// FALSE, just as pressing that button does. A NULL button label falls back to the translated
// default.
GtkWidget *kelo_query_boolean_box(const gchar *title, KeloHelpFunc help_func,
                                  const gchar *help_data, const gchar *icon_name,
                                  const gchar *message, const gchar *true_button,
                                  const gchar *false_button, GObject *object, const gchar *signal,
                                  void (*callback)(GtkWidget *, gboolean, gpointer),
                                  gpointer data) {
  Query *query = g_new0(Query, 1);
  query->boolean_callback = callback;
  query->data = data;
  GtkWidget *area = nullptr;
  GtkWidget *box = query_box_new(title, help_func, help_data,
                                 true_button != nullptr ? true_button : _("Yes"),
                                 G_CALLBACK(boolean_true),
                                 false_button != nullptr ? false_button : _("No"),
                                 G_CALLBACK(boolean_false), query, &area);
  GtkWidget *row = keloui_shown(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8));
  gtk_box_pack_start(GTK_BOX(area), row, TRUE, TRUE, 0);
  if (icon_name != nullptr)
    gtk_box_pack_start(GTK_BOX(row),
                       keloui_shown(gtk_image_new_from_icon_name(icon_name, GTK_ICON_SIZE_DIALOG)),
                       FALSE, FALSE, 0);
  if (message != nullptr) {
    GtkWidget *label = keloui_shown(gtk_label_new(message));
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  }
  tie_to_object(box, object, signal);
  gtk_widget_show(box);
  return box;
}
