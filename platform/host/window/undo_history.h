// The changes of one image in the host window, for undo and redo: per step
// the rectangle that changed with its pixels before and after, not whole
// images. The oldest steps are dropped once the kept bytes exceed the memory
// budget. Free of GTK.
#ifndef KELO_HOST_WINDOW_UNDO_HISTORY_H
#define KELO_HOST_WINDOW_UNDO_HISTORY_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "session.h"

namespace kelo::host {

// 256 MiB unless KELO_UNDO_MEMORY gives another budget in MiB.
constexpr size_t kDefaultUndoBudget = size_t(256) << 20;

// The rows of `area` from a whole image `width` pixels wide with `bpp` bytes
// a pixel (row-major), and the way back in.
std::vector<uint8_t> crop_area(const std::vector<uint8_t> &pixels, int width, int bpp,
                               const Bounds &area);
void paste_area(std::vector<uint8_t> &pixels, int width, int bpp, const Bounds &area,
                const std::vector<uint8_t> &rows);

class UndoHistory {
 public:
  // For an image `width` pixels wide with `bpp` bytes a pixel.
  UndoHistory(int width, int bpp, size_t budget_bytes);

  // Records that `area` went from `before` to `after` (the area's rows, as
  // crop_area gives them). Steps that could be redone are gone; a step larger
  // than the whole budget is not kept, and none before it can be undone.
  void push(const Bounds &area, std::vector<uint8_t> before, std::vector<uint8_t> after);
  bool can_undo() const { return current_ > 0; }
  bool can_redo() const { return current_ < steps_.size(); }
  // Writes the last step's old pixels (undo) or the next one's new pixels
  // (redo) into `pixels` and returns its area; nullopt, and nothing changes,
  // when there is nothing to do.
  std::optional<Bounds> undo(std::vector<uint8_t> &pixels);
  std::optional<Bounds> redo(std::vector<uint8_t> &pixels);
  size_t bytes() const { return bytes_; }  // pixels kept by all steps
  // True when the current state is not the one last saved (or opened).
  bool modified() const { return saved_ != current_ || saved_dropped_; }
  void mark_saved();

 private:
  struct Step {
    Bounds area;
    std::vector<uint8_t> before, after;
  };
  int width_, bpp_;
  size_t budget_;
  std::deque<Step> steps_;
  size_t current_ = 0;  // steps applied
  size_t saved_ = 0;    // steps applied when saved
  bool saved_dropped_ = false;
  size_t bytes_ = 0;
};

}  // namespace kelo::host

#endif
