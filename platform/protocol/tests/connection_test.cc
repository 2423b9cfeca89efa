/*
 * Runs both ends of a Connection in one process over a socket pair and checks what each end
 * delivers, refuses or waits for. Well-formed traffic goes through send, post and flush; damaged,
 * cut or mismatched traffic is built byte by byte and written with send_raw, or with sendmsg
 * directly, and the other end's receive has to name the fault. Most tests run in a single thread,
 * so what one end writes must fit the socket buffer until the other end reads it; the large
 * message therefore gets its own writer thread. Receives without a deadline rely on the data, or
 * the peer's close, being there already.
 */
#include "connection.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <thread>

using namespace kelo::protocol;
using namespace std::chrono_literals;

namespace {

// Two connected ends for one test. The flag tells a Connection which side it is on, and so which
// message types it accepts: the end made with true refuses an Ack, which only a host sends. Pair
// closes neither descriptor itself.
struct Pair {
  Pair() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    host = std::make_unique<Connection>(fds[0], true);
    plugin = std::make_unique<Connection>(fds[1], false);
  }
  std::unique_ptr<Connection> host, plugin;
};

// Builds a frame by hand, without encode_message and its checks, so that tests can write types and
// payloads the encoder would refuse. A Flush (type 7) with four payload bytes starts 07 00 00 00
// 04 00 00 00.
std::vector<uint8_t> frame(uint32_t type, std::vector<uint8_t> payload) {
  std::vector<uint8_t> f(kHeaderSize);
  for (int i = 0; i < 4; i++) {
    f[i] = uint8_t(type >> (8 * i));
    // The length always matches the payload here; tests that need a false length overwrite byte 7,
    // its most significant byte, afterwards.
    f[4 + i] = uint8_t(uint32_t(payload.size()) >> (8 * i));
  }
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

}  // namespace

TEST(Connection, MessagesArriveInOrderBothWays) {
  Pair p;
  std::string error;
  ASSERT_EQ(p.plugin->send(Hello{}, error), Connection::Status::Ok) << error;
  ASSERT_EQ(p.plugin->send(ProgressUpdate{0.25}, error), Connection::Status::Ok);
  // Sent while the host still has two unread messages, which shows that the two directions do not
  // wait for each other.
  ASSERT_EQ(p.host->send(Ack{}, error), Connection::Status::Ok);
  Msg m;
  UniqueFd fd;
  ASSERT_EQ(p.host->receive(m, fd, error), Connection::Status::Ok) << error;
  EXPECT_TRUE(std::holds_alternative<Hello>(m));
  ASSERT_EQ(p.host->receive(m, fd, error), Connection::Status::Ok) << error;
  ASSERT_TRUE(std::holds_alternative<ProgressUpdate>(m));
  EXPECT_EQ(std::get<ProgressUpdate>(m).fraction, 0.25);
  ASSERT_EQ(p.plugin->receive(m, fd, error), Connection::Status::Ok) << error;
  EXPECT_TRUE(std::holds_alternative<Ack>(m));
  EXPECT_FALSE(fd.valid());
}

TEST(Connection, LargeMessageCrossesTheSocketBufferWhileThePeerReads) {
  Pair p;
  // The 64 bytes held back leave room for the key and the two length fields, so the payload stays
  // just under kMaxPayload.
  SetData big{"key", std::vector<uint8_t>(kMaxPayload - 64)};
  // Neighbouring bytes differ and the pattern repeats only every 256 bytes, so a lost or misplaced
  // piece is likely to show in the comparison.
  for (size_t i = 0; i < big.data.size(); i++) big.data[i] = uint8_t(i * 7);
  std::string send_error;
  Connection::Status sent;
  // The message is larger than the socket buffer, so a send in this thread would wait forever for
  // a reader that never gets its turn.
  std::thread writer([&] { sent = p.plugin->send(big, send_error); });
  Msg m;
  UniqueFd fd;
  std::string error;
  ASSERT_EQ(p.host->receive(m, fd, error), Connection::Status::Ok) << error;
  // The thread writes sent and send_error; they may be read only after the join.
  writer.join();
  EXPECT_EQ(sent, Connection::Status::Ok) << send_error;
  EXPECT_TRUE(std::get<SetData>(m) == big);
}

TEST(Connection, PassesSharedMemoryWithTheMessageThatCarriesIt) {
  Pair p;
  int mem = memfd_create("test", MFD_CLOEXEC);
  ASSERT_GE(mem, 0);
  ASSERT_EQ(ftruncate(mem, 4096), 0);
  auto *host_map = static_cast<uint8_t *>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, mem, 0));
  ASSERT_NE(host_map, MAP_FAILED);
  std::string error;
  ASSERT_EQ(p.host->send(DrawableMemory{2, false, 4096}, error, mem), Connection::Status::Ok) << error;
  // The receiver gets its own descriptor for the same memory, and host_map keeps the pages mapped,
  // so the sender may close its copy as soon as send returns.
  close(mem);
  Msg m;
  UniqueFd fd;
  ASSERT_EQ(p.plugin->receive(m, fd, error), Connection::Status::Ok) << error;
  ASSERT_TRUE(fd.valid());
  auto *plugin_map = static_cast<uint8_t *>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0));
  ASSERT_NE(plugin_map, MAP_FAILED);
  // Written through one mapping and read through the other: the message passed the memory itself,
  // not a copy of its contents.
  plugin_map[100] = 42;
  EXPECT_EQ(host_map[100], 42);
  munmap(plugin_map, 4096);
  munmap(host_map, 4096);
  // Sending a descriptor with a message that carries none, or none with one
  // that does, is refused before anything is written.
  EXPECT_EQ(p.host->send(Ack{}, error, fd.get()), Connection::Status::Failed);
  EXPECT_EQ(p.host->send(DrawableMemory{2, false, 1}, error), Connection::Status::Failed);
}

TEST(Connection, BrokenPeersEndTheConnectionWithAnError) {
  int mem = memfd_create("x", MFD_CLOEXEC);
  ASSERT_GE(mem, 0);
  // One row per kind of damage: the bytes to write, a descriptor to pass along or -1, and the
  // status and part of the error text expected. The garbage row has both an unknown type and a
  // huge length, and expects the type to be reported.
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    int pass_fd;
    Connection::Status status;
    const char *reason;
  } cases[] = {
      {"nothing, then end", {}, -1, Connection::Status::Closed, "closed"},
      {"half a header", {1, 0, 0}, -1, Connection::Status::Failed, "middle of a message"},
      {"half a payload", {12, 0, 0, 0, 4, 0, 0, 0, 1}, -1, Connection::Status::Failed,
       "middle of a message"},
      {"host message from a plug-in", frame(uint32_t(Type::Ack), {}), -1,
       Connection::Status::Failed, "unknown message type"},
      {"garbage", {0xde, 0xad, 0xbe, 0xef, 0xff, 0xff, 0xff, 0xff}, -1,
       Connection::Status::Failed, "unknown message type"},
      {"oversized", frame(uint32_t(Type::Message), {}), -1, Connection::Status::Failed,
       "exceeds the limit"},
      {"descriptor on Flush", frame(uint32_t(Type::Flush), {2, 0, 0, 0}), mem,
       Connection::Status::Failed, "came with a file descriptor"},
      {"bad payload", frame(uint32_t(Type::MapDrawable), {2, 0, 0, 0, 9}), -1,
       Connection::Status::Failed, "MapDrawable: flag"},
  };
  // Index 5 is the "oversized" row, so this must follow any reordering of the table. No payload is
  // sent, so the refusal has to come from the header alone; otherwise the error would be "middle
  // of a message".
  cases[5].bytes[7] = 0x7f;  // length 0x7f000000
  for (const Case &c : cases) {
    Pair p;
    std::string error;
    if (!c.bytes.empty()) {
      ASSERT_EQ(p.plugin->send_raw(c.bytes.data(), c.bytes.size(), error, kNoDeadline, c.pass_fd),
                Connection::Status::Ok);
    }
    // Bytes already written stay readable after the close. The end of the stream is what turns a
    // partial frame into an error; with the peer still open, receive would wait for the rest.
    p.plugin->close();
    Msg m;
    UniqueFd fd;
    EXPECT_EQ(p.host->receive(m, fd, error), c.status) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    // A descriptor that came with the wrong message must not reach the caller either.
    EXPECT_FALSE(fd.valid());
  }
  close(mem);
}

TEST(Connection, MissingDescriptorIsAnError) {
  Pair p;
  // A valid payload of 13 bytes: drawable 2, shadow 0, size 16 as u64. Only the descriptor is
  // absent, and send_raw, unlike send, lets that through.
  std::vector<uint8_t> f = frame(uint32_t(Type::DrawableMemory), {2, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0});
  std::string error;
  ASSERT_EQ(p.host->send_raw(f.data(), f.size(), error), Connection::Status::Ok);
  Msg m;
  UniqueFd fd;
  EXPECT_EQ(p.plugin->receive(m, fd, error), Connection::Status::Failed);
  EXPECT_NE(error.find("without its file descriptor"), std::string::npos) << error;
}

TEST(Connection, DeadlinesEndWaitsOnASilentPeer) {
  Pair p;
  Msg m;
  UniqueFd fd;
  std::string error;
  // Taken before the deadline is computed, so a receive that waits until its deadline cannot
  // measure less than 100ms. The upper bound is loose to allow for a busy machine.
  auto start = Clock::now();
  EXPECT_EQ(p.host->receive(m, fd, error, Clock::now() + 100ms), Connection::Status::Timeout);
  auto waited = Clock::now() - start;
  EXPECT_GE(waited, 100ms);
  EXPECT_LT(waited, 2s);
  // A peer that never reads: sending runs into the deadline instead of blocking.
  SetData big{"k", std::vector<uint8_t>(4u << 20)};
  // Four MiB do not fit the socket buffer and the host never reads, so the send can get only part
  // of the frame out.
  EXPECT_EQ(p.plugin->send(big, error, -1, Clock::now() + 100ms), Connection::Status::Timeout);
}

// Writing to a socket whose peer is gone raises SIGPIPE by default, which would kill the test
// process; reaching the final check is part of the result.
TEST(Connection, SendingToAVanishedPeerIsClosedNotASignal) {
  Pair p;
  p.host->close();
  std::string error;
  Connection::Status s = Connection::Status::Ok;
  // The first send may still be buffered; a later one sees the broken pipe.
  for (int i = 0; i < 3 && s == Connection::Status::Ok; i++) s = p.plugin->send(Goodbye{}, error);
  EXPECT_EQ(s, Connection::Status::Closed) << error;
}

TEST(Connection, MoreThanOneDescriptorIsRefused) {
  Pair p;
  std::vector<uint8_t> f = frame(uint32_t(Type::DrawableMemory), {2, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0});
  // Any open descriptors will do, since the message is to be refused for their number. send_raw
  // takes only one, hence the hand-built sendmsg below.
  int two[2] = {dup(0), dup(0)};
  struct iovec iov = {f.data(), f.size()};
  // CMSG_SPACE counts the padding after the data and sizes the buffer, while CMSG_LEN below leaves
  // it out. The alignment is needed because the buffer is accessed as a cmsghdr.
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof two)] = {};
  struct msghdr mh = {};
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  mh.msg_control = control;
  mh.msg_controllen = sizeof control;
  struct cmsghdr *c = CMSG_FIRSTHDR(&mh);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof two);
  memcpy(CMSG_DATA(c), two, sizeof two);
  ASSERT_EQ(sendmsg(p.host->fd(), &mh, 0), ssize_t(f.size()));
  close(two[0]);
  close(two[1]);
  Msg m;
  UniqueFd fd;
  std::string error;
  EXPECT_EQ(p.plugin->receive(m, fd, error), Connection::Status::Failed);
  EXPECT_NE(error.find("too many file descriptors"), std::string::npos) << error;
  EXPECT_FALSE(fd.valid());
}

namespace {

// The real encoder, for messages that are valid. A failure is recorded but does not stop the test.
std::vector<uint8_t> encoded(const Msg &m) {
  std::vector<uint8_t> f;
  std::string error;
  EXPECT_TRUE(encode_message(m, f, error)) << error;
  return f;
}

// A stream of frames as one buffer, with each frame's start.
struct Stream {
  std::vector<Msg> msgs;
  std::vector<uint8_t> bytes;
  std::vector<size_t> starts;
  explicit Stream(std::vector<Msg> m) : msgs(std::move(m)) {
    for (const Msg &x : msgs) {
      // Recorded before the frame is appended, so it is the offset of the frame's first byte.
      starts.push_back(bytes.size());
      std::vector<uint8_t> f = encoded(x);
      bytes.insert(bytes.end(), f.begin(), f.end());
    }
  }
  // How many frames end at or before byte k.
  size_t complete_at(size_t k) const {
    // A frame ends where the next one starts, and the last at the end of bytes. With a Hello of 20
    // bytes and a ProgressUpdate of 16 the starts are 0, 20, 36: k = 35 gives 1, k = 36 gives 2.
    size_t n = 0;
    while (n < msgs.size() && (n + 1 < msgs.size() ? starts[n + 1] : bytes.size()) <= k) n++;
    return n;
  }
};

}  // namespace

TEST(Connection, PostedMessagesWaitForTheNextSendAndKeepTheirOrder) {
  Pair p;
  std::string error;
  ASSERT_EQ(p.plugin->post(ProgressUpdate{0.25}, error), Connection::Status::Ok) << error;
  ASSERT_EQ(p.plugin->post(Update{2, 1, 2, 3, 4}, error), Connection::Status::Ok) << error;
  // queued counts bytes of whole frames, headers included: 16 + 28 = 44 here.
  EXPECT_EQ(p.plugin->queued(), encoded(ProgressUpdate{0.25}).size() + encoded(Update{2, 1, 2, 3, 4}).size());
  Msg m;
  UniqueFd fd;
  // A deadline of now makes receive a poll: it takes what has arrived and does not wait.
  EXPECT_EQ(p.host->receive(m, fd, error, Clock::now()), Connection::Status::Timeout)
      << "nothing is written before the next send";
  ASSERT_EQ(p.plugin->send(Message{"after"}, error), Connection::Status::Ok) << error;
  EXPECT_EQ(p.plugin->queued(), 0u);
  for (const Msg &want : {Msg(ProgressUpdate{0.25}), Msg(Update{2, 1, 2, 3, 4}), Msg(Message{"after"})}) {
    ASSERT_EQ(p.host->receive(m, fd, error), Connection::Status::Ok) << error;
    EXPECT_TRUE(m == want) << type_name(uint32_t(type_of(m)));
  }
  // A full queue goes out by itself; flush sends the rest.
  const size_t frame_size = encoded(ProgressUpdate{0}).size();
  // Integer division gives the posts that bring the queue to its limit; the ten more are expected
  // to be all that is left after it has gone out. Nobody reads during the loop, so what goes out
  // must fit the socket buffer.
  const int count = int(Connection::kPostLimit / frame_size) + 10;
  for (int i = 0; i < count; i++) {
    ASSERT_EQ(p.plugin->post(ProgressUpdate{double(i)}, error), Connection::Status::Ok) << error;
    ASSERT_LT(p.plugin->queued(), Connection::kPostLimit);
  }
  EXPECT_EQ(p.plugin->queued(), 10 * frame_size);
  ASSERT_EQ(p.plugin->flush(error), Connection::Status::Ok) << error;
  EXPECT_EQ(p.plugin->queued(), 0u);
  for (int i = 0; i < count; i++) {
    ASSERT_EQ(p.host->receive(m, fd, error), Connection::Status::Ok) << error;
    // Each frame carries its own number, so a lost, repeated or swapped one is noticed.
    ASSERT_TRUE(m == Msg(ProgressUpdate{double(i)})) << i;
  }
  // What cannot go on the wire, or needs a descriptor, is refused and not queued.
  EXPECT_EQ(p.plugin->post(Message{std::string("a\0b", 3)}, error), Connection::Status::Failed);
  EXPECT_EQ(p.host->post(DrawableMemory{2, false, 16}, error), Connection::Status::Failed);
  EXPECT_NE(error.find("cannot be posted"), std::string::npos) << error;
  EXPECT_EQ(p.plugin->queued(), 0u);
  EXPECT_EQ(p.host->queued(), 0u);
}

// Whatever way the bytes are cut on their way, the reader keeps the part of a
// frame that has arrived and hands out the same messages in the same order.
TEST(Connection, ReaderKeepsPartialFramesSplitAtEveryByte) {
  const Stream s({Hello{}, ProgressUpdate{0.5}, ProgressUpdate{0.75}, Message{"abc"},
                  SetData{"key", std::vector<uint8_t>(37, 9)}, Update{2, 0, 0, 5, 6}, Goodbye{}});
  // Both ends of the range are included: at 0 and at the full size one of the two writes is empty,
  // and send_raw must still return Ok.
  for (size_t k = 0; k <= s.bytes.size(); k++) {
    Pair p;
    std::string error;
    Msg m;
    UniqueFd fd;
    ASSERT_EQ(p.plugin->send_raw(s.bytes.data(), k, error), Connection::Status::Ok);
    size_t got = 0;
    // got runs on into the second loop, so each message is expected exactly once, before or after
    // the cut.
    for (; got < s.complete_at(k); got++) {
      ASSERT_EQ(p.host->receive(m, fd, error), Connection::Status::Ok) << k << ": " << error;
      ASSERT_TRUE(m == s.msgs[got]) << "split at " << k << ", message " << got;
    }
    // Takes in the partial frame, if any, and keeps it.
    ASSERT_EQ(p.host->receive(m, fd, error, Clock::now()), Connection::Status::Timeout) << k;
    ASSERT_EQ(p.plugin->send_raw(s.bytes.data() + k, s.bytes.size() - k, error),
              Connection::Status::Ok);
    // The stream now ends on a frame boundary, which receive reports as Closed; inside a frame it
    // would be Failed.
    p.plugin->close();
    for (; got < s.msgs.size(); got++) {
      ASSERT_EQ(p.host->receive(m, fd, error), Connection::Status::Ok) << k << ": " << error;
      ASSERT_TRUE(m == s.msgs[got]) << "split at " << k << ", message " << got;
    }
    EXPECT_EQ(p.host->receive(m, fd, error), Connection::Status::Closed) << k;
  }
}

// The descriptor goes with the write that starts its frame, wherever the rest
// of the stream is cut; it reaches the message that carries it.
TEST(Connection, DescriptorsStayWithTheirFrameAcrossSplitReads) {
  const Stream s({Ack{}, DataReply{true, {1, 2, 3}}, DrawableMemory{2, true, 4096},
                  StringReply{true, "after"}, Ack{}});
  // The frame with the descriptor starts at byte 24, after an Ack of 8 bytes and a DataReply of
  // 16.
  const size_t fd_frame = 2, at = s.starts[fd_frame];
  int mem = memfd_create("split", MFD_CLOEXEC);
  ASSERT_GE(mem, 0);
  struct stat want;
  ASSERT_EQ(fstat(mem, &want), 0);
  for (size_t k = 0; k <= s.bytes.size(); k++) {
    Pair p;
    std::string error;
    // Pieces cut at k and at the frame with the descriptor.
    std::vector<size_t> cuts = {0, std::min(k, at), at, std::max(k, at), s.bytes.size()};
    // With at = 24, k = 10 gives the pieces 0-10, 10-24 and 24-end; k = 30 gives 0-24, 24-30 and
    // 30-end. Either way one piece starts exactly at the descriptor's frame.
    for (size_t i = 0; i + 1 < cuts.size(); i++) {
      // The offset at occurs twice or more in cuts. Without this skip an empty piece starting
      // there would be sent with the descriptor too.
      if (cuts[i] == cuts[i + 1]) continue;
      ASSERT_EQ(p.host->send_raw(s.bytes.data() + cuts[i], cuts[i + 1] - cuts[i], error,
                                 kNoDeadline, cuts[i] == at ? mem : -1),
                Connection::Status::Ok);
    }
    for (size_t i = 0; i < s.msgs.size(); i++) {
      Msg m;
      UniqueFd fd;
      ASSERT_EQ(p.plugin->receive(m, fd, error), Connection::Status::Ok) << k << ": " << error;
      ASSERT_TRUE(m == s.msgs[i]) << "split at " << k << ", message " << i;
      ASSERT_EQ(fd.valid(), i == fd_frame) << "split at " << k << ", message " << i;
      if (fd.valid()) {
        struct stat got;
        ASSERT_EQ(fstat(fd.get(), &got), 0);
        // The received descriptor is a new one and may have another number; the inode shows that
        // it refers to the same memfd.
        EXPECT_EQ(got.st_ino, want.st_ino);
      }
    }
  }
  // Written with the frames before its own, in one piece, it still finds its
  // frame; written with frames that carry none, it is refused.
  for (bool with_own_frame : {true, false}) {
    Pair p;
    std::string error;
    // Either the whole stream, or only the 24 bytes of Ack and DataReply, goes out in the write
    // that carries the descriptor.
    const size_t first = with_own_frame ? s.bytes.size() : at;
    ASSERT_EQ(p.host->send_raw(s.bytes.data(), first, error, kNoDeadline, mem),
              Connection::Status::Ok);
    ASSERT_EQ(p.host->send_raw(s.bytes.data() + first, s.bytes.size() - first, error),
              Connection::Status::Ok);
    Msg m;
    UniqueFd fd;
    ASSERT_EQ(p.plugin->receive(m, fd, error), Connection::Status::Ok) << error;
    if (with_own_frame) {
      for (size_t i = 1; i < s.msgs.size(); i++) {
        ASSERT_EQ(p.plugin->receive(m, fd, error), Connection::Status::Ok) << error;
        EXPECT_EQ(fd.valid(), i == fd_frame) << i;
      }
    } else {
      // The Ack before it was still delivered: the error falls on DataReply, the last frame of the
      // write that brought the descriptor.
      EXPECT_EQ(p.plugin->receive(m, fd, error), Connection::Status::Failed);
      EXPECT_NE(error.find("DataReply came with a file descriptor"), std::string::npos) << error;
    }
  }
  close(mem);
}

TEST(Connection, AMalformedFrameInABatchIsRefusedAfterTheFramesBeforeIt) {
  std::vector<uint8_t> nan_fraction = encoded(ProgressUpdate{0.5});
  // Bytes 6 and 7 are the top of the little-endian double, which becomes 0x7ff8000000000000. The
  // encoder refuses values that are not finite, so the frame is patched after encoding.
  nan_fraction[kHeaderSize + 7] = 0x7f, nan_fraction[kHeaderSize + 6] = 0xf8;  // a NaN
  std::vector<uint8_t> oversized = frame(uint32_t(Type::Message), {});
  oversized[7] = 0x7f;
  struct Case {
    const char *what;
    std::vector<uint8_t> bad;
    const char *reason;
  } cases[] = {
      {"bad payload", nan_fraction, "ProgressUpdate"},
      {"unknown type", frame(0xdead, {}), "unknown message type"},
      {"host message", frame(uint32_t(Type::Ack), {}), "unknown message type"},
      {"oversized", oversized, "exceeds the limit"},
      {"short payload", frame(uint32_t(Type::Update), {2, 0, 0, 0, 1}), "Update"},
  };
  for (const Case &c : cases) {
    Pair p;
    std::vector<uint8_t> batch = encoded(ProgressUpdate{0.1});
    // The valid frame behind the bad one supplies more bytes: the short Update must fail on its
    // own five, not borrow from its neighbour.
    for (const auto &part : {encoded(ProgressUpdate{0.2}), c.bad, encoded(ProgressUpdate{0.3})})
      batch.insert(batch.end(), part.begin(), part.end());
    std::string error;
    ASSERT_EQ(p.plugin->send_raw(batch.data(), batch.size(), error), Connection::Status::Ok);
    Msg m;
    UniqueFd fd;
    for (double f : {0.1, 0.2}) {
      ASSERT_EQ(p.host->receive(m, fd, error), Connection::Status::Ok) << c.what << ": " << error;
      EXPECT_TRUE(m == Msg(ProgressUpdate{f})) << c.what;
    }
    // The peer is still open and there is no deadline, so the refusal must come from bytes already
    // here. Waiting for the oversized payload would hang the test.
    EXPECT_EQ(p.host->receive(m, fd, error), Connection::Status::Failed) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}
