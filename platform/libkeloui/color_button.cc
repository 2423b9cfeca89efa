// A button showing a colour swatch of caller-owned bytes; clicking opens a
// colour chooser whose OK writes the bytes and emits "color_changed".
#include <cmath>

#include "keloui_private.h"

namespace {

// The bytes at color are the one record of the current colour: drawing, opening the chooser and
// updating all read them, and an OK response writes them. The button borrows them, so they must
// stay valid for as long as it can draw or has a chooser open.
struct KeloColorButton {
  GtkButton parent;
  gchar *title;
  guchar *color;  // bpp bytes owned by the caller
  gint bpp;       // 3 (RGB) or 4 (RGBA)
  GtkWidget *swatch;
  // Set on a click and cleared by the dialog's "destroy" handler, so a non-NULL value means
  // exactly one live dialog.
  GtkWidget *chooser;  // the open chooser, or NULL
};

struct KeloColorButtonClass {
  GtkButtonClass parent_class;
};

guint color_changed_signal = 0;

GType kelo_color_button_get_type();
G_DEFINE_TYPE(KeloColorButton, kelo_color_button, GTK_TYPE_BUTTON)

#define KELO_COLOR_BUTTON(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), kelo_color_button_get_type(), KeloColorButton))
#define KELO_IS_COLOR_BUTTON(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), kelo_color_button_get_type()))

// A chooser channel 0..1 as a byte, rounded; NaN gives 0.
guchar channel_byte(gdouble value) {
  // The negated test also catches NaN, for which every comparison is false.
  if (!(value > 0.0)) return 0;
  if (value >= 1.0) return 255;
  // For example, 0.5 gives 127.5 + 0.5 = 128, and a byte divided by 255 in rgba_of comes back
  // unchanged.
  return static_cast<guchar>(std::floor(value * 255.0 + 0.5));
}

GdkRGBA rgba_of(const KeloColorButton *button) {
  GdkRGBA rgba;
  rgba.red = button->color[0] / 255.0;
  rgba.green = button->color[1] / 255.0;
  rgba.blue = button->color[2] / 255.0;
  // With bpp 3 there is no fourth byte to read, so the colour counts as opaque.
  rgba.alpha = button->bpp == 4 ? button->color[3] / 255.0 : 1.0;
  return rgba;
}

gboolean draw_swatch(GtkWidget *swatch, cairo_t *cr, gpointer data) {
  KeloColorButton *button = KELO_COLOR_BUTTON(data);
  const int width = gtk_widget_get_allocated_width(swatch);
  const int height = gtk_widget_get_allocated_height(swatch);
  if (button->bpp == 4) {
    // Translucent colours over the usual light and dark checks.
    constexpr int kCheck = 8;
    for (int y = 0; y < height; y += kCheck)
      for (int x = 0; x < width; x += kCheck) {
        // The parity of column plus row picks the shade: x=8, y=0 gives 1, the dark 102; x=8, y=8
        // gives 2, the light 153.
        double shade = ((x / kCheck + y / kCheck) % 2 == 0) ? 153 / 255.0 : 102 / 255.0;
        cairo_set_source_rgb(cr, shade, shade, shade);
        cairo_rectangle(cr, x, y, kCheck, kCheck);
        cairo_fill(cr);
      }
  }
  GdkRGBA rgba = rgba_of(button);
  gdk_cairo_set_source_rgba(cr, &rgba);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_fill(cr);
  // FALSE lets the remaining "draw" handling go on.
  return FALSE;
}

// Any response other than OK, such as cancelling, closes the dialog and leaves the bytes alone.
void chooser_response(GtkDialog *chooser, gint response, gpointer data) {
  KeloColorButton *button = KELO_COLOR_BUTTON(data);
  if (response == GTK_RESPONSE_OK) {
    GdkRGBA rgba;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(chooser), &rgba);
    button->color[0] = channel_byte(rgba.red);
    button->color[1] = channel_byte(rgba.green);
    button->color[2] = channel_byte(rgba.blue);
    if (button->bpp == 4) button->color[3] = channel_byte(rgba.alpha);
    gtk_widget_queue_draw(button->swatch);
  }
  // Destroying first runs chooser_destroyed, so "color_changed" handlers see the new bytes and no
  // open chooser, and may call kelo_color_button_update without touching a dying dialog.
  gtk_widget_destroy(GTK_WIDGET(chooser));
  if (response == GTK_RESPONSE_OK) g_signal_emit(button, color_changed_signal, 0);
}

void chooser_destroyed(GtkWidget *, gpointer data) { KELO_COLOR_BUTTON(data)->chooser = nullptr; }

void kelo_color_button_clicked(GtkButton *widget) {
  KeloColorButton *button = KELO_COLOR_BUTTON(widget);
  // A second click raises the open dialog instead of making another.
  if (button->chooser != nullptr) {
    gtk_window_present(GTK_WINDOW(button->chooser));
    return;
  }
  GtkWidget *toplevel = gtk_widget_get_toplevel(GTK_WIDGET(button));
  // gtk_widget_get_toplevel returns the topmost ancestor even when it is not a window, so the
  // result is checked before the cast.
  GtkWindow *parent = gtk_widget_is_toplevel(toplevel) && GTK_IS_WINDOW(toplevel)
                          ? GTK_WINDOW(toplevel)
                          : nullptr;
  button->chooser = gtk_color_chooser_dialog_new(button->title, parent);
  gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(button->chooser), button->bpp == 4);
  GdkRGBA rgba = rgba_of(button);
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(button->chooser), &rgba);
  // The handlers hold the button without a reference; dispose destroys the dialog so that they
  // cannot outlive it.
  g_signal_connect(button->chooser, "response", G_CALLBACK(chooser_response), button);
  g_signal_connect(button->chooser, "destroy", G_CALLBACK(chooser_destroyed), button);
  gtk_widget_show(button->chooser);
}

void kelo_color_button_dispose(GObject *object) {
  KeloColorButton *button = KELO_COLOR_BUTTON(object);
  // Dispose can run more than once; chooser_destroyed clears the field, so a repeat skips this.
  if (button->chooser != nullptr) gtk_widget_destroy(button->chooser);
  G_OBJECT_CLASS(kelo_color_button_parent_class)->dispose(object);
}

void kelo_color_button_finalize(GObject *object) {
  // Only the title copy is freed, as the colour bytes belong to the caller.
  g_free(KELO_COLOR_BUTTON(object)->title);
  G_OBJECT_CLASS(kelo_color_button_parent_class)->finalize(object);
}

void kelo_color_button_class_init(KeloColorButtonClass *klass) {
  G_OBJECT_CLASS(klass)->dispose = kelo_color_button_dispose;
  G_OBJECT_CLASS(klass)->finalize = kelo_color_button_finalize;
  GTK_BUTTON_CLASS(klass)->clicked = kelo_color_button_clicked;
  // The signal carries no arguments; handlers read the new colour from their own bytes.
  color_changed_signal = g_signal_new("color_changed", G_TYPE_FROM_CLASS(klass),
                                      G_SIGNAL_RUN_FIRST, 0, nullptr, nullptr, nullptr,
                                      G_TYPE_NONE, 0);
}

void kelo_color_button_init(KeloColorButton *button) {
  button->title = nullptr;
  button->color = nullptr;
  button->bpp = 3;
  button->swatch = nullptr;
  button->chooser = nullptr;
}

}  // namespace

GtkWidget *kelo_color_button_new(const gchar *title, gint width, gint height, guchar *color,
                                 gint bpp) {
  g_return_val_if_fail(color != nullptr, nullptr);
  KeloColorButton *button =
      KELO_COLOR_BUTTON(g_object_new(kelo_color_button_get_type(), nullptr));
  button->title = g_strdup(title != nullptr ? title : "");
  button->color = color;
  // Any bpp other than 4 is treated as 3, so bpp always matches one of the two layouts.
  button->bpp = bpp == 4 ? 4 : 3;
  button->swatch = keloui_shown(gtk_drawing_area_new());
  // A width or height of zero or less falls back to 16 pixels.
  gtk_widget_set_size_request(button->swatch, width > 0 ? width : 16, height > 0 ? height : 16);
  g_signal_connect(button->swatch, "draw", G_CALLBACK(draw_swatch), button);
  gtk_container_add(GTK_CONTAINER(button), button->swatch);
  gtk_widget_show(GTK_WIDGET(button));
  return GTK_WIDGET(button);
}

// Call this after changing the bytes from outside. It replaces whatever colour is being picked in
// an open chooser, and does not emit "color_changed".
void kelo_color_button_update(GtkWidget *widget) {
  g_return_if_fail(KELO_IS_COLOR_BUTTON(widget));
  KeloColorButton *button = KELO_COLOR_BUTTON(widget);
  gtk_widget_queue_draw(button->swatch);
  if (button->chooser != nullptr) {
    GdkRGBA rgba = rgba_of(button);
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(button->chooser), &rgba);
  }
}
