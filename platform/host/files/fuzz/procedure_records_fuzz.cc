// Procedure records, as they are and sealed with a valid checksum: what
// parses serializes back to the same bytes.
#include <cstdlib>

#include "files/binary_io.h"
#include "files/procedure_records.h"

static void check(const std::string &bytes) {
  std::vector<kelo::host::ProcedureRecord> records;
  std::string error;
  if (!kelo::host::parse_procedure_records(bytes, records, error)) {
    if (error.empty()) abort();
    return;
  }
  if (kelo::host::serialize_procedure_records(records) != bytes) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kelo::host::ByteWriter sealed;
  sealed.raw(data, size);
  sealed.close_with_checksum();
  check(std::string((const char *)data, size));
  check(sealed.str());
  return 0;
}
