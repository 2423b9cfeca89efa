// The preset reader on arbitrary bytes (text or old binary): the record it
// leaves is always checked, and what it read writes and reads again.
#include <cstdint>
#include <cstring>

#include "fuzz_file.h"
#include "presets.h"

namespace {

void check(const brushmill_vals_t &v) {
  if (v.numorientvector < 0 || v.numorientvector > 50) abort();
  if (v.numsizevector < 0 || v.numsizevector > 50) abort();
  if (strnlen(v.selectedbrush, 100) == 100 || strnlen(v.selectedpaper, 100) == 100) abort();
  if (presetdesc.size() > BRUSHMILL_DESC_MAX) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  pcvals = defaultpcvals;
  presetdesc.clear();
  if (loadpreset(fuzz_file(data, size, "")) != 0) abort();
  check(pcvals);
  const brushmill_vals_t first = pcvals;
  const std::string desc = presetdesc;
  const std::string text = preset_text(pcvals, presetdesc);
  pcvals = defaultpcvals;
  presetdesc.clear();
  if (loadpreset(fuzz_file((const uint8_t *)text.data(), text.size(), "")) != 0) abort();
  check(pcvals);
  // The counts and the description come back as written (a description
  // loses only trailing blanks, as every line does).
  if (pcvals.numorientvector != first.numorientvector ||
      pcvals.numsizevector != first.numsizevector)
    abort();
  if (presetdesc != desc.substr(0, presetdesc.size())) abort();
  return 0;
}
