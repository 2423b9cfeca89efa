// A test-only plug-in for the window tests: procedures without dialogs that
// invert the selection (one for every type, one for RGB only, one in two
// merges), crash after a partial merge, hang until they are killed, list the open images, and
// report a stored value and a kelorc setting, each saying what it did in a
// message.
#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "frame.h"
#include "probe_invert.h"

namespace {

const KeloParamDef args[] = {
    {KELO_PDB_INT32, "run_mode", "Interactive, non-interactive"},
    {KELO_PDB_IMAGE, "image", "Input image"},
    {KELO_PDB_DRAWABLE, "drawable", "Input drawable"},
};
const KeloParamDef value_args[] = {
    {KELO_PDB_INT32, "run_mode", "Interactive, non-interactive"},
    {KELO_PDB_IMAGE, "image", "Input image"},
    {KELO_PDB_DRAWABLE, "drawable", "Input drawable"},
    {KELO_PDB_INT32, "value", "The value to store"},
};
const char kValueKey[] = "kelo_test_window_value";

struct Procedure {
  const char *name, *menu, *types;
};
const Procedure procedures[] = {
    {"kelo_test_window_invert", "<Image>/Filters/Test/Invert", "RGB*, GRAY*"},
    {"kelo_test_window_rgb", "<Image>/Filters/Test/RGB Only", "RGB*"},
    {"kelo_test_window_crash", "<Image>/Filters/Test/Crash After Merge", "RGB*, GRAY*"},
    {"kelo_test_window_hang", "<Image>/Filters/Test/Hang", "RGB*, GRAY*"},
    {"kelo_test_window_images", "<Image>/Filters/Test/Images", "RGB*, GRAY*"},
    {"kelo_test_window_value", "<Image>/Filters/Test/Value", "RGB*, GRAY*"},
    {"kelo_test_window_two", "<Image>/Filters/Test/Two Merges", "RGB*, GRAY*"},
};

void query(void) {
  for (const Procedure &p : procedures) {
    const bool value = strcmp(p.name, "kelo_test_window_value") == 0;
    kelo_install_procedure(p.name, "Window test", "Window test.", "Kelo developers",
                           "Kelo developers", "2026", p.menu, p.types, KELO_PLUGIN,
                           value ? (gint)G_N_ELEMENTS(value_args) : (gint)G_N_ELEMENTS(args), 0,
                           value ? value_args : args, nullptr);
  }
}

void run(const gchar *name, gint nparams, const KeloParam *param, gint *nreturn_vals,
         KeloParam **return_vals) {
  kelo_frame_return_values(nreturn_vals, return_vals, KELO_PDB_SUCCESS);
  const std::string procedure = name;
  const gint32 drawable = param[2].data.d_drawable;
  if (procedure == "kelo_test_window_invert" || procedure == "kelo_test_window_rgb") {
    probe_invert_selection(drawable);
    kelo_message(("ran " + procedure).c_str());
  } else if (procedure == "kelo_test_window_crash") {
    // A merge of the selection's top half, then shadow writes that are
    // never merged, then the end without an answer.
    probe_invert_selection(drawable, ProbeRows::kTopHalf);
    probe_invert_selection(drawable, ProbeRows::kAll, false);
    abort();
  } else if (procedure == "kelo_test_window_two") {
    // The top half and then the bottom half, each merged with undo.
    probe_invert_selection(drawable, ProbeRows::kTopHalf);
    probe_invert_selection(drawable, ProbeRows::kBottomHalf);
  } else if (procedure == "kelo_test_window_hang") {
    kelo_progress_init("Hanging");
    kelo_progress_update(0.25);
    kelo_displays_flush();  // a request: the update queued before it has reached the host
    // Tells the test that the host has had both.
    if (const char *mark = getenv("KELO_PROBE_HANGING")) g_file_set_contents(mark, "", 0, nullptr);
    for (;;) pause();
  } else if (procedure == "kelo_test_window_images") {
    gint n = 0;
    gint32 *ids = kelo_image_list(&n);
    std::string text = "images:";
    for (gint i = 0; i < n; i++) {
      gchar *file = kelo_image_get_filename(ids[i]);
      gchar *base = g_path_get_basename(file != nullptr ? file : "");
      text += std::string(" ") + base;
      g_free(base);
      g_free(file);
    }
    g_free(ids);
    kelo_message(text.c_str());
  } else if (procedure == "kelo_test_window_value") {
    // Interactive: reports the stored value and kelorc's probe-setting, then
    // stores the value plus one; non-interactive: stores the value given.
    gint32 value = -1;
    if (nparams > 3) {
      value = param[3].data.d_int32;
    } else {
      const bool found = kelo_procedural_db_get_data(kValueKey, &value);
      gchar *setting = kelo_kelorc_query("probe-setting");
      gchar *text = g_strdup_printf("value=%d setting=%s", found ? value : -1,
                                    setting != nullptr ? setting : "none");
      kelo_message(text);
      g_free(text);
      g_free(setting);
      value = found ? value + 1 : 1;
    }
    kelo_procedural_db_set_data(kValueKey, &value, sizeof value);
  }
}

}  // namespace

KeloPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, query, run};

KELO_MAIN()
