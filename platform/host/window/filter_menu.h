// The Filters menu of the host window, built from the procedures' registered
// menu paths: "<Image>/Filters/Artistic/Apply Canvas..." becomes the item
// "Apply Canvas…" in the submenu "Artistic" of Filters. Free of GTK.
#ifndef KELO_HOST_WINDOW_FILTER_MENU_H
#define KELO_HOST_WINDOW_FILTER_MENU_H

#include <string>
#include <vector>

#include "files/procedure_records.h"

namespace kelo::host {

struct FilterItem {
  std::vector<std::string> submenus;  // below Filters, outermost first
  std::string label;                  // a trailing "..." shown as "…"
  std::string procedure;
  bool sensitive = true;  // the registration accepts the image's type
};

// Every procedure whose menu path lies under "<Image>/Filters/", sorted by
// its path (byte order, so that the menu is the same in every locale), with
// the items insensitive whose image types do not take image_type.
std::vector<FilterItem> filter_items(const std::vector<const ProcedureRecord *> &records,
                                     int image_type);

}  // namespace kelo::host

#endif
