/*
 * Maps a numeric image type to its list name, matches that name against a procedure's
 * comma-separated patterns, and builds the message for a refused image. The matcher goes through
 * the name table, while the message spells each type out in its own translatable text, so a new
 * type needs a case in both switches.
 */
#include "image_types.h"

#include <glib.h>

#include "files/i18n.h"
#include "kelo.h"

namespace kelo::host {

const char *image_type_name(int type) {
  switch (type) {
    case KELO_RGB_IMAGE: return "RGB";
    case KELO_RGBA_IMAGE: return "RGBA";
    case KELO_GRAY_IMAGE: return "GRAY";
    case KELO_GRAYA_IMAGE: return "GRAYA";
    case KELO_INDEXED_IMAGE: return "INDEXED";
    case KELO_INDEXEDA_IMAGE: return "INDEXEDA";
    default: return "";
  }
}

bool image_types_accept(const std::string &image_types, int type) {
  const char *name = image_type_name(type);
  // An unknown type has to be refused here: its empty name would otherwise match the pattern "*".
  if (*name == '\0') return false;
  gchar **patterns = g_strsplit(image_types.c_str(), ",", -1);
  bool accepted = false;
  // Each piece is trimmed in place before matching: with "RGB*, GRAY*", GRAYA fails the first
  // pattern and passes the second. An empty list yields no pieces and accepts nothing.
  for (gchar **p = patterns; *p != nullptr && !accepted; p++)
    accepted = g_pattern_match_simple(g_strstrip(*p), name);
  g_strfreev(patterns);
  return accepted;
}

std::string image_type_mismatch(const std::string &procedure, const std::string &image_types,
                                const std::string &file, int type) {
  // The article goes with the type's name, so each form is its own message.
  const char *format = nullptr;
  switch (type) {
    case KELO_RGB_IMAGE: format = _("%s works on %s images; %s is an RGB image"); break;
    case KELO_RGBA_IMAGE: format = _("%s works on %s images; %s is an RGBA image"); break;
    case KELO_GRAY_IMAGE: format = _("%s works on %s images; %s is a GRAY image"); break;
    case KELO_GRAYA_IMAGE: format = _("%s works on %s images; %s is a GRAYA image"); break;
    case KELO_INDEXED_IMAGE: format = _("%s works on %s images; %s is an INDEXED image"); break;
    case KELO_INDEXEDA_IMAGE: format = _("%s works on %s images; %s is an INDEXEDA image"); break;
    default:
      return format_message(_("%s works on %s images; %s is an image of type %d"),
                            procedure.c_str(), image_types.c_str(), file.c_str(), type);
  }
  return format_message(format, procedure.c_str(), image_types.c_str(), file.c_str());
}

}  // namespace kelo::host
