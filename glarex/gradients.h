// The gradient source: tables of RGBA byte samples for a gradient name, from
// the built-in "%" gradients or from the host's gradients through a small
// most-recently-used cache.
#ifndef GLAREX_GRADIENTS_H
#define GLAREX_GRADIENTS_H

#include <glib.h>

// Samples kept per cached host gradient.
#define GRADIENT_RESOLUTION 360
// Most host gradients held in the cache at once.
#define GRADIENT_CACHE_SIZE 32

// The host calls the source needs; the driver installs the host library's
// (kelo_gradient_host, host_gradients.h), tests may install their own.
struct GradientHost {
  gchar **(*get_list)(gint *num_gradients);  // g_strfreev-able
  gchar *(*get_active)(void);                // g_free-able
  void (*set_active)(const gchar *name);
  gdouble *(*sample_uniform)(gint num_samples);  // RGBA doubles at i / (n - 1), g_free-able
};

// NULL (the start) means no host: no host names, and host gradients sample
// as transparent black.
void gradient_set_host(const GradientHost *host);

extern const gchar *const internal_gradients[];
extern const gint internal_ngradients;

void gradient_init(void);  // an empty cache, at the start of a run
void gradient_free(void);  // flushes the cache, at the end of a run

// Flushes the cache and returns the built-in names, then the host's, as a
// NULL-terminated array (g_strfreev); *num_gradients counts them.
gchar **gradient_get_list(gint *num_gradients);
// nvalues RGBA samples of the named gradient into values (4 * nvalues bytes).
void gradient_get_values(const gchar *name, guchar *values, gint nvalues);
void gradient_name_copy(gchar *dest, const gchar *src);
void gradient_cache_flush(void);

#endif
