/*
 * Remembers for each key the latest stamp and the warnings already passed on under it. file_stamp
 * makes a string that differs when the file's stat data does, and pass compares such strings only
 * for equality.
 */
#include "reported_warnings.h"

#include <sys/stat.h>

namespace kelo::host {

std::string file_stamp(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "missing";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ctim.tv_sec) + "." +
         std::to_string(st.st_ctim.tv_nsec);
}

void ReportedWarnings::pass(const std::string &key, const std::string &stamp,
                            const std::vector<std::string> &warnings,
                            std::vector<std::string> &out) {
  Reported &r = reported_[key];
  // Only the latest stamp is kept, so returning to an earlier one also reports everything again.
  if (r.stamp != stamp) {
    r.stamp = stamp;
    r.warnings.clear();
  }
  // The set also drops a warning repeated within one call.
  for (const std::string &w : warnings)
    if (r.warnings.insert(w).second) out.push_back(w);
}

}  // namespace kelo::host
