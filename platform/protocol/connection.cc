/*
 * Moves framed messages over a stream socket and pairs passed descriptors with their frames.
 * Outgoing frames are encoded whole, then written by send or gathered in out_ by post until a
 * flush; both end in send_raw, which keeps the order of the calls on the wire. Incoming bytes go
 * through fill into in_, and receive cuts one frame at a time from there. Stream offsets link the
 * two: fill notes which bytes a descriptor came with, and receive compares that range with the
 * frame's own. Both directions try the I/O first and wait only when it would block.
 */
#include "connection.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace kelo::protocol {

void UniqueFd::reset(int fd) {
  // Closes what was held before taking fd, so fd must not be the descriptor already held.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Connection::Connection(int fd, bool host) : fd_(fd), host_(host) {}

Connection::~Connection() { drop_fds(); }

// Callers have already tried the I/O, so even a deadline in the past allows one attempt before
// Timeout.
Connection::Status Connection::wait(short events, Clock::time_point deadline,
                                    std::string &error) {
  for (;;) {
    int timeout_ms = -1;
    if (deadline != kNoDeadline) {
      // The cast cuts fractions off: 2.7 ms left gives 2 and then a poll of 3. Long waits are
      // capped at 1 << 30 ms, about 12 days, to fit an int, and the loop then goes round again.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return Status::Timeout;
      // Round up so that a wait never ends just before the deadline.
      timeout_ms = int(std::min<int64_t>(left.count() + 1, 1 << 30));
    }
    struct pollfd p = {fd_.get(), events, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r > 0) return Status::Ok;  // readable, writable, hung up or in error: the I/O call tells
    if (r == 0) continue;          // the loop's deadline check decides
    if (errno == EINTR) continue;
    error = std::string("poll: ") + strerror(errno);
    return Status::Failed;
  }
}

Connection::Status Connection::send_raw(const void *data, size_t size, std::string &error,
                                        Clock::time_point deadline, int pass_fd) {
  if (!fd_.valid()) {
    error = "connection closed";
    return Status::Closed;
  }
  const uint8_t *p = static_cast<const uint8_t *>(data);
  size_t done = 0;
  // Without a descriptor to pass this starts out true, and no control block is attached.
  bool fd_sent = pass_fd < 0;
  while (done < size) {
    struct iovec iov = {const_cast<uint8_t *>(p + done), size - done};
    struct msghdr mh = {};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (!fd_sent) {
      std::memset(control, 0, sizeof control);
      mh.msg_control = control;
      mh.msg_controllen = sizeof control;
      struct cmsghdr *c = CMSG_FIRSTHDR(&mh);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(c), &pass_fd, sizeof(int));
    }
    // MSG_DONTWAIT turns a full socket buffer into EAGAIN, which leaves the waiting to wait() and
    // its deadline.
    ssize_t n = sendmsg(fd_.get(), &mh, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      done += size_t(n);
      // The first successful write carries the descriptor, even if it took only part of the bytes;
      // attaching it again to the rest would pass a duplicate.
      fd_sent = true;
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      Status s = wait(POLLOUT, deadline, error);
      if (s != Status::Ok) return s;
      continue;
    }
    if (errno == EPIPE || errno == ECONNRESET) {
      error = "connection closed by the other side";
      return Status::Closed;
    }
    error = std::string("send: ") + strerror(errno);
    return Status::Failed;
  }
  return Status::Ok;
}

Connection::Status Connection::send(const Msg &msg, std::string &error, int pass_fd,
                                    Clock::time_point deadline) {
  std::vector<uint8_t> frame;
  if (!encode_message(msg, frame, error)) return Status::Failed;
  uint32_t type = uint32_t(type_of(msg));
  // Caught before anything is written, since the receiver fails on a missing or an extra
  // descriptor.
  if (carries_fd(type) != (pass_fd >= 0)) {
    error = std::string(type_name(type)) +
            (pass_fd >= 0 ? " carries no file descriptor" : " needs a file descriptor");
    return Status::Failed;
  }
  if (!out_.empty()) {
    if (pass_fd >= 0) {
      // The descriptor travels with a write that starts at its own frame.
      Status s = flush(error, deadline);
      if (s != Status::Ok) return s;
    } else {
      out_.insert(out_.end(), frame.begin(), frame.end());
      return flush(error, deadline);
    }
  }
  return send_raw(frame.data(), frame.size(), error, deadline, pass_fd);
}

Connection::Status Connection::post(const Msg &msg, std::string &error,
                                    Clock::time_point deadline) {
  if (carries_fd(uint32_t(type_of(msg)))) {
    error = std::string(type_name(uint32_t(type_of(msg)))) + " cannot be posted";
    return Status::Failed;
  }
  std::vector<uint8_t> frame;
  if (!encode_message(msg, frame, error)) return Status::Failed;
  out_.insert(out_.end(), frame.begin(), frame.end());
  return out_.size() >= kPostLimit ? flush(error, deadline) : Status::Ok;
}

Connection::Status Connection::flush(std::string &error, Clock::time_point deadline) {
  if (out_.empty()) return Status::Ok;
  Status s = send_raw(out_.data(), out_.size(), error, deadline);
  // send_raw does not tell how much went out before a failure, so the rest could not be resumed at
  // the right byte.
  out_.clear();
  if (out_.capacity() > 4 * kPostLimit) out_.shrink_to_fit();
  return s;
}

void Connection::drop_fds() {
  for (const PassedFd &p : pending_fds_) ::close(p.fd);
  pending_fds_.clear();
}

Connection::Status Connection::fill(size_t need, std::string &error,
                                    Clock::time_point deadline) {
  constexpr size_t kReadSize = 64 << 10;
  if (in_start_ > 0) {  // move the unread rest to the front
    std::memmove(in_.data(), in_.data() + in_start_, in_end_ - in_start_);
    // Keeps in_offset_ the stream position of in_[0], on which the descriptor ranges depend.
    in_offset_ += in_start_;
    in_end_ -= in_start_;
    in_start_ = 0;
  }
  // receive asks for more than is buffered, so want exceeds in_end_ and the read has room. A read
  // into no room would give 0 and look like the end of the stream.
  const size_t want = std::max(need, kReadSize);
  if (in_end_ == 0 && in_.size() > 4 * want)
    std::vector<uint8_t>(want).swap(in_);  // give back the room a large message took
  else if (in_.size() < want)
    in_.resize(want);
  for (;;) {
    struct iovec iov = {in_.data() + in_end_, in_.size() - in_end_};
    struct msghdr mh = {};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    alignas(struct cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
    mh.msg_control = control;
    mh.msg_controllen = sizeof control;
    ssize_t n = recvmsg(fd_.get(), &mh, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        Status s = wait(POLLIN, deadline, error);
        if (s != Status::Ok) return s;
        continue;
      }
      if (errno == ECONNRESET && in_end_ == 0) {
        error = "connection closed by the other side";
        return Status::Closed;
      }
      error = std::string("receive: ") + strerror(errno);
      return Status::Failed;
    }
    // With 100 bytes dropped from the front earlier, 20 still waiting and 50 just read, the range
    // is [120, 170).
    const uint64_t from = in_offset_ + in_end_, to = from + uint64_t(n);
    size_t count = 0;
    for (struct cmsghdr *c = CMSG_FIRSTHDR(&mh); c != nullptr; c = CMSG_NXTHDR(&mh, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      size_t fds = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < fds; i++) {
        int f;
        std::memcpy(&f, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
        // Recorded before the checks below, so that drop_fds in receive closes them when the read
        // is refused.
        pending_fds_.push_back({f, from, to});
        count++;
      }
    }
    // One read brings at most one descriptor; at most one more can be waiting
    // for the frame being completed.
    if ((mh.msg_flags & MSG_CTRUNC) || count > 1 || pending_fds_.size() > 2) {
      error = "too many file descriptors passed";
      return Status::Failed;
    }
    if (n == 0) {
      // With bytes still waiting, the end falls inside a frame, because receive calls fill only
      // when no whole frame is buffered.
      if (in_end_ == 0) {
        error = "connection closed by the other side";
        return Status::Closed;
      }
      error = "connection closed in the middle of a message";
      return Status::Failed;
    }
    in_end_ += size_t(n);
    return Status::Ok;
  }
}

Connection::Status Connection::receive(Msg &msg, UniqueFd &passed_fd, std::string &error,
                                       Clock::time_point deadline) {
  passed_fd.reset();
  if (!fd_.valid()) {
    error = "connection closed";
    return Status::Closed;
  }
  uint32_t type = 0, length = 0;
  for (;;) {
    const size_t have = in_end_ - in_start_;
    size_t need = kHeaderSize;
    if (have >= kHeaderSize) {
      // Checked before the length is used, so an oversized length never makes fill grow the
      // buffer.
      if (!check_header(in_.data() + in_start_, host_, type, length, error)) {
        drop_fds();
        return Status::Failed;
      }
      need = kHeaderSize + size_t(length);
      if (have >= need) break;
    }
    Status s = fill(need, error, deadline);
    if (s != Status::Ok) {
      if (s != Status::Timeout) drop_fds();
      return s;
    }
  }
  const uint64_t start = in_offset_ + in_start_, end = start + kHeaderSize + length;
  // Stays valid after the frame is marked as consumed: the indexes move, but the buffer itself is
  // not touched before the next fill.
  const uint8_t *payload = in_.data() + in_start_ + kHeaderSize;
  in_start_ += kHeaderSize + size_t(length);
  if (in_start_ == in_end_) {
    in_offset_ += in_end_;
    in_start_ = in_end_ = 0;
  }
  UniqueFd claimed;
  if (carries_fd(type)) {
    // The descriptor must have come in the read that holds this frame's first byte. For a range of
    // [120, 170), a frame starting at 120 or 169 may claim it, one starting at 170 may not.
    if (pending_fds_.empty() || pending_fds_[0].from > start || pending_fds_[0].to <= start) {
      error = std::string(type_name(type)) + " arrived without its file descriptor";
      drop_fds();
      return Status::Failed;
    }
    claimed.reset(pending_fds_[0].fd);
    pending_fds_.erase(pending_fds_.begin());
  }
  // A descriptor that came with this frame's bytes or before is not for a later one.
  if (!pending_fds_.empty() && pending_fds_[0].to <= end) {
    error = std::string(type_name(type)) +
            (claimed.valid() ? " came with more than one file descriptor"
                             : " came with a file descriptor");
    drop_fds();
    return Status::Failed;
  }
  if (!decode_message(type, payload, length, msg, error)) {
    drop_fds();
    return Status::Failed;
  }
  // Handed over only once the message has decoded; on the failure paths above, claimed closes the
  // descriptor itself.
  passed_fd = std::move(claimed);
  return Status::Ok;
}

}  // namespace kelo::protocol
