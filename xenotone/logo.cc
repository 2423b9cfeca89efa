/*
 * Builds the logo in one pass per layer: make_logo fills the palette first, then gives each pixel
 * a band or gradient index, and last overwrites pixels with the white name and its black outline.
 * The layers share the fixed palette split, so an index computed for one layer must stay inside
 * that layer's range.
 */
#include "logo.h"

#include <cmath>
#include <cstring>

namespace {

// Palette layout: the colour band, the background gradient, black, white.
constexpr gint kBandColours = 192;
constexpr gint kBackground = 192;
constexpr gint kBackgroundColours = 62;
constexpr guint8 kBlack = 254;
constexpr guint8 kWhite = 255;

// 5 x 7 glyphs, one byte per row, bit 4 the leftmost column.
struct Glyph {
  char c;
  guint8 rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'X', {0x11, 0x11, 0x0a, 0x04, 0x0a, 0x11, 0x11}},
    {'E', {0x1f, 0x10, 0x10, 0x1e, 0x10, 0x10, 0x1f}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'O', {0x0e, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e}},
    {'T', {0x1f, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'2', {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f}},
};
constexpr gint kScale = 3;
constexpr gint kAdvance = 6 * kScale;  // glyph plus one column of space

const Glyph *find_glyph(char c) {
  for (const Glyph &g : kGlyphs)
    if (g.c == c) return &g;
  return nullptr;
}

// The sine spans -1..1, so the result spans 0..255 and the cast cannot overflow.
guint8 wave_byte(gdouble phase) { return (guint8)(127.5 + 127.5 * std::sin(phase)); }

}  // namespace

Logo make_logo(const char *name) {
  Logo logo;
  logo.palette_data.resize(256 * 3);
  guint8 *pal = logo.palette_data.data();
  for (gint i = 0; i < kBandColours; i++) {
    gdouble phase = 2.0 * G_PI * i / kBandColours;
    pal[3 * i] = wave_byte(phase);
    pal[3 * i + 1] = wave_byte(phase + 2.0 * G_PI / 3.0);
    pal[3 * i + 2] = wave_byte(phase + 4.0 * G_PI / 3.0);
  }
  for (gint i = 0; i < kBackgroundColours; i++) {
    guint8 *p = pal + 3 * (kBackground + i);
    p[0] = (guint8)(10 + i / 4);
    p[1] = (guint8)(14 + i / 3);
    p[2] = (guint8)(40 + i);
  }
  std::memset(pal + 3 * kBlack, 0, 3);
  std::memset(pal + 3 * kWhite, 255, 3);

  logo.header_data.resize((gsize)logo_width * logo_height);
  guint8 *pix = logo.header_data.data();
  for (gint y = 0; y < logo_height; y++)
    for (gint x = 0; x < logo_width; x++) {
      gdouble centre = logo_height / 2.0 + 14.0 * std::sin(2.0 * G_PI * x / 100.0);
      gdouble off = y - centre;
      guint8 index;
      if (std::fabs(off) < 10.0) {
        // The offset from the centre line slants the colours. It adds -39..39 to a column term of
        // 0..191, so the remainder can be negative: at x = 0 with off = -9.75, c is -39 and wraps
        // to 153.
        gint c = (x * kBandColours / logo_width + (gint)(off * 4.0)) % kBandColours;
        index = (guint8)(c < 0 ? c + kBandColours : c);
      } else {
        // Rows 0..71 scale to 0..61, giving indices 192..253, just below kBlack.
        index = (guint8)(kBackground + y * (kBackgroundColours - 1) / (logo_height - 1));
      }
      pix[y * logo_width + x] = index;
    }

  // The name in white with a black outline, centred.
  gint len = (gint)std::strlen(name);
  gint text_width = len * kAdvance - kScale;
  gint x0 = (logo_width - text_width) / 2, y0 = (logo_height - 7 * kScale) / 2;
  auto ink = [&](gint gx, gint gy) {  // glyph cell (column gx of the text, row gy)
    gint ch = gx / 6, col = gx % 6;
    // These tests come before name[ch] is read, so no index outside the string is used. Column 5
    // is the gap between glyphs.
    if (gx < 0 || gy < 0 || gy >= 7 || ch >= len || col == 5) return false;
    const Glyph *g = find_glyph(name[ch]);
    return g && (g->rows[gy] >> (4 - col)) & 1;
  };
  for (gint y = 0; y < logo_height; y++)
    for (gint x = 0; x < logo_width; x++) {
      gint tx = x - x0, ty = y - y0;
      // Division truncates towards zero, so -1 / 3 would land in cell 0; negative offsets are
      // therefore set to -1, which ink rejects.
      gint gx = tx >= 0 ? tx / kScale : -1, gy = ty >= 0 ? ty / kScale : -1;
      if (ink(gx, gy)) {
        pix[y * logo_width + x] = kWhite;
        continue;
      }
      for (gint dy = -1; dy <= 1; dy++)
        for (gint dx = -1; dx <= 1; dx++) {
          gint nx = tx + dx, ny = ty + dy;
          // A pixel that is not ink turns black if one of its eight neighbours is, giving a
          // one-pixel outline.
          if (nx >= 0 && ny >= 0 && ink(nx / kScale, ny / kScale)) pix[y * logo_width + x] = kBlack;
        }
    }
  return logo;
}
