/*
 * Turns registered menu paths into a sorted list of menu items. Each path under the Filters root
 * is split at its slashes: the last part becomes the label, the ones before it the submenus.
 */
#include "filter_menu.h"

#include <algorithm>

#include "image_types.h"

namespace kelo::host {

namespace {

constexpr char kFiltersRoot[] = "<Image>/Filters/";

// Empty parts are dropped, so "Blur//Soft" gives Blur and Soft.
std::vector<std::string> split_path(const std::string &path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    const std::string part = path.substr(start, slash == std::string::npos ? slash : slash - start);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string::npos) return parts;
    start = slash + 1;
  }
}

}  // namespace

std::vector<FilterItem> filter_items(const std::vector<const ProcedureRecord *> &records,
                                     int image_type) {
  std::vector<FilterItem> items;
  const std::string root = kFiltersRoot;
  for (const ProcedureRecord *r : records) {
    if (r->menu_path.compare(0, root.size(), root) != 0) continue;
    std::vector<std::string> parts = split_path(r->menu_path.substr(root.size()));
    // A path that is only the root has no label to show.
    if (parts.empty()) continue;
    FilterItem item;
    item.label = parts.back();
    parts.pop_back();
    const std::string dots = "...";
    // The strict comparison leaves a label that is nothing but "..." as it is.
    if (item.label.size() > dots.size() &&
        item.label.compare(item.label.size() - dots.size(), dots.size(), dots) == 0)
      item.label.replace(item.label.size() - dots.size(), dots.size(), "\u2026");
    item.submenus = std::move(parts);
    item.procedure = r->name;
    item.sensitive = image_types_accept(r->image_types, image_type);
    items.push_back(std::move(item));
  }
  // By the whole path, so that submenus and items of one level interleave by name.
  const auto path_of = [](const FilterItem &f) {
    // The procedure name comes last to break ties: std::sort is not stable, and two procedures may
    // register the same path.
    std::vector<std::string> path = f.submenus;
    path.push_back(f.label);
    path.push_back(f.procedure);
    return path;
  };
  std::sort(items.begin(), items.end(),
            [&](const FilterItem &a, const FilterItem &b) { return path_of(a) < path_of(b); });
  return items;
}

}  // namespace kelo::host
