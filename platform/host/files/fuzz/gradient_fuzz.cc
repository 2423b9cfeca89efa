// Gradient files: a parsed gradient samples to colours within 0..1 at any
// position, and its uniform samples have the requested count.
#include <cmath>
#include <cstdlib>

#include "files/gradients.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kelo::host::Gradient g;
  std::string error;
  if (!kelo::host::parse_gradient(std::string((const char *)data, size), g, error, "fuzz")) {
    if (error.empty()) abort();
    return 0;
  }
  const double probes[] = {-1.0, 0.0, 1e-300, 0.25, 0.5, 0.999999, 1.0, 2.0, NAN};
  for (double t : probes) {
    double rgba[4];
    g.sample(t, rgba);
    for (double v : rgba)
      if (!(v >= 0.0 && v <= 1.0)) abort();
  }
  kelo::host::GradientSet set;
  set.add(g);
  if (!set.set_active(g.name) || set.sample_uniform(7).size() != 28) abort();
  return 0;
}
