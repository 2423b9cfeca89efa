// Flare definitions: the `Glarex` record, its text file format with the
// escaping of gradient names, and the list of loaded definitions sorted by
// name.
#ifndef GLAREX_FLARE_H
#define GLAREX_FLARE_H

#include <glib.h>

#include <cstdio>

// Longest name (gradient or flare) a record holds, without the terminator.
#define GLAREX_NAME_MAX 255
// The first line of every flare file, without its newline.
#define GLAREX_FILE_HEADER "KELO Glarex 0.25"

// Paint modes: the stored value indexes glarex_modes and glarex_menu_modes.
enum { GLAREX_MODE_NORMAL = 0, GLAREX_MODE_ADDITION, GLAREX_MODE_OVERLAY, GLAREX_MODE_SCREEN,
       GLAREX_NUM_MODES };
// Second-flare shapes: the value indexes glarex_shapes.
enum { GLAREX_SHAPE_CIRCLE = 0, GLAREX_SHAPE_POLYGON, GLAREX_NUM_SHAPES };

struct Glarex {
  gchar *name;      // owned; also the file name when saved
  gchar *filename;  // owned full path of the file, or NULL
  gdouble glow_opacity;
  gint32 glow_mode;
  gdouble rays_opacity;
  gint32 rays_mode;
  gdouble sflare_opacity;
  gint32 sflare_mode;
  gchar glow_radial[GLAREX_NAME_MAX + 1];
  gchar glow_angular[GLAREX_NAME_MAX + 1];
  gchar glow_angular_size[GLAREX_NAME_MAX + 1];
  gdouble glow_size;
  gdouble glow_rotation;
  gdouble glow_hue;
  gchar rays_radial[GLAREX_NAME_MAX + 1];
  gchar rays_angular[GLAREX_NAME_MAX + 1];
  gchar rays_angular_size[GLAREX_NAME_MAX + 1];
  gdouble rays_size;
  gdouble rays_rotation;
  gdouble rays_hue;
  gint32 rays_nspikes;
  gdouble rays_thickness;
  gchar sflare_radial[GLAREX_NAME_MAX + 1];
  gchar sflare_sizefac[GLAREX_NAME_MAX + 1];
  gchar sflare_probability[GLAREX_NAME_MAX + 1];
  gdouble sflare_size;
  gdouble sflare_rotation;
  gdouble sflare_hue;
  gint32 sflare_shape;
  gint32 sflare_nverts;
  gint32 sflare_seed;
  gint32 random_seed;  // boolean: a seed from the clock at each rendering
};

// The built-in default definition (no name, no file name).
extern const Glarex default_glarex;

// File keywords of the paint modes, their menu labels (marked for
// translation, translate at use) and the shape keywords.
extern const gchar *const glarex_modes[GLAREX_NUM_MODES];
extern const gchar *const glarex_menu_modes[GLAREX_NUM_MODES];
extern const gchar *const glarex_shapes[GLAREX_NUM_SHAPES];

// Loaded definitions (owned Glarex *), sorted by name in byte order, and
// their count; the flare directories (owned strings, each ending in a
// directory separator), set by the driver from kelorc.
extern GList *glarexs_list;
extern gint num_glarexs;
extern GList *glarex_path_list;

Glarex *glarex_new(void);  // zero-filled, no name, no file name
Glarex *glarex_new_with_default(const gchar *name);
Glarex *glarex_dup(const Glarex *src, const gchar *name);  // filename NULL
// Every field of src except dest's own name and filename.
void glarex_copy(Glarex *dest, const Glarex *src);
void glarex_free(Glarex *glarex);

// Reads a flare file into a new record called name, filename a copy of the
// path; NULL (with a warning) when the file cannot be opened or is not a
// well-formed flare file.
Glarex *glarex_load(const gchar *filename, const gchar *name);
// The same from an open stream; filename is used for the record and the
// warnings only.
Glarex *glarex_read(FILE *fp, const gchar *filename, const gchar *name);
// Writes the record's lines; FALSE when a write failed.
gboolean glarex_write(const Glarex *glarex, FILE *fp);

// At most GLAREX_NAME_MAX characters of src into a buffer of
// GLAREX_NAME_MAX + 1 bytes, always terminated.
void glarex_name_copy(gchar *dest, const gchar *src);
// A name that can become a file name in a flare directory: not empty, not
// "." or "..", no directory separator, no backslash, at most
// GLAREX_NAME_MAX characters.
gboolean glarex_name_is_plain(const gchar *name);

// The sorted list. insert returns the 0-based position; a new record goes in
// front of records of equal name. lookup finds the first of equal names.
// index compares the record pointer. remove unlinks without freeing and
// returns the former position (-1 when absent).
gint glarexs_list_insert(Glarex *glarex);
Glarex *glarexs_list_lookup(const gchar *name);
gint glarexs_list_index(const Glarex *glarex);
gint glarexs_list_remove(Glarex *glarex);
// Frees the list, then loads every regular file of every path directory.
void glarexs_list_load_all(void);
void glarexs_list_free_all(void);

// Escaping of gradient names in files: control and space characters and the
// backslash become "\ooo". dest holds at least 1024 bytes; at most
// GLAREX_NAME_MAX characters of src are encoded, and decoding produces at
// most GLAREX_NAME_MAX characters.
void gradient_name_encode(gchar *dest, const gchar *src);
void gradient_name_decode(gchar *dest, const gchar *src);

#endif
