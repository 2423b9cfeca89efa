// The coupled-map lattice: a row of cells holding hue, saturation and value
// in 0..1, advanced one time step per image band, and the synthesis of the
// picture from it. Random numbers come from the C library generator, drawn in
// a fixed order so that a seed always gives the same picture.
#ifndef CELLSCAPE_LATTICE_H
#define CELLSCAPE_LATTICE_H

#include <glib.h>

#include <functional>
#include <vector>

#include "settings.h"

// One random number in 0..1: rand () / RAND_MAX.
gdouble cml_random(void);

// The function type and composition of one channel at x with power p.
gdouble logistic_function(const cml_param *param, gdouble x, gdouble p);

// The next value of cell i of one channel: vec is that channel's current row
// of size cells, c1 and c2 the same cell's values of the two other channels,
// aux the cell's aux value. Draws one random number (three on a mutation).
gdouble CML_next_value(const gdouble *vec, gint i, gint size, gdouble c1, gdouble c2,
                       const cml_param *param, gdouble aux);

// The lattice's working storage: nine doubles per cell in one allocation
// (h, s, v, their next values, and the three aux arrays), scratch tables for
// the step, and the source and output row buffers of a render. It grows when a
// larger size is needed and lives until release ().
struct CmlLattice {
  gint size = 0;
  gdouble *h = nullptr, *s = nullptr, *v = nullptr;
  gdouble *nh = nullptr, *ns = nullptr, *nv = nullptr;
  gdouble *haux = nullptr, *saux = nullptr, *vaux = nullptr;
  std::vector<gdouble> cells;
  std::vector<gdouble> scratch;  // three tables of size cells for the step
  std::vector<guchar> src_rows, out_rows;

  // Room for size cells, every value 0. FALSE when it cannot be had.
  gboolean resize(gint cells_wanted);
  void release();
};

// One time step of all three channels from the current rows into the next
// ones (each pass reads the old rows only), then the rows swap places.
void CML_compute_next_step(const Cellscape_vals *vals, CmlLattice *lattice);

// The cells' aux values and initial state by the settings' arrange modes and
// initial_value (the first row of the image is applied separately), with the
// generator already seeded.
void cml_set_up_cells(const Cellscape_vals *vals, CmlLattice *lattice);

// The area a render draws: W x H pixels of a source with src_bpp bytes per
// pixel (1 or 2 when gray, 3 or 4 when colour; the alpha byte follows) into an
// output of out_bpp bytes per pixel of the same kinds.
struct CmlCanvas {
  gint width = 0, height = 0;
  guint src_bpp = 3;
  guint out_bpp = 3;
  gboolean src_gray = FALSE, out_gray = FALSE;
  // Source rows y .. y + rows - 1 of the area, packed.
  std::function<void(guchar *buf, gint y, gint rows)> read_rows;
  // Output rows y .. y + rows - 1 of the area, packed.
  std::function<void(const guchar *buf, gint y, gint rows)> write_rows;
  // Fractions 0..1 as pixels are written; empty for no reports.
  std::function<void(gdouble fraction)> progress;
};

// Synthesises the area from the settings. Modes 0..7 of initial_value store
// (time in seconds) mod 32768 into vals->seed first; the generator is seeded
// with vals->seed. Returns FALSE for an empty area or when the working
// storage cannot be had.
gboolean cml_render(Cellscape_vals *vals, CmlLattice *lattice, const CmlCanvas &canvas);

// The byte of a cell's channel: (range_l + (range_h - range_l) * x) * factor,
// clamped to 0..255 (NaN gives 0) and truncated.
gint cml_channel_byte(const cml_param *param, gdouble x, gdouble factor);

#endif
