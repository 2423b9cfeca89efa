/*
 * Adds an error entry to a session's JSON journal by editing the text journal_to_json returns, not
 * by building the object again. journal_json_with_error cuts off the closing brace, puts the entry
 * there and closes the object once more. It relies on json_string to quote and escape the message.
 */
#include "run_journal.h"

#include <glib.h>

#include <cstdio>

namespace kelo::host {

std::string json_string(const std::string &text) {
  gchar *valid = g_utf8_make_valid(text.c_str(), (gssize)text.size());
  std::string out = "\"";
  for (const char *p = valid; *p; p++) {
    // Unsigned on purpose: where plain char is signed, UTF-8 bytes from 0x80 up would be negative,
    // pass the c < 0x20 test and be escaped one by one.
    const unsigned char c = (unsigned char)*p;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char esc[8];
          snprintf(esc, sizeof esc, "\\u%04x", c);
          out += esc;
        } else {
          out += (char)c;
        }
    }
  }
  g_free(valid);
  out += "\"";
  return out;
}

std::string journal_json_with_error(const Journal &journal, const std::string &error) {
  std::string json = journal_to_json(journal);
  const std::string value = error.empty() ? "null" : json_string(error);
  // The session writes one object; the key goes in before its closing brace,
  // in the same layout (one key a line when the object is laid out so).
  const size_t close = json.find_last_not_of(" \n\t");
  if (close == std::string::npos || json[close] != '}') return "{\"error\": " + value + "}\n";
  json.resize(close);
  const size_t last = json.find_last_not_of(" \n\t");
  // Decides the comma: "{}" becomes {"error": null}, while {"a": 1} becomes {"a": 1,"error":
  // null}.
  const bool empty_object = last == std::string::npos || json[last] == '{';
  json.resize(last == std::string::npos ? 0 : last + 1);
  const bool multiline = json.find('\n') != std::string::npos;
  json += empty_object ? "" : ",";
  json += multiline ? "\n  \"error\": " + value + "\n}" : "\"error\": " + value + "}";
  return json + "\n";
}

}  // namespace kelo::host
