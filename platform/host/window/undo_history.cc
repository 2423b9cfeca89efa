#include "undo_history.h"

namespace kelo::host {

UndoHistory::UndoHistory(std::vector<uint8_t> initial, size_t budget_bytes)
    : budget_(budget_bytes) {
  states_.push_back(std::move(initial));
}

void UndoHistory::push(std::vector<uint8_t> pixels) {
  states_.erase(states_.begin() + ptrdiff_t(current_) + 1, states_.end());
  if (saved_ > current_) saved_dropped_ = true;
  states_.push_back(std::move(pixels));
  current_ = states_.size() - 1;
  size_t total = 0;
  for (const auto &s : states_) total += s.size();
  while (states_.size() > 1 && total > budget_) {
    total -= states_.front().size();
    states_.pop_front();
    current_--;
    if (saved_ == 0) saved_dropped_ = true;
    else saved_--;
  }
}

bool UndoHistory::undo() {
  if (!can_undo()) return false;
  current_--;
  return true;
}

bool UndoHistory::redo() {
  if (!can_redo()) return false;
  current_++;
  return true;
}

void UndoHistory::mark_saved() {
  saved_ = current_;
  saved_dropped_ = false;
}

}  // namespace kelo::host
