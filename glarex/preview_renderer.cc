/*
 * Renders a preview image row by row from the main loop. preview_render_start cancels the pass in
 * progress and arms a timeout; when it fires, an idle source takes over, first repeating init_func
 * until it returns FALSE, then rendering one row per call into a shared buffer and drawing it on
 * the widget. timeout_tag and idle_tag tell which stage is pending, and preview_render_end clears
 * them, running deinit_func if the idle stage was reached. The structure outlives its widget and
 * is released by preview_free.
 */
#include "preview_renderer.h"

#include <cstring>

#include "keloui.h"

namespace {

gboolean preview_handle_idle(gpointer data) {
  auto *preview = static_cast<PreviewRenderer *>(data);
  if (!preview->init_done) {
    // TRUE asks for another call on the next idle turn, so long preparation can be split into
    // steps.
    if (preview->init_func != nullptr && preview->init_func(preview, preview->init_data))
      return TRUE;
    preview->init_done = TRUE;
  }
  if (preview->render_func != nullptr)
    preview->render_func(preview, preview->buffer, preview->current_y, preview->render_data);
  else
    memset(preview->buffer, 0, static_cast<gsize>(preview->width) * 3);
  if (preview->widget != nullptr)
    kelo_preview_draw_row(preview->widget, preview->buffer, 0, preview->current_y,
                          preview->width);
  preview->current_y++;

  // Redraws are asked for per band; the height test also flushes a last, shorter band.
  if (preview->current_y == preview->height || preview->current_y % PREVIEW_BAND_ROWS == 0) {
    if (preview->widget != nullptr)
      kelo_preview_redraw_band(preview->widget, preview->drawn_y,
                               preview->current_y - preview->drawn_y);
    preview->drawn_y = preview->current_y;
  }
  if (preview->current_y < preview->height) return TRUE;
  preview_render_end(preview);
  return FALSE;
}

gboolean preview_render_start_2(gpointer data) {
  auto *preview = static_cast<PreviewRenderer *>(data);
  // Returning FALSE removes this source, so its tag must not stay for preview_render_end to remove
  // again.
  preview->timeout_tag = 0;
  preview->idle_tag = g_idle_add(preview_handle_idle, preview);
  return FALSE;
}

void preview_widget_destroyed(GtkWidget *, gpointer data) {
  auto *preview = static_cast<PreviewRenderer *>(data);
  preview_render_end(preview);
  preview->widget = nullptr;
}

}  // namespace

PreviewRenderer *preview_new(gint width, gint height, PreviewInitFunc init_func,
                             gpointer init_data, PreviewRenderFunc render_func,
                             gpointer render_data, PreviewDeinitFunc deinit_func,
                             gpointer deinit_data) {
  auto *preview = static_cast<PreviewRenderer *>(g_malloc0(sizeof(PreviewRenderer)));
  preview->widget = kelo_preview_new(KELO_PREVIEW_COLOR, width, height);
  // The widget's actual size, not the requested one, sets the buffer and the row count.
  preview->width = kelo_preview_get_width(preview->widget);
  preview->height = kelo_preview_get_height(preview->widget);
  g_object_set_data(G_OBJECT(preview->widget), "glarex-preview", preview);
  g_signal_connect(preview->widget, "destroy", G_CALLBACK(preview_widget_destroyed), preview);
  preview->init_func = init_func;
  preview->init_data = init_data;
  preview->render_func = render_func;
  preview->render_data = render_data;
  preview->deinit_func = deinit_func;
  preview->deinit_data = deinit_data;
  preview->buffer = static_cast<guchar *>(g_malloc(static_cast<gsize>(preview->width) * 3));
  gtk_widget_show(preview->widget);
  return preview;
}

void preview_render_start(PreviewRenderer *preview) {
  preview_render_end(preview);
  preview->init_done = FALSE;
  preview->current_y = 0;
  preview->drawn_y = 0;
  preview->timeout_tag = g_timeout_add(PREVIEW_START_DELAY, preview_render_start_2, preview);
}

void preview_render_end(PreviewRenderer *preview) {
  if (preview->timeout_tag != 0) {
    g_source_remove(preview->timeout_tag);
    preview->timeout_tag = 0;
  }
  if (preview->idle_tag != 0) {
    // Cleared first: deinit_func may start a new pass.
    const guint tag = preview->idle_tag;
    preview->idle_tag = 0;
    // Runs also when the pass is cut short, even before init_func has finished.
    if (preview->deinit_func != nullptr) preview->deinit_func(preview, preview->deinit_data);
    g_source_remove(tag);
  }
}

void preview_free(PreviewRenderer *preview) {
  preview_render_end(preview);
  if (preview->widget != nullptr) {
    // The widget may outlive the renderer; its destroy handler must not reach the freed struct.
    g_signal_handlers_disconnect_by_data(preview->widget, preview);
    g_object_set_data(G_OBJECT(preview->widget), "glarex-preview", nullptr);
  }
  g_free(preview->buffer);
  g_free(preview);
}

void preview_rgba_to_rgb(guchar *dest, gint x, gint y, const guchar *src) {
  const gint alpha = src[3];
  if (alpha == 255) {
    dest[0] = src[0];
    dest[1] = src[1];
    dest[2] = src[2];
    return;
  }
  // Squares of 4 x 4 pixels: (0, 0) gets 102 and (4, 0) gets 153. Alpha 128 and a source of 255
  // over 102 give (127 * 102 + 255 * 128) / 255 = 178.
  const gint check = ((y % 8) <= 3) == ((x % 8) <= 3) ? 102 : 153;
  for (gint c = 0; c < 3; c++)
    dest[c] = static_cast<guchar>(alpha == 0 ? check
                                             : ((255 - alpha) * check + src[c] * alpha) / 255);
}
