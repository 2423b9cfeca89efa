// Built-in gradients and the cache over the host's gradients.
#include "gradients.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "flare.h"

// The first five names pair by index with the to[] table in gradient_get_values_internal, so the
// two must change together; index 2, %red_grad, gives red_trans.
const gchar *const internal_gradients[] = {"%white",       "%white_grad", "%red_grad",
                                           "%blue_grad",   "%yellow_grad", "%random"};
const gint internal_ngradients = (gint)G_N_ELEMENTS(internal_gradients);

namespace {

// Borrowed, not copied: the struct must stay valid while it is installed.
const GradientHost *gradient_host = nullptr;

struct GradientCacheItem {
  GradientCacheItem *next;  // toward older items
  GradientCacheItem *prev;  // toward newer items
  gchar name[GLAREX_NAME_MAX + 1];
  guchar values[4 * GRADIENT_RESOLUTION];
};

GradientCacheItem *gradient_cache_head = nullptr;
gint gradient_cache_count = 0;

const guchar white[4] = {255, 255, 255, 255};
const guchar white_trans[4] = {255, 255, 255, 0};
const guchar red_trans[4] = {255, 0, 0, 0};
const guchar blue_trans[4] = {0, 0, 255, 0};
const guchar yellow_trans[4] = {255, 255, 0, 0};

// A byte from a value that should lie in 0..255: clamped first, NaN gives 0.
guchar clamp_to_byte(gdouble v) {
  if (!(v >= 0.0)) return 0;
  return v >= 255.0 ? 255 : (guchar)v;
}

// Linear from one colour towards the other; t stops at (n - 1) / n, so the end colour itself is
// not reached. White to red_trans with n = 4 gives 255, 127, 127, 127 at i = 2.
void gradient_get_blend(const guchar *from, const guchar *to, guchar *values, gint n) {
  for (gint i = 0; i < n; i++) {
    const gdouble t = (gdouble)i / n;
    for (gint k = 0; k < 4; k++)
      values[4 * i + k] = (guchar)(from[k] * (1 - t) + to[k] * t);
  }
}

// srand resets the process-wide rand sequence, so equal seeds and lengths repeat the same opaque
// greys.
void gradient_get_random(guint seed, guchar *values, gint n) {
  srand(seed);
  for (gint i = 0; i < n; i++) {
    const guchar v = (guchar)(rand() % 256);
    values[4 * i + 0] = values[4 * i + 1] = values[4 * i + 2] = v;
    values[4 * i + 3] = 255;
  }
}

// Power curves: the three characters after "%" (signed 8-bit, 0 past the
// end) over 255 are the exponents of R, G and B.
void gradient_get_default(const gchar *name, guchar *values, gint n) {
  gdouble e[3];
  const gchar *p = name + 1;
  for (gint k = 0; k < 3; k++) {
    const signed char c = (signed char)*p;
    // Stops at the terminator, so a short name such as % reads 0 for the remaining exponents.
    if (*p != '\0') p++;
    e[k] = c / 255.0;
  }
  for (gint i = 0; i < n; i++) {
    const gdouble x = (gdouble)i / n;
    // The character a (97) gives the exponent 0.38, and x = 0.5 then gives 0.768 * 255, stored as
    // 195. A negative exponent makes the result at x = 0 infinite, which the clamp turns into 255.
    for (gint k = 0; k < 3; k++) values[4 * i + k] = clamp_to_byte(std::pow(x, e[k]) * 255);
    values[4 * i + 3] = 255;
  }
}

void gradient_get_values_internal(const gchar *name, guchar *values, gint n) {
  const guchar *const to[] = {white, white_trans, red_trans, blue_trans, yellow_trans};
  for (gint i = 0; i < (gint)G_N_ELEMENTS(to); i++)
    if (strcmp(name, internal_gradients[i]) == 0) {
      gradient_get_blend(white, to[i], values, n);
      return;
    }
  if (strcmp(name, "%random") == 0)
    gradient_get_random(1, values, n);
  else
    gradient_get_default(name, values, n);
}

void cache_unlink(GradientCacheItem *item) {
  if (item->prev) item->prev->next = item->next;
  if (item->next) item->next->prev = item->prev;
  if (gradient_cache_head == item) gradient_cache_head = item->next;
  item->next = item->prev = nullptr;
}

void cache_link_head(GradientCacheItem *item) {
  item->next = gradient_cache_head;
  item->prev = nullptr;
  if (gradient_cache_head) gradient_cache_head->prev = item;
  gradient_cache_head = item;
}

// Evicts the least recently used item.
void gradient_cache_zorch(void) {
  GradientCacheItem *tail = gradient_cache_head;
  while (tail && tail->next) tail = tail->next;
  if (tail == nullptr) return;
  cache_unlink(tail);
  g_free(tail);
  gradient_cache_count--;
}

// On a hit the item moves to the head, which keeps the list in order of use for
// gradient_cache_zorch. On a miss a zeroed item is already linked and counted before it has
// samples, so the caller must fill it, or else unlink it, free it and lower the count.
GradientCacheItem *gradient_cache_lookup(const gchar *name, gboolean *found) {
  for (GradientCacheItem *item = gradient_cache_head; item; item = item->next)
    if (strcmp(name, item->name) == 0) {
      *found = TRUE;
      cache_unlink(item);
      cache_link_head(item);
      return item;
    }
  *found = FALSE;
  while (gradient_cache_count > GRADIENT_CACHE_SIZE - 1) gradient_cache_zorch();
  GradientCacheItem *item = g_new0(GradientCacheItem, 1);
  gradient_name_copy(item->name, name);
  cache_link_head(item);
  gradient_cache_count++;
  return item;
}

// Samples the named host gradient at GRADIENT_RESOLUTION, leaving the
// host's active gradient as it was; FALSE when the host gives nothing.
gboolean sample_host_gradient(const gchar *name, guchar *values) {
  if (gradient_host == nullptr) return FALSE;
  gchar *active = gradient_host->get_active();
  gradient_host->set_active(name);
  gdouble *samples = gradient_host->sample_uniform(GRADIENT_RESOLUTION);
  // Restored before the samples are checked, so a failed sampling leaves the host's choice alone
  // too.
  if (active) gradient_host->set_active(active);
  g_free(active);
  if (samples == nullptr) return FALSE;
  for (gint i = 0; i < 4 * GRADIENT_RESOLUTION; i++) {
    const gdouble v = samples[i];
    // Clamped to 0..1 first, with NaN going to 0, since converting an out-of-range double to a
    // byte is undefined; 0.5 becomes 127.
    values[i] = (guchar)((v >= 0.0 ? (v <= 1.0 ? v : 1.0) : 0.0) * 255);
  }
  g_free(samples);
  return TRUE;
}

void gradient_get_values_external(const gchar *name, guchar *values, gint nvalues) {
  // The interpolation divides by n - 1; with fewer than 2 samples values stays untouched.
  g_return_if_fail(nvalues >= 2);
  const gint n = nvalues;
  gboolean found;
  GradientCacheItem *item = gradient_cache_lookup(name, &found);
  if (!found && !sample_host_gradient(name, item->values)) {
    // Takes back the item the lookup added, so the failure is not cached and the next request asks
    // the host again.
    cache_unlink(item);
    g_free(item);
    gradient_cache_count--;
    memset(values, 0, 4 * (gsize)n);
    return;
  }
  const guchar *s = item->values;
  if (n == GRADIENT_RESOLUTION) {
    memcpy(values, s, sizeof item->values);
    return;
  }
  for (gint i = 0; i < n; i++) {
    // Maps i onto the 360 stored samples with both ends included: for n = 80, i = 1 gives p =
    // 4.54, a mix of 46% of sample 4 and 54% of sample 5.
    const gdouble p = (gdouble)i / (n - 1) * (GRADIENT_RESOLUTION - 1);
    const gint j = (gint)p;
    const gdouble f = p - j;
    g_assert(0 <= j && j <= GRADIENT_RESOLUTION - 1);
    // Whole positions are copied; the last one has j = 359, where mixing would read sample 360,
    // past the table.
    if (f == 0.0) {
      memcpy(values + 4 * i, s + 4 * j, 4);
    } else {
      for (gint k = 0; k < 4; k++)
        values[4 * i + k] = (guchar)((1 - f) * s[4 * j + k] + f * s[4 * (j + 1) + k]);
    }
  }
}

}  // namespace

void gradient_set_host(const GradientHost *host) { gradient_host = host; }

void gradient_init(void) { gradient_cache_flush(); }

void gradient_free(void) { gradient_cache_flush(); }

void gradient_cache_flush(void) {
  while (gradient_cache_head) {
    GradientCacheItem *next = gradient_cache_head->next;
    g_free(gradient_cache_head);
    gradient_cache_head = next;
  }
  gradient_cache_count = 0;
}

gchar **gradient_get_list(gint *num_gradients) {
  // Drops old samples, so gradients changed in the host are sampled afresh after the names are
  // reloaded.
  gradient_cache_flush();
  gint nhost = 0;
  gchar **host = gradient_host ? gradient_host->get_list(&nhost) : nullptr;
  if (host == nullptr) nhost = 0;
  gchar **list = g_new0(gchar *, internal_ngradients + nhost + 1);
  gint n = 0;
  for (gint i = 0; i < internal_ngradients; i++) list[n++] = g_strdup(internal_gradients[i]);
  // Stops at an early NULL too; the zeroed slots left over keep the list NULL-terminated.
  for (gint i = 0; i < nhost && host[i] != nullptr; i++) list[n++] = g_strdup(host[i]);
  g_strfreev(host);
  *num_gradients = n;
  return list;
}

void gradient_get_values(const gchar *name, guchar *values, gint nvalues) {
  if (name[0] == '%')
    gradient_get_values_internal(name, values, nvalues);
  else
    gradient_get_values_external(name, values, nvalues);
}

void gradient_name_copy(gchar *dest, const gchar *src) {
  g_strlcpy(dest, src, GLAREX_NAME_MAX + 1);
}
