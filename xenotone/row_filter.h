// The filter loop both programs share: every row of the selection is read,
// mapped and written to the shadow tiles, with progress every 10th row, then
// merged as one undo step.
#ifndef XENOTONE_ROW_FILTER_H
#define XENOTONE_ROW_FILTER_H

#include <functional>

#include "kelo.h"

// map_row (src, dest, width, bpp) maps one row of width pixels.
using RowMapper = std::function<void(const guchar *, guchar *, gsize, guint)>;

void filter_selection_rows(KeloDrawable *drawable, const RowMapper &map_row);

#endif
