// A framed message stream over one end of a UNIX stream socket, with file
// descriptors passed beside the bytes (SCM_RIGHTS). Every wait honours a
// deadline; a dead peer shows up as Closed, never as a signal (MSG_NOSIGNAL).
//
// Messages that expect no reply can be posted: they are queued and go out in
// one write with the next send, or at flush. Reading is buffered: one read
// takes in as many frames as have arrived, and a partial frame waits in the
// buffer for its rest. A descriptor belongs to the first frame carrying one
// that starts in the read that brought it, so the sender writes such a frame
// with the descriptor from its first byte, after what was queued.
#ifndef KELO_PROTOCOL_CONNECTION_H
#define KELO_PROTOCOL_CONNECTION_H

#include <chrono>
#include <string>

#include "messages.h"

namespace kelo::protocol {

// An owned file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd &&o) noexcept : fd_(o.release()) {}
  UniqueFd &operator=(UniqueFd &&o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

using Clock = std::chrono::steady_clock;
constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

class Connection {
 public:
  enum class Status { Ok, Closed, Timeout, Failed };

  // Takes ownership of fd. `host` says which side this is: the host receives
  // plug-in messages, the plug-in host messages.
  Connection(int fd, bool host);
  ~Connection();
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  int fd() const { return fd_.get(); }
  bool open() const { return fd_.valid(); }
  void close() { fd_.reset(); }

  // Sends the queued messages and then this one, with pass_fd attached when it
  // is not -1 (the message's type must carry one). Closed when the peer is gone.
  Status send(const Msg &msg, std::string &error, int pass_fd = -1,
              Clock::time_point deadline = kNoDeadline);
  // Queues a message that carries no descriptor; sends the queue once it holds
  // kPostLimit bytes. Failed, queueing nothing, when the message cannot be
  // encoded or carries a descriptor.
  Status post(const Msg &msg, std::string &error, Clock::time_point deadline = kNoDeadline);
  // Sends what is queued. The queue is empty afterwards, also on failure.
  Status flush(std::string &error, Clock::time_point deadline = kNoDeadline);
  size_t queued() const { return out_.size(); }
  static constexpr size_t kPostLimit = 64 << 10;

  // Receives one message sent by the other side. Closed at a clean end of the
  // stream between messages; Failed (with error) for anything malformed or
  // unexpected, including a file descriptor on a message that carries none.
  // A Timeout keeps what has arrived: a later receive goes on from there.
  Status receive(Msg &msg, UniqueFd &passed_fd, std::string &error,
                 Clock::time_point deadline = kNoDeadline);
  // Sends raw bytes (tests and fuzzing use this to play a broken peer).
  Status send_raw(const void *data, size_t size, std::string &error,
                  Clock::time_point deadline = kNoDeadline, int pass_fd = -1);

 private:
  Status wait(short events, Clock::time_point deadline, std::string &error);
  // One read of at least `need` bytes of room into the buffer's free end;
  // waits when nothing has arrived.
  Status fill(size_t need, std::string &error, Clock::time_point deadline);
  void drop_fds();

  UniqueFd fd_;
  bool host_;
  std::vector<uint8_t> out_;  // posted frames not yet sent

  // Received bytes: in_[in_start_, in_end_) is not yet consumed; in_[0] is at
  // stream offset in_offset_.
  std::vector<uint8_t> in_;
  size_t in_start_ = 0, in_end_ = 0;
  uint64_t in_offset_ = 0;
  // A descriptor not yet claimed, with the stream range of the read that
  // brought it.
  struct PassedFd {
    int fd;
    uint64_t from, to;
  };
  std::vector<PassedFd> pending_fds_;
};

}  // namespace kelo::protocol

#endif
