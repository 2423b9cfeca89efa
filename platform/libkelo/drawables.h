// libkelo's drawables: facts from the host, shared-memory mappings and the
// tile objects over them. One KeloDrawable per drawable id is open at a time
// (kelo_drawable_get counts references, kelo_drawable_detach releases them).
#ifndef KELO_LIB_DRAWABLES_H
#define KELO_LIB_DRAWABLES_H

#include "kelo.h"
#include "messages.h"
#include "tile_layout.h"

namespace kelo::lib {

// The host's facts about a drawable (cached for the connection); nullptr for
// an id the host does not know.
const protocol::DrawableInfoReply *drawable_info(gint32 drawable_id);

// Copies the rectangle (x, y, w, h) inside the drawable between its pixels or
// its shadow (mapped on first use) and a row-major buffer whose rows are
// `stride` bytes apart. The tiles the rectangle covers wholly go through the
// memory's descriptor: drawable tiles are read without faulting in the
// mapping, and shadow tiles are written without being filled from the
// drawable first. Every shadow tile met is marked touched; one met in part,
// or read, is filled from the drawable on first use. False when the
// connection is lost. With both memories mapped, a read of the drawable and a
// write of its shadow may run on two threads at once: the writer alone
// touches the shadow and its touched-tile map, each thread has its own
// staging buffer, and the open-drawable map is only looked up.
bool read_rect(KeloDrawable *drawable, bool shadow, guint x, guint y, guint w, guint h,
               guchar *buf, size_t stride);
bool write_rect(KeloDrawable *drawable, bool shadow, guint x, guint y, guint w, guint h,
                const guchar *buf, size_t stride);
// A tile of the drawable or of its shadow (filled from the drawable on first
// use); nullptr outside the grid or when the connection is lost.
KeloTile *drawable_tile(KeloDrawable *drawable, bool shadow, guint row, guint col);
void mark_dirty(KeloDrawable *drawable);

// Unmaps and frees everything (end of the connection).
void release_all_drawables();

}  // namespace kelo::lib

#endif
