// run_kelo (the built host as a child process, its output captured) and
// read_journal (the JSON journal of `kelo run --journal` read back).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <glib.h>

#include "kelo_testing.h"

// Runs a program as a child process with its output captured, and reads the host's JSON journal
// back into a Journal. The child gets a merged environment and two pipes, which a poll loop drains
// until both close or the time limit has passed. The journal side parses the whole file into a
// tree of values first, then copies the fields out with checks on kind and range. Failures to
// start the child, parse the text or match the expected fields are thrown as std::runtime_error.
extern char **environ;

namespace kelo_testing {

std::string kelo_binary() {
#ifdef KELO_BINARY
  return KELO_BINARY;
#else
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) throw std::runtime_error("run_kelo: cannot read /proc/self/exe");
  // readlink does not terminate the string; reading one byte less than the buffer holds leaves
  // room for this.
  exe[n] = '\0';
  std::string dir = exe;
  // Cuts one path component per turn. From /b/tests/t it tries /b/tests/bin/kelo, then
  // /b/bin/kelo, and stops before the root folder.
  for (;;) {
    const size_t slash = dir.rfind('/');
    if (slash == std::string::npos || slash == 0) break;
    dir.resize(slash);
    const std::string candidate = dir + "/bin/kelo";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error("run_kelo: no bin/kelo above the test program");
#endif
}

namespace {

// The monotonic clock keeps the time limit right when the system time is changed during a run.
double now_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

}  // namespace

KeloResult run_program(const std::string &program, const std::vector<std::string> &args,
                       const std::string &home, const std::map<std::string, std::string> &env,
                       int seconds) {
  std::vector<std::string> argv_strings;
  argv_strings.push_back(program);
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // Pointers are taken only once argv_strings is complete, since a growing vector may move its
  // strings and leave the pointers dangling. The environment below follows the same order.
  for (std::string &s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  std::map<std::string, std::string> merged;
  for (char **e = environ; *e; e++) {
    const char *eq = strchr(*e, '=');
    if (eq) merged[std::string(*e, (size_t)(eq - *e))] = eq + 1;
  }
  // Later assignments win: the inherited environment first, then KELO_HOME, then the caller's
  // entries, which can therefore replace KELO_HOME too.
  merged["KELO_HOME"] = home;
  for (const auto &[k, v] : env) merged[k] = v;
  std::vector<std::string> env_strings;
  for (const auto &[k, v] : merged) env_strings.push_back(k + "=" + v);
  std::vector<char *> envp;
  for (std::string &s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps these ends out of children that other threads start at the same time; such
  // a copy would hold back end of file. The copies made as descriptors 1 and 2 do not carry the
  // flag.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("run_kelo: pipe failed");
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    throw std::runtime_error("run_kelo: pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The file actions run in the order added, so the pipe ends are copied to 1 and 2 before
  // everything from 3 upwards is closed.
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // Nothing else of the test process reaches the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so a timeout also stops the plug-ins it started.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  // Group 0 means a new group numbered like the child's pid, which the kill(-pid) below relies on.
  posix_spawnattr_setpgroup(&attr, 0);
  // An ignored signal stays ignored across exec. Resetting SIGPIPE lets the child end in the usual
  // way when it writes to a closed pipe, whatever the test process has set.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so the message below is made from rc and not from
  // errno.
  const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent must give up its write ends, or the reads below would never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    throw std::runtime_error("run_kelo: cannot start " + program + ": " + strerror(rc));
  }

  KeloResult result;
  const double deadline = now_seconds() + seconds;
  bool killed = false;
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string *sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    const double left = deadline - now_seconds();
    if (left <= 0 && !killed) {
      // The negative pid addresses the whole process group. The loop then goes on, to collect
      // output still waiting in the pipes.
      kill(-pid, SIGKILL);
      killed = true;
    }
    // Adding 1 avoids a zero wait near the deadline: 0.0004 seconds left becomes 1 ms. After the
    // kill a poll waits at most one second.
    const int wait_ms = killed ? 1000 : (int)(left * 1000) + 1;
    const int ready = poll(fds, 2, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0 && killed) break;  // a grandchild still holds a pipe open
    for (int k = 0; k < 2; k++) {
      // Tests for any event, not only POLLIN, because a closed pipe may report just a hangup; the
      // read then returns 0 and the pipe is closed below.
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      char buf[65536];
      const ssize_t got = read(fds[k].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[k]->append(buf, (size_t)got);
      } else if (got == 0 || errno != EINTR) {
        close(fds[k].fd);
        // poll skips entries with a negative descriptor, so the other pipe can be served without
        // rebuilding the array.
        fds[k].fd = -1;
        open_count--;
      }
    }
  }
  for (auto &fd : fds)
    if (fd.fd >= 0) close(fd.fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // Follows the shell's convention: a child ended by SIGKILL, signal 9, gives 137.
    result.status = 128 + WTERMSIG(status);
  }
  return result;
}

KeloResult run_kelo(const std::vector<std::string> &args, const std::string &home,
                    const std::map<std::string, std::string> &env, int seconds) {
  return run_program(kelo_binary(), args, home, env, seconds);
}

// ---- A small JSON reader ------------------------------------------------------

namespace {

// One parsed JSON value of any kind. `kind` tells which of the other fields carries the content;
// the rest keep their defaults.
struct JsonValue {
  enum Kind { null, boolean, number, string, array, object } kind = null;
  bool b = false;
  double n = 0;
  std::string s;
  std::vector<JsonValue> items;
  // An object's members as parallel lists (a pair of an incomplete type is
  // not allowed in a vector element).
  std::vector<std::string> keys;
  // values[i] belongs to keys[i], so the two lists must grow together.
  std::vector<JsonValue> values;

  // Searches in file order, so the first of two equal keys wins. The pointer refers into this
  // value and lasts only as long as it does. A value that is not an object has no keys and gives
  // nullptr.
  const JsonValue *member(const std::string &key) const {
    for (size_t i = 0; i < keys.size(); i++)
      if (keys[i] == key) return &values[i];
    return nullptr;
  }
};

// A recursive descent parser with a single cursor, p_, that only moves forward. The first error
// throws with the byte position, so no partial value is returned.
class JsonParser {
 public:
  JsonParser(const std::string &text, const std::string &source) : t_(text), source_(source) {}

  JsonValue parse_document() {
    JsonValue v = value(0);
    skip_blanks();
    if (p_ != t_.size()) fail("text after the JSON value");
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string &what) const {
    throw std::runtime_error(source_ + ": bad JSON at byte " + std::to_string(p_) + ": " + what);
  }
  void skip_blanks() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\n' || t_[p_] == '\t' || t_[p_] == '\r'))
      p_++;
  }
  // Consumes c if it is the next character after blanks. The blanks stay skipped even when the
  // answer is false.
  bool take(char c) {
    skip_blanks();
    if (p_ < t_.size() && t_[p_] == c) {
      p_++;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!take(c)) fail(std::string("expected '") + c + "'");
  }
  // Matches at the cursor without skipping blanks and does not look at what follows; in "truex"
  // the x is left for the caller to reject.
  bool word(const char *w) {
    const size_t n = strlen(w);
    if (t_.compare(p_, n, w) == 0) {
      p_ += n;
      return true;
    }
    return false;
  }

  JsonValue value(int depth) {
    // Bounds the recursion, and with it the stack use. The outermost value has depth 0, so 65
    // nested arrays are accepted and a value inside the innermost is refused.
    if (depth > 64) fail("nested too deeply");
    skip_blanks();
    if (p_ >= t_.size()) fail("unexpected end");
    JsonValue v;
    const char c = t_[p_];
    if (c == '{') {
      p_++;
      v.kind = JsonValue::object;
      // An empty object has to be caught here because the loop requires a key; that is also why a
      // comma before the closing brace is an error.
      if (take('}')) return v;
      do {
        skip_blanks();
        if (p_ >= t_.size() || t_[p_] != '"') fail("expected a key");
        std::string key = string_literal();
        expect(':');
        v.keys.push_back(std::move(key));
        v.values.push_back(value(depth + 1));
      } while (take(','));
      expect('}');
    } else if (c == '[') {
      p_++;
      v.kind = JsonValue::array;
      if (take(']')) return v;
      do {
        v.items.push_back(value(depth + 1));
      } while (take(','));
      expect(']');
    } else if (c == '"') {
      v.kind = JsonValue::string;
      v.s = string_literal();
    } else if (word("true")) {
      v.kind = JsonValue::boolean;
      v.b = true;
    } else if (word("false")) {
      v.kind = JsonValue::boolean;
    } else if (word("null")) {
      v.kind = JsonValue::null;
    } else {
      // Whatever matched nothing above is tried as a number, so a stray character ends here with
      // an empty token and "bad number".
      v.kind = JsonValue::number;
      const size_t start = p_;
      while (p_ < t_.size() && strchr("0123456789+-.eE", t_[p_]) != nullptr) p_++;
      const std::string token = t_.substr(start, p_ - start);
      char *end = nullptr;
      // g_ascii_strtod ignores the locale, so the decimal point is a dot everywhere. It must use
      // the whole token: "1-2" is refused because conversion stops at the minus sign.
      v.n = g_ascii_strtod(token.c_str(), &end);
      if (token.empty() || end != token.c_str() + token.size()) fail("bad number");
    }
    return v;
  }

  // Reads exactly four hex digits, shifting by 16 for each: "00e9" gives 14 * 16 + 9 = 233.
  unsigned hex4() {
    if (p_ + 4 > t_.size()) fail("short \\u escape");
    unsigned v = 0;
    for (int k = 0; k < 4; k++) {
      const int d = g_ascii_xdigit_value(t_[p_++]);
      if (d < 0) fail("bad \\u escape");
      v = v * 16 + (unsigned)d;
    }
    return v;
  }

  // The cursor must stand on the opening quote and ends just past the closing one. Bytes outside
  // escapes are copied unchanged, so UTF-8 text passes through without being checked.
  std::string string_literal() {
    p_++;  // the opening quote
    std::string out;
    for (;;) {
      if (p_ >= t_.size()) fail("unterminated string");
      const char c = t_[p_++];
      if (c == '"') break;
      // The cast matters where char is signed: without it, UTF-8 bytes from 0x80 up would be
      // negative and count as control characters.
      if ((unsigned char)c < 0x20) fail("control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (p_ >= t_.size()) fail("unterminated escape");
      const char e = t_[p_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = hex4();
          if (cp >= 0xD800 && cp < 0xDC00) {
            if (!word("\\u")) fail("lone surrogate");
            const unsigned low = hex4();
            if (low < 0xDC00 || low >= 0xE000) fail("bad surrogate pair");
            // Joins the ten low bits of both halves: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            fail("lone surrogate");
          }
          char buf[8];
          const int n = g_unichar_to_utf8((gunichar)cp, buf);
          out.append(buf, (size_t)n);
          break;
        }
        default:
          fail("unknown escape");
      }
    }
    return out;
  }

  // A reference, not a copy: the text must outlive the parser, as the local string in
  // read_json_file does.
  const std::string &t_;
  std::string source_;
  size_t p_ = 0;
};

JsonValue read_json_file(const std::string &path) {
  gchar *contents = nullptr;
  gsize size = 0;
  GError *error = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, &size, &error)) {
    // The message is copied before g_clear_error frees it.
    std::string what = error ? error->message : path;
    g_clear_error(&error);
    throw std::runtime_error("read_journal: " + what);
  }
  const std::string text(contents, size);
  g_free(contents);
  return JsonParser(text, path).parse_document();
}

// Fetches a compulsory member of exactly the given kind; a JSON null is of the wrong type here,
// not absent. The reference points into the parsed document, which must stay alive while it is
// used.
const JsonValue &need(const JsonValue &object, const std::string &key, JsonValue::Kind kind,
                      const std::string &path) {
  const JsonValue *v = object.member(key);
  if (v == nullptr) throw std::runtime_error(path + ": journal has no \"" + key + "\"");
  if (v->kind != kind) throw std::runtime_error(path + ": journal \"" + key + "\" has the wrong type");
  return *v;
}

double need_number(const JsonValue &v, const std::string &key, const std::string &path) {
  if (v.kind != JsonValue::number)
    throw std::runtime_error(path + ": journal \"" + key + "\" holds a non-number");
  return v.n;
}

// A whole number within the range of the field it goes into.
int64_t need_integer(const JsonValue &v, const std::string &key, const std::string &path,
                     double min, double max) {
  const double n = need_number(v, key, path);
  // The negated range test also rejects NaN, and it comes first because converting a double
  // outside the int64_t range is undefined. A fraction fails the second test: 2.5 becomes 2, which
  // differs.
  if (!(n >= min && n <= max) || n != (double)(int64_t)n)
    throw std::runtime_error(path + ": journal \"" + key + "\" holds a bad integer");
  return (int64_t)n;
}

constexpr double kInt32Min = -2147483648.0, kInt32Max = 2147483647.0;
constexpr double kInt64Limit = 9007199254740992.0;  // integers exact in a double

std::vector<std::string> string_list(const JsonValue &object, const std::string &key,
                                     const std::string &path) {
  std::vector<std::string> out;
  for (const JsonValue &item : need(object, key, JsonValue::array, path).items) {
    if (item.kind != JsonValue::string)
      throw std::runtime_error(path + ": journal \"" + key + "\" holds a non-string");
    out.push_back(item.s);
  }
  return out;
}

}  // namespace

// All fields read here are compulsory, and the first one missing or malformed throws, so a caller
// never gets a half-filled journal. Other members, such as "error", are ignored.
Journal read_journal(const std::string &path) {
  const JsonValue doc = read_json_file(path);
  if (doc.kind != JsonValue::object) throw std::runtime_error(path + ": journal is not an object");
  Journal j;
  j.status = (int32_t)need_integer(need(doc, "status", JsonValue::number, path), "status", path,
                                   kInt32Min, kInt32Max);
  j.progress_texts = string_list(doc, "progress_texts", path);
  for (const JsonValue &v : need(doc, "progress", JsonValue::array, path).items)
    j.progress.push_back(need_number(v, "progress", path));
  j.messages = string_list(doc, "messages", path);
  j.displays_flushed =
      (int)need_integer(need(doc, "displays_flushed", JsonValue::number, path),
                        "displays_flushed", path, 0, kInt32Max);
  for (const JsonValue &u : need(doc, "updates", JsonValue::array, path).items) {
    if (u.kind != JsonValue::array)
      throw std::runtime_error(path + ": journal \"updates\" holds a non-array");
    // An update may have any number of integers; the length of the inner list is not checked.
    std::vector<int32_t> update;
    for (const JsonValue &n : u.items)
      update.push_back((int32_t)need_integer(n, "updates", path, kInt32Min, kInt32Max));
    j.updates.push_back(std::move(update));
  }
  j.undo_steps = (int)need_integer(need(doc, "undo_steps", JsonValue::number, path),
                                   "undo_steps", path, 0, kInt32Max);
  for (const JsonValue &v : need(doc, "tile_cache", JsonValue::array, path).items)
    j.tile_cache.push_back(need_integer(v, "tile_cache", path, -kInt64Limit, kInt64Limit));
  j.help = string_list(doc, "help", path);
  j.stored = string_list(doc, "stored", path);
  return j;
}

std::optional<std::string> read_journal_error(const std::string &path) {
  const JsonValue doc = read_json_file(path);
  const JsonValue *e = doc.member("error");
  // A missing member and an explicit null both mean that the run succeeded. An empty string is
  // still returned as an error.
  if (e == nullptr || e->kind == JsonValue::null) return std::nullopt;
  if (e->kind != JsonValue::string) throw std::runtime_error(path + ": journal \"error\" is not a string");
  return e->s;
}

}  // namespace kelo_testing
