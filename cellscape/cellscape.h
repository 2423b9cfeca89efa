// The Cellscape driver's state, shared with its dialog: the settings, the
// drawable of the run, the lattice's storage, and the file and render
// operations the dialog calls.
#ifndef CELLSCAPE_CELLSCAPE_H
#define CELLSCAPE_CELLSCAPE_H

#include "kelo.h"
#include "lattice.h"
#include "settings.h"

extern Cellscape_vals VALS;       // the settings, stored under CELLSCAPE_DATA_KEY
extern gint32 drawable_id;        // the drawable of the current run
extern CmlLattice cml_lattice;    // working storage, freed at the end of a run
// Selective load: the file's channel and the settings' channel, 1..3 for
// hue, saturation, value; 0 (either) loads everything.
extern gint selective_load_source, selective_load_destination;

// The preview: at most this many columns and rows from the selection's top
// left corner.
#define CML_PREVIEW_WIDTH 64
#define CML_PREVIEW_HEIGHT 220

// Synthesises the selection into the drawable (preview FALSE: progress,
// shadow, finishing sequence) or its top-left corner into the dialog's
// preview. KELO_PDB_SUCCESS, or KELO_PDB_EXECUTION_ERROR for an empty
// selection, a drawable that is neither RGB nor gray, or no memory.
// The dialog's preview, where CML_main_function (TRUE) draws: rows of RGB
// pixels (rows x width) at row y, then shown. Set while the preview exists,
// else nullptr.
struct CmlPreviewTarget {
  void (*draw_rows)(const guchar *rgb, gint y, gint rows, gint width);
  void (*show)(void);
};
extern const CmlPreviewTarget *cml_preview_target;

gint32 CML_main_function(gboolean preview);

// Reads a parameter file into VALS (selectively when set up). Interactive,
// problems are reported to the user; otherwise only an open error is. FALSE
// leaves VALS unchanged.
gboolean CML_load_parameter_file(const gchar *path, gboolean interactive);

#endif
