// The driver called directly with any parameter list, served by the
// in-process host: the non-interactive checks and stored records.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cellscape.h"
#include "frame.h"
#include "kelo_testing.h"
#include "reference.h"

namespace {

namespace ref = cml_reference;
using kelo_testing::InProcessHost;
using kelo_testing::Pixels;

struct Outcome {
  gint32 status = -1;
  Pixels before, after;
  kelo_testing::Journal journal;
};

// One run on a fresh host with one 20 x 14 drawable; params gets the
// parameter list from the run records of the given mode.
Outcome call(int type, gint32 run_mode,
             const std::function<void(std::vector<KeloParam> &)> &params = nullptr,
             const void *last_values = nullptr, size_t last_size = 0) {
  VALS = cellscape_default_vals;
  Outcome o;
  InProcessHost host(16);
  o.before = kelo_testing::make_pixels(type, 20, 14, 3);
  const gint32 drawable = host.add_image(o.before);
  if (last_values) host.set_last_values(CELLSCAPE_DATA_KEY, last_values, last_size);
  std::vector<KeloParam> p = kelo_testing::run_records(host, run_mode, drawable);
  if (params) params(p);
  o.status = kelo_testing::run_procedure(host, PLUG_IN_INFO.run_proc, "plug_in_Cellscape", p);
  o.after = host.pixels(drawable);
  o.journal = host.journal();
  return o;
}

Pixels rendered(const Pixels &input, const Cellscape_vals &v) {
  Pixels p = input;
  p.data = ref::render(v, input.width, input.height, input.data, input.bpp, false, input.bpp, false);
  return p;
}

TEST(CellscapeDriver, NonInteractiveParameterChecks) {
  struct Case {
    const char *what;
    int fourth;  // -1: no fourth record; else its type code
    gint32 expected;
    std::vector<std::string> messages;
  } cases[] = {
      {"three records", -1, KELO_PDB_CALLING_ERROR, {}},
      {"an integer for the file name", KELO_PDB_INT32, KELO_PDB_CALLING_ERROR, {}},
      {"a NULL file name", KELO_PDB_STRING, KELO_PDB_EXECUTION_ERROR, {"Error: could not open \"\""}},
  };
  for (const Case &c : cases) {
    const Outcome o = call(KELO_RGB_IMAGE, KELO_RUN_NONINTERACTIVE, [&](std::vector<KeloParam> &p) {
      if (c.fourth < 0) return;
      KeloParam q;
      q.type = c.fourth;
      q.data.d_string = nullptr;
      p.push_back(q);
    });
    EXPECT_EQ(o.status, c.expected) << c.what;
    EXPECT_EQ(o.after.data, o.before.data) << c.what;
    EXPECT_EQ(o.journal.messages, c.messages) << c.what;
    EXPECT_EQ(o.journal.undo_steps, 0) << c.what;
    EXPECT_TRUE(o.journal.stored.empty()) << c.what;
  }
}

// A stored record from the last-values store, file name without its NUL:
// a from-seed mode renders the same picture as the formulas, and nothing is
// stored again.
TEST(CellscapeDriver, LastValuesRecordIsUsedAsStored) {
  Cellscape_vals stored = cellscape_default_vals;
  stored.initial_value = 9, stored.seed = 4242, stored.scale = 2;
  stored.val.function = 11, stored.val.cyclic_range = 1, stored.hue.diffusion_dist = 7;
  std::memset(stored.last_file_name, 'x', sizeof stored.last_file_name);
  const Outcome o = call(KELO_RGB_IMAGE, KELO_RUN_WITH_LAST_VALS, nullptr, &stored, sizeof stored);
  EXPECT_EQ(o.status, KELO_PDB_SUCCESS);
  EXPECT_EQ(o.after.data, rendered(o.before, stored).data);
  EXPECT_EQ(o.journal.displays_flushed, 1);
  EXPECT_TRUE(o.journal.stored.empty());
  EXPECT_EQ(std::strlen(VALS.last_file_name), 255u);
}

// A record of another size counts as nothing stored: the defaults, with a
// seed from the clock.
TEST(CellscapeDriver, ForeignRecordGivesTheDefaults) {
  const char foreign[16] = "not the record";
  const time_t before = std::time(nullptr);
  const Outcome o = call(KELO_RGB_IMAGE, KELO_RUN_WITH_LAST_VALS, nullptr, foreign, sizeof foreign);
  const time_t after = std::time(nullptr);
  EXPECT_EQ(o.status, KELO_PDB_SUCCESS);
  EXPECT_TRUE(VALS.seed == before % 32768 || VALS.seed == after % 32768) << VALS.seed;
  Cellscape_vals expected = cellscape_default_vals;
  expected.seed = VALS.seed;
  EXPECT_EQ(o.after.data, rendered(o.before, expected).data);
}

}  // namespace
