/*
 * Turns messages into frames and back, with the same checks both ways. encode_message runs check,
 * then visit_fields with a Writer, and fills in the header last; decode_message maps the type
 * number to a position in Msg, and decode_as runs visit_fields with a Reader before check. Writer
 * and Reader share their method names so that one template serves both, and each keeps its first
 * error and an ok flag that is tested after the fields are done. The type numbers and the order of
 * the alternatives in Msg must stay in step.
 */
#include "messages.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace kelo::protocol {
namespace {

// ---- Byte coding ------------------------------------------------------------------
// One field list per message (visit_fields below) drives both the writer and
// the reader, so the two can never disagree about the layout.

struct Writer {
  explicit Writer(std::vector<uint8_t> &o) : out(o) {}
  std::vector<uint8_t> &out;
  // Once false it stays false. Writing goes on regardless, and encode_message reports the failure
  // at the end.
  bool ok = true;
  std::string error;

  // Least significant byte first, whatever the machine: 300 in 4 bytes is 2C 01 00 00.
  void put(uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(uint8_t(v >> (8 * i)));
  }
  void u8(const uint8_t &v) { put(v, 1); }
  void flag(const bool &v) { put(v ? 1 : 0, 1); }
  void u32(const uint32_t &v) { put(v, 4); }
  void i32(const int32_t &v) { put(uint32_t(v), 4); }
  // One byte in two's complement: -1 goes out as FF. A value such as 200 would come back as -56,
  // so check_params refuses it beforehand.
  void i8(const int32_t &v) { put(uint8_t(int8_t(v)), 1); }
  void u64(const uint64_t &v) { put(v, 8); }
  // Sends the bit pattern itself, so a decoded double encodes to the same bytes. Infinity and NaN
  // pass here; check refuses them for some messages.
  void f64(const double &v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    put(bits, 8);
  }
  void count(size_t n) {
    // The count travels in 32 bits; a longer list would be announced with a wrapped number.
    if (n > UINT32_MAX) fail("list too long");
    put(uint32_t(n), 4);
  }
  void str(const std::string &s) {
    if (s.find('\0') != std::string::npos) fail("text holds a NUL byte");
    count(s.size());
    out.insert(out.end(), s.begin(), s.end());
  }
  void bytes(const std::vector<uint8_t> &b) {
    count(b.size());
    out.insert(out.end(), b.begin(), b.end());
  }
  // Takes the element size only to match Reader's list, which needs it to judge a count.
  template <typename T, typename F>
  void list(const std::vector<T> &v, size_t /*min_element_size*/, F each) {
    count(v.size());
    for (const T &e : v) each(e);
  }
  void fail(const char *what) {
    if (ok) error = what;
    ok = false;
  }
};

struct Reader {
  // Reads the caller's bytes in place, so they must outlive the Reader. p and n move together: the
  // next unread byte and how many are left.
  Reader(const uint8_t *data, size_t size) : p(data), n(size) {}
  const uint8_t *p;
  size_t n;
  bool ok = true;
  std::string error;

  // Checks that k bytes are there without consuming them. After a failure it refuses everything,
  // so the remaining reads of a message do nothing.
  bool take(size_t k, const char *what) {
    if (!ok) return false;
    if (k > n) {
      fail(what);
      return false;
    }
    return true;
  }
  // Does no checking of its own: callers go through take first.
  uint64_t get(int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v |= uint64_t(p[i]) << (8 * i);
    p += bytes;
    n -= size_t(bytes);
    return v;
  }
  void u8(uint8_t &v) {
    if (take(1, "truncated")) v = uint8_t(get(1));
  }
  void flag(bool &v) {
    if (!take(1, "truncated")) return;
    uint8_t b = uint8_t(get(1));
    // Taking 2 as true would give one value several encodings, and the message would not encode
    // back to the bytes it came from.
    if (b > 1) fail("flag is neither 0 nor 1");
    v = b == 1;
  }
  void u32(uint32_t &v) {
    if (take(4, "truncated")) v = uint32_t(get(4));
  }
  void i32(int32_t &v) {
    if (take(4, "truncated")) v = int32_t(uint32_t(get(4)));
  }
  void i8(int32_t &v) {
    // Going through int8_t extends the sign, so FF reads as -1.
    if (take(1, "truncated")) v = int8_t(uint8_t(get(1)));
  }
  void u64(uint64_t &v) {
    if (take(8, "truncated")) v = get(8);
  }
  void f64(double &v) {
    if (!take(8, "truncated")) return;
    uint64_t bits = get(8);
    std::memcpy(&v, &bits, 8);
  }
  // A count of elements each at least min_size bytes long must fit in what is
  // left, so nothing is allocated for elements that are not there.
  size_t count(size_t min_size) {
    uint32_t c = 0;
    u32(c);
    if (!ok) return 0;
    // Multiplied in 64 bits so that a huge count cannot wrap. 1000 elements of at least 5 bytes
    // need 5000, so with 4999 left the count is refused.
    if (min_size > 0 && uint64_t(c) * min_size > n) {
      fail("count exceeds the message");
      return 0;
    }
    return c;
  }
  void str(std::string &s) {
    // Also proves that len bytes are left, so the scan and the copy stay inside the message.
    size_t len = count(1);
    if (!ok) return;
    if (std::memchr(p, 0, len) != nullptr) {
      fail("text holds a NUL byte");
      return;
    }
    s.assign(reinterpret_cast<const char *>(p), len);
    p += len;
    n -= len;
  }
  void bytes(std::vector<uint8_t> &b) {
    size_t len = count(1);
    if (!ok) return;
    b.assign(p, p + len);
    p += len;
    n -= len;
  }
  template <typename T, typename F>
  void list(std::vector<T> &v, size_t min_element_size, F each) {
    size_t c = count(min_element_size);
    v.clear();
    if (!ok) return;
    v.reserve(c);
    // Stops at the first bad element with the list partly filled; decode_as then drops the
    // message.
    for (size_t i = 0; i < c && ok; i++) {
      v.emplace_back();
      each(v.back());
    }
  }
  void fail(const char *what) {
    if (ok) error = what;
    ok = false;
  }
};

// The type goes first because it decides which value follows. On reading, a type that could not be
// read ends the parameter before the switch.
template <typename A, typename P>
void param_fields(A &a, P &p) {
  a.i32(p.type);
  if (!a.ok) return;
  switch (p.type) {
    case kParamInt32:
    case kParamImage:
    case kParamDrawable:
    case kParamStatus:
      a.i32(p.i);
      break;
    case kParamInt8:
      a.i8(p.i);
      break;
    case kParamFloat:
      a.f64(p.f);
      break;
    case kParamString:
      a.flag(p.has_string);
      // An absent string is the flag alone, which keeps it apart from an empty text, sent as the
      // flag and a length of 0.
      if (p.has_string) a.str(p.s);
      break;
    case kParamColor:
      for (auto &c : p.rgb) a.u8(c);
      break;
    default:
      a.fail("unknown parameter type");
  }
}

template <typename A, typename D>
void param_def_fields(A &a, D &d) {
  a.i32(d.type);
  a.str(d.name);
  a.str(d.description);
}

template <typename A, typename V>
void params(A &a, V &v) {
  // Five bytes is the smallest parameter: 4 for the type and 1 for an INT8 or for the flag of an
  // absent string. A larger number here would refuse valid lists.
  a.list(v, 5, [&](auto &p) { param_fields(a, p); });
}

// Lists the fields of each message in wire order. M is const when writing and not when reading,
// which lets the line that assigns a field compile only for the reader. Reordering or adding
// fields changes the protocol.
template <typename A, typename M>
void visit_fields(A &a, M &m) {
  using T = std::remove_const_t<M>;
  if constexpr (std::is_same_v<T, Hello>) {
    a.u32(m.magic);
    a.u32(m.version);
    // A payload of version 1 ends after 8 bytes, one from version 2 on has 12. The writer also
    // leaves library out below version 2, whatever it holds.
    if (m.version >= 2)
      a.u32(m.library);
    else if constexpr (!std::is_const_v<M>)
      m.library = 0;  // an older plug-in does not say
  } else if constexpr (std::is_same_v<T, InstallProcedure>) {
    for (auto *s : {&m.name, &m.blurb, &m.help, &m.author, &m.copyright, &m.date, &m.menu_path,
                    &m.image_types})
      a.str(*s);
    a.i32(m.type);
    // Twelve bytes is the smallest definition: a 4-byte type and two empty strings, each a 4-byte
    // length.
    a.list(m.params, 12, [&](auto &d) { param_def_fields(a, d); });
    a.list(m.return_vals, 12, [&](auto &d) { param_def_fields(a, d); });
  } else if constexpr (std::is_same_v<T, SetData>) {
    a.str(m.key);
    a.bytes(m.data);
  } else if constexpr (std::is_same_v<T, GetData>) {
    a.str(m.key);
  } else if constexpr (std::is_same_v<T, DrawableInfo> || std::is_same_v<T, Flush>) {
    a.i32(m.drawable);
  } else if constexpr (std::is_same_v<T, MapDrawable>) {
    a.i32(m.drawable);
    a.flag(m.shadow);
  } else if constexpr (std::is_same_v<T, MergeShadow>) {
    a.i32(m.drawable);
    a.flag(m.undo);
    a.flag(m.movable);
  } else if constexpr (std::is_same_v<T, MergeReply>) {
    a.flag(m.moved);
  } else if constexpr (std::is_same_v<T, Update>) {
    a.i32(m.drawable);
    a.i32(m.x);
    a.i32(m.y);
    a.i32(m.width);
    a.i32(m.height);
  } else if constexpr (std::is_same_v<T, ProgressInit> || std::is_same_v<T, Message> ||
                       std::is_same_v<T, Error>) {
    a.str(m.text);
  } else if constexpr (std::is_same_v<T, ProgressUpdate>) {
    a.f64(m.fraction);
  } else if constexpr (std::is_same_v<T, Help>) {
    a.str(m.path);
  } else if constexpr (std::is_same_v<T, TileCache>) {
    a.u64(m.ntiles);
  } else if constexpr (std::is_same_v<T, KelorcQuery>) {
    a.str(m.token);
  } else if constexpr (std::is_same_v<T, GradientSetActive>) {
    a.str(m.name);
  } else if constexpr (std::is_same_v<T, GradientSample>) {
    a.i32(m.count);
  } else if constexpr (std::is_same_v<T, ImageInfo>) {
    a.i32(m.image);
  } else if constexpr (std::is_same_v<T, ReturnValues>) {
    params(a, m.values);
  } else if constexpr (std::is_same_v<T, Welcome>) {
    a.u32(m.version);
    a.u32(m.tile_size);
    a.str(m.personal_dir);
    a.str(m.data_dir);
    a.str(m.toplevel_dir);
  } else if constexpr (std::is_same_v<T, RunProcedure>) {
    a.str(m.name);
    params(a, m.params);
  } else if constexpr (std::is_same_v<T, DataReply>) {
    a.flag(m.found);
    a.bytes(m.data);
  } else if constexpr (std::is_same_v<T, DrawableInfoReply>) {
    // The fields after found are sent even when it is false, so the layout does not depend on it.
    a.flag(m.found);
    for (auto *v : {&m.drawable, &m.image, &m.type, &m.width, &m.height, &m.bpp}) a.i32(*v);
    a.str(m.name);
    a.flag(m.has_selection);
    for (auto *v : {&m.x1, &m.y1, &m.x2, &m.y2}) a.i32(*v);
  } else if constexpr (std::is_same_v<T, DrawableMemory>) {
    a.i32(m.drawable);
    a.flag(m.shadow);
    a.u64(m.size);
  } else if constexpr (std::is_same_v<T, StringReply>) {
    a.flag(m.found);
    a.str(m.text);
  } else if constexpr (std::is_same_v<T, StringListReply>) {
    a.list(m.items, 4, [&](auto &s) { a.str(s); });
  } else if constexpr (std::is_same_v<T, SampleReply>) {
    a.list(m.values, 8, [&](auto &v) { a.f64(v); });
  } else if constexpr (std::is_same_v<T, PaletteReply>) {
    for (auto &c : m.foreground) a.u8(c);
    for (auto &c : m.background) a.u8(c);
  } else if constexpr (std::is_same_v<T, IntListReply>) {
    a.list(m.items, 4, [&](auto &v) { a.i32(v); });
  } else if constexpr (std::is_same_v<T, ImageInfoReply>) {
    a.flag(m.found);
    a.i32(m.image);
    a.str(m.filename);
    a.f64(m.xres);
    a.f64(m.yres);
    a.i32(m.unit);
    a.list(m.drawables, 4, [&](auto &v) { a.i32(v); });
  } else {
    // DisplaysFlush, GradientList, GradientGetActive, PaletteGet, ImageList,
    // Goodbye, Ack: no fields.
    static_assert(std::is_empty_v<T>);
  }
}

// ---- Checks beyond the layout ---------------------------------------------------------

bool fail(std::string &error, const std::string &what) {
  error = what;
  return false;
}

// Gives 0 for an unknown type, a size that no known type has, so that the caller can test for it.
int bpp_of_type(int32_t type) {
  static const int bpp[] = {3, 4, 1, 2, 1, 2};
  return type >= 0 && type <= 5 ? bpp[type] : 0;
}

// Catches values the layout would lose: an INT8 that does not fit its byte, or a string on another
// type, which the writer would leave out without a word.
bool check_params(const std::vector<Param> &v, std::string &error) {
  for (const Param &p : v) {
    if (!known_param_type(p.type)) return fail(error, "unknown parameter type");
    if (p.type == kParamInt8 && (p.i < -128 || p.i > 127))
      return fail(error, "INT8 value out of range");
    if (p.type != kParamString && p.has_string) return fail(error, "string on a non-STRING value");
  }
  return true;
}

// Rules on values beyond what the layout can express, applied before writing and after reading. A
// message type not named here has none and passes.
template <typename T>
bool check(const T &m, std::string &error) {
  if constexpr (std::is_same_v<T, SetData>) {
    if (m.key.empty()) return fail(error, "empty data key");
  } else if constexpr (std::is_same_v<T, GetData>) {
    if (m.key.empty()) return fail(error, "empty data key");
  } else if constexpr (std::is_same_v<T, Update>) {
    if (m.width < 0 || m.height < 0) return fail(error, "negative update size");
  } else if constexpr (std::is_same_v<T, ProgressUpdate>) {
    if (!std::isfinite(m.fraction)) return fail(error, "progress is not a finite number");
  } else if constexpr (std::is_same_v<T, GradientSample>) {
    if (m.count < 0 || m.count > kMaxGradientSamples)
      return fail(error, "gradient sample count out of range");
  } else if constexpr (std::is_same_v<T, InstallProcedure>) {
    if (m.name.empty()) return fail(error, "procedure without a name");
    for (const auto *defs : {&m.params, &m.return_vals})
      for (const ParamDef &d : *defs)
        if (!known_param_type(d.type)) return fail(error, "unknown parameter type");
  } else if constexpr (std::is_same_v<T, ReturnValues>) {
    return check_params(m.values, error);
  } else if constexpr (std::is_same_v<T, RunProcedure>) {
    return check_params(m.params, error);
  } else if constexpr (std::is_same_v<T, Welcome>) {
    if (m.tile_size < 1 || m.tile_size > kMaxTileSize) return fail(error, "tile size out of range");
  } else if constexpr (std::is_same_v<T, DataReply>) {
    if (!m.found && !m.data.empty()) return fail(error, "data without a record");
  } else if constexpr (std::is_same_v<T, DrawableInfoReply>) {
    // Without a drawable the remaining fields have no meaning and go unchecked.
    if (!m.found) return true;
    if (bpp_of_type(m.type) == 0) return fail(error, "unknown drawable type");
    if (m.bpp != bpp_of_type(m.type)) return fail(error, "bytes per pixel do not match the type");
    if (m.width < 1 || m.width > kMaxDimension || m.height < 1 || m.height > kMaxDimension)
      return fail(error, "drawable size out of range");
    // The bounds are half open and never empty: in a drawable 10 wide, x1 = 9 with x2 = 10 passes,
    // x1 = x2 does not. This holds with or without a selection.
    if (!(m.x1 >= 0 && m.x1 < m.x2 && m.x2 <= m.width && m.y1 >= 0 && m.y1 < m.y2 &&
          m.y2 <= m.height))
      return fail(error, "mask bounds outside the drawable");
  } else if constexpr (std::is_same_v<T, DrawableMemory>) {
    if (m.size == 0) return fail(error, "empty drawable memory");
  } else if constexpr (std::is_same_v<T, SampleReply>) {
    if (m.values.size() % 4 != 0) return fail(error, "samples are not RGBA quadruples");
    for (double v : m.values)
      if (!std::isfinite(v)) return fail(error, "sample is not a finite number");
  } else if constexpr (std::is_same_v<T, ImageInfoReply>) {
    if (!m.found) return true;
    if (!(std::isfinite(m.xres) && m.xres > 0 && std::isfinite(m.yres) && m.yres > 0))
      return fail(error, "resolution out of range");
    if (m.unit < 0 || m.unit > 4) return fail(error, "unknown unit");
  }
  return true;
}

constexpr uint32_t kFirstHostType = uint32_t(Type::Welcome);
constexpr uint32_t kLastHostType = uint32_t(Type::MergeReply);

// These tie the type numbers to the positions in Msg, which type_of and decode_message turn into
// each other by arithmetic. They check the ends of each run, so a new type has to go to the same
// place in both lists.
static_assert(msg_index<Goodbye>() == size_t(Type::Goodbye) - 1);
static_assert(msg_index<Welcome>() == size_t(Type::Goodbye));
static_assert(msg_index<MergeReply>() == size_t(Type::Goodbye) + kLastHostType - kFirstHostType);
static_assert(msg_index<Error>() == std::variant_size_v<Msg> - 1);

}  // namespace

bool known_param_type(int32_t type) {
  switch (type) {
    case kParamInt32:
    case kParamInt8:
    case kParamFloat:
    case kParamString:
    case kParamColor:
    case kParamImage:
    case kParamDrawable:
    case kParamStatus:
      return true;
    default:
      return false;
  }
}

bool library_compatible(uint32_t library) {
  // The second test drops the low byte, so a higher last number is accepted but not a higher
  // middle or first one: against 0x010200, 0x0102ff passes it and 0x010300 does not.
  return library >= kOldestLibraryVersion && (library >> 8) <= (kLibraryVersion >> 8);
}

std::string library_version_text(uint32_t library) {
  // 0x010203 gives "1.2.3".
  return std::to_string(library >> 16) + "." + std::to_string((library >> 8) & 0xff) + "." +
         std::to_string(library & 0xff);
}

const char *type_name(uint32_t type) {
  // Positions follow the type numbers, plugin[0] being type 1. A new message needs its name at the
  // matching place, or errors will name the wrong one.
  static const char *const plugin[] = {
      "Hello",        "InstallProcedure", "SetData",       "GetData",
      "DrawableInfo", "MapDrawable",      "Flush",         "MergeShadow",
      "Update",       "ProgressInit",     "ProgressUpdate", "Message",
      "DisplaysFlush", "Help",            "TileCache",     "KelorcQuery",
      "GradientList", "GradientGetActive", "GradientSetActive", "GradientSample",
      "PaletteGet",   "ImageList",        "ImageInfo",     "ReturnValues",
      "Goodbye"};
  static const char *const host[] = {"Welcome",         "RunProcedure", "Ack",
                                     "DataReply",       "DrawableInfoReply", "DrawableMemory",
                                     "StringReply",     "StringListReply", "SampleReply",
                                     "PaletteReply",    "IntListReply", "ImageInfoReply",
                                     "MergeReply"};
  constexpr uint32_t nplugin = sizeof plugin / sizeof *plugin;
  constexpr uint32_t nhost = sizeof host / sizeof *host;
  if (type >= 1 && type <= nplugin) return plugin[type - 1];
  if (type >= kFirstHostType && type < kFirstHostType + nhost) return host[type - kFirstHostType];
  if (type == uint32_t(Type::Error)) return "Error";
  return "unknown";
}

bool sent_by_plugin(uint32_t type) {
  return (type >= uint32_t(Type::Hello) && type <= uint32_t(Type::Goodbye)) ||
         type == uint32_t(Type::Error);
}

bool sent_by_host(uint32_t type) {
  return (type >= kFirstHostType && type <= kLastHostType) ||
         type == uint32_t(Type::Error);
}

Type type_of(const Msg &msg) {
  // The variant's alternatives are listed in the order of the type numbers.
  size_t index = msg.index();
  if (index <= size_t(Type::Goodbye) - 1) return Type(index + 1);
  // Has to come before the last line, whose arithmetic would give Error a number past the host's
  // last type.
  if (std::holds_alternative<Error>(msg)) return Type::Error;
  return Type(kFirstHostType + (index - size_t(Type::Goodbye)));
}

bool carries_fd(uint32_t type) { return type == uint32_t(Type::DrawableMemory); }

bool encode_message(const Msg &msg, std::vector<uint8_t> &frame, std::string &error) {
  // Runs before frame is touched, so a message refused here leaves it as it was.
  bool checked = std::visit([&](const auto &m) { return check(m, error); }, msg);
  if (!checked) return false;
  // Replaces what frame held and keeps room for the header, whose length field is known only once
  // the payload is written.
  frame.assign(kHeaderSize, 0);
  Writer w(frame);
  std::visit([&](const auto &m) { visit_fields(w, m); }, msg);
  if (!w.ok) return fail(error, w.error);
  size_t payload = frame.size() - kHeaderSize;
  if (payload > kMaxPayload) return fail(error, "message too large");
  uint32_t type = uint32_t(type_of(msg));
  for (int i = 0; i < 4; i++) {
    // Both numbers are little-endian like the fields, and the length counts the payload without
    // the header.
    frame[i] = uint8_t(type >> (8 * i));
    frame[4 + i] = uint8_t(uint32_t(payload) >> (8 * i));
  }
  return true;
}

bool check_header(const uint8_t header[kHeaderSize], bool from_plugin, uint32_t &type,
                  uint32_t &length, std::string &error) {
  type = 0;
  length = 0;
  for (int i = 0; i < 4; i++) {
    type |= uint32_t(header[i]) << (8 * i);
    length |= uint32_t(header[4 + i]) << (8 * i);
  }
  // The direction matters: a host refuses the types that hosts send, except Error, which either
  // side may send.
  bool known = from_plugin ? sent_by_plugin(type) : sent_by_host(type);
  if (!known) {
    char buf[64];
    snprintf(buf, sizeof buf, "unknown message type %u", type);
    return fail(error, buf);
  }
  if (length > kMaxPayload) {
    char buf[96];
    snprintf(buf, sizeof buf, "%s message of %u bytes exceeds the limit", type_name(type), length);
    return fail(error, buf);
  }
  return true;
}

namespace {

template <size_t I = 0>
bool decode_as(size_t index, Reader &r, Msg &out, std::string &error) {
  if constexpr (I < std::variant_size_v<Msg>) {
    if (I != index) return decode_as<I + 1>(index, r, out, error);
    using T = std::variant_alternative_t<I, Msg>;
    T m{};
    visit_fields(r, m);
    if (!r.ok) return fail(error, r.error);
    // The fields must use up the payload exactly; extra bytes would otherwise vanish unnoticed.
    if (r.n != 0) return fail(error, "trailing bytes");
    if (!check(m, error)) return false;
    // Assigned last, so a message that fails leaves out unchanged.
    out = std::move(m);
    return true;
  } else {
    return fail(error, "unknown message type");
  }
}

}  // namespace

bool decode_message(uint32_t type, const uint8_t *payload, size_t length, Msg &out,
                    std::string &error) {
  // The inverse of type_of: type 1 is position 0, Welcome follows right after Goodbye, and Error
  // is last.
  size_t index;
  if (type >= uint32_t(Type::Hello) && type <= uint32_t(Type::Goodbye))
    index = type - 1;
  else if (type >= kFirstHostType && type <= kLastHostType)
    index = size_t(Type::Goodbye) + (type - kFirstHostType);
  else if (type == uint32_t(Type::Error))
    index = std::variant_size_v<Msg> - 1;
  else
    return fail(error, "unknown message type");
  if (length > kMaxPayload) return fail(error, "message too large");
  Reader r(payload, length);
  std::string what;
  if (!decode_as(index, r, out, what)) {
    // Puts the message's name in front, as in "Update: truncated".
    error = std::string(type_name(type)) + ": " + what;
    return false;
  }
  return true;
}

}  // namespace kelo::protocol
