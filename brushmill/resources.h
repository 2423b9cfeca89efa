// Brushmill's resource directories (each may hold "Brushes", "Paper" and
// "Presets"): the cached directory list, name lookup and directory listings.
// The list itself comes from a provider that the driver installs (the host's
// "brushmill-path" setting), so this module needs no host connection.
#ifndef BRUSHMILL_RESOURCES_H
#define BRUSHMILL_RESOURCES_H

#include <glib.h>

#include <string>
#include <vector>

using resource_path_provider_t = std::vector<std::string> (*)(void);

// Installs the function that builds the directory list on first use, and
// forgets a list built before.
void set_resource_path_provider(resource_path_provider_t provider);

// The resource directories in search order (built once, then cached); empty
// without a provider.
const std::vector<std::string> &parsepath(void);

// The full name of `name` in the first directory where it exists (a file or
// a directory), or "" when none has it.
std::string findfile(const char *name);

// Like findfile, but only a regular file counts.
std::string findregularfile(const char *name);

struct resource_listing_t {
  std::vector<std::string> names;
  gint selected = -1;  // index into names; -1 when the list is empty
};

// The regular files of `subdir` in every resource directory, each
// directory's names sorted case-insensitively, directories in order. The
// selection is the item equal to the part of `select` after its last "/"
// found in the last directory that has one, else the first item.
resource_listing_t resource_listing(const char *subdir, const char *select);

// A name typed by a user or read from a file that becomes one path
// component: not empty, not "." or "..", no "/" or "\\".
bool resource_plain_name(const char *name);
// A resource name from a preset or stored record ("Brushes/x.pgm",
// "defaultbrush.pgm"): relative, no ".." component, no "\\".
bool resource_name_is_safe(const char *name);

#endif
