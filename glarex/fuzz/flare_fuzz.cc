// The flare file reader on arbitrary bytes: a definition or NULL, never a
// crash; a definition read back must write and read again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "flare.h"

namespace {
void quiet(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool init = (g_log_set_default_handler(quiet, nullptr), true);
  (void)init;
  FILE *fp = fmemopen(const_cast<uint8_t *>(data), size, "r");
  if (fp == nullptr) return 0;
  Glarex *g = glarex_read(fp, "fuzz", "fuzz");
  fclose(fp);
  if (g == nullptr) return 0;
  char *buf = nullptr;
  size_t len = 0;
  FILE *out = open_memstream(&buf, &len);
  if (!glarex_write(g, out)) abort();
  fclose(out);
  FILE *in = fmemopen(buf, len, "r");
  Glarex *again = glarex_read(in, "fuzz", "fuzz");
  fclose(in);
  if (again == nullptr) abort();
  glarex_free(again);
  free(buf);
  glarex_free(g);
  return 0;
}
