// The journal as JSON.
#include <glib.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "files/atomic_file.h"
#include "session.h"

namespace kelo::host {
namespace {

// Writes one quoted JSON string. Invalid UTF-8 is replaced first, and since the length is passed,
// embedded zero bytes are replaced too, so the loop below cannot stop early at one.
void put_string(std::string &out, const std::string &text) {
  gchar *valid = g_utf8_make_valid(text.data(), gssize(text.size()));
  out += '"';
  for (const char *p = valid; *p; p++) {
    // Unsigned, because bytes of multi-byte characters could be negative as plain char and would
    // then pass the control-character test.
    unsigned char c = static_cast<unsigned char>(*p);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += char(c);
        }
    }
  }
  out += '"';
  g_free(valid);
}

void put_number(std::string &out, double v) {
  if (!std::isfinite(v)) v = 0;  // never recorded: the protocol refuses them
  char buf[32];
  // The shortest text that reads back as the same double, with a point whatever the locale. It
  // needs at most 24 characters, so the buffer cannot run out.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Adds only the brackets and separators; the callback appends each item itself, which lets arrays
// nest. An empty vector gives [].
template <typename T, typename F>
void put_array(std::string &out, const std::vector<T> &items, F each) {
  out += '[';
  for (size_t i = 0; i < items.size(); i++) {
    if (i) out += ", ";
    each(items[i]);
  }
  out += ']';
}

void put_strings(std::string &out, const std::vector<std::string> &items) {
  put_array(out, items, [&](const std::string &s) { put_string(out, s); });
}

}  // namespace

std::string journal_to_json(const Journal &j) {
  std::string out = "{\n  \"status\": " + std::to_string(j.status);
  out += ",\n  \"progress_texts\": ";
  put_strings(out, j.progress_texts);
  out += ",\n  \"progress\": ";
  put_array(out, j.progress, [&](double v) { put_number(out, v); });
  out += ",\n  \"messages\": ";
  put_strings(out, j.messages);
  out += ",\n  \"displays_flushed\": " + std::to_string(j.displays_flushed);
  out += ",\n  \"updates\": ";
  // A list of lists: {1, 2} and {3} come out as [[1, 2], [3]].
  put_array(out, j.updates, [&](const std::vector<int32_t> &u) {
    put_array(out, u, [&](int32_t v) { out += std::to_string(v); });
  });
  out += ",\n  \"undo_steps\": " + std::to_string(j.undo_steps);
  out += ",\n  \"tile_cache\": ";
  put_array(out, j.tile_cache, [&](int64_t v) { out += std::to_string(v); });
  out += ",\n  \"help\": ";
  put_strings(out, j.help);
  out += ",\n  \"stored\": ";
  put_strings(out, j.stored);
  out += "\n}\n";
  return out;
}

bool write_journal_json(const Journal &journal, const std::string &path, std::string &error) {
  return write_file_atomically(path, journal_to_json(journal), error);
}

}  // namespace kelo::host
