// The settings record's defaults and the plug-in's copies of it.
#include "settings.h"

#include <cstring>

namespace {

// Builds the default record in one function and starts the three global records from it, each with
// its own equal copy. The rest guards data from outside: set_presetdesc limits the description's
// length, and brushmill_vals_sanitize repairs a raw record's names and counts.
brushmill_vals_t make_defaults() {
  brushmill_vals_t v;
  // Also clears the pad fields, the unused vector slots and the color bytes, which get no value
  // below.
  std::memset(&v, 0, sizeof v);
  v.orientnum = 4;
  v.orientfirst = 0.0;
  v.orientlast = 60.0;
  v.orienttype = RULE_VALUE;
  v.brushrelief = 12.0;
  v.reserved = 20.0;
  v.brushdensity = 20.0;
  v.brushgamma = 1.0;
  v.generalbgtype = BG_KEEP;
  v.generaldarkedge = 0.1;
  v.paperrelief = 0.0;
  v.paperscale = 30.0;
  v.paperinvert = 0;
  v.run = 0;
  std::strcpy(v.selectedbrush, "defaultbrush.pgm");
  std::strcpy(v.selectedpaper, "defaultpaper.pgm");
  v.generalpaintedges = 1;
  v.placetype = 0;
  // Straight up the middle of the scale: angle 0 with its sine 0 and cosine 1, at the image centre
  // with weight 1.
  v.orientvector[0] = {0.5, 0.5, 0.0, 0.0, 1.0, 1.0, 0, 0};
  v.numorientvector = 1;
  v.placecenter = 0;
  v.brushaspect = 0.0;
  v.orientangoff = 0.0;
  v.orientstrexp = 1.0;
  v.generaltileable = 0;
  v.paperoverlay = 0;
  v.orientvoronoi = 0;
  v.colorbrushes = 0;
  v.generaldropshadow = 0;
  v.generalshadowdarkness = 20.0;
  v.sizenum = 1;
  v.sizefirst = 10.0;
  v.sizelast = 20.0;
  v.sizetype = RULE_VALUE;
  v.devthresh = 0.1;
  v.sizevector[0] = {0.5, 0.5, 50.0, 1.0};
  v.numsizevector = 1;
  v.sizestrexp = 1.0;
  v.sizevoronoi = 0;
  v.generalshadowdepth = 10;
  v.generalshadowblur = 4;
  v.colortype = 0;
  v.colornoise = 0.0;
  return v;
}


}  // namespace

const brushmill_vals_t defaultpcvals = make_defaults();
brushmill_vals_t pcvals = make_defaults();
brushmill_vals_t runningvals = make_defaults();
std::string presetdesc;

void set_presetdesc(const std::string &text) {
  size_t n = text.size();
  if (n > BRUSHMILL_DESC_MAX) {
    n = BRUSHMILL_DESC_MAX;
    // Step back over continuation bytes so that no character is split.
    while (n > 0 && ((guchar)text[n] & 0xC0) == 0x80) n--;
  }
  // text[n] is the first byte dropped. If a three-byte character starts at byte 4094, n moves from
  // 4095 to 4094 and the whole character goes.
  presetdesc.assign(text, 0, n);
}

void brushmill_vals_sanitize(brushmill_vals_t *v) {
  v->selectedbrush[sizeof v->selectedbrush - 1] = '\0';
  v->selectedpaper[sizeof v->selectedpaper - 1] = '\0';
  // A count of -3 becomes 0 and 70 becomes 50, so loops over the vectors stay inside the arrays.
  v->numorientvector = vector_count_clamp(v->numorientvector);
  v->numsizevector = vector_count_clamp(v->numsizevector);
}
