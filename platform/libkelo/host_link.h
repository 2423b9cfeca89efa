// The plug-in's side of the connection: one per process. Requests wait for
// their reply; anything wrong with the connection is final: in a plug-in
// process the error is printed and the process ends with status 1, in
// attached (test) mode the library goes quiet and every call gives its
// neutral answer.
#ifndef KELO_HOST_LINK_H
#define KELO_HOST_LINK_H

#include <string>

#include "connection.h"
#include "messages.h"

namespace kelo::lib {

struct Directories {
  std::string personal, data, toplevel;
};

// The plug-in program's name for messages on standard error.
void set_program_name(const std::string &name);

bool connected();
uint32_t tile_size();
const Directories &directories();

// Connects over fd (owned from now on): Hello, then the host's Welcome. False
// with error otherwise (the connection is then closed).
bool link_open(int fd, bool exit_on_loss, std::string &error);
// Goodbye and close; nothing when not connected.
void link_close();
// Closes without a word (after the final reply).
void link_drop();
std::string link_error();

// Sends msg and waits for the reply; the reply must be of type Reply. False
// when the connection is lost (then handled as above).
template <typename Reply>
bool request(const protocol::Msg &msg, Reply &reply, protocol::UniqueFd *fd = nullptr);
bool request_ack(const protocol::Msg &msg);
// A message without a reply. It is queued and goes to the host with the next
// request, before any wait for the host, or a few milliseconds later at most.
void post(const protocol::Msg &msg);
// The next message from the host, which must be of type T (the procedure
// call of a run).
template <typename T>
bool receive(T &out);

// Ends the connection because of something the host sent or failed to send.
// Called on another thread than the one that opened the connection, it only
// records the reason: the connection ends with it at that thread's next
// message to the host.
void lost(const std::string &what);

namespace detail {
bool exchange(const protocol::Msg *msg, protocol::Msg &reply, protocol::UniqueFd *fd);
bool expect(const protocol::Msg &reply, size_t index, const char *sent);
}  // namespace detail

template <typename Reply>
bool request(const protocol::Msg &msg, Reply &reply, protocol::UniqueFd *fd) {
  protocol::Msg answer;
  if (!detail::exchange(&msg, answer, fd)) return false;
  if (!detail::expect(answer, protocol::msg_index<Reply>(),
                      protocol::type_name(uint32_t(protocol::type_of(msg)))))
    return false;
  reply = std::move(std::get<Reply>(answer));
  return true;
}

template <typename T>
bool receive(T &out) {
  protocol::Msg answer;
  if (!detail::exchange(nullptr, answer, nullptr)) return false;
  if (!detail::expect(answer, protocol::msg_index<T>(), nullptr)) return false;
  out = std::move(std::get<T>(answer));
  return true;
}

}  // namespace kelo::lib

#endif
