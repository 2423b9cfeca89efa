#include "preview.h"

#include <algorithm>
#include <cstring>

#include "about.h"
#include "frame.h"
#include "preview_geometry.h"

KeloDrawable *drawable = nullptr;
gint tile_width = 0, tile_height = 0;
gint img_width = 0, img_height = 0, img_bpp = 0;
gint sel_x1 = 0, sel_y1 = 0, sel_x2 = 0, sel_y2 = 0;
gint sel_width = 0, sel_height = 0;
gint preview_width = 0, preview_height = 0;

KeloTile *the_tile = nullptr;
gint tile_row = -1, tile_col = -1;

XenotoneInterface wint = {nullptr, {}, {}, 0};
GtkWidget *maindlg = nullptr;

void xenotone_set_geometry(KeloDrawable *d) {
  drawable = d;
  tile_width = (gint)kelo_tile_width();
  tile_height = (gint)kelo_tile_height();
  img_width = (gint)kelo_drawable_width(d->id);
  img_height = (gint)kelo_drawable_height(d->id);
  img_bpp = (gint)kelo_drawable_bytes(d->id);
  kelo_drawable_mask_bounds(d->id, &sel_x1, &sel_y1, &sel_x2, &sel_y2);
  sel_width = sel_x2 - sel_x1;
  sel_height = sel_y2 - sel_y1;
  PreviewSize size = preview_size(sel_width, sel_height);
  preview_width = size.width;
  preview_height = size.height;
}

void xenotone_get_pixel(gint x, gint y, guchar *dst) {
  std::memset(dst, 0, 4);
  if (x < 0 || y < 0 || x >= img_width || y >= img_height || tile_width <= 0 || tile_height <= 0)
    return;
  gint col = x / tile_width, row = y / tile_height;
  if (the_tile == nullptr || col != tile_col || row != tile_row) {
    if (the_tile != nullptr) kelo_tile_unref(the_tile, FALSE);
    the_tile = kelo_drawable_get_tile(drawable, FALSE, row, col);
    if (the_tile == nullptr) {
      tile_row = tile_col = -1;
      return;
    }
    kelo_tile_ref(the_tile);
    tile_row = row;
    tile_col = col;
  }
  gsize offset = ((gsize)(x % tile_width) + (gsize)(y % tile_height) * the_tile->ewidth) *
                 the_tile->bpp;
  std::memcpy(dst, the_tile->data + offset, std::min<gsize>((gsize)img_bpp, 4));
}

void build_preview_source_image(void) {
  gsize size = (gsize)preview_width * (gsize)preview_height * 3;
  wint.source.assign(size, 0);
  wint.working.assign(size, 0);
  std::vector<gint> xs = preview_sample_positions(sel_x1, sel_x2, preview_width);
  std::vector<gint> ys = preview_sample_positions(sel_y1, sel_y2, preview_height);
  guchar *p = wint.source.data();
  guchar pixel[4];
  for (gint y : ys)
    for (gint x : xs) {
      xenotone_get_pixel(x, y, pixel);
      *p++ = pixel[0];
      *p++ = pixel[1];
      *p++ = pixel[2];
    }
}

void preview_show_working(void) {
  for (gint y = 0; y < preview_height; y++)
    kelo_preview_draw_row(wint.preview, wint.working.data() + (gsize)y * preview_width * 3, 0, y,
                          preview_width);
  kelo_preview_redraw(wint.preview);
  gdk_display_flush(gdk_display_get_default());
}

GtkGrid *preview_dialog_open(const gchar *prog, const gchar *title, const gchar *help_path,
                             GCallback about_callback) {
  wint.run = 0;
  kelo_ui_init(prog, TRUE);
  build_preview_source_image();

  maindlg = kelo_dialog_new(title, prog, kelo_standard_help_func, help_path, GTK_WIN_POS_MOUSE,
                            FALSE, TRUE, FALSE,
                            _("About"), about_callback, nullptr, nullptr, nullptr, FALSE, FALSE,
                            _("OK"), G_CALLBACK(dialog_ok_callback), nullptr, nullptr, nullptr,
                            TRUE, FALSE,
                            _("Cancel"), nullptr, nullptr, nullptr, nullptr, FALSE, TRUE,
                            nullptr);
  g_signal_connect(maindlg, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget *table = gtk_grid_new();
  gtk_container_set_border_width(GTK_CONTAINER(table), 6);
  gtk_grid_set_row_spacing(GTK_GRID(table), 4);
  gtk_grid_set_column_spacing(GTK_GRID(table), 4);
  gtk_box_pack_start(GTK_BOX(kelo_dialog_get_content_area(maindlg)), table, TRUE, TRUE, 0);
  kelo_help_init();

  GtkWidget *frame = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
  wint.preview = kelo_preview_new(KELO_PREVIEW_COLOR, preview_width, preview_height);
  gtk_container_add(GTK_CONTAINER(frame), wint.preview);
  gtk_grid_attach(GTK_GRID(table), frame, 0, 0, 1, 1);
  return GTK_GRID(table);
}

void dialog_ok_callback(GtkWidget *, gpointer) {
  wint.run = 1;
  gtk_widget_destroy(maindlg);
}

gint preview_dialog_run(void (*update)(void)) {
  gtk_widget_show_all(maindlg);
  update();
  gtk_main();
  kelo_help_free();
  logo_dialog_destroy();
  gdk_display_flush(gdk_display_get_default());
  if (the_tile != nullptr) kelo_tile_unref(the_tile, FALSE);
  the_tile = nullptr;
  tile_row = tile_col = -1;
  maindlg = nullptr;
  wint.preview = nullptr;
  std::vector<guchar>().swap(wint.source);
  std::vector<guchar>().swap(wint.working);
  return wint.run;
}
