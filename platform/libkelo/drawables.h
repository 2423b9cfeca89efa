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

// The drawable's pixels or its shadow, mapped on first use, for access to
// the rectangle (x, y, w, h) inside the drawable: the shadow tiles it meets
// are filled from the drawable first. nullptr when the connection is lost.
guchar *drawable_rect_memory(KeloDrawable *drawable, bool shadow, guint x, guint y, guint w,
                             guint h);
// Writes the rectangle (x, y, w, h) inside the drawable into its shadow from
// buf (rows `stride` bytes apart). The shadow tiles it covers wholly are
// written through the memory's descriptor without being filled or mapped in;
// those it covers in part are filled from the drawable first. Every tile met
// is marked touched. False when the connection is lost.
bool write_shadow_rect(KeloDrawable *drawable, guint x, guint y, guint w, guint h,
                       const guchar *buf, size_t stride);
const protocol::TileLayout &drawable_layout(KeloDrawable *drawable);
// A tile of the drawable or of its shadow (filled from the drawable on first
// use); nullptr outside the grid or when the connection is lost.
KeloTile *drawable_tile(KeloDrawable *drawable, bool shadow, guint row, guint col);
void mark_dirty(KeloDrawable *drawable);

// Unmaps and frees everything (end of the connection).
void release_all_drawables();

}  // namespace kelo::lib

#endif
