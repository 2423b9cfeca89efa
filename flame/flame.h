// The flame plug-in: its stored settings, the rendering of the drawable and
// the main dialog.
#ifndef FLAME_FLAME_H
#define FLAME_FLAME_H

#include <cstddef>
#include <type_traits>

#include <gtk/gtk.h>

#include "kelo.h"
#include "libifs.h"
#include "rect.h"

#define FLAME_PROCEDURE "plug_in_flame"
#define FLAME_DATA_KEY "plug_in_flame"

// cmap_drawable values besides drawable ids.
#define CMAP_BLACK (-2)
#define CMAP_GRADIENT (-3)
#define CMAP_BUILTIN(n) (-4 - (n))

struct config_t {
  gint32 randomize;      // 0; no control sets it
  gint32 variation;      // -2 "Same", -1 "Random", 0..6 one variation
  gint32 cmap_drawable;  // the colormap source
  control_point cp;      // the flame that is rendered
};
static_assert(std::is_standard_layout_v<config_t> && std::is_trivially_copyable_v<config_t>);
static_assert(offsetof(config_t, cmap_drawable) == 8 && offsetof(config_t, cp) == 16);
static_assert(sizeof(config_t) == 16 + sizeof(control_point));

extern config_t config;
// The drawable of this run.
extern KeloDrawable *drawable;

// The first-run values when cp.spatial_oversample is 0 (no stored record).
void maybe_init_cp(void);
// Fills cp's colormap from config.cmap_drawable: a built-in map, black, the
// host's active gradient or a drawable's first 256 pixels. A source that
// cannot be read leaves the colormap as it was, with a warning.
void drawable_to_cmap(control_point *cp);
// Renders config.cp over the whole drawable.
void doit(KeloDrawable *drawable);

// The main dialog: 1 after OK, 0 when cancelled or closed. An entry of the
// plug-in's windows (KELO_FRAME_UI_ENTRY).
extern "C" gint dialog(void);
// Render the main preview and draw the colormap swatch (nothing before they
// exist).
void set_flame_preview(void);
void set_cmap_preview(void);
// The preview's size for a drawable of this size: 150 on the longer side,
// at least 1 on each.
void flame_preview_size(gint width, gint height, gint *preview_width, gint *preview_height);

// ---- The mutation browser ("Edit Flame") -----------------------------------

#define NMUTANTS 9
#define EDIT_PREVIEW_SIZE 85
extern control_point edit_cp;            // the flame being edited
extern control_point mutants[NMUTANTS];  // mutant 4 is made but never shown
extern double pick_speed;                // how far a click moves toward a mutant

// Nine new mutants of edit_cp for config.variation ("Same" keeps edit_cp's
// variation weights on them).
void init_mutants(void);
// edit_cp moved pick_speed of the way toward mutants[k].
void pair_blend(int k, control_point *result);
// Redraws the nine previews (nothing before the window exists).
void set_edit_preview(void);
// A click on preview k: the centre deals new mutants, the others move
// edit_cp toward theirs.
void preview_clicked(int k);
// Opens (or raises) the window on a copy of config.cp.
void edit_flame_open(void);
// Destroys the window and the file chooser (the main dialog is gone).
void flame_windows_destroy(void);

// ---- Flame files ------------------------------------------------------------

// Opens (or raises) the chooser to load (TRUE) or save (FALSE) config.cp;
// the buttons of the other direction go insensitive while it is up.
void flame_file_open(gboolean loading, GtkWidget *load_button, GtkWidget *save_button);
// Reads the first control point of a file into config.cp and stores config;
// FALSE (with the message shown) when the file cannot be read.
gboolean load_flame(const gchar *path);
// Writes config.cp; FALSE (with the message shown) when that failed.
gboolean save_flame(const gchar *path);
// Destroys the chooser, if it was built.
void flame_file_destroy(void);

#endif
