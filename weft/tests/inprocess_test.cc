// Direct calls of the plug-in's run with any parameter list, served by an
// in-process host.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "expected_canvas.h"
#include "frame.h"
#include "kelo_testing.h"
#include "weft.h"

namespace {

using kelo_testing::InProcessHost;
using kelo_testing::Pixels;

// Drives the plug-in's run entry without a separate process and checks the returned status, the
// global svals record and what the host saw. A test adds its image and any stored bytes to an
// InProcessHost, attaches it, goes through call(), and detaches before it reads pixels, journal or
// stored values. record() packs a direction and a depth into the byte form of a stored record.
// Since svals outlives a call, it has to be reset between cases.
std::vector<uint8_t> record(gint32 direction, gint32 depth) {
  std::vector<uint8_t> bytes(8);
  // Direction takes bytes 0 to 3 and depth bytes 4 to 7, in the machine's own byte order;
  // record(3, 13) is 3 0 0 0 13 0 0 0 on a little-endian machine.
  std::memcpy(bytes.data(), &direction, 4);
  std::memcpy(bytes.data() + 4, &depth, 4);
  return bytes;
}

class WeftInProcess : public ::testing::Test {
 protected:
  // run changes svals, so without this reset one test's values would leak into the next.
  void SetUp() override { svals = kWeftDefaults; }

  // Calls run with these records (run mode, image, drawable filled in by the
  // caller) and returns the status.
  gint32 call(std::vector<KeloParam> params) {
    gint nret = 0;
    KeloParam *ret = nullptr;
    PLUG_IN_INFO.run_proc(WEFT_PROCEDURE, (gint)params.size(),
                          params.empty() ? nullptr : params.data(), &nret, &ret);
    // The checks are EXPECT because ASSERT returns without a value and cannot be used in a
    // function that returns a status.
    EXPECT_EQ(nret, 1);
    EXPECT_EQ(ret[0].type, KELO_PDB_STATUS);
    return ret[0].data.d_status;
  }

  static std::vector<KeloParam> params(gint32 run_mode, gint32 image, gint32 drawable,
                                       std::vector<gint32> own) {
    // The three leading parameters are fixed and the plug-in's own values follow, so a full
    // non-interactive call has five.
    std::vector<KeloParam> p(3 + own.size());
    p[0].type = KELO_PDB_INT32, p[0].data.d_int32 = run_mode;
    p[1].type = KELO_PDB_IMAGE, p[1].data.d_image = image;
    p[2].type = KELO_PDB_DRAWABLE, p[2].data.d_drawable = drawable;
    for (size_t i = 0; i < own.size(); i++)
      p[3 + i].type = KELO_PDB_INT32, p[3 + i].data.d_int32 = own[i];
    return p;
  }
};

TEST_F(WeftInProcess, WrongParameterCountsAreCallingErrors) {
  const Pixels input = kelo_testing::make_pixels(KELO_RGB_IMAGE, 16, 9, 4);
  // These give three, four and six parameters in all. The last list starts with a valid direction
  // and depth, so only the surplus value can cause the error.
  for (const std::vector<gint32> &own : std::vector<std::vector<gint32>>{{}, {1}, {1, 4, 0}}) {
    SCOPED_TRACE(own.size());
    InProcessHost host;
    const int32_t drawable = host.add_image(input);
    host.attach();
    EXPECT_EQ(call(params(KELO_RUN_NONINTERACTIVE, host.image_of(drawable), drawable, own)),
              KELO_PDB_CALLING_ERROR);
    host.detach();
    EXPECT_EQ(host.pixels(drawable).data, input.data);
    EXPECT_EQ(host.journal().undo_steps, 0);
    EXPECT_FALSE(host.stored(WEFT_DATA_KEY));
  }
}

TEST_F(WeftInProcess, MissingRecordsOrDrawableAreCallingErrors) {
  InProcessHost host;
  const int32_t drawable = host.add_image(kelo_testing::make_pixels(KELO_GRAY_IMAGE, 4, 4));
  host.attach();
  EXPECT_EQ(call({}), KELO_PDB_CALLING_ERROR);
  // Dropping the drawable leaves just the run mode and the image.
  std::vector<KeloParam> two = params(KELO_RUN_WITH_LAST_VALS, 0, drawable, {});
  two.pop_back();
  EXPECT_EQ(call(two), KELO_PDB_CALLING_ERROR);
  // The values 0 and 4 are valid here, so the unknown drawable id is what must be refused.
  EXPECT_EQ(call(params(KELO_RUN_NONINTERACTIVE, 0, drawable + 1000, {0, 4})),
            KELO_PDB_CALLING_ERROR);
  host.detach();
  EXPECT_EQ(host.journal().undo_steps, 0);
}

// Both values are copied before the checks; a failed check leaves them in the
// record, unused.
TEST_F(WeftInProcess, ValuesAreCopiedEvenWhenACheckFails) {
  const Pixels input = kelo_testing::make_pixels(KELO_RGB_IMAGE, 8, 8, 6);
  InProcessHost host;
  const int32_t drawable = host.add_image(input);
  host.attach();
  // Direction 2 is valid and depth 0 is not, which shows that the copy does not stop at the bad
  // value.
  EXPECT_EQ(call(params(KELO_RUN_NONINTERACTIVE, host.image_of(drawable), drawable, {2, 0})),
            KELO_PDB_CALLING_ERROR);
  EXPECT_EQ(svals.direction, 2);
  EXPECT_EQ(svals.depth, 0);
  host.detach();
  EXPECT_EQ(host.pixels(drawable).data, input.data);
}

// Records read from the store are brought into range; a record of another
// size, or one under the procedure name, is not used.
TEST_F(WeftInProcess, StoredRecords) {
  // The fourth record is 12 bytes long and begins with direction 1 and depth 9; the expected 0 and
  // 4 are the defaults, so its leading bytes must not be used either.
  struct Case {
    const char *key;
    std::vector<uint8_t> bytes;
    int direction, depth;
  } cases[] = {
      {WEFT_DATA_KEY, record(3, 13), 3, 13},
      {WEFT_DATA_KEY, record(9, 999), 4, 50},
      {WEFT_DATA_KEY, record(-5, -5), 0, 1},
      {WEFT_DATA_KEY, {1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0}, 0, 4},
      {WEFT_PROCEDURE, record(2, 30), 0, 4},
  };
  const Pixels input = kelo_testing::make_pixels(KELO_RGBA_IMAGE, 20, 12, 8);
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.key) + " " + std::to_string(k.bytes.size()) + " bytes");
    // SetUp runs once per test, not per case, so the record left by the previous case is cleared
    // here.
    svals = kWeftDefaults;
    InProcessHost host;
    const int32_t drawable = host.add_image(input);
    host.set_last_values(k.key, k.bytes.data(), k.bytes.size());
    host.attach();
    EXPECT_EQ(call(params(KELO_RUN_WITH_LAST_VALS, host.image_of(drawable), drawable, {})),
              KELO_PDB_SUCCESS);
    host.detach();
    EXPECT_EQ(host.pixels(drawable).data,
              weft_test::expected_canvas(input, k.direction, k.depth).data);
    EXPECT_EQ(svals.direction, k.direction);
    EXPECT_EQ(svals.depth, k.depth);
    // The bytes must come back as they were put in: 9 and 999 are clamped to 4 and 50 in svals but
    // not written back.
    EXPECT_EQ(host.stored(k.key), k.bytes) << "a last-values run stores nothing";
  }
}

// An unknown run mode runs the filter with the record as it is.
TEST_F(WeftInProcess, UnknownRunModeUsesTheCurrentRecord) {
  const Pixels input = kelo_testing::make_pixels(KELO_GRAY_IMAGE, 10, 10, 9);
  // These differ from the defaults 0 and 4, so the expected pixels can only come from this record.
  svals = {1, 20};
  InProcessHost host;
  const int32_t drawable = host.add_image(input);
  host.attach();
  EXPECT_EQ(call(params(7, host.image_of(drawable), drawable, {})), KELO_PDB_SUCCESS);
  host.detach();
  EXPECT_EQ(host.pixels(drawable).data, weft_test::expected_canvas(input, 1, 20).data);
  EXPECT_FALSE(host.stored(WEFT_DATA_KEY));
}

}  // namespace
