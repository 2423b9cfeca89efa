// Preset files, text and old binary.
#include "presets.h"

#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "resources.h"

namespace {

// Ties a key of the text format to the field it sets, through a pointer to member. setval searches
// these tables, but preset_text writes its lines by hand, so a new setting must be added in both
// places.
struct int_key {
  const char *key;
  gint32 brushmill_vals_t::*field;
};
// The same for fields of type double, which setval reads with double_value: a value that is not
// finite leaves the field alone.
struct double_key {
  const char *key;
  double brushmill_vals_t::*field;
};

// The order of the entries has no effect, as setval compares the key with each in turn.
const int_key int_keys[] = {
    {"orientnum", &brushmill_vals_t::orientnum},
    {"orienttype", &brushmill_vals_t::orienttype},
    {"sizenum", &brushmill_vals_t::sizenum},
    {"sizetype", &brushmill_vals_t::sizetype},
    {"generalbgtype", &brushmill_vals_t::generalbgtype},
    {"generalpaintedges", &brushmill_vals_t::generalpaintedges},
    {"generaltileable", &brushmill_vals_t::generaltileable},
    {"generaldropshadow", &brushmill_vals_t::generaldropshadow},
    {"generalshadowdepth", &brushmill_vals_t::generalshadowdepth},
    {"generalshadowblur", &brushmill_vals_t::generalshadowblur},
    {"paperinvert", &brushmill_vals_t::paperinvert},
    {"paperoverlay", &brushmill_vals_t::paperoverlay},
    {"placetype", &brushmill_vals_t::placetype},
    {"placecenter", &brushmill_vals_t::placecenter},
    {"numorientvector", &brushmill_vals_t::numorientvector},
    {"orientvoronoi", &brushmill_vals_t::orientvoronoi},
    {"numsizevector", &brushmill_vals_t::numsizevector},
    {"sizevoronoi", &brushmill_vals_t::sizevoronoi},
    {"colortype", &brushmill_vals_t::colortype},
};

// "brushscale" is not listed because it sets three fields at once; setval handles it on its own.
const double_key double_keys[] = {
    {"orientfirst", &brushmill_vals_t::orientfirst},
    {"orientlast", &brushmill_vals_t::orientlast},
    {"sizefirst", &brushmill_vals_t::sizefirst},
    {"sizelast", &brushmill_vals_t::sizelast},
    {"brushrelief", &brushmill_vals_t::brushrelief},
    {"brushdensity", &brushmill_vals_t::brushdensity},
    {"brushgamma", &brushmill_vals_t::brushgamma},
    {"brushaspect", &brushmill_vals_t::brushaspect},
    {"generaldarkedge", &brushmill_vals_t::generaldarkedge},
    {"generalshadowdarkness", &brushmill_vals_t::generalshadowdarkness},
    {"devthresh", &brushmill_vals_t::devthresh},
    {"paperrelief", &brushmill_vals_t::paperrelief},
    {"paperscale", &brushmill_vals_t::paperscale},
    {"orientangoff", &brushmill_vals_t::orientangoff},
    {"orientstrexp", &brushmill_vals_t::orientstrexp},
    {"sizestrexp", &brushmill_vals_t::sizestrexp},
    {"colornoise", &brushmill_vals_t::colornoise},
};

// The leading decimal integer (0 when there is none), saturated to int32.
gint32 int_value(const char *s, const char **end = nullptr) {
  char *e = nullptr;
  errno = 0;
  long v = std::strtol(s, &e, 10);
  if (end) *end = e;
  // strtol saturates to the range of long, which can be wider than gint32, so the value is limited
  // again: 3000000000 becomes 2147483647.
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return (gint32)v;
}

// The leading number in the C locale; FALSE for "nan", "inf" and overflow,
// which leave the field as it was.
gboolean double_value(const char *s, double *out) {
  // Text without a number gives 0, which is finite and therefore stored.
  const double v = g_ascii_strtod(s, nullptr);
  if (!std::isfinite(v)) return FALSE;
  *out = v;
  return TRUE;
}

// Fields after the index of a vector line: each follows the next comma;
// parsing stops at the first missing one.
class vector_fields {
 public:
  explicit vector_fields(const char *text) : p_(text) {}
  // After it returns false p_ is null, so neither next nor read may be called again. The callers
  // stop at that point.
  bool next() {
    p_ = std::strchr(p_, ',');
    if (p_ == nullptr) return false;
    p_++;
    return true;
  }
  void read(double *field) { double_value(p_, field); }
  void read(gint32 *field) { *field = int_value(p_); }

 private:
  const char *p_;
};


void copy_name(char *field, const char *value) {
  std::strncpy(field, value, 99);
  // strncpy writes no terminator when the value has 99 or more characters, so the last byte is set
  // here. field must hold at least 100 bytes.
  field[99] = '\0';
}

std::string fixed(double v) {
  // "%f" writes every digit before the point, up to 309 of them for the largest double, which the
  // 400 extra bytes cover.
  char buf[G_ASCII_DTOSTR_BUF_SIZE + 400];
  g_ascii_formatd(buf, sizeof buf, "%f", v);
  return buf;
}

// One whole line of any length, without its trailing blanks; FALSE at the end.
bool read_line(FILE *f, std::string *line) {
  char *buf = nullptr;
  size_t cap = 0;
  const ssize_t n = getline(&buf, &cap, f);
  if (n < 0) {
    // getline may have allocated the buffer even when it fails, so it is freed on this path too.
    free(buf);
    return false;
  }
  line->assign(buf, (size_t)n);
  free(buf);
  size_t len = line->size();
  while (len > 0 && (signed char)(*line)[len - 1] <= 32) len--;
  line->resize(len);
  return true;
}

// A name field as one line: a name from an old binary preset or a stored
// record may hold control characters, and the part after one of them would
// be read back as lines of their own.
std::string name_value(const char *field) {
  size_t n = 0;
  while (n < 99 && (guchar)field[n] >= 32) n++;
  return std::string(field, n);
}

std::string cut_utf8(std::string s, size_t max) {
  if (s.size() <= max) return s;
  // A byte of the form 10xxxxxx at the cut is the inside of a character, so the cut moves back to
  // where that character starts. With max 4 and a two-byte character at bytes 3 and 4, three bytes
  // remain.
  size_t n = max;
  while (n > 0 && ((guchar)s[n] & 0xC0) == 0x80) n--;
  s.resize(n);
  return s;
}

}  // namespace

void chop(char *line) {
  size_t n = std::strlen(line);
  while (n > 0 && (signed char)line[n - 1] <= 32) line[--n] = '\0';
}

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Any other character counts as 0, so a malformed colour still yields some colour.
  return 0;
}

void parsergbstring(const char *s, guchar *rgb) {
  // Digits the string lacks stay 0: "ff8" gives 255, 128, 0.
  int digits[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 6 && s[i] != '\0'; i++) digits[i] = hexval(s[i]);
  for (int c = 0; c < 3; c++) rgb[c] = (guchar)(digits[2 * c] * 16 + digits[2 * c + 1]);
}

std::string parsedesc(const char *escaped) {
  std::string out;
  for (const char *p = escaped; *p;) {
    // A backslash with fewer than three characters after it is copied as it stands; the tests also
    // stop at the terminator.
    if (*p == '\\' && p[1] && p[2] && p[3]) {
      // The three digits are decimal, not octal as in C: \065 is 65, the letter A. They are not
      // checked to be digits, and the modulo brings any result into 0 to 255.
      const int v = ((guchar)p[1] - '0') * 100 + ((guchar)p[2] - '0') * 10 + ((guchar)p[3] - '0');
      out.push_back((char)(guchar)(((v % 256) + 256) % 256));
      p += 4;
    } else {
      out.push_back(*p++);
    }
    // Collecting slightly more than the limit lets cut_utf8 see whether the limit falls inside a
    // character.
    if (out.size() > BRUSHMILL_DESC_MAX + 4) break;
  }
  return cut_utf8(out, BRUSHMILL_DESC_MAX);
}

std::string escapedesc(const std::string &text) {
  std::string out;
  for (char ch : text) {
    const guchar c = (guchar)ch;
    // A raw line break would end the "desc=" line early, and a raw backslash could be taken for an
    // escape. A newline becomes \010, the three decimal digits that parsedesc expects.
    if (c < 32 || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03d", c);
      out += buf;
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

void setorientvector(const char *text) {
  const gint32 i = int_value(text);
  // The index comes from the file, so it is checked before it selects an array entry. The vector
  // count is not changed here; it has a key of its own.
  if (!(i >= 0 && i < BRUSHMILL_MAX_VECTORS)) return;
  orient_vector_t &v = pcvals.orientvector[i];
  vector_fields f(text);
  for (double *d : {&v.x, &v.y, &v.angle, &v.dx, &v.dy, &v.strength}) {
    // A line that ends early keeps the fields read so far and leaves the others as they were.
    if (!f.next()) return;
    f.read(d);
  }
  // kind is an integer and comes last, so it is read outside the loop over doubles.
  if (f.next()) f.read(&v.kind);
}

// Works like setorientvector, with four numbers after the index: x, y, size and strength.
void setsizevector(const char *text) {
  const gint32 i = int_value(text);
  if (!(i >= 0 && i < BRUSHMILL_MAX_VECTORS)) return;
  size_vector_t &v = pcvals.sizevector[i];
  vector_fields f(text);
  for (double *d : {&v.x, &v.y, &v.size, &v.strength}) {
    if (!f.next()) return;
    f.read(d);
  }
}

// Applies one key and its value to pcvals, or to presetdesc for "desc". Unknown keys are ignored
// without a message.
void setval(const char *key, const char *value) {
  if (std::strcmp(key, "desc") == 0) {
    presetdesc = parsedesc(value);
    return;
  }
  for (const int_key &k : int_keys)
    if (std::strcmp(key, k.key) == 0) {
      pcvals.*k.field = int_value(value);
      // Both counts are limited after any integer key, so the two that bound the vector arrays
      // need no case of their own.
      pcvals.numorientvector = vector_count_clamp(pcvals.numorientvector);
      pcvals.numsizevector = vector_count_clamp(pcvals.numsizevector);
      return;
    }
  for (const double_key &k : double_keys)
    if (std::strcmp(key, k.key) == 0) {
      double_value(value, &(pcvals.*k.field));
      return;
    }
  if (std::strcmp(key, "brushscale") == 0) {
    double v;
    if (double_value(value, &v)) {
      // A single scale is turned into a size range with one step whose ends are equal. If the
      // value cannot be used, all three fields stay as they were.
      pcvals.sizenum = 1;
      pcvals.sizefirst = pcvals.sizelast = v;
    }
  } else if (std::strcmp(key, "selectedbrush") == 0) {
    copy_name(pcvals.selectedbrush, value);
  } else if (std::strcmp(key, "selectedpaper") == 0) {
    copy_name(pcvals.selectedpaper, value);
  } else if (std::strcmp(key, "color") == 0) {
    parsergbstring(value, pcvals.color);
  } else if (std::strcmp(key, "orientvector") == 0) {
    setorientvector(value);
  } else if (std::strcmp(key, "sizevector") == 0) {
    setsizevector(value);
  }
}

int loadoldpreset(const char *fname) {
  FILE *f = std::fopen(fname, "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "Error opening file \"%s\" for reading!%c\n", fname, 7);
    return -1;
  }
  // The file is a plain memory image of brushmill_vals_t, so reordering or resizing the fields of
  // that struct changes how such files are read. A shorter file leaves the remaining bytes of
  // pcvals as they were.
  const size_t got = std::fread(&pcvals, 1, sizeof pcvals, f);
  (void)got;
  std::fclose(f);
  // Nothing has checked the raw bytes up to here, so this must run before the values are used.
  brushmill_vals_sanitize(&pcvals);
  return 0;
}

int loadpreset(const char *fname) {
  FILE *f = std::fopen(fname, "r");
  if (f == nullptr) {
    std::fprintf(stderr, "Error opening file \"%s\" for reading!\n", fname);
    return -1;
  }
  std::string line;
  // A file that is empty or does not begin with "Pres" is taken as the binary format.
  // loadoldpreset opens it again by name, so this stream is closed first.
  if (!read_line(f, &line) || line.compare(0, 4, "Pres") != 0) {
    std::fclose(f);
    return loadoldpreset(fname);
  }
  // Starting from the defaults gives keys missing from the file their default value instead of the
  // one set before.
  pcvals = defaultpcvals;
  while (read_line(f, &line)) {
    // The line is split at its first '=', so the value may contain more of them. Lines without one
    // are skipped.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    setval(key.c_str(), line.c_str() + eq + 1);
  }
  std::fclose(f);
  return 0;
}

std::string preset_text(const brushmill_vals_t &v, const std::string &desc) {
  std::string s = "Preset\n";
  auto line = [&s](const char *key, const std::string &value) {
    s += key;
    s += '=';
    s += value;
    s += '\n';
  };
  auto num = [](gint32 i) { return std::to_string(i); };
  line("desc", escapedesc(desc));
  line("orientnum", num(v.orientnum));
  line("orientfirst", fixed(v.orientfirst));
  line("orientlast", fixed(v.orientlast));
  line("orienttype", num(v.orienttype));
  line("sizenum", num(v.sizenum));
  line("sizefirst", fixed(v.sizefirst));
  line("sizelast", fixed(v.sizelast));
  line("sizetype", num(v.sizetype));
  line("brushrelief", fixed(v.brushrelief));
  line("brushdensity", fixed(v.brushdensity));
  line("brushgamma", fixed(v.brushgamma));
  line("brushaspect", fixed(v.brushaspect));
  line("generalbgtype", num(v.generalbgtype));
  line("generaldarkedge", fixed(v.generaldarkedge));
  line("generalpaintedges", num(v.generalpaintedges));
  line("generaltileable", num(v.generaltileable));
  line("generaldropshadow", num(v.generaldropshadow));
  line("generalshadowdarkness", fixed(v.generalshadowdarkness));
  line("generalshadowdepth", num(v.generalshadowdepth));
  line("generalshadowblur", num(v.generalshadowblur));
  line("devthresh", fixed(v.devthresh));
  line("paperrelief", fixed(v.paperrelief));
  line("paperscale", fixed(v.paperscale));
  line("paperinvert", num(v.paperinvert));
  line("paperoverlay", num(v.paperoverlay));
  line("selectedbrush", name_value(v.selectedbrush));
  line("selectedpaper", name_value(v.selectedpaper));
  char color[8];
  // Two hex digits per channel, the form parsergbstring reads: 255, 128, 0 becomes ff8000. The six
  // digits and the terminator fit the 8 bytes.
  std::snprintf(color, sizeof color, "%02x%02x%02x", v.color[0], v.color[1], v.color[2]);
  line("color", color);
  line("placetype", num(v.placetype));
  line("placecenter", num(v.placecenter));
  // The counts are limited before they bound the loops, and the limited numbers are what gets
  // written, so they agree with the vector lines that follow.
  const gint32 norient = vector_count_clamp(v.numorientvector), nsize = vector_count_clamp(v.numsizevector);
  line("numorientvector", num(norient));
  for (gint32 i = 0; i < norient; i++) {
    const orient_vector_t &o = v.orientvector[i];
    line("orientvector", num(i) + "," + fixed(o.x) + "," + fixed(o.y) + "," + fixed(o.angle) +
                             "," + fixed(o.dx) + "," + fixed(o.dy) + "," + fixed(o.strength) +
                             "," + num(o.kind));
  }
  line("orientangoff", fixed(v.orientangoff));
  line("orientstrexp", fixed(v.orientstrexp));
  line("orientvoronoi", num(v.orientvoronoi));
  line("numsizevector", num(nsize));
  for (gint32 i = 0; i < nsize; i++) {
    const size_vector_t &o = v.sizevector[i];
    line("sizevector", num(i) + "," + fixed(o.x) + "," + fixed(o.y) + "," + fixed(o.size) + "," +
                           fixed(o.strength));
  }
  line("sizestrexp", fixed(v.sizestrexp));
  line("sizevoronoi", num(v.sizevoronoi));
  line("colortype", num(v.colortype));
  line("colornoise", fixed(v.colornoise));
  return s;
}

bool preset_name_is_plain(const char *name) { return resource_plain_name(name); }

int savepreset(const char *name) {
  const std::vector<std::string> &path = parsepath();
  if (path.empty()) {
    std::fprintf(stderr, "%s\n", "Internal error: (savepreset) thispath == NULL");
    return -1;
  }
  // Presets are written below the first directory of the path. One trailing slash is dropped so
  // that the joined names do not get two.
  std::string dir = path.front();
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  // Built before the name is checked because the error message shows it, hence the guard against a
  // null name.
  const std::string fname = dir + "/Presets/" + (name ? name : "");
  if (!preset_name_is_plain(name)) {
    std::fprintf(stderr, "Error opening file \"%s\" for writing!%c\n", fname.c_str(), 7);
    return -1;
  }
  // Written beside the preset and renamed over it, so that a failed write
  // leaves the old file as it was.
  std::string tmpname = dir + "/Presets/.preset-XXXXXX";
  // g_mkstemp replaces the X's inside tmpname, so the later rename and unlink use the real name.
  // Keeping the file in the target's directory lets the rename stay within one file system.
  const int fd = g_mkstemp(&tmpname[0]);
  FILE *f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (f == nullptr) {
    // When fdopen fails, the descriptor is still open and has to be closed here.
    if (fd >= 0) close(fd);
    std::fprintf(stderr, "Error opening file \"%s\" for writing!%c\n", fname.c_str(), 7);
    return -1;
  }
  // g_mkstemp makes the file accessible to its owner only; this lets other users read the preset.
  fchmod(fd, 0644);
  const std::string text = preset_text(pcvals, presetdesc);
  std::fwrite(text.data(), 1, text.size(), f);
  bool failed = std::ferror(f) != 0;
  // fclose stands on the left of the || so that it runs even after a write error.
  failed = (std::fclose(f) != 0) || failed;
  if (!failed) failed = g_rename(tmpname.c_str(), fname.c_str()) != 0;
  if (failed) {
    // The temporary file is removed after a failed write or rename, so it does not stay behind in
    // the directory.
    g_unlink(tmpname.c_str());
    std::fprintf(stderr, "Error writing file \"%s\"!%c\n", fname.c_str(), 7);
    return -1;
  }
  return 0;
}

// Looks only for the first "desc=" line and leaves pcvals and presetdesc alone, so a description
// can be shown without loading its preset. Each failure gives an empty string.
std::string readdesc(const char *name) {
  if (!preset_name_is_plain(name)) return "";
  const std::string full = findfile((std::string("Presets/") + name).c_str());
  if (full.empty()) return "";
  FILE *f = std::fopen(full.c_str(), "r");
  if (f == nullptr) return "";
  std::string line, desc;
  while (read_line(f, &line))
    if (line.compare(0, 5, "desc=") == 0) {
      desc = parsedesc(line.c_str() + 5);
      break;
    }
  std::fclose(f);
  return desc;
}

int deletepreset_file(const char *name) {
  if (!preset_name_is_plain(name)) return -1;
  const std::string full = findfile((std::string("Presets/") + name).c_str());
  struct stat st;
  // Only a regular file is deleted. stat follows symbolic links, so a link to a regular file
  // passes too, and the unlink then removes the link and not its target.
  if (full.empty() || stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return g_unlink(full.c_str()) == 0 ? 0 : -1;
}
