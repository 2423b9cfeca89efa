/*
 * Keeps an image's undo steps as the pixel rows of each changed rectangle, before and after,
 * within a byte budget. Steps below current_ are applied and can be undone; those from it on can
 * be redone. saved_ is the value of current_ at the last save. Undo and redo paste into the
 * caller's pixels, which must hold the state current_ stands for.
 */
#include "undo_history.h"

#include <cstring>

namespace kelo::host {

UndoHistory::UndoHistory(int width, int bpp, size_t budget_bytes)
    : width_(width), bpp_(bpp), budget_(budget_bytes) {}

// Packs the rows without gaps; x2 and y2 are exclusive, and the area must lie within the image.
std::vector<uint8_t> crop_area(const std::vector<uint8_t> &pixels, int width, int bpp,
                               const Bounds &area) {
  const size_t row = size_t(area.x2 - area.x1) * size_t(bpp);
  std::vector<uint8_t> out(row * size_t(area.y2 - area.y1));
  for (int y = area.y1; y < area.y2; y++)
    std::memcpy(out.data() + size_t(y - area.y1) * row,
                pixels.data() + (size_t(y) * size_t(width) + size_t(area.x1)) * size_t(bpp), row);
  return out;
}

void paste_area(std::vector<uint8_t> &pixels, int width, int bpp, const Bounds &area,
                const std::vector<uint8_t> &rows) {
  const size_t row = size_t(area.x2 - area.x1) * size_t(bpp);
  for (int y = area.y1; y < area.y2; y++)
    std::memcpy(pixels.data() + (size_t(y) * size_t(width) + size_t(area.x1)) * size_t(bpp),
                rows.data() + size_t(y - area.y1) * row, row);
}

void UndoHistory::push(const Bounds &area, std::vector<uint8_t> before,
                       std::vector<uint8_t> after) {
  if (area.x2 <= area.x1 || area.y2 <= area.y1) return;  // nothing changed
  while (steps_.size() > current_) {
    bytes_ -= steps_.back().before.size() + steps_.back().after.size();
    steps_.pop_back();
  }
  // The saved state was among the redo steps just discarded, so no undo or redo leads back to it.
  if (saved_ > current_) saved_dropped_ = true;
  // Doubled for before and after: 10 by 5 pixels of 3 bytes cost 300.
  const size_t size = size_t(area.x2 - area.x1) * size_t(area.y2 - area.y1) * size_t(bpp_) * 2;
  if (before.size() * 2 != size || after.size() * 2 != size) return;  // not the area's rows
  if (size > budget_) {
    // Nothing before a step that cannot be kept can be reached again.
    steps_.clear();
    bytes_ = current_ = saved_ = 0;
    saved_dropped_ = true;
    return;
  }
  steps_.push_back({area, std::move(before), std::move(after)});
  bytes_ += size;
  current_++;
  // Drops the oldest first; the new step fits the budget alone, so it stays.
  while (bytes_ > budget_) {
    bytes_ -= steps_.front().before.size() + steps_.front().after.size();
    steps_.pop_front();
    current_--;
    // At 0 the saved state preceded the dropped step.
    if (saved_ == 0) saved_dropped_ = true;
    else saved_--;
  }
}

std::optional<Bounds> UndoHistory::undo(std::vector<uint8_t> &pixels) {
  if (!can_undo()) return std::nullopt;
  const Step &s = steps_[--current_];
  paste_area(pixels, width_, bpp_, s.area, s.before);
  return s.area;
}

std::optional<Bounds> UndoHistory::redo(std::vector<uint8_t> &pixels) {
  if (!can_redo()) return std::nullopt;
  const Step &s = steps_[current_++];
  paste_area(pixels, width_, bpp_, s.area, s.after);
  return s.area;
}

void UndoHistory::mark_saved() {
  saved_ = current_;
  saved_dropped_ = false;
}

}  // namespace kelo::host
