// Runs a command and prints the peak memory of it and its children together,
// in KiB: the sum of their proportional set sizes, leaving out their
// mappings of kelo's shared memory, plus the pages allocated to each of those
// memfds once, mapped or not (a drawable filled through its descriptor, or
// read by a plug-in through it, holds pages that no process maps).
// Usage: peak_memory COMMAND [ARG...]
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char kMemfdPrefix[] = "/memfd:kelo-";

// The process's proportional set size without its kelo memfd mappings, and
// the allocated KiB of each kelo memfd it holds open, by inode.
long process_kib(pid_t pid, std::map<ino_t, long> &memfds) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::string line;
  bool memfd = false;
  long kib = 0;
  while (std::getline(smaps, line)) {
    if (line.compare(0, 4, "Pss:") == 0) {
      if (!memfd) kib += std::atol(line.c_str() + 4);
    } else if (!line.empty() && line.find(':') > line.find(' ') &&
               line.find('-') < line.find(' ')) {  // a mapping's header line
      memfd = line.find(kMemfdPrefix) != std::string::npos;
    }
  }
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR *d = opendir(fds.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string path = fds + "/" + e->d_name;
      char target[256];
      const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      struct stat st;
      if (strncmp(target, kMemfdPrefix, sizeof kMemfdPrefix - 1) == 0 &&
          stat(path.c_str(), &st) == 0)
        memfds[st.st_ino] = long(st.st_blocks) / 2;
    }
    closedir(d);
  }
  return kib;
}

std::vector<pid_t> children(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> kids;
  for (pid_t k; in >> k;) kids.push_back(k);
  return kids;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: peak_memory COMMAND [ARG...]\n");
    return 2;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  long peak = 0;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    std::map<ino_t, long> memfds;
    long kib = process_kib(pid, memfds);
    for (pid_t kid : children(pid)) kib += process_kib(kid, memfds);
    for (const auto &[inode, size] : memfds) kib += size;
    if (kib > peak) peak = kib;
    usleep(500);
  }
  printf("%ld\n", peak);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
