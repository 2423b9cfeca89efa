// The plug-in frame every deliverable links: process entry, localisation
// set-up, the return value, and the finishing sequence of a filter. The
// per-plug-in differences (registration table, run modes, guards, tile cache
// rule, progress text) stay in each driver, which calls these helpers in the
// order of the run skeleton.
#ifndef KELO_FRAME_H
#define KELO_FRAME_H

#include <libintl.h>

#include <functional>

#include "kelo.h"

#define KELO_TEXT_DOMAIN "kelo-std-plugins"
#define KELO_LIBKELO_TEXT_DOMAIN "kelo-libkelo"
#ifndef _
#define _(String) gettext(String)
#endif
#ifndef N_
#define N_(String) (String)
#endif

KELO_API_BEGIN

// Each plug-in defines its info record {init, quit, query, run}.
extern KeloPlugInInfo PLUG_IN_INFO;

// Hands PLUG_IN_INFO to the host library and runs kelo_main, with
// kelo_frame_run in place of the plug-in's run (which it calls).
int win32_kelo_main(int argc, char **argv);

// The plug-in's run as the host reaches it: an interactive run first opens
// the display its dialog needs (kelo_frame_ui_init_check with the program's
// name). Without one, or without the plug-in's windows, the plug-in's run is
// not called; the run answers KELO_PDB_EXECUTION_ERROR with a message naming
// the display or the module, instead of the process ending inside the
// toolkit.
void kelo_frame_run(const gchar *name, gint nparams, const KeloParam *param, gint *nreturn_vals,
                    KeloParam **return_vals);

// The program's entry: `KELO_MAIN ()` in the driver. It names PLUG_IN_INFO
// itself, so the linker takes the driver's static library (which defines it)
// before the frame's, whose win32_kelo_main needs it too.
#define KELO_MAIN()                            \
  int main(int argc, char **argv) {            \
    set_kelo_PLUG_IN_INFO_PTR(&PLUG_IN_INFO);  \
    return win32_kelo_main(argc, argv);        \
  }

// An entry point of the plug-in's windows (dialogs, previews, editors), by
// its C name: the program's own when it has that entry (linked in and
// exported, as in tests), else the one of its UI module
// "ui/<program>-ui.so" in the folder of the running program, opened with
// all its symbols bound when first needed, so that a run without a window
// loads no toolkit. NULL when the module is missing, cannot be loaded or
// lacks the entry, after a message naming the file and the reason.
gpointer kelo_frame_ui_entry(const gchar *entry);

// kelo_frame_ui_entry for a function declared extern "C" in the plug-in's
// headers, typed as that function (a null pointer when it cannot be had).
// Naming the declaration does not link the function itself.
#define KELO_FRAME_UI_ENTRY(function) \
  reinterpret_cast<decltype(&function)>(kelo_frame_ui_entry(#function))

// kelo_ui_init_check (prog_name, preview) of the dialog library the program
// links, or else of its UI module (kelo_frame_ui_entry). FALSE when no
// display opens or the module cannot be had (after the module's message).
gboolean kelo_frame_ui_init_check(const gchar *prog_name, gboolean preview);

// Text-domain form: bind "kelo-libkelo" and "kelo-std-plugins" to
// <toplevel>/lib/locale and make "kelo-std-plugins" the domain.
void kelo_frame_bind_text_domains(void);
// The locale step of the UI form: the user's locale, numeric category "C".
void kelo_frame_set_locale(void);
// UI form: kelo_frame_set_locale, then the text domains.
void kelo_frame_ui_localisation(void);

// Run skeleton step 1: one static return value {STATUS, status}.
void kelo_frame_return_values(gint *nreturn_vals, KeloParam **return_vals, gint32 status);
// The run mode, image and drawable records every mode needs: without them
// the status becomes KELO_PDB_CALLING_ERROR and FALSE is returned.
gboolean kelo_frame_has_run_records(gint nparams, const KeloParam *param);
// Non-interactive mode: TRUE when the call passed exactly the nargs records
// of the registration table, each of its registered type (so no value is
// read from the wrong field of a record).
gboolean kelo_frame_params_match(gint nparams, const KeloParam *param, const KeloParamDef *args,
                                 gint nargs);
// Step 4: the drawable of record 2; for an unknown id the status becomes
// KELO_PDB_CALLING_ERROR and NULL is returned.
KeloDrawable *kelo_frame_get_drawable(const KeloParam *param);

// Step 7: the final status into entry 0 of the static return values.
void kelo_frame_set_status(gint32 status);

// Run skeleton step 6, for a drawable that passed the plug-in's type guard
// (a drawable that fails it gives KELO_PDB_EXECUTION_ERROR and nothing else
// happens): progress_init with the translated text (none when progress_text
// is NULL: the filter sets its own), the tile cache request,
// the filter, the display flush unless non-interactive, and in interactive
// mode the values record stored under data_key. Returns the status.
gint32 kelo_frame_run_filter(gint32 run_mode, gboolean passes_guard, const gchar *progress_text,
                             gulong tile_cache, const std::function<void()> &filter,
                             const gchar *data_key, gconstpointer values, guint32 size);

// Tile cache rule 2 * (W / T) + 2 (two rows of tiles across W, plus two).
gulong kelo_frame_two_tile_rows(guint width);

// Finishing sequence: flush, merge the shadow as one undo step, update the
// rectangle x1, y1, x2 - x1, y2 - y1.
void kelo_frame_finish(KeloDrawable *drawable, gint x1, gint y1, gint x2, gint y2);

// Progress convention for row-wise filters: report (y - y1) / (y2 - y1) when y
// is a multiple of cadence.
void kelo_frame_row_progress(gint y, gint y1, gint y2, gint cadence);

// map_row (src, dest, width, bpp, row) maps one selection row of width
// pixels; row counts from 0 at the selection's top.
using KeloRowMapper = std::function<void(const guchar *src, guchar *dest, gint width, guint bpp,
                                         gint row)>;
// A row-wise filter over the selection: each row (x1, y, x2 - x1) is read from
// a source region on the drawable, mapped, and written through a region on
// the shadow tiles, with the progress convention at the given cadence; then
// the finishing sequence. Rows are read and written a tile row's strip at a
// time (so whole shadow tiles are written without being filled first): a
// strip's rows reach the shadow once the strip's last row is mapped. From the
// second strip on, a strip is written on a thread of its own while the next
// one is read; the mapper and the progress stay on the calling thread, and
// the writer has ended before the finishing sequence.
void kelo_frame_filter_rows(KeloDrawable *drawable, gint cadence, const KeloRowMapper &map_row);

KELO_API_END

#endif
