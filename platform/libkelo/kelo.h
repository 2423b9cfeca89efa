/* libkelo: the host calls as plug-ins see them.
 *
 * A plug-in is started by the host as `PROGRAM -kelo FD -query|-run`; kelo_main
 * connects over FD, calls back query or run, and returns when the host is done.
 * Drawables and their shadows live in shared memory mapped by this library, laid
 * out tile by tile, so a tile's data is one contiguous block of
 * ewidth x eheight x bpp bytes that pixel regions copy from and to directly.
 */
#ifndef KELO_H
#define KELO_H

#include <glib.h>
#include <stddef.h>

#include "kelo_version.h"

/* The libraries are built with hidden visibility: the calls declared between
 * KELO_API_BEGIN and KELO_API_END in the public headers are the ones they
 * export. No header is included inside such a region. */
#define KELO_API_BEGIN _Pragma("GCC visibility push(default)")
#define KELO_API_END _Pragma("GCC visibility pop")

#ifdef __cplusplus
extern "C" {
#endif
KELO_API_BEGIN

/* Run modes (record 0 of run). Other values are passed through unchanged. */
#define KELO_RUN_INTERACTIVE 0
#define KELO_RUN_NONINTERACTIVE 1
#define KELO_RUN_WITH_LAST_VALS 2

/* Status codes. */
#define KELO_PDB_EXECUTION_ERROR 0
#define KELO_PDB_CALLING_ERROR 1
#define KELO_PDB_SUCCESS 3

/* Parameter type codes. */
#define KELO_PDB_INT32 0
#define KELO_PDB_INT8 2
#define KELO_PDB_FLOAT 3
#define KELO_PDB_STRING 4
#define KELO_PDB_COLOR 10
#define KELO_PDB_IMAGE 13
#define KELO_PDB_DRAWABLE 16
#define KELO_PDB_STATUS 21

/* Procedure kind. */
#define KELO_PLUGIN 1

/* Drawable types. */
#define KELO_RGB_IMAGE 0
#define KELO_RGBA_IMAGE 1
#define KELO_GRAY_IMAGE 2
#define KELO_GRAYA_IMAGE 3
#define KELO_INDEXED_IMAGE 4
#define KELO_INDEXEDA_IMAGE 5

typedef struct {
  guint8 red, green, blue;
} KeloRGB;

typedef union {
  gint32 d_int32;
  gint8 d_int8;
  gdouble d_float;
  gchar *d_string;
  KeloRGB d_color;
  gint32 d_image;
  gint32 d_drawable;
  gint32 d_status;
} KeloParamData;

/* A parameter record {type code, value}. */
typedef struct {
  gint32 type;
  KeloParamData data;
} KeloParam;

/* A registration-table entry {type code, name, description}. */
typedef struct {
  gint32 type;
  const gchar *name;
  const gchar *description;
} KeloParamDef;

typedef void (*KeloInitProc)(void);
typedef void (*KeloQuitProc)(void);
typedef void (*KeloQueryProc)(void);
typedef void (*KeloRunProc)(const gchar *name, gint nparams, const KeloParam *param,
                            gint *nreturn_vals, KeloParam **return_vals);

typedef struct {
  KeloInitProc init_proc;
  KeloQuitProc quit_proc;
  KeloQueryProc query_proc;
  KeloRunProc run_proc;
} KeloPlugInInfo;

/* ---- Connection and procedural database ---------------------------------- */

void set_kelo_PLUG_IN_INFO_PTR(KeloPlugInInfo *info);
/* Started without `-kelo FD -query|-run`, prints one line saying this is a Kelo
 * plug-in and how to run it, and returns 1. */
int kelo_main(int argc, char **argv);

void kelo_install_procedure(const gchar *name, const gchar *blurb, const gchar *help,
                            const gchar *author, const gchar *copyright, const gchar *date,
                            const gchar *menu_path, const gchar *image_types, gint type,
                            gint nparams, gint nreturn_vals, const KeloParamDef *params,
                            const KeloParamDef *return_vals);

/* Last-values store. get_data copies the stored record into dest only when its
 * stored size equals `bytes`; otherwise (nothing stored, or another size) dest is
 * left as it was and FALSE is returned. C++ callers use the two-argument form
 * below, which takes the size from the destination's type. */
gboolean kelo_procedural_db_set_data(const gchar *key, gconstpointer data, guint32 bytes);
gboolean kelo_procedural_db_get_data_sized(const gchar *key, gpointer dest, guint32 bytes);
/* Size of the stored record, or -1 when nothing is stored under key. */
gint kelo_procedural_db_get_data_size(const gchar *key);

/* ---- Images and drawables ------------------------------------------------- */

typedef struct _KeloTile KeloTile;
typedef struct _KeloDrawablePriv KeloDrawablePriv;

typedef struct {
  gint32 id;
  guint width;
  guint height;
  guint bpp;
  guint ntile_rows;
  guint ntile_cols;
  KeloDrawablePriv *priv; /* library-private: mappings and tile objects */
} KeloDrawable;

KeloDrawable *kelo_drawable_get(gint32 drawable_id); /* NULL for an unknown id */
void kelo_drawable_detach(KeloDrawable *drawable);   /* flushes, unmaps, frees */
void kelo_drawable_flush(KeloDrawable *drawable);
void kelo_drawable_merge_shadow(gint32 drawable_id, gboolean undo);
void kelo_drawable_update(gint32 drawable_id, gint x, gint y, guint width, guint height);
gboolean kelo_drawable_mask_bounds(gint32 drawable_id, gint *x1, gint *y1, gint *x2, gint *y2);
gboolean kelo_drawable_has_alpha(gint32 drawable_id);
gboolean kelo_drawable_is_rgb(gint32 drawable_id);
gboolean kelo_drawable_is_gray(gint32 drawable_id);
gboolean kelo_drawable_is_indexed(gint32 drawable_id);
gint kelo_drawable_type(gint32 drawable_id); /* KELO_*_IMAGE, -1 when unknown */
guint kelo_drawable_bytes(gint32 drawable_id);
guint kelo_drawable_width(gint32 drawable_id);
guint kelo_drawable_height(gint32 drawable_id);
gint32 kelo_drawable_image_id(gint32 drawable_id);
gchar *kelo_drawable_name(gint32 drawable_id); /* g_free the result */
void kelo_displays_flush(void);

/* Open images and their drawables, in the host's order (g_free the arrays). */
gint32 *kelo_image_list(gint *nimages);
gint32 *kelo_image_get_drawables(gint32 image_id, gint *ndrawables);
gchar *kelo_image_get_filename(gint32 image_id); /* g_free the result */

/* Units: pixels, inches, millimetres, points, picas; percent is a display
 * unit of the coordinate entry only. */
typedef enum {
  KELO_UNIT_PIXEL = 0,
  KELO_UNIT_INCH = 1,
  KELO_UNIT_MM = 2,
  KELO_UNIT_POINT = 3,
  KELO_UNIT_PICA = 4,
  KELO_UNIT_END = 5,
  KELO_UNIT_PERCENT = 65536
} KeloUnit;

void kelo_image_get_resolution(gint32 image_id, gdouble *xresolution, gdouble *yresolution);
KeloUnit kelo_image_get_unit(gint32 image_id);
gdouble kelo_unit_get_factor(KeloUnit unit);             /* units per inch; 0 for pixel/percent */
const gchar *kelo_unit_get_abbreviation(KeloUnit unit); /* "px", "in", "mm", "pt", "pc", "%" */

/* ---- Pixel regions --------------------------------------------------------- */

typedef struct {
  guchar *data;           /* current piece while walking with pixel_rgns_process */
  KeloDrawable *drawable; /* the region's drawable */
  guint bpp;
  guint rowstride;        /* of the current piece */
  guint x, y, w, h;       /* the region, then the current piece while walking */
  guint dirty : 1;
  guint shadow : 1;
  guint process_count;    /* library-private */
} KeloPixelRgn;

/* The library is for one thread, with one exception: once a drawable and its
 * shadow are both mapped (each read or written once), a read of the drawable
 * (get on a region with shadow FALSE) and a write of its shadow (set on a
 * region with shadow TRUE) may run on two threads at once, while no other
 * call opens or closes a drawable. A write that fails off the thread that
 * connected ends the connection at that thread's next request. */
void kelo_pixel_rgn_init(KeloPixelRgn *pr, KeloDrawable *drawable, gint x, gint y, gint width,
                         gint height, gint dirty, gint shadow);
void kelo_pixel_rgn_get_pixel(KeloPixelRgn *pr, guchar *buf, gint x, gint y);
void kelo_pixel_rgn_get_row(KeloPixelRgn *pr, guchar *buf, gint x, gint y, gint width);
void kelo_pixel_rgn_get_col(KeloPixelRgn *pr, guchar *buf, gint x, gint y, gint height);
void kelo_pixel_rgn_get_rect(KeloPixelRgn *pr, guchar *buf, gint x, gint y, gint width, gint height);
void kelo_pixel_rgn_set_pixel(KeloPixelRgn *pr, const guchar *buf, gint x, gint y);
void kelo_pixel_rgn_set_row(KeloPixelRgn *pr, const guchar *buf, gint x, gint y, gint width);
void kelo_pixel_rgn_set_col(KeloPixelRgn *pr, const guchar *buf, gint x, gint y, gint height);
void kelo_pixel_rgn_set_rect(KeloPixelRgn *pr, const guchar *buf, gint x, gint y, gint width,
                             gint height);
/* Walk several regions in step, one tile-sized piece at a time; each region's
 * x, y, w, h, data and rowstride describe the current piece. NULL when done. */
gpointer kelo_pixel_rgns_register(gint nrgns, ...);
gpointer kelo_pixel_rgns_process(gpointer pri);

/* ---- Tiles ----------------------------------------------------------------- */

struct _KeloTile {
  guint ewidth;  /* effective width: below the tile width at the right edge */
  guint eheight; /* effective height: below the tile height at the bottom */
  guint bpp;
  guchar *data;  /* ewidth * eheight * bpp bytes, valid from ref to unref */
  /* library-private */
  guint ref_count;
  guint dirty : 1;
  guint shadow : 1;
  gint row, col;
  KeloDrawable *drawable;
};

guint kelo_tile_width(void);
guint kelo_tile_height(void);
void kelo_tile_cache_ntiles(gulong ntiles); /* a hint, recorded by the host */
KeloTile *kelo_drawable_get_tile(KeloDrawable *drawable, gint shadow, gint row, gint col);
void kelo_tile_ref(KeloTile *tile);
void kelo_tile_unref(KeloTile *tile, gint dirty);

/* ---- Progress, messages, help ----------------------------------------------- */

void kelo_progress_init(const gchar *message);
void kelo_progress_update(gdouble percentage); /* 0..1; shape void (double) */
void kelo_message(const gchar *message);       /* plain text, never a format */
void kelo_help(const gchar *help_path);        /* a request to the host's help system */

/* ---- Settings, directories, paths ------------------------------------------ */

gchar *kelo_kelorc_query(const gchar *token); /* NULL when unset; g_free the result */
gchar *kelo_personal_rc_file(const gchar *basename);
const gchar *kelo_directory(void);          /* personal directory, no trailing separator */
const gchar *kelo_data_directory(void);     /* shipped data */
const gchar *kelo_toplevel_directory(void); /* installation prefix */
gchar *kelo_gtkrc(void);
/* Split a ";"-separated list into at most max_paths directories, each ending in
 * the directory separator. With check, only existing directories are returned
 * and the others go to *check_failed (when not NULL). */
GList *kelo_path_parse(const gchar *path, gint max_paths, gboolean check, GList **check_failed);
gchar *kelo_path_get_user_writable_dir(GList *path);
void kelo_path_free(GList *path);

/* ---- Colours, gradients ----------------------------------------------------- */

void kelo_palette_get_foreground(guchar *red, guchar *green, guchar *blue);
void kelo_palette_get_background(guchar *red, guchar *green, guchar *blue);

/* Hexcone HSV on bytes, in place; results of plug-ins depend on this exact
 * integer arithmetic. Inputs outside 0..255 are clamped first.
 * kelo_rgb_to_hsv (r, g, b -> H, S, V): max, min of r, g, b; d = max - min;
 *   V = max; S = (510 d + max) / (2 max) for max > 0, else 0;
 *   H = 0 when d = 0, else with N = g - b when r is max (r checked first,
 *   then g, then b), N = 2d + (b - r) when g is max, N = 4d + (r - g) when b
 *   is max: H = floor((256 N + 3d) / (6d)) taken modulo 256 (non-negative).
 *   Hue runs red 0, yellow 43, green 85, cyan 128, blue 171, magenta 213.
 * kelo_hsv_to_rgb (H, S, V -> r, g, b): S = 0 gives (V, V, V); else
 *   h6 = 6 H, sector i = h6 / 256, f = h6 mod 256, with round(x / y) =
 *   (x + y / 2) / y: p = round(V (255 - S) / 255),
 *   q = round(V (65280 - S f) / 65280), t = round(V (65280 - S (256 - f)) / 65280);
 *   sectors 0..5 give (V,t,p), (q,V,p), (p,V,t), (p,q,V), (t,p,V), (V,p,q).
 * A round trip keeps V exactly; with 256 hue steps the other channels may
 * move by up to 3 d / 256 + 1 (half a hue step plus rounding), 3 at most. */
void kelo_rgb_to_hsv(gint *red, gint *green, gint *blue);
void kelo_hsv_to_rgb(gint *hue, gint *saturation, gint *value);

gchar **kelo_gradients_get_list(gint *num_gradients); /* g_strfreev the result */
gchar *kelo_gradients_get_active(void);               /* g_free the result */
void kelo_gradients_set_active(const gchar *name);    /* unknown names leave it unchanged */
/* num RGBA quadruples of doubles 0..1 at positions i / (num - 1); g_free. */
gdouble *kelo_gradients_sample_uniform(gint num_samples);

KELO_API_END
#ifdef __cplusplus
} /* extern "C" */

/* The last-values read with the size of the destination record. */
template <typename T>
inline gboolean kelo_procedural_db_get_data(const gchar *key, T *dest) {
  return kelo_procedural_db_get_data_sized(key, dest, (guint32)sizeof(T));
}
#endif

#endif /* KELO_H */
