// Parameter values typed on the command line, checked against the registered
// type: INT32 and INT8 as decimal integers within the type's range (INT8 is
// signed, -128..127), FLOAT as a finite decimal number read in the C locale
// whatever the user's locale, STRING as given, COLOR as RRGGBB or #RRGGBB.
#ifndef KELO_HOST_PARAM_TEXT_H
#define KELO_HOST_PARAM_TEXT_H

#include <cstdint>
#include <string>

namespace kelo::host {

struct ParamValue {
  int type = 0;  // KELO_PDB_*
  int32_t i = 0;  // INT32, INT8, IMAGE, DRAWABLE, STATUS
  double f = 0.0;
  std::string s;
  uint8_t rgb[3] = {0, 0, 0};
};

// False with error ("depth: 'x' is not an integer", "...out of range -128..127")
// naming the parameter.
bool parse_param_value(int type, const std::string &name, const std::string &text,
                       ParamValue &out, std::string &error);
// The type's name as `kelo procedures` prints it ("INT32", "INT8", "FLOAT", ...).
const char *param_type_name(int type);

}  // namespace kelo::host

#endif
