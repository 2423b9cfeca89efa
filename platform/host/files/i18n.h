// Messages of the host's file modules: translated in the "kelo-std-plugins"
// domain whatever domain the program has made its default, and formatted
// into std::string with file names and user text only as arguments.
#ifndef KELO_HOST_I18N_H
#define KELO_HOST_I18N_H

#include <libintl.h>

#include <string>

#ifndef _
#define _(String) dgettext("kelo-std-plugins", String)
#endif

namespace kelo::host {

std::string format_message(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kelo::host

#endif
