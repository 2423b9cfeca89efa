// The journal `kelo run --journal FILE` writes: the session's journal object
// with one more key, "error": the line kelo printed when the run failed
// (null when it succeeded).
#ifndef KELO_HOST_RUN_JOURNAL_H
#define KELO_HOST_RUN_JOURNAL_H

#include <string>

#include "session.h"

namespace kelo::host {

std::string journal_json_with_error(const Journal &journal, const std::string &error);
// A JSON string literal of text, made valid UTF-8, with quotes.
std::string json_string(const std::string &text);

}  // namespace kelo::host

#endif
