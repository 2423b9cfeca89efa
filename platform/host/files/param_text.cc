/*
 * Converts text into a typed parameter value, chosen by a numeric type code, and gives those codes
 * printable names. parse_param_value picks a strict helper for the type, fills a local value and
 * hands it to the caller only on success. The number helpers separate malformed text from a number
 * outside the range, which decides the error message. Every message starts with the parameter's
 * name.
 */
#include "files/param_text.h"

#include <glib.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "files/i18n.h"
#include "kelo.h"

namespace kelo::host {

namespace {

// Optional sign, then decimal digits only: no blanks, no base prefixes.
bool parse_integer(const std::string &text, long lo, long hi, int32_t &out, bool &out_of_range) {
  out_of_range = false;
  size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  // Refuses a lone sign or empty text, and also leading blanks, which strtoll would skip. After
  // this test strtoll consumes the whole text, so end needs no check.
  if (i == text.size() || text.find_first_not_of("0123456789", i) != std::string::npos)
    return false;
  errno = 0;
  char *end = nullptr;
  long long v = strtoll(text.c_str(), &end, 10);
  // strtoll clamps on overflow and sets ERANGE, which is why errno is cleared first. With the INT8
  // limits "128" parses well but exceeds hi, so it is reported as out of range and not as
  // malformed.
  if (errno == ERANGE || v < lo || v > hi) {
    out_of_range = true;
    return false;
  }
  out = (int32_t)v;
  return true;
}

// Plain decimal notation with an optional exponent, read in the C locale
// whatever the process locale; nan, inf, hexadecimal and overflow fail.
bool parse_float(const std::string &text, double &out, bool &out_of_range) {
  out_of_range = false;
  // The letters of nan, inf and hexadecimal are shut out here, but sequences such as "1-2" or "e"
  // still get through; the end check below refuses those.
  if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos)
    return false;
  errno = 0;
  char *end = nullptr;
  double v = g_ascii_strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return false;
  // ERANGE is set for overflow and underflow alike, and the size of v tells them apart: "1e999"
  // becomes infinite and fails, while "1e-999" comes back near zero and passes.
  if (!std::isfinite(v) || (errno == ERANGE && std::fabs(v) > 1.0)) {
    out_of_range = true;
    return false;
  }
  out = v;  // an underflow gives the nearest representable value
  return true;
}

// Exactly six hex digits after an optional '#': "#ff8000" gives 255, 128, 0. A bad digit later in
// the text leaves earlier channels already written, so callers must ignore rgb on false.
bool parse_color(const std::string &text, uint8_t rgb[3]) {
  size_t i = (!text.empty() && text[0] == '#') ? 1 : 0;
  if (text.size() - i != 6) return false;
  for (int k = 0; k < 3; k++) {
    int hi = g_ascii_xdigit_value(text[i + 2 * k]), lo = g_ascii_xdigit_value(text[i + 2 * k + 1]);
    if (hi < 0 || lo < 0) return false;
    rgb[k] = (uint8_t)(hi * 16 + lo);
  }
  return true;
}

}  // namespace

// Returns string literals that are not translated and must not be freed; an unlisted code gives
// "UNKNOWN" and not null.
const char *param_type_name(int type) {
  switch (type) {
    case KELO_PDB_INT32: return "INT32";
    case KELO_PDB_INT8: return "INT8";
    case KELO_PDB_FLOAT: return "FLOAT";
    case KELO_PDB_STRING: return "STRING";
    case KELO_PDB_COLOR: return "COLOR";
    case KELO_PDB_IMAGE: return "IMAGE";
    case KELO_PDB_DRAWABLE: return "DRAWABLE";
    case KELO_PDB_STATUS: return "STATUS";
    default: return "UNKNOWN";
  }
}

bool parse_param_value(int type, const std::string &name, const std::string &text,
                       ParamValue &out, std::string &error) {
  ParamValue v;
  v.type = type;
  bool out_of_range = false;
  switch (type) {
    case KELO_PDB_INT32:
    case KELO_PDB_IMAGE:
    case KELO_PDB_DRAWABLE:
    case KELO_PDB_STATUS:
      if (!parse_integer(text, INT32_MIN, INT32_MAX, v.i, out_of_range)) {
        error = out_of_range
                    ? format_message(_("%s: '%s' is out of range -2147483648..2147483647"),
                                     name.c_str(), text.c_str())
                    : format_message(_("%s: '%s' is not an integer"), name.c_str(), text.c_str());
        return false;
      }
      break;
    case KELO_PDB_INT8:
      // The range is signed, so "200" is refused; the result goes into the same integer field as
      // the 32-bit types.
      if (!parse_integer(text, -128, 127, v.i, out_of_range)) {
        error = out_of_range ? format_message(_("%s: '%s' is out of range -128..127"),
                                              name.c_str(), text.c_str())
                             : format_message(_("%s: '%s' is not an integer"), name.c_str(),
                                              text.c_str());
        return false;
      }
      break;
    case KELO_PDB_FLOAT:
      if (!parse_float(text, v.f, out_of_range)) {
        error = out_of_range
                    ? format_message(_("%s: '%s' is out of range for a number"), name.c_str(),
                                     text.c_str())
                    : format_message(_("%s: '%s' is not a number (expected a decimal such as 0.5)"),
                                     name.c_str(), text.c_str());
        return false;
      }
      break;
    case KELO_PDB_STRING:
      // Taken as it is, so empty text is a valid string.
      v.s = text;
      break;
    case KELO_PDB_COLOR:
      if (!parse_color(text, v.rgb)) {
        error = format_message(_("%s: '%s' is not a colour (expected RRGGBB or #RRGGBB)"),
                               name.c_str(), text.c_str());
        return false;
      }
      break;
    default:
      error = format_message(_("%s: parameters of type %d cannot be given as text"), name.c_str(),
                             type);
      return false;
  }
  // The only write to out: after any error the caller's value is as it was.
  out = std::move(v);
  return true;
}

}  // namespace kelo::host
