// Warnings about files that a program reads again and again (the window
// reads kelorc before each run): each is reported once for a state of its
// file, and again only once the file has changed.
#ifndef KELO_HOST_REPORTED_WARNINGS_H
#define KELO_HOST_REPORTED_WARNINGS_H

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kelo::host {

// The state of a file as stat sees it (device, inode, size, modification and
// change times to the nanosecond); "missing" when it cannot be read.
std::string file_stamp(const std::string &path);

class ReportedWarnings {
 public:
  // Appends to out those of warnings not yet reported under key while its
  // stamp was the one given; a new stamp forgets what was reported before.
  void pass(const std::string &key, const std::string &stamp,
            const std::vector<std::string> &warnings, std::vector<std::string> &out);

 private:
  struct Reported {
    std::string stamp;
    std::set<std::string> warnings;
  };
  std::map<std::string, Reported> reported_;
};

}  // namespace kelo::host

#endif
