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
  std::vector<const ProcedureRecord *> pointers;
  for (const auto &r : records) pointers.push_back(&r);

  struct Case {
    int type;
    std::vector<bool> sensitive;  // in the sorted order below
  };
  const std::vector<Case> cases = {
      {KELO_RGB_IMAGE, {true, true, true, false}},
      {KELO_GRAYA_IMAGE, {true, false, false, false}},
      {KELO_INDEXED_IMAGE, {false, false, false, true}},
  };
  for (const Case &c : cases) {
    const std::vector<FilterItem> items = kelo::host::filter_items(pointers, c.type);
    ASSERT_EQ(items.size(), 4u) << "type " << c.type;
    EXPECT_EQ(items[0].procedure, "p_canvas");
    EXPECT_EQ(items[0].submenus, std::vector<std::string>{"Artistic"});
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

std::vector<uint8_t> state(uint8_t v) { return std::vector<uint8_t>(10, v); }

TEST(UndoHistory, UndoRedoAndANewStepDropsWhatCouldBeRedone) {
  kelo::host::UndoHistory h(state(0), 1000);
  EXPECT_FALSE(h.can_undo());
  EXPECT_FALSE(h.undo());
  EXPECT_FALSE(h.modified());
  h.push(state(1));
  h.push(state(2));
  EXPECT_TRUE(h.modified());
  ASSERT_TRUE(h.undo());
  EXPECT_EQ(h.current(), state(1));
  ASSERT_TRUE(h.undo());
  EXPECT_EQ(h.current(), state(0));
  EXPECT_FALSE(h.modified());  // back at what was opened
  ASSERT_TRUE(h.redo());
  EXPECT_EQ(h.current(), state(1));
  h.push(state(3));
  EXPECT_FALSE(h.can_redo());
  EXPECT_EQ(h.current(), state(3));
  ASSERT_TRUE(h.undo());
  EXPECT_EQ(h.current(), state(1));
}

TEST(UndoHistory, TheBudgetDropsTheOldestStatesAndTheSavedMarkFollows) {
  kelo::host::UndoHistory h(state(0), 35);  // three states of 10 bytes fit
  h.push(state(1));
  h.push(state(2));
  h.mark_saved();
  h.push(state(3));  // the opened state is dropped
  EXPECT_TRUE(h.modified());
  ASSERT_TRUE(h.undo());
  EXPECT_EQ(h.current(), state(2));
  EXPECT_FALSE(h.modified());  // the saved state is still kept
  ASSERT_TRUE(h.undo());
  EXPECT_EQ(h.current(), state(1));
  EXPECT_FALSE(h.undo());
  // A budget below one state keeps the current one alone.
  kelo::host::UndoHistory tiny(state(0), 1);
  tiny.push(state(5));
  EXPECT_FALSE(tiny.can_undo());
  EXPECT_EQ(tiny.current(), state(5));
  EXPECT_TRUE(tiny.modified());  // the saved (opened) state is gone
}

TEST(UndoHistory, ASavedStateThatIsReplacedStaysModified) {
  kelo::host::UndoHistory h(state(0), 1000);
  h.push(state(1));
  h.mark_saved();
  ASSERT_TRUE(h.undo());
  h.push(state(2));  // state 1, the saved one, can no longer be reached
  ASSERT_TRUE(h.undo());
  EXPECT_TRUE(h.modified());
}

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
    f.pixels = c.pixel;
    f.pixels.insert(f.pixels.end(), c.pixel.begin(), c.pixel.end());
    f.colormap = {1, 2, 3, 4, 5, 6};
    uint32_t out[3] = {0, 0, 0xdeadbeefu};
    kelo::host::to_cairo_argb32(f, reinterpret_cast<uint8_t *>(out), 8);
    EXPECT_EQ(out[0], c.word) << "type " << c.type;
    EXPECT_EQ(out[1], c.word) << "type " << c.type;
    EXPECT_EQ(out[2], 0xdeadbeefu) << "wrote past the row";
  }
}

}  // namespace
