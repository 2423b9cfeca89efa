// A procedure's registered image types ("RGB*, GRAY*") against the type of
// an image kelo opened, in the words kelo tells the user.
#ifndef KELO_HOST_IMAGE_TYPES_H
#define KELO_HOST_IMAGE_TYPES_H

#include <string>

namespace kelo::host {

// The type's name as image-type lists write it: RGB, RGBA, GRAY, GRAYA,
// INDEXED, INDEXEDA ("" for anything else).
const char *image_type_name(int type);

// Whether the comma-separated list of names and patterns ("RGB*" for RGB and
// RGBA, "*" for every type) takes the type.
bool image_types_accept(const std::string &image_types, int type);

// "NAME works on TYPES images; FILE is a GRAY image".
std::string image_type_mismatch(const std::string &procedure, const std::string &image_types,
                                const std::string &file, int type);

}  // namespace kelo::host

#endif
