// Small helpers for the engine tests: temporary folders, files and images.
#ifndef BRUSHMILL_TEST_SUPPORT_H
#define BRUSHMILL_TEST_SUPPORT_H

#include <glib.h>
#include <glib/gstdio.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ppmtool.h"

namespace brushmill_test {

// A temporary folder removed with everything in it.
struct TempDir {
  TempDir() {
    // GLib creates the folder and returns an allocated name, which is copied into path and then
    // freed.
    gchar *p = g_dir_make_tmp("brushmill-XXXXXX", nullptr);
    path = p;
    g_free(p);
  }
  ~TempDir() { remove_tree(path); }
  // A copy would remove the same folder a second time, so copying is ruled out.
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  std::string file(const std::string &name) const { return path + "/" + name; }
  std::string mkdir(const std::string &name) const {
    const std::string d = file(name);
    g_mkdir_with_parents(d.c_str(), 0755);
    return d;
  }
  static void remove_tree(const std::string &p) {
    // Whether the path opens as a folder decides between the two branches. g_dir_read_name leaves
    // out . and .., so the recursion only goes down.
    if (GDir *d = g_dir_open(p.c_str(), 0, nullptr)) {
      while (const gchar *n = g_dir_read_name(d)) remove_tree(p + "/" + n);
      g_dir_close(d);
      // g_rmdir takes only an empty folder, hence the entries go first.
      g_rmdir(p.c_str());
    } else {
      g_unlink(p.c_str());
    }
  }
  std::string path;
};

inline void write_file(const std::string &path, const std::string &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

inline std::string read_file(const std::string &path) {
  gchar *text = nullptr;
  gsize len = 0;
  // An unreadable file gives the same empty string as an empty one.
  if (!g_file_get_contents(path.c_str(), &text, &len, nullptr)) return "";
  // Passing the length keeps zero bytes inside the file.
  std::string s(text, len);
  g_free(text);
  return s;
}

// An image whose bytes all differ from their neighbours.
inline ppm_image pattern_image(int w, int h, unsigned seed = 1) {
  ppm_image p;
  newppm(&p, w, h);
  unsigned v = seed * 2654435761u;
  for (size_t i = 0; i < (size_t)w * h * 3; i++) {
    // Unsigned arithmetic wraps, so the same seed gives the same bytes on each call.
    v = v * 1103515245u + 12345u;
    p.pixels[i] = (guchar)(v >> 16);
  }
  return p;
}

inline std::vector<int> px(const ppm_image &p, int x, int y) {
  const guchar *k = ppm_pixel(&p, x, y);
  return {k[0], k[1], k[2]};
}

// Owns an image for the length of a test.
struct Image {
  ppm_image p;
  Image() = default;
  explicit Image(ppm_image q) : p(q) {}
  ~Image() { killppm(&p); }
  // The destructor hands the image to killppm, so a second owner would release it twice.
  Image(const Image &) = delete;
  Image &operator=(const Image &) = delete;
  ppm_image *operator->() { return &p; }
  ppm_image *get() { return &p; }
};

}  // namespace brushmill_test

#endif
