// The incremental preview: a row-by-row colour preview filled from the idle
// handler, one setup step or one row per idle call, after a short one-shot
// timer, so the dialog stays responsive while a flare is computed.
#ifndef GLAREX_PREVIEW_RENDERER_H
#define GLAREX_PREVIEW_RENDERER_H

#include <gtk/gtk.h>

// Rows between two redraw requests of the widget.
#define PREVIEW_BAND_ROWS 20
// Delay between a start request and the first idle step, in milliseconds.
#define PREVIEW_START_DELAY 100

struct PreviewRenderer;
// Returns TRUE while it needs more calls before the rows can be rendered.
typedef gboolean (*PreviewInitFunc)(PreviewRenderer *preview, gpointer data);
// Fills row y: preview->width RGB pixels.
typedef void (*PreviewRenderFunc)(PreviewRenderer *preview, guchar *buffer, gint y,
                                  gpointer data);
typedef void (*PreviewDeinitFunc)(PreviewRenderer *preview, gpointer data);

struct PreviewRenderer {
  GtkWidget *widget;  // the colour preview; NULL once it is destroyed
  gint width;
  gint height;
  PreviewInitFunc init_func;
  gpointer init_data;
  PreviewRenderFunc render_func;
  gpointer render_data;
  PreviewDeinitFunc deinit_func;
  gpointer deinit_data;
  guint timeout_tag;
  guint idle_tag;
  gint init_done;
  gint current_y;  // next row to render
  gint drawn_y;    // first row not yet redrawn
  guchar *buffer;  // one row, width * 3 bytes
};

// Makes and shows the widget (the record is its "glarex-preview" data).
// Destroying the widget ends any pass.
PreviewRenderer *preview_new(gint width, gint height, PreviewInitFunc init_func,
                             gpointer init_data, PreviewRenderFunc render_func,
                             gpointer render_data, PreviewDeinitFunc deinit_func,
                             gpointer deinit_data);
// Ends any pass and arms the timer of a new one.
void preview_render_start(PreviewRenderer *preview);
// Removes a pending timer; with the idle handler installed, runs deinit_func
// and removes it.
void preview_render_end(PreviewRenderer *preview);
// Ends any pass and frees the record (not the widget).
void preview_free(PreviewRenderer *preview);
// An RGBA pixel shown over a checkerboard of 4 x 4 squares in greys 102 and
// 153, at preview position (x, y).
void preview_rgba_to_rgb(guchar *dest, gint x, gint y, const guchar *src);

#endif
