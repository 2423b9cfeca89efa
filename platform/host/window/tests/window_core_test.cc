// The window's GTK-free parts: the Filters menu from registrations, the undo
// history with its memory budget, and the pixels the canvas paints.
#include <gtest/gtest.h>

#include <cstring>

#include "canvas_pixels.h"
#include "filter_menu.h"
#include "kelo.h"
#include "undo_history.h"

namespace {

using kelo::host::FilterItem;
using kelo::host::ProcedureRecord;

ProcedureRecord record(const std::string &name, const std::string &path, const std::string &types) {
  ProcedureRecord r;
  r.name = name;
  r.menu_path = path;
  r.image_types = types;
  return r;
}

// Four of the seven records become items: the toolbox path, the empty path and the path with no
// label after "Filters/" are left out. The order follows the submenus first, so
// Render/Pattern/Cells comes before Render/Sinus although it was registered later.
TEST(FilterMenu, SortedItemsUnderFiltersWithSensitivityByImageType) {
  const std::vector<ProcedureRecord> records = {
      record("p_sinus", "<Image>/Filters/Render/Sinus...", "RGB*"),
      record("p_canvas", "<Image>/Filters/Artistic/Apply Canvas...", "RGB*, GRAY*"),
      record("p_cells", "<Image>/Filters/Render/Pattern/Cells", "RGB*"),
      record("p_toolbox", "<Toolbox>/Xtns/Something...", "*"),
      record("p_none", "", "*"),
      record("p_top", "<Image>/Filters/Top Level", "INDEXED*"),
      record("p_bare", "<Image>/Filters/", "*"),
  };
  // These point into records, which is const and outlives them, so they stay valid for every case.
  std::vector<const ProcedureRecord *> pointers;
  for (const auto &r : records) pointers.push_back(&r);

  struct Case {
    int type;
    std::vector<bool> sensitive;  // in the sorted order below
  };
  // "GRAY*" also covers gray with alpha, so only p_canvas is enabled in the second case. An
  // indexed image enables p_top alone.
  const std::vector<Case> cases = {
      {KELO_RGB_IMAGE, {true, true, true, false}},
      {KELO_GRAYA_IMAGE, {true, false, false, false}},
      {KELO_INDEXED_IMAGE, {false, false, false, true}},
  };
  for (const Case &c : cases) {
    const std::vector<FilterItem> items = kelo::host::filter_items(pointers, c.type);
    // Fatal on a wrong count, since the checks below index up to items[3].
    ASSERT_EQ(items.size(), 4u) << "type " << c.type;
    EXPECT_EQ(items[0].procedure, "p_canvas");
    EXPECT_EQ(items[0].submenus, std::vector<std::string>{"Artistic"});
    // The three dots of the registered path are expected as the single ellipsis character.
    EXPECT_EQ(items[0].label, "Apply Canvas\u2026");
    EXPECT_EQ(items[1].procedure, "p_cells");
    EXPECT_EQ(items[1].submenus, (std::vector<std::string>{"Render", "Pattern"}));
    EXPECT_EQ(items[1].label, "Cells");
    EXPECT_EQ(items[2].procedure, "p_sinus");
    EXPECT_EQ(items[2].label, "Sinus\u2026");
    EXPECT_EQ(items[3].procedure, "p_top");
    EXPECT_TRUE(items[3].submenus.empty());
    for (size_t k = 0; k < items.size(); k++)
      EXPECT_EQ(items[k].sensitive, c.sensitive[k]) << items[k].procedure << " type " << c.type;
  }
}

using kelo::host::Bounds;

// An image `width` pixels wide of 3 bytes a pixel whose rectangle b gets
// bytes derived from v and the position.
std::vector<uint8_t> changed(std::vector<uint8_t> p, int width, const Bounds &b, uint8_t v) {
  // x2 and y2 are exclusive. The sum wraps modulo 256 in the cast, which is harmless because only
  // differing bytes are needed.
  for (int y = b.y1; y < b.y2; y++)
    for (int x = b.x1; x < b.x2; x++)
      for (int c = 0; c < 3; c++) p[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] = uint8_t(v + x * 7 + y * 3 + c);
  return p;
}

// Records the change from `before` to `after` (whole images) in area b.
void record(kelo::host::UndoHistory &hist, const std::vector<uint8_t> &before,
            const std::vector<uint8_t> &after, int width, const Bounds &b) {
  // The history receives just the rectangle's bytes before and after, so its size depends on the
  // area changed and not on the image.
  hist.push(b, kelo::host::crop_area(before, width, 3, b), kelo::host::crop_area(after, width, 3, b));
}

TEST(UndoHistory, UndoRedoAndANewStepDropsWhatCouldBeRedone) {
  const int w = 9, h = 7;
  const std::vector<uint8_t> s0(size_t(w) * h * 3, 11);
  // a and b share columns 3 to 4 and rows 2 to 3. Undoing b must therefore bring back a's bytes
  // there, not those of s0.
  const Bounds a{1, 1, 5, 4}, b{3, 2, 9, 7}, c{0, 0, 2, 2};  // b overlaps a
  const std::vector<uint8_t> s1 = changed(s0, w, a, 50), s2 = changed(s1, w, b, 90);
  kelo::host::UndoHistory hist(w, 3, 1000);
  std::vector<uint8_t> p = s0;
  EXPECT_FALSE(hist.can_undo());
  EXPECT_FALSE(hist.undo(p));
  EXPECT_FALSE(hist.modified());
  record(hist, s0, s1, w, a);
  record(hist, s1, s2, w, b);
  // a covers 12 pixels and b 30. At 3 bytes a pixel, kept both before and after, that is 42 * 6 =
  // 252 bytes, well under the budget of 1000.
  EXPECT_EQ(hist.bytes(), size_t(4 * 3 + 6 * 5) * 3 * 2);
  EXPECT_TRUE(hist.modified());
  // undo and redo patch the caller's pixels in place, so p must hold the state the history
  // currently stands at.
  p = s2;
  const auto undone = hist.undo(p);
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone->x1, b.x1);
  EXPECT_EQ(undone->y2, b.y2);
  EXPECT_EQ(p, s1);
  ASSERT_TRUE(hist.undo(p));
  EXPECT_EQ(p, s0);
  EXPECT_FALSE(hist.modified());  // back at what was opened
  ASSERT_TRUE(hist.redo(p));
  EXPECT_EQ(p, s1);
  // Built on s1, where the redo above left the history. The new step takes the place of b's, which
  // was still waiting to be redone.
  const std::vector<uint8_t> s3 = changed(s1, w, c, 200);
  record(hist, s1, s3, w, c);
  EXPECT_FALSE(hist.can_redo());
  EXPECT_EQ(hist.bytes(), size_t(4 * 3 + 2 * 2) * 3 * 2);  // b's step went
  p = s3;
  ASSERT_TRUE(hist.undo(p));
  EXPECT_EQ(p, s1);
  ASSERT_TRUE(hist.redo(p));
  EXPECT_EQ(p, s3);
}

// Small selections on a big image: the budget holds a few steps of their
// size, nothing like a copy of the image.
TEST(UndoHistory, SmallChangesOnABigImageStayWithinATinyBudget) {
  const int w = 1000, h = 1000;
  const size_t step_bytes = 10 * 10 * 3 * 2;
  // A step is 600 bytes and the budget 1900, so three steps take 1800 and a fourth, at 2400, would
  // push the oldest out.
  kelo::host::UndoHistory hist(w, 3, 3 * step_bytes + 100);  // three steps fit
  std::vector<std::vector<uint8_t>> states = {std::vector<uint8_t>(size_t(w) * h * 3, 0)};
  for (int k = 0; k < 5; k++) {
    const Bounds b{k * 100, k * 50, k * 100 + 10, k * 50 + 10};
    states.push_back(changed(states.back(), w, b, uint8_t(k * 40)));
    record(hist, states[size_t(k)], states.back(), w, b);
    // The step for k == 2 leads to states[3], so that is the state marked as saved.
    if (k == 2) hist.mark_saved();
    EXPECT_LE(hist.bytes(), 3 * step_bytes + 100);
  }
  EXPECT_EQ(hist.bytes(), 3 * step_bytes);
  std::vector<uint8_t> p = states[5];
  // The steps left are 2 to 3, 3 to 4 and 4 to 5, so three undos end at states[2]. The saved mark
  // must survive the dropping of older steps and match only when back is 3.
  for (int back = 4; back >= 2; back--) {
    ASSERT_TRUE(hist.undo(p)) << back;
    EXPECT_TRUE(p == states[size_t(back)]) << back;
    EXPECT_EQ(hist.modified(), back != 3) << back;  // state 3 was saved
  }
  EXPECT_FALSE(hist.undo(p));  // the two oldest steps went
  for (int fwd = 3; fwd <= 5; fwd++) {
    ASSERT_TRUE(hist.redo(p));
    EXPECT_TRUE(p == states[size_t(fwd)]) << fwd;
  }
  EXPECT_FALSE(hist.redo(p));
  // A step larger than the budget leaves nothing to undo, and the saved
  // state out of reach.
  const Bounds big{0, 0, 100, 100};
  // This step needs 100 * 100 * 3 * 2 = 60000 bytes against 1900. The earlier steps go as well,
  // because they could not be undone without passing through it.
  record(hist, states[5], changed(states[5], w, big, 1), w, big);
  EXPECT_FALSE(hist.can_undo());
  EXPECT_EQ(hist.bytes(), 0u);
  EXPECT_TRUE(hist.modified());
}

TEST(UndoHistory, ASavedStateThatIsReplacedStaysModified) {
  const int w = 4;
  const std::vector<uint8_t> s0(size_t(w) * 4 * 3, 0);
  const Bounds b{0, 0, 2, 2};
  // Both states start from s0, so s2 is an alternative to s1 and not a step after it.
  const std::vector<uint8_t> s1 = changed(s0, w, b, 1), s2 = changed(s0, w, b, 2);
  kelo::host::UndoHistory hist(w, 3, 1000);
  record(hist, s0, s1, w, b);
  hist.mark_saved();
  std::vector<uint8_t> p = s1;
  ASSERT_TRUE(hist.undo(p));
  record(hist, s0, s2, w, b);  // state 1, the saved one, can no longer be reached
  // Back at s0, which was unmodified when opened but stopped counting as such once mark_saved
  // moved the mark to s1.
  ASSERT_TRUE(hist.undo(p));
  EXPECT_TRUE(hist.modified());
}

// Each expected word holds alpha in the top byte, then red, green and blue, with the colours
// already scaled by alpha. For the RGBA case 200, 100 and 50 at alpha 128 become 100, 50 and 25,
// or 0x64, 0x32 and 0x19. Alpha 0 clears the colour too, so the gray 255 pixel gives a zero word.
TEST(CanvasPixels, EveryTypeBecomesPremultipliedArgb) {
  struct Case {
    int type, bpp;
    std::vector<uint8_t> pixel;
    uint32_t word;
  };
  const std::vector<Case> cases = {
      {KELO_RGB_IMAGE, 3, {10, 20, 30}, 0xff0a141eu},
      {KELO_RGBA_IMAGE, 4, {200, 100, 50, 128}, 0x80643219u},  // 200*128/255 = 100.4
      {KELO_GRAY_IMAGE, 1, {77}, 0xff4d4d4du},
      {KELO_GRAYA_IMAGE, 2, {255, 0}, 0x00000000u},
      {KELO_INDEXED_IMAGE, 1, {1}, 0xff040506u},
      {KELO_INDEXED_IMAGE, 1, {7}, 0xff000000u},  // past the colormap: black
      {KELO_INDEXEDA_IMAGE, 2, {0, 255}, 0xff010203u},
  };
  for (const Case &c : cases) {
    kelo::host::ImageFile f;
    f.type = c.type;
    f.bpp = c.bpp;
    f.width = 2;
    f.height = 1;
    // The same pixel is stored twice to fill the row of two, so a wrong step between source pixels
    // shows up in out[1].
    f.pixels = c.pixel;
    f.pixels.insert(f.pixels.end(), c.pixel.begin(), c.pixel.end());
    // Two colours of three bytes each: index 0 is 1, 2, 3 and index 1 is 4, 5, 6, which leaves
    // index 7 out of range.
    f.colormap = {1, 2, 3, 4, 5, 6};
    // The row is 8 bytes, two words of 4. The third word is a guard that must keep its value.
    uint32_t out[3] = {0, 0, 0xdeadbeefu};
    kelo::host::to_cairo_argb32(f, reinterpret_cast<uint8_t *>(out), 8);
    EXPECT_EQ(out[0], c.word) << "type " << c.type;
    EXPECT_EQ(out[1], c.word) << "type " << c.type;
    EXPECT_EQ(out[2], 0xdeadbeefu) << "wrote past the row";
  }
}

}  // namespace
