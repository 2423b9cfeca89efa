// The fuzzed bytes as a file, for readers that take a file name.
#ifndef BRUSHMILL_FUZZ_FILE_H
#define BRUSHMILL_FUZZ_FILE_H

#include <glib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Writes data to one temporary file (made on first use, ending in suffix)
// and returns its name. Standard output, where some readers report bad
// headers, goes to /dev/null.
inline const char *fuzz_file(const uint8_t *data, size_t size, const char *suffix) {
  static std::string name;
  if (name.empty()) {
    if (!freopen("/dev/null", "w", stdout)) abort();
    gchar *dir = g_dir_make_tmp("brushmill-fuzz-XXXXXX", nullptr);
    if (dir == nullptr) abort();
    name = std::string(dir) + "/input" + suffix;
    g_free(dir);
  }
  FILE *f = std::fopen(name.c_str(), "wb");
  if (f == nullptr) abort();
  if (size && std::fwrite(data, 1, size, f) != size) abort();
  std::fclose(f);
  return name.c_str();
}

#endif
