#include "undo_history.h"

#include <cstring>

namespace kelo::host {

UndoHistory::UndoHistory(int width, int bpp, size_t budget_bytes)
    : width_(width), bpp_(bpp), budget_(budget_bytes) {}

std::vector<uint8_t> UndoHistory::crop(const std::vector<uint8_t> &pixels, const Bounds &b) const {
  const size_t row = size_t(b.x2 - b.x1) * size_t(bpp_);
  std::vector<uint8_t> out(row * size_t(b.y2 - b.y1));
  for (int y = b.y1; y < b.y2; y++)
    std::memcpy(out.data() + size_t(y - b.y1) * row,
                pixels.data() + (size_t(y) * size_t(width_) + size_t(b.x1)) * size_t(bpp_), row);
  return out;
}

void UndoHistory::paste(std::vector<uint8_t> &pixels, const Bounds &b,
                        const std::vector<uint8_t> &from) const {
  const size_t row = size_t(b.x2 - b.x1) * size_t(bpp_);
  for (int y = b.y1; y < b.y2; y++)
    std::memcpy(pixels.data() + (size_t(y) * size_t(width_) + size_t(b.x1)) * size_t(bpp_),
                from.data() + size_t(y - b.y1) * row, row);
}

void UndoHistory::push(const std::vector<uint8_t> &before, const std::vector<uint8_t> &after,
                       const Bounds &area) {
  if (area.x2 <= area.x1 || area.y2 <= area.y1) return;  // nothing changed
  while (steps_.size() > current_) {
    bytes_ -= steps_.back().before.size() + steps_.back().after.size();
    steps_.pop_back();
  }
  if (saved_ > current_) saved_dropped_ = true;
  const size_t size = size_t(area.x2 - area.x1) * size_t(area.y2 - area.y1) * size_t(bpp_) * 2;
  if (size > budget_) {
    // Nothing before a step that cannot be kept can be reached again.
    steps_.clear();
    bytes_ = current_ = saved_ = 0;
    saved_dropped_ = true;
    return;
  }
  steps_.push_back({area, crop(before, area), crop(after, area)});
  bytes_ += size;
  current_++;
  while (bytes_ > budget_) {
    bytes_ -= steps_.front().before.size() + steps_.front().after.size();
    steps_.pop_front();
    current_--;
    if (saved_ == 0) saved_dropped_ = true;
    else saved_--;
  }
}

std::optional<Bounds> UndoHistory::undo(std::vector<uint8_t> &pixels) {
  if (!can_undo()) return std::nullopt;
  const Step &s = steps_[--current_];
  paste(pixels, s.area, s.before);
  return s.area;
}

std::optional<Bounds> UndoHistory::redo(std::vector<uint8_t> &pixels) {
  if (!can_redo()) return std::nullopt;
  const Step &s = steps_[current_++];
  paste(pixels, s.area, s.after);
  return s.area;
}

void UndoHistory::mark_saved() {
  saved_ = current_;
  saved_dropped_ = false;
}

}  // namespace kelo::host
