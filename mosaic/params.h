// The mosaic's parameter record: every filter parameter in one plain
// record, kept byte for byte in the host's last-values store under
// "plug_in_mosaic".
#ifndef MOSAIC_PARAMS_H
#define MOSAIC_PARAMS_H

#include <glib.h>

#include <cstddef>
#include <type_traits>

#define MOSAIC_DATA_KEY "plug_in_mosaic"

enum { SQUARES = 0, HEXAGONS = 1, OCTAGONS = 2 };  // tile_type
enum { SMOOTH = 0, ROUGH = 1 };                     // tile_surface
enum { BW = 0, FG_BG = 1 };                         // grout_color

struct MosaicParams {
  gdouble tile_size;        // average diameter of a tile, in pixels
  gdouble tile_height;      // width of the lit and shaded band along tile edges
  gdouble tile_spacing;     // gap between tiles
  gdouble tile_neatness;    // 1 keeps the grid regular
  gdouble light_dir;        // degrees
  gdouble color_variation;  // share and size of random brightness changes
  gint32 antialiasing;      // 0 or 1: 3 x 3 supersampling
  gint32 color_averaging;   // 0 or 1: one average colour per tile
  gint32 tile_type;         // SQUARES, HEXAGONS, OCTAGONS
  gint32 tile_surface;      // SMOOTH, ROUGH
  gint32 grout_color;       // BW, FG_BG
};

inline constexpr MosaicParams mosaic_default_params = {15.0, 4.0, 1.0, 0.65, 135.0, 0.2,
                                                       1,    1,   HEXAGONS, SMOOTH, BW};

// The record is stored byte for byte: its layout is part of the store format.
static_assert(std::is_standard_layout_v<MosaicParams> &&
              std::is_trivially_copyable_v<MosaicParams>);
static_assert(offsetof(MosaicParams, color_variation) == 40 &&
              offsetof(MosaicParams, antialiasing) == 48 &&
              offsetof(MosaicParams, grout_color) == 64);
static_assert(sizeof(MosaicParams) == 72);

// The largest tile_size the grids accept: beyond it a single tile spans
// more than any drawable and trunc (tile_size) leaves the exact integers.
inline constexpr gdouble kMosaicMaxTileSize = 16777216.0;

// TRUE when the record can be rendered: every double finite, tile_size in
// 1..2^24, and the three enums in range (compared as unsigned). Other
// values render as they are.
gboolean mosaic_params_valid(const MosaicParams &p);

#endif
