// The states of one image in the host window, for undo and redo: the pixels
// as opened and after each merge. Older states are dropped once the kept
// ones exceed the memory budget (the current state always stays). Free of
// GTK.
#ifndef KELO_HOST_WINDOW_UNDO_HISTORY_H
#define KELO_HOST_WINDOW_UNDO_HISTORY_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace kelo::host {

// 256 MiB unless KELO_UNDO_MEMORY gives another budget in MiB.
constexpr size_t kDefaultUndoBudget = size_t(256) << 20;

class UndoHistory {
 public:
  UndoHistory(std::vector<uint8_t> initial, size_t budget_bytes);

  // A new state after the current one; states that could be redone are gone.
  void push(std::vector<uint8_t> pixels);
  bool can_undo() const { return current_ > 0; }
  bool can_redo() const { return current_ + 1 < states_.size(); }
  // Steps back or forward; false (and nothing changes) when there is nothing to do.
  bool undo();
  bool redo();
  const std::vector<uint8_t> &current() const { return states_[current_]; }
  // True when the current state is not the one last saved (or opened).
  bool modified() const { return saved_ != current_ || saved_dropped_; }
  void mark_saved();

 private:
  std::deque<std::vector<uint8_t>> states_;
  size_t current_ = 0, saved_ = 0;
  bool saved_dropped_ = false;
  size_t budget_;
};

}  // namespace kelo::host

#endif
