// Last-values bytes, as they are and sealed with a valid checksum (so that
// the records themselves get explored): what parses serializes to bytes
// that parse to the same records.
#include <cstdlib>

#include "files/binary_io.h"
#include "files/last_values.h"

static void check(const std::string &bytes) {
  kelo::host::LastValuesStore store;
  std::string error;
  if (!store.parse(bytes, error)) {
    if (error.empty()) abort();
    return;
  }
  kelo::host::LastValuesStore again;
  if (!again.parse(store.serialize(), error) || again.records() != store.records()) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kelo::host::ByteWriter sealed;
  sealed.raw(data, size);
  sealed.close_with_checksum();
  check(std::string((const char *)data, size));
  check(sealed.str());
  return 0;
}
