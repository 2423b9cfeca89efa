// Shared by the tests that run the plug-ins through the real `kelo` host:
// a temporary home with image files, the last-values store, and expected
// pictures built pixel by pixel.
#ifndef XENOTONE_TESTS_RUN_SUPPORT_H
#define XENOTONE_TESTS_RUN_SUPPORT_H

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/last_values.h"
#include "kelo.h"
#include "kelo_testing.h"

namespace xenotone_test {

using kelo_testing::Pixels;

// The bytes of a values record, as the store keeps them.
template <typename T>
std::vector<uint8_t> record_bytes(const T &record) {
  std::vector<uint8_t> bytes(sizeof(T));
  std::memcpy(bytes.data(), &record, sizeof(T));
  return bytes;
}

struct Rect {
  int x, y, w, h;
};

// The input with every pixel inside `rect` passed through map (the pixel's
// bpp bytes, changed in place).
inline Pixels expected_image(const Pixels &input, Rect rect,
                             const std::function<void(uint8_t *)> &map) {
  Pixels out = input;
  for (int y = rect.y; y < rect.y + rect.h; y++)
    for (int x = rect.x; x < rect.x + rect.w; x++) map(out.at(x, y));
  return out;
}

// The first differing byte, for readable failures.
inline ::testing::AssertionResult same_pixels(const Pixels &want, const Pixels &got) {
  if (want.width != got.width || want.height != got.height || want.bpp != got.bpp)
    return ::testing::AssertionFailure() << "size " << got.width << "x" << got.height << "x"
                                         << got.bpp << ", want " << want.width << "x"
                                         << want.height << "x" << want.bpp;
  for (size_t i = 0; i < want.data.size(); i++)
    if (want.data[i] != got.data[i]) {
      size_t pixel = i / want.bpp;
      return ::testing::AssertionFailure()
             << "pixel (" << pixel % want.width << ", " << pixel / want.width << ") channel "
             << i % want.bpp << ": " << (int)got.data[i] << ", want " << (int)want.data[i];
    }
  return ::testing::AssertionSuccess();
}

// One picture per row of `values`: pixel x of row y has all channels
// values[x] (alpha 200 + x for RGBA).
inline Pixels value_strip(int type, const std::vector<int> &values) {
  Pixels p = kelo_testing::solid_pixels(type, (int)values.size(), 1,
                                        std::vector<uint8_t>(type == 1 ? 4 : 3, 0));
  for (int x = 0; x < (int)values.size(); x++) {
    uint8_t *px = p.at(x, 0);
    px[0] = px[1] = px[2] = (uint8_t)values[x];
    if (p.bpp == 4) px[3] = (uint8_t)(200 + x);
  }
  return p;
}

class KeloRun : public ::testing::Test {
 protected:
  kelo_testing::TempDir dir;
  std::string home = dir.file("home");
  std::string in = dir.file("in.png");
  std::string out = dir.file("out.png");
  std::string journal = dir.file("journal.json");

  // `kelo run NAME -i in.png -o out.png --journal journal.json` + args.
  kelo_testing::KeloResult run(const std::string &name, const std::vector<std::string> &args) {
    std::vector<std::string> all = {"run", name, "-i", in, "-o", out, "--journal", journal};
    all.insert(all.end(), args.begin(), args.end());
    return kelo_testing::run_kelo(all, home);
  }

  // Writes input, runs, expects success and returns the output picture.
  Pixels run_ok(const std::string &name, const Pixels &input,
                const std::vector<std::string> &args) {
    kelo_testing::write_png(in, input);
    std::filesystem::remove(out);
    kelo_testing::KeloResult r = run(name, args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? kelo_testing::read_image(out) : Pixels{};
  }

  // Puts a record into the last-values store of `home`.
  void store(const std::string &key, const std::vector<uint8_t> &bytes) {
    kelo::host::LastValuesStore s;
    std::string error;
    std::filesystem::create_directories(home);
    ASSERT_TRUE(s.load(home + "/last-values", error)) << error;
    s.set(key, bytes);
    ASSERT_TRUE(s.save(home + "/last-values", error)) << error;
  }

  std::optional<std::vector<uint8_t>> stored(const std::string &key) {
    kelo::host::LastValuesStore s;
    std::string error;
    EXPECT_TRUE(s.load(home + "/last-values", error)) << error;
    return s.get(key);
  }
};

}  // namespace xenotone_test

#endif
