#include "connection.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

using namespace kelo::protocol;
using namespace std::chrono_literals;

namespace {

struct Pair {
  Pair() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    host = std::make_unique<Connection>(fds[0], true);
    plugin = std::make_unique<Connection>(fds[1], false);
  }
  std::unique_ptr<Connection> host, plugin;
};

std::vector<uint8_t> frame(uint32_t type, std::vector<uint8_t> payload) {
  std::vector<uint8_t> f(kHeaderSize);
  for (int i = 0; i < 4; i++) {
    f[i] = uint8_t(type >> (8 * i));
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
  SetData big{"key", std::vector<uint8_t>(kMaxPayload - 64)};
  for (size_t i = 0; i < big.data.size(); i++) big.data[i] = uint8_t(i * 7);
  std::string send_error;
  Connection::Status sent;
  std::thread writer([&] { sent = p.plugin->send(big, send_error); });
  Msg m;
  UniqueFd fd;
  std::string error;
  ASSERT_EQ(p.host->receive(m, fd, error), Connection::Status::Ok) << error;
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
  close(mem);
  Msg m;
  UniqueFd fd;
  ASSERT_EQ(p.plugin->receive(m, fd, error), Connection::Status::Ok) << error;
  ASSERT_TRUE(fd.valid());
  auto *plugin_map = static_cast<uint8_t *>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0));
  ASSERT_NE(plugin_map, MAP_FAILED);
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
  cases[5].bytes[7] = 0x7f;  // length 0x7f000000
  for (const Case &c : cases) {
    Pair p;
    std::string error;
    if (!c.bytes.empty()) {
      ASSERT_EQ(p.plugin->send_raw(c.bytes.data(), c.bytes.size(), error, kNoDeadline, c.pass_fd),
                Connection::Status::Ok);
    }
    p.plugin->close();
    Msg m;
    UniqueFd fd;
    EXPECT_EQ(p.host->receive(m, fd, error), c.status) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    EXPECT_FALSE(fd.valid());
  }
  close(mem);
}

TEST(Connection, MissingDescriptorIsAnError) {
  Pair p;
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
  auto start = Clock::now();
  EXPECT_EQ(p.host->receive(m, fd, error, Clock::now() + 100ms), Connection::Status::Timeout);
  auto waited = Clock::now() - start;
  EXPECT_GE(waited, 100ms);
  EXPECT_LT(waited, 2s);
  // A peer that never reads: sending runs into the deadline instead of blocking.
  SetData big{"k", std::vector<uint8_t>(4u << 20)};
  EXPECT_EQ(p.plugin->send(big, error, -1, Clock::now() + 100ms), Connection::Status::Timeout);
}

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
  int two[2] = {dup(0), dup(0)};
  struct iovec iov = {f.data(), f.size()};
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
