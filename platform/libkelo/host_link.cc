#include "host_link.h"

#include <glib.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace kelo::lib {
namespace {

using protocol::Connection;

// Posted messages wait at most this long in the connection's queue, so that
// the host shows progress as it happens.
constexpr auto kPostDelay = std::chrono::milliseconds(5);

// Sends what is posted once kPostDelay has passed since the first queued
// post, while the main thread computes. Everything that writes to the
// connection holds `mutex`; only the main thread reads from it, or replaces
// it, and that after stop().
class Flusher {
 public:
  ~Flusher() { stop(); }

  // After a post, with `mutex` held: a queue that was empty starts the delay.
  void posted(Connection &conn, bool was_empty) {
    if (!was_empty || conn.queued() == 0) return;
    conn_ = &conn;
    due_ = protocol::Clock::now() + kPostDelay;
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    wake_.notify_one();
  }
  // A failed timed flush, for the main thread to handle (Ok when none).
  Connection::Status take_failure(std::string &error) {
    Connection::Status s = failure_;
    failure_ = Connection::Status::Ok;
    error = std::move(failure_error_);
    return s;
  }
  void stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    stopping_ = false;
    conn_ = nullptr;
    // A failure not yet handled belonged to the connection now ending.
    failure_ = Connection::Status::Ok;
    failure_error_.clear();
  }

  std::mutex mutex;

 private:
  void loop() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping_) {
      if (conn_ == nullptr || conn_->queued() == 0 || failure_ != Connection::Status::Ok)
        wake_.wait(lock);
      else if (protocol::Clock::now() < due_)
        wake_.wait_until(lock, due_);
      else
        failure_ = conn_->flush(failure_error_);
    }
  }

  std::thread thread_;
  std::condition_variable wake_;
  Connection *conn_ = nullptr;
  protocol::Clock::time_point due_;
  bool stopping_ = false;
  Connection::Status failure_ = Connection::Status::Ok;
  std::string failure_error_;
};

struct Link {
  std::unique_ptr<Connection> conn;
  bool exit_on_loss = true;
  uint32_t tile = 64;
  Directories dirs;
  std::string error;
  std::string program = "plug-in";
  Flusher flusher;
  // The thread that opened the connection: only it uses or ends it. A loss
  // another thread meets waits in `deferred` (under its mutex) until the
  // owner's next message to the host.
  std::thread::id owner;
  std::mutex deferred_mutex;
  std::string deferred;
  // A plug-in that leaves through exit() still delivers what it posted.
  ~Link() {
    flusher.stop();
    if (conn) {
      std::string ignored;
      conn->flush(ignored, protocol::Clock::now() + std::chrono::seconds(1));
    }
  }
};

Link &state() {
  static Link link;
  return link;
}

// Drops the connection; the flusher stops first. A loss deferred from
// another thread belonged to this connection.
void reset_connection() {
  Link &l = state();
  l.flusher.stop();
  l.conn.reset();
  std::lock_guard<std::mutex> lock(l.deferred_mutex);
  l.deferred.clear();
}

// The deadline for telling the host why we leave: it may not be reading.
protocol::Clock::time_point farewell_deadline() {
  return protocol::Clock::now() + std::chrono::seconds(1);
}

void end_connection(const std::string &what, bool tell_host) {
  Link &l = state();
  if (!l.conn) return;
  l.flusher.stop();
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

void lost(const std::string &what) {
  Link &l = state();
  if (std::this_thread::get_id() == l.owner) {
    end_connection(what, true);
    return;
  }
  std::lock_guard<std::mutex> lock(l.deferred_mutex);
  if (l.deferred.empty()) l.deferred = what;
}

bool link_open(int fd, bool exit_on_loss, std::string &error) {
  Link &l = state();
  l.owner = std::this_thread::get_id();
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
  if (request(protocol::Goodbye{}, ack)) reset_connection();
}

void link_drop() { reset_connection(); }

bool request_ack(const protocol::Msg &msg) {
  protocol::Ack ack;
  return request(msg, ack);
}

namespace {

// Ends the connection after a failed write.
void send_failed(Connection::Status s, const std::string &error) {
  Link &l = state();
  if (s == Connection::Status::Closed) {
    // The host may have said why before it closed.
    l.flusher.stop();
    protocol::Msg last;
    protocol::UniqueFd fd;
    std::string ignored;
    if (l.conn->receive(last, fd, ignored, farewell_deadline()) == Connection::Status::Ok)
      if (const auto *e = std::get_if<protocol::Error>(&last)) {
        end_connection("the host ended the connection: " + e->text, false);
        return;
      }
    end_connection("the host closed the connection", false);
  } else {
    end_connection(error, true);
  }
}

// Posts msg, or (post false) sends it after everything posted; a null msg
// sends what is posted. False when the connection is gone.
bool write(const protocol::Msg *msg, bool post) {
  Link &l = state();
  if (!l.conn) return false;
  std::string deferred;
  {
    std::lock_guard<std::mutex> lock(l.deferred_mutex);
    deferred.swap(l.deferred);
  }
  if (!deferred.empty()) {
    end_connection(deferred, true);
    return false;
  }
  std::string error;
  Connection::Status s;
  {
    std::lock_guard<std::mutex> lock(l.flusher.mutex);
    s = l.flusher.take_failure(error);
    if (s == Connection::Status::Ok) {
      if (msg == nullptr) {
        s = l.conn->flush(error);
      } else if (post) {
        bool was_empty = l.conn->queued() == 0;
        s = l.conn->post(*msg, error);
        if (s == Connection::Status::Ok) l.flusher.posted(*l.conn, was_empty);
      } else {
        s = l.conn->send(*msg, error);
      }
    }
  }
  if (s == Connection::Status::Ok) return true;
  send_failed(s, error);
  return false;
}

}  // namespace

void post(const protocol::Msg &msg) { write(&msg, true); }

namespace detail {

bool exchange(const protocol::Msg *msg, protocol::Msg &reply, protocol::UniqueFd *fd) {
  Link &l = state();
  // Whatever was posted goes out before this wait.
  if (!write(msg, false)) return false;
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
