// The frame's row filter against a host in this process.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame.h"
#include "kelo_testing.h"

using kelo_testing::InProcessHost;
using kelo_testing::Pixels;

// The frame's entry names the plug-in's info; this test calls the row filter
// directly and never enters the frame's main.
KeloPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, nullptr, nullptr};

namespace {

// A mapper whose bytes depend on the row index, the position in the row
// and the source byte, so a row mapped twice, out of order, from the wrong
// source or written to the wrong place shows.
guchar mapped(guchar s, gint row, gsize i) { return guchar(s * 3 + row * 5 + i * 7); }

}  // namespace

// Rows come to the mapper one at a time, top to bottom, with their index from
// the selection's top, and the result holds each mapped row inside the
// selection and the drawable's pixels outside it, whatever the selection
// cuts of the tiles; the progress follows the row convention; the merge is
// one undo step.
TEST(FrameFilterRows, MapsEverySelectedRowOnceWhateverTheTilesTheSelectionCuts) {
  struct Case {
    int type, width, height;
    int sx, sy, sw, sh;  // sw 0: no selection
  } cases[] = {
      {KELO_RGB_IMAGE, 50, 37, 5, 3, 40, 30},     // cuts tiles on every side
      {KELO_RGBA_IMAGE, 50, 37, 16, 16, 32, 16},  // on tile borders
      {KELO_GRAY_IMAGE, 50, 37, 0, 0, 0, 0},      // everything, edge tiles 2 wide and 5 high
      {KELO_GRAYA_IMAGE, 50, 37, 7, 20, 3, 2},    // inside one tile
      {KELO_RGB_IMAGE, 70, 90, 1, 15, 68, 50},    // from one tile row's last row on
  };
  const int T = 16, cadence = 4;
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " selection " << c.sw << "x" << c.sh
                                      << " at " << c.sx << "," << c.sy);
    Pixels src = kelo_testing::make_pixels(c.type, c.width, c.height, 17);
    InProcessHost host(T);
    int32_t id = host.add_image(src);
    if (c.sw > 0) host.set_selection(host.image_of(id), c.sx, c.sy, c.sw, c.sh);
    const int x1 = c.sx, y1 = c.sy, w = c.sw > 0 ? c.sw : c.width, h = c.sw > 0 ? c.sh : c.height;
    host.attach();
    KeloDrawable *d = kelo_drawable_get(id);
    ASSERT_NE(d, nullptr);
    std::vector<gint> rows_seen;
    kelo_frame_filter_rows(d, cadence, [&](const guchar *s, guchar *dest, gint width, guint bpp, gint row) {
      rows_seen.push_back(row);
      ASSERT_EQ(width, w);
      ASSERT_EQ(bpp, guint(src.bpp));
      ASSERT_EQ(memcmp(s, src.at(x1, y1 + row), size_t(width) * bpp), 0) << "source of row " << row;
      for (gsize i = 0; i < gsize(width) * bpp; i++) dest[i] = mapped(s[i], row, i);
    });
    kelo_drawable_detach(d);
    host.detach();
    EXPECT_EQ(host.error(), "");

    std::vector<gint> all_rows(static_cast<size_t>(h));
    for (int r = 0; r < h; r++) all_rows[size_t(r)] = r;
    EXPECT_EQ(rows_seen, all_rows);
    Pixels expected = src;
    for (int r = 0; r < h; r++)
      for (gsize i = 0; i < gsize(w) * src.bpp; i++) {
        guchar *p = expected.at(x1, y1 + r) + i;
        *p = mapped(*p, r, i);
      }
    EXPECT_EQ(host.pixels(id).data, expected.data);
    std::vector<double> progress;
    for (int y = y1; y < y1 + h; y++)
      if (y % cadence == 0) progress.push_back(double(y - y1) / double(h));
    EXPECT_EQ(host.journal().progress, progress);
    EXPECT_EQ(host.journal().undo_steps, 1);
    ASSERT_EQ(host.journal().updates.size(), 1u);
    EXPECT_TRUE(host.host().undo_last_step());
    EXPECT_EQ(host.pixels(id).data, src.data);
  }
}
