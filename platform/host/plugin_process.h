// A plug-in program started as a child process with its end of the socket as
// fd 3, and its end: waiting with a deadline, killing, and saying how it
// ended. The child is started without fork (a vfork-style clone that shares
// the host's memory until it execs) and watched through a process
// descriptor.
#ifndef KELO_HOST_PLUGIN_PROCESS_H
#define KELO_HOST_PLUGIN_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <string>

namespace kelo::host {

class PluginProcess {
 public:
  PluginProcess() = default;
  ~PluginProcess();  // kills and reaps a child still running
  PluginProcess(const PluginProcess &) = delete;
  PluginProcess &operator=(const PluginProcess &) = delete;

  // Starts `program -kelo 3 MODE` with socket_fd as its fd 3, no other
  // descriptors but 0 and 2 (1 is the host's 2), in workdir when not empty.
  // False with error when the program cannot be started.
  bool start(const std::string &program, const char *mode, int socket_fd,
             const std::string &workdir, std::string &error);
  // True once the child has ended (reaped), waiting at most until deadline.
  bool wait_until(std::chrono::steady_clock::time_point deadline);
  void kill_now();  // SIGKILL and reap
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // "crashed (signal 11, Segmentation fault)", "exited with status 1", ...
  std::string how_it_ended() const;
  bool ended_cleanly() const;  // exit status 0

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;  // the child's process descriptor, from its start
  int status_ = 0;
  bool reaped_ = false;
};

}  // namespace kelo::host

#endif
