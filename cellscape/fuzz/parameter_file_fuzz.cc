// Parameter files: any bytes parse without crashing, and settings read from
// one write a file that reads back to the same integers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "parameter_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Empty input has nothing to parse and gives fmemopen no buffer to read from.
  if (size == 0) return 0;
  std::vector<char> bytes(data, data + size);
  FILE *in = fmemopen(bytes.data(), bytes.size(), "r");
  if (in == nullptr) return 0;
  CmlParsed parsed;
  const CmlParseResult result = cml_parse_parameter_file(in, &parsed);
  std::fclose(in);
  // A rejected file is a normal result; only accepted input goes on to the round trip.
  if (result != CML_PARSE_OK) return 0;

  Cellscape_vals vals = cellscape_default_vals;
  cml_apply_parameters(&vals, &parsed, 0, 0, "fuzz.cml");
  char *text = nullptr;
  size_t length = 0;
  FILE *out = open_memstream(&text, &length);
  if (out == nullptr || !cml_write_parameter_file(out, &vals)) abort();
  // open_memstream updates text and length only on a flush or close, and this function does
  // neither to out, so reading them here relies on cml_write_parameter_file having done so.
  FILE *again = fmemopen(text, length, "r");
  CmlParsed reread;
  if (again == nullptr || cml_parse_parameter_file(again, &reread) != CML_PARSE_OK) abort();
  std::fclose(again);
  // The reread file is compared with the first parse, not with vals, so a value altered while
  // being applied also aborts.
  for (int c = 0; c < CML_CHANNEL_COUNT; c++)
    if (reread.blocks[c].function != parsed.blocks[c].function ||
        reread.blocks[c].diffusion_dist != parsed.blocks[c].diffusion_dist ||
        reread.blocks[c].range_num != parsed.blocks[c].range_num)
      abort();
  if (reread.seed != parsed.seed || reread.scale != parsed.scale) abort();
  free(text);
  return 0;
}
