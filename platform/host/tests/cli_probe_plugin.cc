// A test-only plug-in for the command-line tests: it echoes the values it
// was given, stores and recalls a last-values record, reports progress, and
// on request misbehaves (crashes, hangs, writes garbage to the connection,
// fails) so that kelo's handling of each can be checked.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "frame.h"
#include "probe_invert.h"

namespace {

enum Action {
  kEcho = 0,
  kStore = 1,
  kCrash = 2,
  kHang = 3,
  kGarbage = 4,
  kFail = 5,
  kProgress = 6,
  kInvert = 7,
  kStoreOwn = 8,
};

struct ProbeVals {
  gint32 action;
  gint32 small;
  gdouble ratio;
  guint8 tint[3];
};

ProbeVals vals = {kEcho, 0, 0.0, {0, 0, 0}};
const char kDataKey[] = "kelo_test_probe";

const KeloParamDef args[] = {
    {KELO_PDB_INT32, "run_mode", "Interactive, non-interactive"},
    {KELO_PDB_IMAGE, "image", "Input image"},
    {KELO_PDB_DRAWABLE, "drawable", "Input drawable"},
    {KELO_PDB_INT32, "action", "What to do (0 echo, 1 store, 2 crash, 3 hang, 4 garbage, 5 fail, "
                               "6 progress, 7 invert, 8 store under a key of its own)"},
    {KELO_PDB_INT8, "small", "A small signed number"},
    {KELO_PDB_FLOAT, "ratio", "A number"},
    {KELO_PDB_STRING, "label", "A text"},
    {KELO_PDB_COLOR, "tint", "A colour"},
};

void query(void) {
  kelo_install_procedure("kelo_test_probe", "Probes the host", "Echoes, stores and misbehaves.",
                         "Kelo developers", "Kelo developers", "2026",
                         "<Image>/Filters/Test/Probe...", "RGB*, GRAY*, INDEXED*", KELO_PLUGIN,
                         (gint)G_N_ELEMENTS(args), 0, args, nullptr);
}

// What the plug-in was given and what the host offers, as one message.
void echo(const char *what, const gchar *label, gint32 image_id) {
  guchar fg[3], bg[3];
  kelo_palette_get_foreground(&fg[0], &fg[1], &fg[2]);
  kelo_palette_get_background(&bg[0], &bg[1], &bg[2]);
  gint nimages = 0;
  g_free(kelo_image_list(&nimages));
  gdouble xres = 0, yres = 0;
  kelo_image_get_resolution(image_id, &xres, &yres);
  gchar *gradient = kelo_gradients_get_active();
  gchar *text = g_strdup_printf(
      "%s action=%d small=%d ratio=%.17g label=%s tint=%02x%02x%02x fg=%02x%02x%02x "
      "bg=%02x%02x%02x images=%d res=%gx%g gradient=%s",
      what, vals.action, vals.small, vals.ratio, label ? label : "", vals.tint[0], vals.tint[1],
      vals.tint[2], fg[0], fg[1], fg[2], bg[0], bg[1], bg[2], nimages, xres, yres,
      gradient ? gradient : "");
  kelo_message(text);
  g_free(text);
  g_free(gradient);
}

// The settings store an interactive run's dialog would use, named in a
// message; with KELO_PROBE_SETTINGS=write it is also written to, as the
// colour chooser does with its custom colours.
void report_settings(void) {
  const gchar *mode = g_getenv("KELO_PROBE_SETTINGS");
  if (mode == nullptr) return;
  GSettings *settings = g_settings_new("org.gtk.Settings.ColorChooser");
  if (g_strcmp0(mode, "write") == 0) {
    g_settings_set_value(settings, "selected-color",
                         g_variant_new("(bdddd)", TRUE, 0.25, 0.5, 0.75, 1.0));
    g_settings_sync();
  }
  GSettingsBackend *backend = g_settings_backend_get_default();
  gchar *text = g_strdup_printf("settings %s", G_OBJECT_TYPE_NAME(backend));
  kelo_message(text);
  g_free(text);
  g_object_unref(backend);
  g_object_unref(settings);
}

void run(const gchar *, gint nparams, const KeloParam *param, gint *nreturn_vals,
         KeloParam **return_vals) {
  kelo_frame_return_values(nreturn_vals, return_vals, KELO_PDB_SUCCESS);
  const gint32 run_mode = nparams > 0 ? param[0].data.d_int32 : -1;
  const gchar *label = nullptr;
  if (run_mode == KELO_RUN_INTERACTIVE) report_settings();
  if (run_mode == KELO_RUN_WITH_LAST_VALS) {
    kelo_procedural_db_get_data(kDataKey, &vals);
    echo("last", nullptr, param[1].data.d_image);
    return;
  }
  if (nparams != (gint)G_N_ELEMENTS(args)) {
    gchar *text = g_strdup_printf("mode=%d nparams=%d", run_mode, nparams);
    kelo_message(text);
    g_free(text);
    if (run_mode == KELO_RUN_NONINTERACTIVE) kelo_frame_set_status(KELO_PDB_CALLING_ERROR);
    return;
  }
  vals.action = param[3].data.d_int32;
  vals.small = param[4].data.d_int8;
  vals.ratio = param[5].data.d_float;
  label = param[6].data.d_string;
  vals.tint[0] = param[7].data.d_color.red;
  vals.tint[1] = param[7].data.d_color.green;
  vals.tint[2] = param[7].data.d_color.blue;
  switch (vals.action) {
    case kEcho:
      echo("echo", label, param[1].data.d_image);
      break;
    case kStore:
      kelo_procedural_db_set_data(kDataKey, &vals, sizeof vals);
      echo("stored", label, param[1].data.d_image);
      break;
    case kStoreOwn: {
      // A key per value of small, for runs that store beside each other.
      gchar *key = g_strdup_printf("%s_%d", kDataKey, vals.small);
      kelo_procedural_db_set_data(key, &vals, sizeof vals);
      g_free(key);
      break;
    }
    case kCrash:
      abort();
    case kHang:
      for (;;) pause();
    case kGarbage: {
      // The connection is descriptor 3; a frame no host accepts.
      static const char garbage[] = "\xff\xff\xff\x7fnot a kelo message";
      if (write(3, garbage, sizeof garbage) < 0) perror("write");
      break;
    }
    case kFail:
      kelo_frame_set_status(KELO_PDB_EXECUTION_ERROR);
      break;
    case kProgress:
      kelo_progress_init("Probing...");
      for (int i = 0; i <= 100; i++) {
        kelo_progress_update(i / 100.0);
        g_usleep(5000);
      }
      break;
    case kInvert:
      probe_invert_selection(param[2].data.d_drawable);
      break;
    default:
      kelo_frame_set_status(KELO_PDB_CALLING_ERROR);
  }
}

}  // namespace

KeloPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, query, run};

KELO_MAIN()
