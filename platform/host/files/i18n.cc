/*
 * Formats printf-style into a GLib-allocated buffer, then copies that into a std::string and frees
 * it.
 */
#include "files/i18n.h"

#include <glib.h>

#include <cstdarg>

namespace kelo::host {

std::string format_message(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  char *s = g_strdup_vprintf(format, ap);
  va_end(ap);
  std::string out(s ? s : "");
  g_free(s);
  return out;
}

}  // namespace kelo::host
