// Control-point text: any bytes read without crashing, the xforms come out
// sorted, what the writer prints reads back with every printed xform active,
// and a small render of the flame read stays within its buffer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libifs.h"
#include "random.h"
#include "rect.h"

namespace {

std::string printed(const control_point &cp) {
  char *text = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&text, &size);
  if (f == nullptr) abort();
  print_control_point(f, &cp, FALSE);
  fclose(f);
  std::string s(text, size);
  free(text);
  return s;
}

control_point parsed(std::string text, const control_point &start) {
  control_point cp = start;
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back('\0');
  char *s = buf.data();
  parse_control_point(&s, &cp);
  if (s < buf.data() || s > buf.data() + text.size()) abort();  // the cursor stays in the text
  return cp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  control_point start;
  memset(&start, 0, sizeof start);
  start.width = start.height = 8;
  start.spatial_oversample = 1, start.nbatches = 1, start.white_level = 200;
  start.pixels_per_unit = 4, start.gamma = 2, start.contrast = 1, start.brightness = 1;
  start.spatial_filter_radius = 0.5, start.sample_density = 1;
  flame_random_set_seed(1);
  const control_point cp = parsed(std::string((const char *)data, size), start);
  for (int i = 1; i < NXFORMS; i++)
    if (compare_xforms(&cp.xform[i - 1], &cp.xform[i]) > 0) abort();

  int active = 0, back_active = 0;
  const control_point back = parsed(printed(cp), cp);
  for (int i = 0; i < NXFORMS; i++) {
    active += cp.xform[i].density > 0.0;
    back_active += back.xform[i].density == 1.0;
  }
  if (active != back_active) abort();

  // Whatever was read, rendered small: sizes and counts kept to what a quick
  // run can afford, everything else as read.
  control_point small = cp;
  small.width = 1 + std::abs(cp.width % 16);
  small.height = 1 + std::abs(cp.height % 16);
  small.spatial_oversample = cp.spatial_oversample % 4;
  small.nbatches = cp.nbatches % 3;
  if (!(small.spatial_filter_radius <= 2.0)) small.spatial_filter_radius = 2.0;
  if (!(small.sample_density <= 2.0)) small.sample_density = 2.0;
  if (!(small.zoom <= 4.0)) small.zoom = 4.0;
  std::vector<unsigned char> out((size_t)small.width * small.height * 4 + 1, 0x5a);
  frame_spec spec = {0.0, &small, 1, 0.0};
  render_rectangle(&spec, out.data(), small.width, (int)(size % 3), 4, nullptr);
  if (out.back() != 0x5a) abort();
  return 0;
}
