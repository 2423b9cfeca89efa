#include "host_link.h"

#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace kelo::lib {
namespace {

using protocol::Connection;

struct Link {
  std::unique_ptr<Connection> conn;
  bool exit_on_loss = true;
  uint32_t tile = 64;
  Directories dirs;
  std::string error;
  std::string program = "plug-in";
};

Link &state() {
  static Link link;
  return link;
}

// The deadline for telling the host why we leave: it may not be reading.
protocol::Clock::time_point farewell_deadline() {
  return protocol::Clock::now() + std::chrono::seconds(1);
}

void end_connection(const std::string &what, bool tell_host) {
  Link &l = state();
  if (!l.conn) return;
  if (tell_host) {
    std::string ignored;
    l.conn->send(protocol::Error{what}, ignored, -1, farewell_deadline());
  }
  l.conn.reset();
  l.error = what;
  fprintf(stderr, "%s: connection to the host lost: %s\n", l.program.c_str(), what.c_str());
  if (l.exit_on_loss) {
    fflush(stderr);
    _exit(1);
  }
}

}  // namespace

void set_program_name(const std::string &name) { state().program = name; }

bool connected() { return state().conn != nullptr; }
uint32_t tile_size() { return state().tile; }
const Directories &directories() { return state().dirs; }
std::string link_error() { return state().error; }

void lost(const std::string &what) { end_connection(what, true); }

bool link_open(int fd, bool exit_on_loss, std::string &error) {
  Link &l = state();
  l.conn = std::make_unique<Connection>(fd, false);
  l.exit_on_loss = false;  // a failed greeting is reported to the caller
  l.error.clear();
  protocol::Welcome welcome;
  bool ok = request(protocol::Hello{}, welcome);
  if (ok && welcome.version != protocol::kVersion) {
    end_connection("the host speaks protocol version " + std::to_string(welcome.version) +
                       ", this plug-in version " + std::to_string(protocol::kVersion),
                   true);
    ok = false;
  }
  if (!ok) {
    error = l.error;
    return false;
  }
  l.exit_on_loss = exit_on_loss;
  l.tile = welcome.tile_size;
  l.dirs = {welcome.personal_dir, welcome.data_dir, welcome.toplevel_dir};
  return true;
}

void link_close() {
  if (!connected()) return;
  protocol::Ack ack;
  if (request(protocol::Goodbye{}, ack)) state().conn.reset();
}

void link_drop() { state().conn.reset(); }

bool request_ack(const protocol::Msg &msg) {
  protocol::Ack ack;
  return request(msg, ack);
}

void post(const protocol::Msg &msg) {
  Link &l = state();
  if (!l.conn) return;
  std::string error;
  Connection::Status s = l.conn->send(msg, error);
  if (s == Connection::Status::Closed) {
    // The host may have said why before it closed.
    protocol::Msg last;
    protocol::UniqueFd fd;
    std::string ignored;
    if (l.conn->receive(last, fd, ignored, farewell_deadline()) == Connection::Status::Ok)
      if (const auto *e = std::get_if<protocol::Error>(&last)) {
        end_connection("the host ended the connection: " + e->text, false);
        return;
      }
    end_connection("the host closed the connection", false);
  }
  else if (s != Connection::Status::Ok)
    end_connection(error, true);
}

namespace detail {

bool exchange(const protocol::Msg *msg, protocol::Msg &reply, protocol::UniqueFd *fd) {
  Link &l = state();
  if (msg) post(*msg);
  if (!l.conn) return false;
  protocol::UniqueFd passed;
  std::string error;
  Connection::Status s = l.conn->receive(reply, passed, error);
  if (s == Connection::Status::Closed) {
    end_connection("the host closed the connection", false);
    return false;
  }
  if (s != Connection::Status::Ok) {
    end_connection("malformed message from the host: " + error, true);
    return false;
  }
  if (const auto *e = std::get_if<protocol::Error>(&reply)) {
    end_connection("the host ended the connection: " + e->text, false);
    return false;
  }
  if (fd) *fd = std::move(passed);
  return true;
}

bool expect(const protocol::Msg &reply, size_t index, const char *sent) {
  if (reply.index() == index) return true;
  std::string what = std::string("unexpected ") +
                     protocol::type_name(uint32_t(protocol::type_of(reply))) +
                     (sent ? std::string(" in reply to ") + sent : std::string(" from the host"));
  end_connection(what, true);
  return false;
}

}  // namespace detail
}  // namespace kelo::lib
