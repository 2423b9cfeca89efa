// The Glarex driver's state, shared with its dialogs.
#ifndef GLAREX_GLAREX_H
#define GLAREX_GLAREX_H

#include <glib.h>

#include <cstddef>
#include <type_traits>

#include "flare.h"
#include "kelo.h"

#define GLAREX_DATA_KEY "plug_in_glarex"

// The placement and rendering values, stored whole under GLAREX_DATA_KEY.
struct PluginValues {
  gint32 xcenter;
  gint32 ycenter;
  gdouble radius;
  gdouble rotation;  // degrees
  gdouble hue;       // degrees
  gdouble vangle;    // degrees
  gdouble vlength;   // percent of the radius
  gint32 use_asupsample;
  gint32 asupsample_max_depth;
  gdouble asupsample_threshold;
  gchar glarex_name[GLAREX_NAME_MAX + 1];
};

inline constexpr PluginValues default_pvals = {128,   128, 100.0, 0.0, 0.0, 60.0,
                                                400.0, 0,   3,     0.2, "Default"};

// The record is stored byte for byte: its layout is part of the store format.
static_assert(std::is_standard_layout_v<PluginValues> &&
              std::is_trivially_copyable_v<PluginValues>);
static_assert(offsetof(PluginValues, xcenter) == 0 && offsetof(PluginValues, ycenter) == 4 &&
              offsetof(PluginValues, radius) == 8 && offsetof(PluginValues, rotation) == 16 &&
              offsetof(PluginValues, hue) == 24 && offsetof(PluginValues, vangle) == 32 &&
              offsetof(PluginValues, vlength) == 40 &&
              offsetof(PluginValues, use_asupsample) == 48 &&
              offsetof(PluginValues, asupsample_max_depth) == 52 &&
              offsetof(PluginValues, asupsample_threshold) == 56 &&
              offsetof(PluginValues, glarex_name) == 64);
static_assert(sizeof(PluginValues) == 320);

// The drawable of the run: RGB or grey, alpha, selection bounds (x2, y2
// exclusive) and the host's tile size.
struct DrawableInfo {
  gint is_color;
  gint has_alpha;
  gint x1, y1, x2, y2;
  gint tile_width, tile_height;
};

extern PluginValues pvals;
extern DrawableInfo dinfo;
extern KeloDrawable *drawable;
extern gint32 image_ID;

// The flare directories from kelorc's "glarex-path" into glarex_path_list,
// with the messages for a missing key and for missing directories.
void plug_in_parse_glarex_path(void);

// Renders the flare named in pvals over the selection; FALSE (with a
// warning, nothing drawn) when no definition of that name is loaded.
gboolean plugin_do(void);

#endif
