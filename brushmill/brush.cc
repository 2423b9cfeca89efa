// Brush sources.
#include "brush.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "resources.h"
#include "settings.h"

ppm_image brushppm;
gint brushfile = 2;

namespace {

std::string cached_name;
ppm_image cached_brush;

}  // namespace

void load_resource_image(const char *name, ppm_image *target) {
  if (resource_name_is_safe(name)) {
    loadppm(name, target);
    return;
  }
  std::fprintf(stderr, "loadppm: Unable to open file \"%s\"!\n", name ? name : "");
  killppm(target);
  newppm(target, 10, 10);
}

void reloadbrush(const char *name, ppm_image *target) {
  // A null name counts as the empty one, and at most 199 characters take part in the comparison
  // and the load.
  const std::string wanted(name ? name : "", name ? strnlen(name, 199) : 0);
  // The pixel test forces the first load even for an empty name, which would otherwise match the
  // initial cached_name.
  if (wanted != cached_name || cached_brush.pixels == nullptr) {
    cached_name = wanted;
    load_resource_image(cached_name.c_str(), &cached_brush);
  }
  // The caller gets its own copy to resize or free, so the cached image stays as loaded.
  copyppm(&cached_brush, target);
  pcvals.colorbrushes = colorfile(cached_name.c_str());
}

int colorfile(const char *name) { return name != nullptr && std::strstr(name, ".ppm") != nullptr; }
