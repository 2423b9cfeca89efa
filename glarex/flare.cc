// Flare definitions, their files and the sorted list.
#include "flare.h"

#include <dirent.h>
#include <libintl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#define _(String) gettext(String)
// Marks a string for the translation catalogue and leaves it as it is. Static tables need this,
// since gettext would run there before the program has chosen its locale.
#define N_(String) (String)

// The values are positional and must follow the field order of Glarex. Name and filename are NULL,
// so users take a copy through glarex_new_with_default.
const Glarex default_glarex = {
    nullptr,       nullptr,       100.0,        GLAREX_MODE_NORMAL, 100.0, GLAREX_MODE_NORMAL,
    100.0,         GLAREX_MODE_NORMAL,
    "%red_grad",   "%white",      "%white",     100.0, 0.0, 0.0,
    "%white_grad", "%random",     "%random",    100.0, 0.0, 0.0, 40, 20.0,
    "%white_grad", "%random",     "%random",    40.0,  0.0, 0.0,
    GLAREX_SHAPE_CIRCLE, 6, 1, FALSE};

// The order must match the GLAREX_MODE_ values, which index this table and the menu labels. The
// words themselves are part of the file format, so changing one makes files that contain it
// unreadable.
const gchar *const glarex_modes[GLAREX_NUM_MODES] = {"NORMAL", "ADDITION", "OVERLAY", "SCREEN"};
const gchar *const glarex_menu_modes[GLAREX_NUM_MODES] = {N_("Normal"), N_("Addition"),
                                                          N_("Overlay"), N_("Screen")};
const gchar *const glarex_shapes[GLAREX_NUM_SHAPES] = {"CIRCLE", "POLYGON"};

GList *glarexs_list = nullptr;
gint num_glarexs = 0;
GList *glarex_path_list = nullptr;

Glarex *glarex_new(void) { return g_new0(Glarex, 1); }

Glarex *glarex_new_with_default(const gchar *name) { return glarex_dup(&default_glarex, name); }

// The assignment copies the gradient names too, as they are arrays inside the record. The two
// pointers must then be replaced, or both records would free the same strings.
Glarex *glarex_dup(const Glarex *src, const gchar *name) {
  Glarex *dest = glarex_new();
  *dest = *src;
  dest->name = g_strdup(name);
  dest->filename = nullptr;
  return dest;
}

void glarex_copy(Glarex *dest, const Glarex *src) {
  // dest's own strings are set aside before the assignment overwrites them; otherwise they would
  // leak and dest would share those of src.
  gchar *name = dest->name, *filename = dest->filename;
  *dest = *src;
  dest->name = name;
  dest->filename = filename;
}

void glarex_free(Glarex *glarex) {
  g_return_if_fail(glarex != nullptr);
  g_free(glarex->name);
  g_free(glarex->filename);
  g_free(glarex);
}

void glarex_name_copy(gchar *dest, const gchar *src) {
  g_strlcpy(dest, src, GLAREX_NAME_MAX + 1);
}

gboolean glarex_name_is_plain(const gchar *name) {
  if (name == nullptr || *name == '\0' || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
    return FALSE;
  // strlen counts bytes, so a name with multibyte characters reaches the limit of 255 with fewer
  // characters.
  if (strlen(name) > GLAREX_NAME_MAX) return FALSE;
  return strchr(name, '/') == nullptr && strchr(name, '\\') == nullptr &&
         strchr(name, G_DIR_SEPARATOR) == nullptr;
}

// ---- Gradient-name escaping ------------------------------------------------

void gradient_name_encode(gchar *dest, const gchar *src) {
  // Escaping keeps a name in one piece for TokenReader, which splits at whitespace: "My Grad"
  // becomes "My\040Grad". In the worst case 255 characters grow to 4 * 255 = 1020 bytes plus the
  // terminator, which fits the 1024 of dest.
  gchar *out = dest;
  for (gint i = 0; i < GLAREX_NAME_MAX && src[i] != '\0'; i++) {
    // The ctype functions need a value in the unsigned char range; a plain char above 127 could be
    // negative.
    const unsigned char c = (unsigned char)src[i];
    if (iscntrl(c) || isspace(c) || c == '\\')
      out += sprintf(out, "\\%03o", c);
    else
      *out++ = (gchar)c;
  }
  *out = '\0';
}

void gradient_name_decode(gchar *dest, const gchar *src) {
  gint n = 0;
  while (*src != '\0' && n < GLAREX_NAME_MAX) {
    // The tests run left to right and stop at the terminator, so nothing beyond it is read. A
    // backslash with fewer than three characters after it is copied as it stands.
    if (src[0] == '\\' && src[1] != '\0' && src[2] != '\0' && src[3] != '\0') {
      // Up to three octal digits of the next three characters, as "%3o"
      // reads them; characters that are no digits give 0.
      const gchar digits[4] = {src[1], src[2], src[3], '\0'};
      unsigned int value = 0;
      if (sscanf(digits, "%3o", &value) != 1) value = 0;
      // Three octal digits reach 777, which is 511, so the mask keeps the low eight bits: 511
      // becomes 255.
      dest[n++] = (gchar)(value & 0xff);
      src += 4;
    } else {
      dest[n++] = *src++;
    }
  }
  dest[n] = '\0';
}

// ---- Reading -----------------------------------------------------------------

namespace {

// Whitespace-separated tokens of a stream, with a sticky error flag: a
// missing token, one longer than 1023 characters or a malformed value sets
// it, and every later read then fails at once.
class TokenReader {
 public:
  explicit TokenReader(FILE *fp) : fp_(fp) {}
  bool failed() const { return failed_; }

  // The result points into buf_ and lasts until the next read. Line breaks count as plain
  // whitespace, so the layout of a file does not matter, only the order of its tokens.
  const gchar *token() {
    if (failed_) return nullptr;
    int c;
    do c = getc(fp_);
    while (c != EOF && isspace(c));
    gsize n = 0;
    while (c != EOF && !isspace(c)) {
      // buf_ holds 1023 characters and the terminator, so the 1024th character of a token is the
      // one that fails.
      if (n == kMaxToken) return fail();
      buf_[n++] = (gchar)c;
      c = getc(fp_);
    }
    // Leading whitespace was skipped, so an empty token means that the stream has ended.
    if (n == 0) return fail();
    buf_[n] = '\0';
    return buf_;
  }

  // A finite number in the C locale, taking the whole token.
  gdouble number() {
    const gchar *t = token();
    if (t == nullptr) return 0.0;
    gchar *end = nullptr;
    const gdouble v = g_ascii_strtod(t, &end);
    // A token is never empty, so text without a number also leaves *end nonzero. "1.5x", "nan" and
    // a value that overflows to infinity all fail.
    if (*end != '\0' || !std::isfinite(v)) fail();
    return failed_ ? 0.0 : v;
  }

  // A decimal integer taking the whole token, saturated to int32.
  gint32 integer() {
    const gchar *t = token();
    if (t == nullptr) return 0;
    gchar *end = nullptr;
    errno = 0;
    const long long v = strtoll(t, &end, 10);
    if (end == t || *end != '\0') {
      fail();
      return 0;
    }
    // strtoll already stops at the limits of long long, so even longer digit strings end here:
    // 3000000000 and anything above it give 2147483647.
    return (gint32)CLAMP(v, (long long)G_MININT32, (long long)G_MAXINT32);
  }

  // The index of the token in keywords (exact match), -1 on failure.
  gint32 keyword(const gchar *const *keywords, gint count) {
    const gchar *t = token();
    if (t == nullptr) return 0;
    for (gint i = 0; i < count; i++)
      if (strcmp(t, keywords[i]) == 0) return i;
    // The caller gets 0, a valid index, so the failure shows only in failed().
    fail();
    return 0;
  }

  // A gradient name; one that decodes to nothing (an escaped NUL first)
  // could not be written back as a token.
  void gradient(gchar *dest) {
    const gchar *t = token();
    if (t == nullptr) return;
    gradient_name_decode(dest, t);
    if (*dest == '\0') fail();
  }

 private:
  static constexpr gsize kMaxToken = 1023;
  const gchar *fail() {
    failed_ = true;
    return nullptr;
  }
  FILE *fp_;
  bool failed_ = false;
  gchar buf_[kMaxToken + 1];
};

}  // namespace

Glarex *glarex_read(FILE *fp, const gchar *filename, const gchar *name) {
  gchar line[256];
  // The comparison includes the newline, so the header must be a complete line with nothing after
  // its text.
  if (fgets(line, sizeof line, fp) == nullptr || strcmp(line, GLAREX_FILE_HEADER "\n") != 0) {
    g_warning(_("not valid Glarex file: %s"), filename);
    return nullptr;
  }

  Glarex *g = glarex_new();
  g->name = g_strdup(name);
  g->filename = g_strdup(filename);

  TokenReader in(fp);
  // The order of these reads is the file format and must match glarex_write. Each read is its own
  // statement, which fixes the order in which tokens are taken.
  g->glow_opacity = in.number();
  g->glow_mode = in.keyword(glarex_modes, GLAREX_NUM_MODES);
  g->rays_opacity = in.number();
  g->rays_mode = in.keyword(glarex_modes, GLAREX_NUM_MODES);
  g->sflare_opacity = in.number();
  g->sflare_mode = in.keyword(glarex_modes, GLAREX_NUM_MODES);
  in.gradient(g->glow_radial);
  in.gradient(g->glow_angular);
  in.gradient(g->glow_angular_size);
  g->glow_size = in.number();
  g->glow_rotation = in.number();
  g->glow_hue = in.number();
  in.gradient(g->rays_radial);
  in.gradient(g->rays_angular);
  in.gradient(g->rays_angular_size);
  g->rays_size = in.number();
  g->rays_rotation = in.number();
  g->rays_hue = in.number();
  g->rays_nspikes = in.integer();
  g->rays_thickness = in.number();
  in.gradient(g->sflare_radial);
  in.gradient(g->sflare_sizefac);
  in.gradient(g->sflare_probability);
  g->sflare_size = in.number();
  g->sflare_rotation = in.number();
  g->sflare_hue = in.number();
  g->sflare_shape = in.keyword(glarex_shapes, GLAREX_NUM_SHAPES);
  g->sflare_nverts = in.integer();
  g->sflare_seed = in.integer();

  // In a file, -1 stands for a random seed. The record keeps that as the flag and gets 1 as its
  // ordinary seed.
  if (g->sflare_seed == -1) {
    g->sflare_seed = 1;
    g->random_seed = TRUE;
  } else {
    g->random_seed = FALSE;
  }

  // One check is enough because the error is sticky: after the first bad token the remaining reads
  // return at once. Text after the last token is not looked at.
  if (in.failed()) {
    g_warning(_("invalid formatted Glarex file: %s\n"), filename);
    glarex_free(g);
    return nullptr;
  }
  return g;
}

Glarex *glarex_load(const gchar *filename, const gchar *name) {
  FILE *fp = fopen(filename, "r");
  if (fp == nullptr) {
    g_warning("not found: %s", filename);
    return nullptr;
  }
  Glarex *g = glarex_read(fp, filename, name);
  fclose(fp);
  return g;
}

// ---- Writing -----------------------------------------------------------------

namespace {

// "%f" in the C locale whatever the process locale.
const gchar *fmt_double(gchar *buf, gsize size, gdouble v) {
  // "%f" writes all digits before the point, up to 309 for the largest double, which is why the
  // callers' buffers have 320 bytes to spare. Six decimals are kept, so 0.1234567 is stored as
  // 0.123457.
  return g_ascii_formatd(buf, (gint)size, "%f", v);
}

// A mode outside the table is written as NORMAL, so the line stays readable for glarex_read.
const gchar *mode_keyword(gint32 mode) {
  return mode >= 0 && mode < GLAREX_NUM_MODES ? glarex_modes[mode] : glarex_modes[0];
}

}  // namespace

gboolean glarex_write(const Glarex *g, FILE *fp) {
  // Three buffers, because one fprintf call uses three formatted numbers at once and fmt_double
  // returns the buffer it was given; enc does the same for names.
  gchar a[G_ASCII_DTOSTR_BUF_SIZE + 320], b[G_ASCII_DTOSTR_BUF_SIZE + 320],
      c[G_ASCII_DTOSTR_BUF_SIZE + 320];
  gchar enc[3][1024];
  gboolean ok = TRUE;
  // A failed write clears ok for good, while the later lines are still attempted.
  auto line = [&](const gchar *format, auto... args) {
    if (fprintf(fp, format, args...) < 0) ok = FALSE;
  };
  auto gradients = [&](const gchar *g1, const gchar *g2, const gchar *g3) {
    gradient_name_encode(enc[0], g1);
    gradient_name_encode(enc[1], g2);
    gradient_name_encode(enc[2], g3);
    line("%s\n%s\n%s\n", enc[0], enc[1], enc[2]);
  };
  auto three = [&](gdouble x, gdouble y, gdouble z) {
    line("%s %s %s\n", fmt_double(a, sizeof a, x), fmt_double(b, sizeof b, y),
         fmt_double(c, sizeof c, z));
  };

  line("%s\n", GLAREX_FILE_HEADER);
  line("%s %s\n", fmt_double(a, sizeof a, g->glow_opacity), mode_keyword(g->glow_mode));
  line("%s %s\n", fmt_double(a, sizeof a, g->rays_opacity), mode_keyword(g->rays_mode));
  line("%s %s\n", fmt_double(a, sizeof a, g->sflare_opacity), mode_keyword(g->sflare_mode));
  gradients(g->glow_radial, g->glow_angular, g->glow_angular_size);
  three(g->glow_size, g->glow_rotation, g->glow_hue);
  gradients(g->rays_radial, g->rays_angular, g->rays_angular_size);
  three(g->rays_size, g->rays_rotation, g->rays_hue);
  line("%d %s\n", (int)g->rays_nspikes, fmt_double(a, sizeof a, g->rays_thickness));
  gradients(g->sflare_radial, g->sflare_sizefac, g->sflare_probability);
  three(g->sflare_size, g->sflare_rotation, g->sflare_hue);
  // With random_seed set, -1 takes the place of the seed, which is therefore not kept in the file.
  line("%s %d %d\n",
       g->sflare_shape == GLAREX_SHAPE_POLYGON ? glarex_shapes[1] : glarex_shapes[0],
       (int)g->sflare_nverts, g->random_seed ? -1 : (int)g->sflare_seed);
  // Covers what the stream has reported so far; buffered bytes can still fail when the caller
  // flushes or closes it.
  return ok && !ferror(fp);
}

// ---- The list ------------------------------------------------------------------

gint glarexs_list_insert(Glarex *glarex) {
  gint n = 0;
  GList *l = glarexs_list;
  for (; l != nullptr; l = l->next, n++)
    if (strcmp(glarex->name, ((Glarex *)l->data)->name) <= 0) break;
  glarexs_list = g_list_insert_before(glarexs_list, l, glarex);
  num_glarexs++;
  return n;
}

// The record returned still belongs to the list. Among equal names it is the one inserted last,
// since insertion puts new records in front.
Glarex *glarexs_list_lookup(const gchar *name) {
  for (GList *l = glarexs_list; l != nullptr; l = l->next)
    if (strcmp(((Glarex *)l->data)->name, name) == 0) return (Glarex *)l->data;
  return nullptr;
}

gint glarexs_list_index(const Glarex *glarex) {
  return g_list_index(glarexs_list, glarex);
}

gint glarexs_list_remove(Glarex *glarex) {
  const gint n = g_list_index(glarexs_list, glarex);
  // Leaving here for an unknown record keeps num_glarexs equal to the length of the list.
  if (n < 0) return -1;
  glarexs_list = g_list_remove(glarexs_list, glarex);
  num_glarexs--;
  return n;
}

void glarexs_list_free_all(void) {
  g_list_free_full(glarexs_list, [](gpointer g) { glarex_free((Glarex *)g); });
  glarexs_list = nullptr;
  num_glarexs = 0;
}

void glarexs_list_load_all(void) {
  // Frees the old records, so pointers borrowed from the list, such as the dialog's current
  // definition, are invalid after this call.
  glarexs_list_free_all();
  for (GList *p = glarex_path_list; p != nullptr; p = p->next) {
    const gchar *dir = (const gchar *)p->data;
    DIR *d = opendir(dir);
    if (d == nullptr) {
      g_warning(_("error reading Glarex directory \"%s\""), dir);
      continue;
    }
    while (const struct dirent *e = readdir(d)) {
      // Nothing is put between the parts because each directory string already ends in a
      // separator.
      gchar *path = g_strconcat(dir, e->d_name, nullptr);
      struct stat st;
      // Leaves out ".", ".." and subdirectories. Each regular file is tried whatever its name, and
      // one that does not parse is skipped. When two directories hold the same name, the record
      // from the later directory comes first.
      if (stat(path, &st) == 0 && S_ISREG(st.st_mode))
        if (Glarex *g = glarex_load(path, e->d_name)) glarexs_list_insert(g);
      g_free(path);
    }
    closedir(d);
  }
}
