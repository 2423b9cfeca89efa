// kelorc text: any bytes parse without crashing; every warning names its line.
#include <cstdlib>

#include "files/kelorc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kelo::host::Kelorc rc;
  std::vector<std::string> warnings;
  rc.parse(std::string((const char *)data, size), "/home/k", "/usr/share/kelo", warnings, "rc");
  for (const std::string &w : warnings)
    if (w.rfind("rc:", 0) != 0) abort();
  return 0;
}
