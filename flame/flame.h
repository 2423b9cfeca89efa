// The flame plug-in: its stored settings, the rendering of the drawable and
// the main dialog.
#ifndef FLAME_FLAME_H
#define FLAME_FLAME_H

#include <cstddef>
#include <type_traits>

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

// The main dialog: 1 after OK, 0 when cancelled or closed.
gint dialog(void);
// Render the main preview and draw the colormap swatch (nothing before they
// exist).
void set_flame_preview(void);
void set_cmap_preview(void);
// The preview's size for a drawable of this size: 150 on the longer side,
// at least 1 on each.
void flame_preview_size(gint width, gint height, gint *preview_width, gint *preview_height);

#endif
