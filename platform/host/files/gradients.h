// The host's gradients: named piecewise-linear RGBA stop lists read from our
// own text files (see data/gradients), in name order (Unicode case folded,
// ties in byte order), with one active gradient.
#ifndef KELO_HOST_GRADIENTS_H
#define KELO_HOST_GRADIENTS_H

#include <functional>
#include <string>
#include <vector>

namespace kelo::host {

struct GradientStop {
  double position;  // 0..1, non-decreasing
  double r, g, b, a;  // 0..1
};

struct Gradient {
  std::string name;  // may hold blanks and backslashes
  std::vector<GradientStop> stops;
  // RGBA at position t in 0..1 (clamped), linear between stops.
  void sample(double t, double rgba[4]) const;
};

// Parses one gradient file; false with error (file:line: what) when malformed.
bool parse_gradient(const std::string &text, Gradient &out, std::string &error,
                    const std::string &source_name = "gradient");

class GradientSet {
 public:
  // Loads every regular file of each folder in order; a name seen again is
  // skipped. Bad files are reported in warnings and skipped.
  void load_dirs(const std::vector<std::string> &dirs, std::vector<std::string> &warnings);
  // The same, done by the first call below that looks at the set (add too),
  // each warning of that load passed to warn: a run whose plug-in never asks
  // for a gradient reads none of the files.
  void load_dirs_on_first_use(std::vector<std::string> dirs,
                              std::function<void(const std::string &)> warn);
  void add(Gradient g);
  std::vector<std::string> names();
  const std::string &active();
  bool set_active(const std::string &name);  // false (unchanged) for unknown names
  // n RGBA quadruples at i / (n - 1) of the active gradient (n = 1: position 0).
  std::vector<double> sample_uniform(int n);

 private:
  void load_pending();

  std::vector<std::string> pending_dirs_;
  std::function<void(const std::string &)> pending_warn_;
  std::vector<Gradient> gradients_;
  std::string active_;         // until set_active, the first name in order
  bool active_chosen_ = false;
};

}  // namespace kelo::host

#endif
