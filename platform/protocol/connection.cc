#include "connection.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace kelo::protocol {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Connection::Connection(int fd, bool host) : fd_(fd), host_(host) {}

Connection::~Connection() {
  for (int f : pending_fds_) ::close(f);
}

Connection::Status Connection::wait(short events, Clock::time_point deadline,
                                    std::string &error) {
  for (;;) {
    int timeout_ms = -1;
    if (deadline != kNoDeadline) {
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
    ssize_t n = sendmsg(fd_.get(), &mh, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      done += size_t(n);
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
  if (carries_fd(type) != (pass_fd >= 0)) {
    error = std::string(type_name(type)) +
            (pass_fd >= 0 ? " carries no file descriptor" : " needs a file descriptor");
    return Status::Failed;
  }
  return send_raw(frame.data(), frame.size(), error, deadline, pass_fd);
}

Connection::Status Connection::read_exact(uint8_t *buf, size_t size, bool at_boundary,
                                          std::string &error, Clock::time_point deadline) {
  size_t done = 0;
  while (done < size) {
    struct iovec iov = {buf + done, size - done};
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
      if (errno == ECONNRESET && at_boundary && done == 0) {
        error = "connection closed by the other side";
        return Status::Closed;
      }
      error = std::string("receive: ") + strerror(errno);
      return Status::Failed;
    }
    for (struct cmsghdr *c = CMSG_FIRSTHDR(&mh); c != nullptr; c = CMSG_NXTHDR(&mh, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; i++) {
        int f;
        std::memcpy(&f, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
        pending_fds_.push_back(f);
      }
    }
    if ((mh.msg_flags & MSG_CTRUNC) || pending_fds_.size() > 1) {
      error = "too many file descriptors passed";
      return Status::Failed;
    }
    if (n == 0) {
      if (at_boundary && done == 0) {
        error = "connection closed by the other side";
        return Status::Closed;
      }
      error = "connection closed in the middle of a message";
      return Status::Failed;
    }
    done += size_t(n);
  }
  return Status::Ok;
}

Connection::Status Connection::receive(Msg &msg, UniqueFd &passed_fd, std::string &error,
                                       Clock::time_point deadline) {
  passed_fd.reset();
  if (!fd_.valid()) {
    error = "connection closed";
    return Status::Closed;
  }
  auto drop_fds = [&] {
    for (int f : pending_fds_) ::close(f);
    pending_fds_.clear();
  };
  uint8_t header[kHeaderSize];
  Status s = read_exact(header, kHeaderSize, true, error, deadline);
  if (s != Status::Ok) {
    drop_fds();
    return s;
  }
  uint32_t type, length;
  if (!check_header(header, host_, type, length, error)) {
    drop_fds();
    return Status::Failed;
  }
  std::vector<uint8_t> payload(length);
  s = read_exact(payload.data(), length, false, error, deadline);
  if (s != Status::Ok) {
    drop_fds();
    if (s == Status::Closed) s = Status::Failed;
    return s;
  }
  size_t expected = carries_fd(type) ? 1 : 0;
  if (pending_fds_.size() != expected) {
    error = std::string(type_name(type)) +
            (expected ? " arrived without its file descriptor" : " came with a file descriptor");
    drop_fds();
    return Status::Failed;
  }
  if (!decode_message(type, payload.data(), payload.size(), msg, error)) {
    drop_fds();
    return Status::Failed;
  }
  if (expected) {
    passed_fd.reset(pending_fds_[0]);
    pending_fds_.clear();
  }
  return Status::Ok;
}

}  // namespace kelo::protocol
