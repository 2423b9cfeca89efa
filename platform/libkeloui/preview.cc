// The row-by-row preview: a fixed-size drawing area showing a backing image
// that plug-ins fill one row at a time.
#include <algorithm>
#include <cstring>

#include "keloui_private.h"

namespace {

// Implements a drawing area that shows a cairo image of fixed size. kelo_preview_new makes the
// widget and its surface together, and kelo_preview_draw_row converts grey or RGB bytes into the
// surface's pixels without repainting. The redraw functions queue the repaint, after which GTK
// calls kelo_preview_draw to paint the surface. Functions that take a preview from outside check
// it through as_preview, and do nothing or give zeros for another widget.
constexpr gint kMaxSide = 16384;

// The parent must come first for GObject's casts to work. width and height equal the surface's
// size, and the bounds checks below rely on that.
struct KeloPreview {
  GtkDrawingArea parent;
  KeloPreviewType type;
  gint width, height;
  cairo_surface_t *surface;  // RGB24: one 0x00RRGGBB word per pixel
};

struct KeloPreviewClass {
  GtkDrawingAreaClass parent_class;
};

GType kelo_preview_get_type();
G_DEFINE_TYPE(KeloPreview, kelo_preview, GTK_TYPE_DRAWING_AREA)

#define KELO_PREVIEW(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), kelo_preview_get_type(), KeloPreview))
#define KELO_IS_PREVIEW(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), kelo_preview_get_type()))

gboolean kelo_preview_draw(GtkWidget *widget, cairo_t *cr) {
  KeloPreview *preview = KELO_PREVIEW(widget);
  cairo_set_source_surface(cr, preview->surface, 0, 0);
  cairo_rectangle(cr, 0, 0, preview->width, preview->height);
  cairo_fill(cr);
  // FALSE lets other draw handlers run after this one.
  return FALSE;
}

void kelo_preview_finalize(GObject *object) {
  KeloPreview *preview = KELO_PREVIEW(object);
  if (preview->surface != nullptr) cairo_surface_destroy(preview->surface);
  // The parent's finalize comes last, because it ends in freeing the instance.
  G_OBJECT_CLASS(kelo_preview_parent_class)->finalize(object);
}

void kelo_preview_class_init(KeloPreviewClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = kelo_preview_finalize;
  GTK_WIDGET_CLASS(klass)->draw = kelo_preview_draw;
}

void kelo_preview_init(KeloPreview *preview) {
  preview->type = KELO_PREVIEW_COLOR;
  preview->width = preview->height = 0;
  preview->surface = nullptr;
}

// NULL fails the type check too, so it is reported and gives NULL.
KeloPreview *as_preview(GtkWidget *widget) {
  if (!KELO_IS_PREVIEW(widget)) {
    g_critical("%s: not a preview widget", G_STRFUNC);
    return nullptr;
  }
  return KELO_PREVIEW(widget);
}

}  // namespace

GtkWidget *kelo_preview_new(KeloPreviewType type, gint width, gint height) {
  KeloPreview *preview = KELO_PREVIEW(g_object_new(kelo_preview_get_type(), nullptr));
  preview->type = type;
  preview->width = std::clamp(width, 1, kMaxSide);
  preview->height = std::clamp(height, 1, kMaxSide);
  // A new surface is black.
  preview->surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, preview->width, preview->height);
  GtkWidget *widget = GTK_WIDGET(preview);
  gtk_widget_set_size_request(widget, preview->width, preview->height);
  // Exactly its size, so event coordinates are preview pixels.
  gtk_widget_set_halign(widget, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
  // A drawing area gets no button events unless they are asked for.
  gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  gtk_widget_show(widget);
  return widget;
}

void kelo_preview_draw_row(GtkWidget *widget, const guchar *data, gint x, gint y, gint width) {
  KeloPreview *preview = as_preview(widget);
  if (preview == nullptr || data == nullptr || width <= 0) return;
  if (y < 0 || y >= preview->height) return;
  // Clip in 64 bits: x + width may not fit an int.
  gint64 first = std::max<gint64>(x, 0);
  // For x -2, width 10 and a preview 5 wide, first is 0 and end is min(8, 5) = 5. The source then
  // starts 2 pixels in, which is 6 bytes for colour.
  gint64 end = std::min<gint64>(static_cast<gint64>(x) + width, preview->width);
  if (first >= end) return;
  const gint bpp = preview->type == KELO_PREVIEW_GRAYSCALE ? 1 : 3;
  const guchar *src = data + (first - x) * bpp;

  // Cairo needs a flush before its pixels are touched directly, and the dirty mark after the loop
  // so that it sees the new ones.
  cairo_surface_flush(preview->surface);
  // The stride counts bytes, so the row is found on a byte pointer before the cast to 32-bit
  // pixels.
  guchar *row = cairo_image_surface_get_data(preview->surface) +
                static_cast<gsize>(y) * cairo_image_surface_get_stride(preview->surface);
  guint32 *dest = reinterpret_cast<guint32 *>(row) + first;
  for (gint64 i = first; i < end; i++, src += bpp) {
    guint32 r = src[0], g = bpp == 1 ? src[0] : src[1], b = bpp == 1 ? src[0] : src[2];
    *dest++ = (r << 16) | (g << 8) | b;
  }
  cairo_surface_mark_dirty_rectangle(preview->surface, static_cast<int>(first), y,
                                     static_cast<int>(end - first), 1);
}

void kelo_preview_redraw(GtkWidget *widget) {
  if (as_preview(widget) != nullptr) gtk_widget_queue_draw(widget);
}

void kelo_preview_redraw_band(GtkWidget *widget, gint y, gint height) {
  KeloPreview *preview = as_preview(widget);
  if (preview == nullptr) return;
  gint64 first = std::max<gint64>(y, 0);
  // A negative height counts as 0 and queues nothing. For y -3 and height 10, rows 0 to 6 are
  // queued.
  gint64 end = std::min<gint64>(static_cast<gint64>(y) + std::max(height, 0), preview->height);
  if (first < end)
    gtk_widget_queue_draw_area(widget, 0, static_cast<gint>(first), preview->width,
                               static_cast<gint>(end - first));
}

gint kelo_preview_get_width(GtkWidget *widget) {
  KeloPreview *preview = as_preview(widget);
  return preview != nullptr ? preview->width : 0;
}

gint kelo_preview_get_height(GtkWidget *widget) {
  KeloPreview *preview = as_preview(widget);
  return preview != nullptr ? preview->height : 0;
}

void kelo_preview_get_pixel(GtkWidget *widget, gint x, gint y, guchar rgb[3]) {
  // Set first, so each early return leaves black.
  rgb[0] = rgb[1] = rgb[2] = 0;
  KeloPreview *preview = as_preview(widget);
  if (preview == nullptr || x < 0 || y < 0 || x >= preview->width || y >= preview->height) return;
  cairo_surface_flush(preview->surface);
  const guchar *row = cairo_image_surface_get_data(preview->surface) +
                      static_cast<gsize>(y) * cairo_image_surface_get_stride(preview->surface);
  guint32 pixel = reinterpret_cast<const guint32 *>(row)[x];
  // The casts keep the low 8 bits: 0x00112233 gives 0x11, 0x22 and 0x33.
  rgb[0] = static_cast<guchar>(pixel >> 16);
  rgb[1] = static_cast<guchar>(pixel >> 8);
  rgb[2] = static_cast<guchar>(pixel);
}
