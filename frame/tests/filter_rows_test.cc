// The frame's row filter against a host in this process.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include "frame.h"
#include "kelo_private.h"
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

// The threads of this process.
int thread_count() {
  int n = 0;
  if (DIR *dir = opendir("/proc/self/task")) {
    while (const dirent *e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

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

// Over many strips of a selection that cuts tiles on every side, strips are
// written on a second thread while the next ones are read and mapped: the
// mapper runs on the calling thread and the result is every mapped row. A
// shadow write refused there (past the file size limit, from the second strip
// on) ends the connection with its reason once the filter is back on the
// calling thread; nothing is merged and no thread is left behind.
TEST(FrameFilterRows, StripsWrittenOnTheWriterThreadAndItsFailureSeenAfterwards) {
  const int T = 16, W = 83, H = 150, sx = 3, sy = 5, sw = 70, sh = 130;
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "the writer's writes refused" : "all writes succeed");
    Pixels src = kelo_testing::make_pixels(KELO_RGB_IMAGE, W, H, 29);
    InProcessHost host(T);
    int32_t id = host.add_image(src);
    host.set_selection(host.image_of(id), sx, sy, sw, sh);
    host.attach();
    KeloDrawable *d = kelo_drawable_get(id);
    ASSERT_NE(d, nullptr);
    struct rlimit was;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
    auto *old_handler = signal(SIGXFSZ, SIG_IGN);
    const std::thread::id caller = std::this_thread::get_id();
    const int threads_before = thread_count();
    gint rows = 0;
    kelo_frame_filter_rows(d, 8, [&](const guchar *s, guchar *dest, gint width, guint bpp, gint row) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      // The first strip (rows sy .. T - 1) is written by now; every later
      // strip's whole tiles lie far beyond 4096 bytes into the shadow.
      if (refuse && row == T - sy) {
        struct rlimit small = was;
        small.rlim_cur = 4096;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
      }
      for (gsize i = 0; i < gsize(width) * bpp; i++) dest[i] = mapped(s[i], row, i);
      rows++;
    });
    setrlimit(RLIMIT_FSIZE, &was);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(rows, sh);
    if (refuse) {
      // The connection's own thread ended with it: the writer is gone too.
      EXPECT_LE(thread_count(), threads_before);
      EXPECT_EQ(kelo_private_connection_error(),
                "cannot write the shadow of drawable " + std::to_string(id) + ": " +
                    g_strerror(EFBIG));
    }
    kelo_drawable_detach(d);
    host.detach();
    Pixels expected = src;
    if (!refuse)
      for (int r = 0; r < sh; r++)
        for (gsize i = 0; i < gsize(sw) * src.bpp; i++) {
          guchar *p = expected.at(sx, sy + r) + i;
          *p = mapped(*p, r, i);
        }
    EXPECT_EQ(host.pixels(id).data, expected.data);
    EXPECT_EQ(host.journal().undo_steps, refuse ? 0 : 1);
  }
}
