// A framed message stream over one end of a UNIX stream socket, with file
// descriptors passed beside the bytes (SCM_RIGHTS). Every wait honours a
// deadline; a dead peer shows up as Closed, never as a signal (MSG_NOSIGNAL).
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

  // Sends one message, with pass_fd attached when it is not -1 (the message's
  // type must carry one). Closed when the peer is gone.
  Status send(const Msg &msg, std::string &error, int pass_fd = -1,
              Clock::time_point deadline = kNoDeadline);
  // Receives one message sent by the other side. Closed at a clean end of the
  // stream between messages; Failed (with error) for anything malformed or
  // unexpected, including a file descriptor on a message that carries none.
  Status receive(Msg &msg, UniqueFd &passed_fd, std::string &error,
                 Clock::time_point deadline = kNoDeadline);
  // Sends raw bytes (tests and fuzzing use this to play a broken peer).
  Status send_raw(const void *data, size_t size, std::string &error,
                  Clock::time_point deadline = kNoDeadline, int pass_fd = -1);

 private:
  Status wait(short events, Clock::time_point deadline, std::string &error);
  Status read_exact(uint8_t *buf, size_t size, bool at_boundary, std::string &error,
                    Clock::time_point deadline);

  UniqueFd fd_;
  bool host_;
  std::vector<int> pending_fds_;  // received with the message being read
};

}  // namespace kelo::protocol

#endif
