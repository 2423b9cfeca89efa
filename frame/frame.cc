#include "frame.h"

#include <dlfcn.h>

#include <algorithm>
#include <clocale>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The dialog library's start, when the program links that library itself
// (statically or shared); otherwise the plug-in's UI module provides it.
extern "C" gboolean kelo_ui_init_check(const gchar *prog_name, gboolean preview)
    __attribute__((weak));

namespace {

KeloParam return_values[1];
KeloRunProc plugin_run = nullptr;
const gchar *program_name = "kelo-plug-in";  // set from argv[0] by the entry

// The UI module, opened once and kept for the life of the process; after a
// failed attempt it is not tried again (its message was given).
void *ui_module = nullptr;
bool ui_module_tried = false;
std::string ui_module_path;

// "<folder of the running program>/ui/<program>-ui.so": the running file,
// not argv[0], so that a moved prefix and the build tree both work.
std::string ui_module_of(const gchar *exe) {
  gchar *dir = g_path_get_dirname(exe);
  gchar *base = g_path_get_basename(exe);
  gchar *file = g_strconcat(base, "-ui.so", nullptr);
  gchar *path = g_build_filename(dir, "ui", file, nullptr);
  std::string out = path;
  g_free(path);
  g_free(file);
  g_free(base);
  g_free(dir);
  return out;
}

void *open_ui_module(void) {
  if (ui_module_tried) return ui_module;
  ui_module_tried = true;
  std::string reason;
  GError *error = nullptr;
  if (gchar *exe = g_file_read_link("/proc/self/exe", &error)) {
    ui_module_path = ui_module_of(exe);
    g_free(exe);
    // RTLD_NOW: a module that needs something the program lacks fails here,
    // with the loader's reason, not later in the middle of a dialog.
    ui_module = dlopen(ui_module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (ui_module == nullptr) {
      const char *loader = dlerror();
      reason = loader != nullptr ? loader : "";
    }
  } else {
    ui_module_path = "/proc/self/exe";
    reason = error->message;
    g_error_free(error);
  }
  if (ui_module == nullptr) {
    kelo_frame_bind_text_domains();
    g_message(_("cannot load the plug-in's windows from '%s': %s"), ui_module_path.c_str(),
              reason.c_str());
  }
  return ui_module;
}

using UiInitCheck = gboolean (*)(const gchar *, gboolean);

UiInitCheck ui_init_check(void) {
  if (kelo_ui_init_check != nullptr) return kelo_ui_init_check;
  return reinterpret_cast<UiInitCheck>(kelo_frame_ui_entry("kelo_ui_init_check"));
}

// An interactive run whose dialog could not open its display: the message
// names the display, and the run fails instead of the process ending inside
// the toolkit. Without the plug-in's windows it fails with the module's
// message.
gboolean open_dialog_display(void) {
  const UiInitCheck init_check = ui_init_check();
  if (init_check == nullptr) return FALSE;
  if (init_check(program_name, TRUE)) return TRUE;
  kelo_frame_bind_text_domains();
  const gchar *display = g_getenv("DISPLAY");
  if (display != nullptr && *display != '\0')
    g_message(_("cannot open the display '%s'; the dialog needs a graphical session"), display);
  else
    g_message("%s", _("cannot open a display (DISPLAY is not set); the dialog needs a graphical "
                      "session"));
  return FALSE;
}

}  // namespace

void kelo_frame_run(const gchar *name, gint nparams, const KeloParam *param, gint *nreturn_vals,
                    KeloParam **return_vals) {
  if (nparams >= 1 && param != nullptr && param[0].type == KELO_PDB_INT32 &&
      param[0].data.d_int32 == KELO_RUN_INTERACTIVE && !open_dialog_display()) {
    kelo_frame_return_values(nreturn_vals, return_vals, KELO_PDB_EXECUTION_ERROR);
    return;
  }
  KeloRunProc run = plugin_run != nullptr ? plugin_run : PLUG_IN_INFO.run_proc;
  if (run != nullptr) run(name, nparams, param, nreturn_vals, return_vals);
}

gpointer kelo_frame_ui_entry(const gchar *entry) {
  if (void *own = dlsym(RTLD_DEFAULT, entry)) return own;
  void *module = open_ui_module();
  if (module == nullptr) return nullptr;
  dlerror();
  void *found = dlsym(module, entry);
  if (found == nullptr) {
    const char *reason = dlerror();
    kelo_frame_bind_text_domains();
    g_message(_("the plug-in's windows in '%s' lack '%s': %s"), ui_module_path.c_str(), entry,
              reason != nullptr ? reason : "?");
  }
  return found;
}

gboolean kelo_frame_ui_init_check(const gchar *prog_name, gboolean preview) {
  const UiInitCheck init_check = ui_init_check();
  return init_check != nullptr && init_check(prog_name, preview);
}

int win32_kelo_main(int argc, char **argv) {
  // The host library calls PLUG_IN_INFO's run: make that the frame's.
  if (PLUG_IN_INFO.run_proc != kelo_frame_run) {
    plugin_run = PLUG_IN_INFO.run_proc;
    PLUG_IN_INFO.run_proc = kelo_frame_run;
  }
  if (argc > 0 && argv[0] != nullptr) program_name = g_path_get_basename(argv[0]);
  set_kelo_PLUG_IN_INFO_PTR(&PLUG_IN_INFO);
  return kelo_main(argc, argv);
}

void kelo_frame_bind_text_domains(void) {
  gchar *dir = g_build_filename(kelo_toplevel_directory(), "lib", "locale", nullptr);
  bindtextdomain(KELO_LIBKELO_TEXT_DOMAIN, dir);
  bind_textdomain_codeset(KELO_LIBKELO_TEXT_DOMAIN, "UTF-8");
  bindtextdomain(KELO_TEXT_DOMAIN, dir);
  bind_textdomain_codeset(KELO_TEXT_DOMAIN, "UTF-8");
  textdomain(KELO_TEXT_DOMAIN);
  g_free(dir);
}

void kelo_frame_set_locale(void) {
  setlocale(LC_ALL, "");
  setlocale(LC_NUMERIC, "C");
}

void kelo_frame_ui_localisation(void) {
  kelo_frame_set_locale();
  kelo_frame_bind_text_domains();
}

void kelo_frame_return_values(gint *nreturn_vals, KeloParam **return_vals, gint32 status) {
  *nreturn_vals = 1;
  *return_vals = return_values;
  return_values[0].type = KELO_PDB_STATUS;
  return_values[0].data.d_status = status;
}

void kelo_frame_set_status(gint32 status) { return_values[0].data.d_status = status; }

gboolean kelo_frame_has_run_records(gint nparams, const KeloParam *param) {
  if (nparams >= 3 && param != nullptr) return TRUE;
  kelo_frame_set_status(KELO_PDB_CALLING_ERROR);
  return FALSE;
}

gboolean kelo_frame_params_match(gint nparams, const KeloParam *param, const KeloParamDef *args,
                                 gint nargs) {
  if (nparams != nargs) return FALSE;
  for (gint i = 0; i < nargs; i++)
    if (param[i].type != args[i].type) return FALSE;
  return TRUE;
}

KeloDrawable *kelo_frame_get_drawable(const KeloParam *param) {
  KeloDrawable *drawable = kelo_drawable_get(param[2].data.d_drawable);
  if (drawable == nullptr) kelo_frame_set_status(KELO_PDB_CALLING_ERROR);
  return drawable;
}

gint32 kelo_frame_run_filter(gint32 run_mode, gboolean passes_guard, const gchar *progress_text,
                             gulong tile_cache, const std::function<void()> &filter,
                             const gchar *data_key, gconstpointer values, guint32 size) {
  if (!passes_guard) return KELO_PDB_EXECUTION_ERROR;
  if (progress_text != nullptr) kelo_progress_init(progress_text);
  kelo_tile_cache_ntiles(tile_cache);
  filter();
  if (run_mode != KELO_RUN_NONINTERACTIVE) kelo_displays_flush();
  if (run_mode == KELO_RUN_INTERACTIVE) kelo_procedural_db_set_data(data_key, values, size);
  return KELO_PDB_SUCCESS;
}

gulong kelo_frame_two_tile_rows(guint width) {
  return 2 * (width / kelo_tile_width()) + 2;
}

void kelo_frame_finish(KeloDrawable *drawable, gint x1, gint y1, gint x2, gint y2) {
  kelo_drawable_flush(drawable);
  kelo_drawable_merge_shadow(drawable->id, TRUE);
  kelo_drawable_update(drawable->id, x1, y1, (guint)(x2 - x1), (guint)(y2 - y1));
}

void kelo_frame_row_progress(gint y, gint y1, gint y2, gint cadence) {
  if (y % cadence == 0 && y2 > y1) kelo_progress_update((gdouble)(y - y1) / (gdouble)(y2 - y1));
}

namespace {

// Writes one strip at a time on its own thread, so the kernel's work for a
// strip's write overlaps the next strip's read on the calling thread.
class StripWriter {
 public:
  explicit StripWriter(KeloPixelRgn *rgn) : rgn_(rgn), thread_([this] { loop(); }) {}
  ~StripWriter() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // Waits until the strip before is written, then hands this one over; buf
  // must stay untouched until the next call returns or the writer ends.
  void write(const guchar *buf, gint x, gint y, gint w, gint h) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return !pending_; });
    strip_ = {buf, x, y, w, h};
    pending_ = true;
    wake_.notify_all();
  }

 private:
  struct Strip {
    const guchar *buf;
    gint x, y, w, h;
  };
  void loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return pending_ || stopping_; });
      if (!pending_) return;
      const Strip s = strip_;
      lock.unlock();
      kelo_pixel_rgn_set_rect(rgn_, s.buf, s.x, s.y, s.w, s.h);
      lock.lock();
      pending_ = false;
      wake_.notify_all();
    }
  }

  KeloPixelRgn *rgn_;
  std::mutex mutex_;
  std::condition_variable wake_;
  Strip strip_{};
  bool pending_ = false, stopping_ = false;
  std::thread thread_;  // last: starts once the rest is set up
};

}  // namespace

void kelo_frame_filter_rows(KeloDrawable *drawable, gint cadence, const KeloRowMapper &map_row) {
  gint x1, y1, x2, y2;
  kelo_drawable_mask_bounds(drawable->id, &x1, &y1, &x2, &y2);
  const guint bpp = drawable->bpp;
  const gint w = x2 - x1;
  const gint tile = (gint)kelo_tile_height();
  const gsize stride = (gsize)(w > 0 ? w : 0) * bpp;

  // The rows go in strips that end on tile-row borders, so each strip's write
  // covers whole tiles; the mapper still sees one row at a time. The first
  // strip is written here (which maps the shadow); from the second on, a
  // strip is written on the writer's thread while the next one is read and
  // mapped here, into the other of two result buffers.
  std::vector<guchar> src((gsize)tile * stride);
  std::vector<guchar> dest[2] = {std::vector<guchar>(src.size()), {}};
  KeloPixelRgn src_rgn, dest_rgn;
  kelo_pixel_rgn_init(&src_rgn, drawable, 0, 0, (gint)drawable->width, (gint)drawable->height,
                      FALSE, FALSE);
  kelo_pixel_rgn_init(&dest_rgn, drawable, 0, 0, (gint)drawable->width, (gint)drawable->height,
                      TRUE, TRUE);
  {
    std::unique_ptr<StripWriter> writer;
    for (gint top = y1, strip = 0; w > 0 && top < y2; strip++) {
      const gint bottom = std::min(y2, (top / tile + 1) * tile);
      std::vector<guchar> &out = dest[strip % 2];
      if (out.empty()) out.resize(src.size());
      kelo_pixel_rgn_get_rect(&src_rgn, src.data(), x1, top, w, bottom - top);
      for (gint y = top; y < bottom; y++) {
        const gsize at = (gsize)(y - top) * stride;
        map_row(src.data() + at, out.data() + at, w, bpp, y - y1);
        kelo_frame_row_progress(y, y1, y2, cadence);
      }
      if (strip == 0) {
        kelo_pixel_rgn_set_rect(&dest_rgn, out.data(), x1, top, w, bottom - top);
        if (bottom < y2) writer = std::make_unique<StripWriter>(&dest_rgn);
      } else {
        writer->write(out.data(), x1, top, w, bottom - top);
      }
      top = bottom;
    }
  }  // the writer has written its last strip and ended
  kelo_frame_finish(drawable, x1, y1, x2, y2);
}
