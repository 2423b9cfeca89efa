// The host's state and the session that serves one plug-in connection.
#include "session.h"

#include "files/image_codecs.h"

#include <glib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

#include "connection.h"
#include "files/i18n.h"
#include "kelo.h"
#include "plugin_process.h"
#include "shared_memory.h"
#include "tile_layout.h"

namespace kelo::host {

namespace proto = kelo::protocol;
using proto::Clock;
using proto::Connection;

namespace {

// A drawable's pixels lie tile by tile in shared memory, so a plug-in process can map them. The
// layout gives the sides, bytes per pixel and tile size that the copy helpers work from. The link
// to the image is an id, looked up again when it is needed.
struct HostDrawable {
  int32_t id = 0, image = 0;
  std::string name;
  int type = 0;
  proto::TileLayout layout;
  SharedMemory pixels;
  std::unique_ptr<SharedMemory> shadow;  // for the current session only
};

// An image names its one drawable by id; the drawable itself sits in HostState's map. close_image
// removes the two together, which is why the code here follows that id without a null check.
struct HostImage {
  int32_t id = 0;
  std::string filename;
  double xres = 72, yres = 72;
  int unit = KELO_UNIT_INCH;
  std::vector<uint8_t> colormap;
  ImageMetadata metadata;  // kept for saving; plug-ins never see it
  // Without a value the whole drawable counts as selected, see HostState::bounds_of. set_selection
  // refuses empty rectangles, so a stored one is at least one pixel wide and high.
  std::optional<Bounds> selection;  // clipped to the drawable
  int32_t drawable = 0;
  ImageFile saved;  // what image_file last gave, its pixel buffer reused
};

// What undo_last_step needs to take one merge back, in one of two forms: saved rectangles to copy
// back, or whole memory to swap back. When tiles is set, rects and pixels stay empty. close_image
// uses the drawable id to drop the steps of a drawable that goes away.
struct UndoStep {
  int32_t drawable;
  std::vector<Bounds> rects;    // what the merge replaced
  std::vector<uint8_t> pixels;  // the rectangles' pixels, each row-major, end to end
  // Instead of rectangles: the drawable's whole memory as it was, when the
  // merge made the shadow the drawable.
  std::unique_ptr<SharedMemory> tiles;
};

// What a merge copies back: the parts of the bounds inside tiles the
// plug-in touched, as one rectangle per run of touched tiles in a tile row.
struct MergePlan {
  std::vector<Bounds> rects;
  uint64_t tiles = 0;  // touched tiles meeting the bounds
};

// Walks the tile rows that b meets and cuts each run of touched tiles to b. With 64-pixel tiles
// and b from (10,10) to (200,100), touched tiles 0, 1 and 3 of row 0 give two rectangles, x 10 to
// 128 and x 192 to 200, both y 10 to 64, and count as 3 tiles. b must not be empty and must lie
// inside the drawable.
MergePlan plan_merge(const proto::TileLayout &l, const uint8_t *touched, const Bounds &b) {
  MergePlan plan;
  const uint64_t t = l.tile;
  // x2 is exclusive, so the last column comes from x2 - 1: with 64-pixel tiles x2 = 128 ends in
  // column 1, where 128 / 64 would name column 2, which the bounds do not meet.
  const uint32_t last_col = uint32_t((uint64_t(b.x2) - 1) / t);
  for (uint32_t row = uint32_t(b.y1 / t); row * t < uint64_t(b.y2); row++) {
    int y1 = std::max<int>(b.y1, int(row * t));
    int y2 = std::min<int>(b.y2, int(row * t + l.tile_height(row)));
    uint64_t base = uint64_t(row) * l.cols();
    // The loop header has no step, because both ways through the body move col on: by one past an
    // untouched tile, or past a whole run.
    for (uint32_t col = uint32_t(b.x1 / t); col <= last_col;) {
      if (!proto::tile_touched(touched, base + col)) {
        col++;
        continue;
      }
      // After the inner loop col is one past the run, so col - first is its length in tiles and
      // col * t its right edge before it is cut to the bounds.
      uint32_t first = col;
      while (col <= last_col && proto::tile_touched(touched, base + col)) col++;
      plan.tiles += col - first;
      plan.rects.push_back({std::max<int>(b.x1, int(first * t)), y1,
                            int(std::min<uint64_t>(uint64_t(b.x2), col * t)), y2});
    }
  }
  return plan;
}

// The text travels for string parameters only, marked by has_string; the number and colour fields
// are copied whatever the type is.
proto::Param to_wire(const ParamValue &v) {
  proto::Param p;
  p.type = v.type;
  p.i = v.i;
  p.f = v.f;
  if (v.type == KELO_PDB_STRING) {
    p.has_string = true;
    p.s = v.s;
  }
  std::copy(v.rgb, v.rgb + 3, p.rgb);
  return p;
}

// The reverse of to_wire, except that has_string is not carried over: the caller gets just the
// text.
ParamValue from_wire(const proto::Param &p) {
  ParamValue v;
  v.type = p.type;
  v.i = p.i;
  v.f = p.f;
  v.s = p.s;
  std::copy(p.rgb, p.rgb + 3, v.rgb);
  return v;
}

ParamDef def_from_wire(const proto::ParamDef &d) { return {d.type, d.name, d.description}; }

// GLib hands back a newly allocated string, so it is copied and freed here. "/opt/x/blur" gives
// "blur", and an empty path gives ".".
std::string base_name(const std::string &path) {
  gchar *b = g_path_get_basename(path.c_str());
  std::string out(b);
  g_free(b);
  return out;
}

Clock::time_point deadline_after(double seconds) {
  if (!(seconds > 0)) return proto::kNoDeadline;  // NaN and non-positive: none
  // Clock counts in integers, and converting a huge or infinite number of seconds to that count
  // would be undefined. The cap of 1e8 seconds, about three years, keeps the cast and the addition
  // in range.
  seconds = std::min(seconds, 1e8);
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(seconds));
}

std::string seconds_text(double seconds) {
  return format_message("%g", std::min(seconds, 1e8));
}

// Everything the host holds; Host::Impl is this.
struct HostState {
  HostConfig config;
  // Images and drawables share this counter, so no two of them have the same id: the first image
  // gets 1, its drawable 2, the next image 3. It starts at 1 because 0 means "none" in the results
  // of add_image, drawable_of and image_of.
  int32_t next_id = 1;
  std::vector<std::unique_ptr<HostImage>> images;
  std::map<int32_t, std::unique_ptr<HostDrawable>> drawables;
  // One stack for the whole host, newest step last; steps of different drawables are mixed in the
  // order of their merges.
  std::vector<UndoStep> undo;
  uint8_t foreground[3] = {0, 0, 0};
  uint8_t background[3] = {255, 255, 255};
  Kelorc kelorc;
  GradientSet gradients;
  LastValuesStore last_values;

  // The pointer stays good while other images are added, because the vector holds unique_ptrs and
  // not the images themselves. It ends with close_image.
  HostImage *image(int32_t id) {
    for (auto &i : images)
      if (i->id == id) return i.get();
    return nullptr;
  }
  HostDrawable *drawable(int32_t id) {
    auto it = drawables.find(id);
    return it == drawables.end() ? nullptr : it->second.get();
  }
  // The area a plug-in may change: the image's selection, or else the full drawable. It is not
  // empty in either case, since drawable_layout demands sides of at least 1, and plan_merge
  // depends on that.
  Bounds bounds_of(const HostDrawable &d) {
    const HostImage *im = image(d.image);
    if (im && im->selection) return *im->selection;
    return {0, 0, int(d.layout.width), int(d.layout.height)};
  }
  // The shadow starts untouched (all zero, its touched-tile map too): the
  // plug-in fills each tile from the drawable when it first uses it, so its
  // pages cost nothing until then.
  bool ensure_shadow(HostDrawable &d, std::string &error) {
    // A shadow that exists is kept with its pixels and touched marks, so a second MapDrawable in
    // the same session gets the same memory. A new one is stored only after create succeeded, so a
    // failure leaves the drawable without a shadow.
    if (d.shadow) return true;
    auto s = std::make_unique<SharedMemory>();
    if (!s->create("kelo-shadow", d.layout.shadow_bytes(), error,
                   SharedMemory::Pages::kOnTouch)) return false;
    d.shadow = std::move(s);
    return true;
  }
  // Session::serve calls this when a connection ends, so pixels and touched marks one plug-in left
  // unmerged do not reach the next one.
  void drop_shadows() {
    for (auto &[id, d] : drawables) d->shadow.reset();
  }
  // A new image whose one drawable, "Background", holds the file's pixels.
  int32_t add_drawable_image(const ImageFile &file, const std::string &filename,
                             std::unique_ptr<HostDrawable> d) {
    auto im = std::make_unique<HostImage>();
    im->id = next_id++;
    im->filename = filename;
    im->xres = file.xres;
    im->yres = file.yres;
    im->unit = file.unit;
    im->colormap = file.colormap;
    im->metadata = file.metadata;
    d->id = next_id++;
    d->image = im->id;
    d->name = "Background";
    d->type = file.type;
    im->drawable = d->id;
    // Copied out now, since im is null once it has been moved into the vector below.
    const int32_t id = im->id;
    drawables[d->id] = std::move(d);
    images.push_back(std::move(im));
    return id;
  }
};

}  // namespace

// Deriving from HostState lets the helpers in this file take a HostState & and be given *impl_,
// with no need to name Host::Impl.
struct Host::Impl : HostState {};

// ---- Serving one connection ----------------------------------------------------------

namespace {

// Decides which messages are in place. Run ends with ReturnValues and refuses InstallProcedure and
// Goodbye; Query and Attached take InstallProcedure, refuse ReturnValues and end with Goodbye.
enum class Mode { Query, Run, Attached };

// Inside Session, Answered also means "carry on": from_status, send and the handlers return it
// after each step that went well. Only together with done_ does it end the session.
enum class End {
  Answered,   // return values (run) or goodbye (query, attached)
  Closed,     // the plug-in closed the connection first
  Timeout,
  Violation,  // the plug-in sent something malformed or out of place
  Refused,    // built for a protocol or library version this host does not serve
  PeerError,  // the plug-in reported an error and left
  Failed,     // the connection itself failed
};

// Serves one connection on the calling thread: greet does the handshake, then next receives a
// message and passes it to the handle overload for its type, until done_ is set or a step returns
// something other than Answered. Results gather in out_, the reason for a failure in detail_. The
// host, connection, callbacks and outcome are held by reference and must outlive the session. The
// deadline covers the whole session, not each message.
class Session {
 public:
  Session(HostState &host, Connection &conn, Mode mode, const RunCallbacks &callbacks,
          Clock::time_point deadline, RunOutcome &out)
      : host_(host), conn_(conn), mode_(mode), callbacks_(callbacks), deadline_(deadline),
        out_(out) {}
  // The memory that swap merges replaced goes once the session is over,
  // off the way to saving. The plug-in may still hold it (libkelo keeps
  // the drawable's descriptor): freed here first, the plug-in's own close
  // would free it, with the host waiting for the plug-in to end.
  ~Session() {
    for (std::unique_ptr<SharedMemory> &m : replaced_) m->release_in_background();
  }

  // Call this once per session, as it closes the connection. A run passes the procedure to call,
  // which goes out right after Welcome; query and attached sessions pass null.
  End serve(const proto::RunProcedure *call) {
    End e = greet(call);
    while (e == End::Answered && !done_) e = next();
    if (e == End::Violation || e == End::Refused) {
      std::string ignored;
      // Tells the plug-in why it is being dropped. The send has its own limit of one second, as
      // the session may have no deadline at all, and its result does not matter because the
      // session has failed already.
      conn_.send(proto::Error{detail_}, ignored, -1, Clock::now() + std::chrono::seconds(1));
    }
    conn_.close();
    host_.drop_shadows();
    return e;
  }
  const std::string &detail() const { return detail_; }

 private:
  // Stores the text and returns the End in one step, so a handler can write return violation(...).
  // serve then sends the same text to the plug-in.
  End violation(std::string what) {
    detail_ = std::move(what);
    return End::Violation;
  }

  // Turns a connection status into an End. Failed depends on the direction: while receiving it
  // counts as a malformed message from the plug-in, while sending as a broken connection. Timeout
  // sets no detail, because failure_text words that case from the time limit.
  End from_status(Connection::Status s, const std::string &error, bool receiving) {
    switch (s) {
      case Connection::Status::Ok:
        return End::Answered;
      case Connection::Status::Closed:
        detail_ = error;
        return End::Closed;
      case Connection::Status::Timeout:
        return End::Timeout;
      case Connection::Status::Failed:
        detail_ = error;
        return receiving ? End::Violation : End::Failed;
    }
    return End::Failed;
  }

  // Handlers return this directly: a reply that went out gives Answered and the session goes on,
  // otherwise the failure ends it. An fd of -1 means no descriptor goes along.
  End send(const proto::Msg &m, int fd = -1) {
    std::string error;
    return from_status(conn_.send(m, error, fd, deadline_), error, false);
  }

  // The handshake has a fixed order: Hello from the plug-in, Welcome from the host, then the
  // procedure call if there is one. The magic number is checked before the versions, so a peer
  // that speaks something else is reported as malformed and is not told to rebuild.
  End greet(const proto::RunProcedure *call) {
    proto::Msg m;
    proto::UniqueFd fd;
    std::string error;
    End e = from_status(conn_.receive(m, fd, error, deadline_), error, true);
    if (e != End::Answered) return e;
    const auto *hello = std::get_if<proto::Hello>(&m);
    if (hello == nullptr)
      return violation(format_message(_("expected Hello, got %s"),
                                      proto::type_name(uint32_t(proto::type_of(m)))));
    if (hello->magic != proto::kMagic)
      return violation(_("Hello without the protocol's magic number"));
    // The protocol version must match exactly, while library_compatible decides about the library
    // version. Both are checked before Welcome is sent, so a refused plug-in gets an Error in its
    // place.
    if (hello->version != proto::kVersion || !proto::library_compatible(hello->library)) {
      const std::string library =
          hello->library ? proto::library_version_text(hello->library) : _("unknown");
      detail_ = format_message(
          _("it was built for protocol version %u and library version %s; this host speaks "
            "protocol version %u with library version %s (rebuild the plug-in against this "
            "version)"),
          hello->version, library.c_str(), proto::kVersion,
          proto::library_version_text(proto::kLibraryVersion).c_str());
      return End::Refused;
    }
    const HostConfig &c = host_.config;
    e = send(proto::Welcome{proto::kVersion, uint32_t(c.tile_size), c.personal_dir, c.data_dir,
                            c.toplevel_dir});
    if (e == End::Answered && call) e = send(*call);
    return e;
  }

  End next() {
    proto::Msg m;
    proto::UniqueFd fd;
    std::string error;
    End e = from_status(conn_.receive(m, fd, error, deadline_), error, true);
    if (e != End::Answered) return e;
    // Overload resolution does the dispatch: a message type with its own handle gets that one, and
    // the rest fall to the template at the end, which ends the session. A new request therefore
    // needs its own non-template overload.
    return std::visit([&](auto &msg) { return handle(msg); }, m);
  }

  HostDrawable *drawable(int32_t id) { return host_.drawable(id); }
  End unknown_drawable(const char *request, int32_t id) {
    return violation(format_message(_("%s names drawable %d, which does not exist"), request, id));
  }

  // ---- requests ----
  End handle(proto::InstallProcedure &m) {
    if (mode_ == Mode::Run) return violation(_("InstallProcedure during a run"));
    ProcedureRecord r;
    r.name = m.name;
    r.blurb = m.blurb;
    r.help = m.help;
    r.author = m.author;
    r.copyright = m.copyright;
    r.date = m.date;
    r.menu_path = m.menu_path;
    r.image_types = m.image_types;
    r.type = m.type;
    for (const auto &d : m.params) r.params.push_back(def_from_wire(d));
    for (const auto &d : m.return_vals) r.return_vals.push_back(def_from_wire(d));
    out_.procedures.push_back(std::move(r));
    return send(proto::Ack{});
  }
  // The value goes into the host's store, not the session's, so a GetData in a later session can
  // find it. The journal notes just the key, which is still intact because only the data was moved
  // away.
  End handle(proto::SetData &m) {
    host_.last_values.set(m.key, std::move(m.data));
    out_.journal.stored.push_back(m.key);
    return send(proto::Ack{});
  }
  End handle(proto::GetData &m) {
    proto::DataReply r;
    if (auto v = host_.last_values.get(m.key)) {
      r.found = true;
      r.data = std::move(*v);
    }
    return send(r);
  }
  // An unknown id is an ordinary answer here: found is simply not set. MapDrawable, Flush,
  // MergeShadow and Update treat an unknown id as a violation and end the session.
  End handle(proto::DrawableInfo &m) {
    proto::DrawableInfoReply r;
    if (HostDrawable *d = drawable(m.drawable)) {
      const HostImage *im = host_.image(d->image);
      Bounds b = host_.bounds_of(*d);
      r.found = true;
      r.drawable = d->id;
      r.image = d->image;
      r.type = d->type;
      r.width = int32_t(d->layout.width);
      r.height = int32_t(d->layout.height);
      r.bpp = int32_t(d->layout.bpp);
      r.name = d->name;
      r.has_selection = im && im->selection.has_value();
      r.x1 = b.x1;
      r.y1 = b.y1;
      r.x2 = b.x2;
      r.y2 = b.y2;
    }
    return send(r);
  }
  End handle(proto::MapDrawable &m) {
    HostDrawable *d = drawable(m.drawable);
    if (d == nullptr) return unknown_drawable("MapDrawable", m.drawable);
    std::string error;
    // Without memory for the shadow the session ends as Failed and not as a violation, since the
    // plug-in did nothing wrong; serve then sends no Error message.
    if (m.shadow && !host_.ensure_shadow(*d, error)) {
      detail_ = error;
      return End::Failed;
    }
    // A drawable's memory can be a former shadow, longer by its map.
    const SharedMemory &mem = m.shadow ? *d->shadow : d->pixels;
    uint64_t size = m.shadow ? d->layout.shadow_bytes() : d->layout.bytes();
    return send(proto::DrawableMemory{d->id, m.shadow, size}, mem.fd());
  }
  // The plug-in writes straight into the shared memory, so there are no pixels to fetch; the id is
  // checked and the request acknowledged.
  End handle(proto::Flush &m) {
    if (drawable(m.drawable) == nullptr) return unknown_drawable("Flush", m.drawable);
    return send(proto::Ack{});
  }
  // Brings the shadow's touched tiles into the drawable, within the selection. Either the shadow's
  // memory becomes the drawable's, or the planned rectangles are copied. With no shadow the plan
  // stays empty: the merge still counts and may still leave an empty undo step, but no pixel
  // changes.
  End handle(proto::MergeShadow &m) {
    HostDrawable *d = drawable(m.drawable);
    if (d == nullptr) return unknown_drawable("MergeShadow", m.drawable);
    const proto::TileLayout &l = d->layout;
    const Bounds sel = host_.bounds_of(*d);
    MergePlan plan;  // no shadow yet: nothing was written
    if (d->shadow) {
      // The plug-in can write the map at any time: check and use one copy.
      const uint8_t *live = d->shadow->data() + l.bytes();
      // The touched-tile map follows the shadow's pixels, at offset bytes().
      std::vector<uint8_t> touched(live, live + l.touched_map_bytes());
      if (!proto::touched_map_valid(l, touched.data()))
        return violation(format_message(
            _("MergeShadow: the touched-tile map of drawable %d marks tiles past its %llu"),
            d->id, (unsigned long long)l.tiles()));
      plan = plan_merge(l, touched.data(), sel);
    }
    out_.merges++;
    // Counts touched tiles that meet the selection, also those of which only a part is copied.
    out_.tiles_merged += plan.tiles;
    // Counts what the plug-in asked for, even when the host's keep_undo is off; Host::undo_steps
    // counts the steps really held.
    if (m.undo) out_.journal.undo_steps++;
    // The tile count alone is not enough: a selection one pixel short of each edge can still meet
    // every tile, and the swap would then change pixels outside it. With no shadow plan.tiles is
    // 0, which a drawable of at least one pixel cannot match, so the branch may use d->shadow
    // freely.
    if (m.movable && plan.tiles == l.tiles() && sel.x1 == 0 && sel.y1 == 0 &&
        sel.x2 == int(l.width) && sel.y2 == int(l.height)) {
      // Every pixel comes from the shadow: it becomes the drawable without a
      // copy, the drawable's memory becomes the undo step (or goes), and a
      // later use of the shadow makes a fresh one.
      out_.shadows_moved++;
      // After the swap the shadow object holds the drawable's old memory. Moving it out leaves
      // d->shadow null, which is what makes ensure_shadow create a fresh one later.
      d->pixels.swap(*d->shadow);
      std::unique_ptr<SharedMemory> replaced = std::move(d->shadow);
      if (m.undo && host_.config.keep_undo)
        host_.undo.push_back({d->id, {}, {}, std::move(replaced)});
      else
        replaced_.push_back(std::move(replaced));
      if (callbacks_.merged) callbacks_.merged(d->id, sel);
      return send(proto::MergeReply{true});
    }
    // Must come before the copy below, which overwrites the pixels saved here.
    if (m.undo && host_.config.keep_undo) {
      UndoStep step{d->id, plan.rects, {}, nullptr};
      size_t bytes = 0;
      // Adds up the size first, so one buffer takes every rectangle. Rectangles of 118x54 and 8x54
      // at 3 bytes per pixel need 19116 + 1296 = 20412 bytes.
      for (const Bounds &b : plan.rects) bytes += size_t(b.x2 - b.x1) * (b.y2 - b.y1) * l.bpp;
      step.pixels.resize(bytes);
      uint8_t *to = step.pixels.data();
      for (const Bounds &b : plan.rects) {
        size_t stride = size_t(b.x2 - b.x1) * l.bpp;
        proto::copy_from_tiles(l, d->pixels.data(), uint32_t(b.x1), uint32_t(b.y1),
                               uint32_t(b.x2 - b.x1), uint32_t(b.y2 - b.y1), to, stride);
        to += stride * size_t(b.y2 - b.y1);
      }
      host_.undo.push_back(std::move(step));
    }
    // The shadow and its touched marks stay as they are after this copy, so a further merge in the
    // same session copies those tiles again along with newly touched ones.
    for (const Bounds &b : plan.rects)
      proto::copy_between_tiles(l, d->shadow->data(), d->pixels.data(), uint32_t(b.x1),
                                uint32_t(b.y1), uint32_t(b.x2 - b.x1), uint32_t(b.y2 - b.y1));
    // The callback gets one box around the rectangles: x 10 to 128 and x 192 to 200 are reported
    // as x 10 to 200. The box can therefore cover pixels the merge left alone. Nothing is reported
    // when nothing was merged.
    if (callbacks_.merged && !plan.rects.empty()) {
      Bounds around = plan.rects.front();
      for (const Bounds &b : plan.rects)
        around = {std::min(around.x1, b.x1), std::min(around.y1, b.y1), std::max(around.x2, b.x2),
                  std::max(around.y2, b.y2)};
      callbacks_.merged(d->id, around);
    }
    return send(proto::MergeReply{false});
  }
  // Only recorded in the journal, with the numbers as the plug-in sent them; the pixels changed at
  // the merge.
  End handle(proto::Update &m) {
    if (drawable(m.drawable) == nullptr) return unknown_drawable("Update", m.drawable);
    out_.journal.updates.push_back({m.drawable, m.x, m.y, m.width, m.height});
    return send(proto::Ack{});
  }
  End handle(proto::ProgressInit &m) {
    out_.journal.progress_texts.push_back(m.text);
    if (callbacks_.progress_init) callbacks_.progress_init(m.text);
    return send(proto::Ack{});
  }
  End handle(proto::ProgressUpdate &m) {
    out_.journal.progress.push_back(m.fraction);
    if (callbacks_.progress) callbacks_.progress(m.fraction);
    return End::Answered;  // no reply
  }
  End handle(proto::Message &m) {
    out_.journal.messages.push_back(m.text);
    if (callbacks_.message) callbacks_.message(m.text);
    return send(proto::Ack{});
  }
  End handle(proto::DisplaysFlush &) {
    out_.journal.displays_flushed++;
    return send(proto::Ack{});
  }
  End handle(proto::Help &m) {
    out_.journal.help.push_back(m.path);
    return send(proto::Ack{});
  }
  End handle(proto::TileCache &m) {
    // Capped before the cast, as a count above INT64_MAX would otherwise turn negative. The
    // request is recorded and has no other effect here.
    out_.journal.tile_cache.push_back(int64_t(std::min<uint64_t>(m.ntiles, INT64_MAX)));
    return send(proto::Ack{});
  }
  End handle(proto::KelorcQuery &m) {
    proto::StringReply r;
    if (auto v = host_.kelorc.query(m.token)) {
      r.found = true;
      r.text = *v;
    }
    return send(r);
  }
  End handle(proto::GradientList &) { return send(proto::StringListReply{host_.gradients.names()}); }
  End handle(proto::GradientGetActive &) {
    return send(proto::StringReply{true, host_.gradients.active()});
  }
  End handle(proto::GradientSetActive &m) {
    host_.gradients.set_active(m.name);
    return send(proto::Ack{});
  }
  End handle(proto::GradientSample &m) {
    std::vector<double> v = host_.gradients.sample_uniform(m.count);
    // Fixes the reply at four numbers a sample, so a count of 3 gives 12 however many
    // sample_uniform returned. Values that are not finite are set to 0 afterwards.
    v.resize(4 * size_t(m.count), 0.0);  // an empty set gives transparent black
    for (double &x : v)
      if (!std::isfinite(x)) x = 0;
    return send(proto::SampleReply{std::move(v)});
  }
  End handle(proto::PaletteGet &) {
    proto::PaletteReply r;
    std::copy(host_.foreground, host_.foreground + 3, r.foreground);
    std::copy(host_.background, host_.background + 3, r.background);
    return send(r);
  }
  End handle(proto::ImageList &) {
    proto::IntListReply r;
    for (const auto &im : host_.images) r.items.push_back(im->id);
    return send(r);
  }
  // Resolution and unit are repaired only in the reply: a resolution of 0 or NaN is reported as
  // 72, and a unit outside 0 to 4 as inches. The image keeps its own values, which fill_header
  // uses when saving.
  End handle(proto::ImageInfo &m) {
    proto::ImageInfoReply r;
    if (const HostImage *im = host_.image(m.image)) {
      r.found = true;
      r.image = im->id;
      r.filename = im->filename;
      r.xres = std::isfinite(im->xres) && im->xres > 0 ? im->xres : 72.0;
      r.yres = std::isfinite(im->yres) && im->yres > 0 ? im->yres : 72.0;
      r.unit = im->unit >= 0 && im->unit <= 4 ? im->unit : KELO_UNIT_INCH;
      r.drawables = {im->drawable};
    }
    return send(r);
  }
  End handle(proto::ReturnValues &m) {
    if (mode_ != Mode::Run) return violation(_("ReturnValues outside a run"));
    for (const auto &p : m.values) out_.return_values.push_back(from_wire(p));
    // Set before the Ack goes out, so the loop in serve ends either way. If that send fails, its
    // End is the session's result, and the run counts as not answered although the values were
    // stored.
    done_ = true;
    return send(proto::Ack{});
  }
  End handle(proto::Goodbye &) {
    if (mode_ == Mode::Run) return violation(_("Goodbye without return values"));
    done_ = true;
    return send(proto::Ack{});
  }
  End handle(proto::Error &m) {
    detail_ = m.text;
    return End::PeerError;
  }
  End handle(proto::Hello &) { return violation(_("a second Hello")); }
  // Host messages never get here: the connection refuses them from a plug-in.
  template <typename T>
  End handle(T &) {
    return violation(_("a message only the host sends"));
  }

  HostState &host_;
  Connection &conn_;
  Mode mode_;
  const RunCallbacks &callbacks_;
  Clock::time_point deadline_;
  RunOutcome &out_;
  bool done_ = false;
  std::string detail_;
  // Drawable memory replaced by swap merges for which no undo step is kept. It is held until the
  // session object goes, see the destructor.
  std::vector<std::unique_ptr<SharedMemory>> replaced_;
};

// The outcome's error line for a session that did not end with an answer.
std::string failure_text(const std::string &plugin, End e, const std::string &detail,
                         const PluginProcess *ended, double timeout) {
  const char *name = plugin.c_str();
  switch (e) {
    case End::Timeout:
      return format_message(_("plug-in '%s' did not finish within %s seconds and was stopped"),
                            name, seconds_text(timeout).c_str());
    case End::Violation:
      return format_message(_("plug-in '%s' sent a malformed message: %s"), name, detail.c_str());
    case End::Refused:
      return format_message(_("plug-in '%s' is refused: %s"), name, detail.c_str());
    case End::PeerError:
      return format_message(_("plug-in '%s' ended the connection: %s"), name, detail.c_str());
    case End::Failed:
      return format_message(_("connection to plug-in '%s' failed: %s"), name, detail.c_str());
    // Neither case has a text of its own, so the message depends on the process: if it ended by
    // itself, how_it_ended says how; if not, or if the host has no process for this connection,
    // only the closed connection is reported.
    case End::Closed:
    case End::Answered:
      break;
  }
  if (ended)
    return format_message(_("plug-in '%s' %s without answering"), name,
                          ended->how_it_ended().c_str());
  return format_message(_("plug-in '%s' closed the connection without answering"), name);
}

}  // namespace

// ---- Host -------------------------------------------------------------------------------

Host::Host(HostConfig config) : impl_(std::make_unique<Impl>()) {
  // Tile rows and columns are found by dividing by this size, so 0 must not get through: 0 or less
  // becomes 1, and too large a value the protocol's maximum. drawable_layout and Welcome both read
  // the corrected value.
  config.tile_size = std::clamp(config.tile_size, 1, int(proto::kMaxTileSize));
  impl_->config = std::move(config);
}

// Defined here, where Impl is a complete type, because the unique_ptr has to be able to delete it.
Host::~Host() = default;

const HostConfig &Host::config() const { return impl_->config; }

namespace {

// The checks every new drawable passes: a known type whose bytes per pixel
// agree, sides within the protocol's range; the layout for the host's tiles.
bool drawable_layout(const ImageFile &header, int tile_size, const std::string &filename,
                     proto::TileLayout &layout, std::string &error) {
  const char *fname = filename.c_str();
  int bpp = bpp_of_type(header.type);
  if (bpp == 0 || bpp != header.bpp) {
    error = format_message(_("%s: unsupported pixel type"), fname);
    return false;
  }
  // Tested while the sides are still signed: cast to uint32_t first, a width of -1 would become
  // 4294967295.
  if (header.width < 1 || header.height < 1 || header.width > proto::kMaxDimension ||
      header.height > proto::kMaxDimension) {
    error = format_message(_("%s: image size %dx%d is out of range"), fname, header.width,
                           header.height);
    return false;
  }
  layout = {uint32_t(header.width), uint32_t(header.height), uint32_t(bpp), uint32_t(tile_size)};
  if (!layout.valid()) {
    error = format_message(_("%s: the pixel data does not match the image size"), fname);
    return false;
  }
  return true;
}

// Decoded rows straight into a new drawable's tiles: the header is checked
// and the shared memory made in begin, unmapped. Rows are placed into a
// staging strip laid out as one tile row, and each finished tile row (one
// contiguous block of the drawable) is written into the memory through its
// descriptor; the memory is mapped once every row came.
class DrawableSink : public PixelSink {
 public:
  // Keeps a reference to filename, so the string must outlive the sink. Calls follow a fixed
  // order: begin, then row and row_done for y from 0 to height - 1, then take.
  DrawableSink(int tile_size, const std::string &filename)
      : tile_size_(tile_size), filename_(filename) {}
  bool begin(const ImageFile &header, std::string &error) override {
    auto d = std::make_unique<HostDrawable>();
    if (!drawable_layout(header, tile_size_, filename_, d->layout, error)) return false;
    if (!d->pixels.create("kelo-drawable", d->layout.bytes(), error,
                          SharedMemory::Pages::kUnmapped))
      return false;
    const proto::TileLayout &l = d->layout;
    row_.assign(size_t(l.width) * l.bpp, 0);
    // Room for one tile row, or for the whole image if that is lower than a tile: 200x100 pixels
    // at 3 bytes with 64-pixel tiles take 200 * 3 * 64 = 38400 bytes.
    strip_.assign(size_t(l.width) * l.bpp * std::min(l.tile, l.height), 0);
    drawable_ = std::move(d);
    return true;
  }
  // The same buffer is given out for every row, so its content counts only until row_done. A row
  // out of turn still gets the buffer, which lets the decoder write somewhere; in_order_ remembers
  // the mistake for take.
  uint8_t *row(int y) override {
    if (y != next_) in_order_ = false;
    return row_.data();
  }
  void row_done(int y) override {
    if (!in_order_ || y != next_ || uint32_t(y) >= drawable_->layout.height) {
      in_order_ = false;
      return;
    }
    const proto::TileLayout &l = drawable_->layout;
    const uint32_t tile_row = uint32_t(y) / l.tile;
    // The strip is treated as a small drawable of its own, as high as this tile row. That gives it
    // the tile arrangement the block has in the full drawable, also for a shorter last row.
    const proto::TileLayout strip{l.width, l.tile_height(tile_row), l.bpp, l.tile};
    proto::copy_to_tiles(strip, strip_.data(), 0, uint32_t(y) - tile_row * l.tile, l.width, 1,
                         row_.data(), row_.size());
    next_++;
    // True after the last line of a tile row: in an image 100 high with 64-pixel tiles, when next_
    // reaches 64 and then 64 + 36 = 100. The finished strip then goes into the memory as one
    // block.
    if (uint32_t(next_) == tile_row * l.tile + strip.height &&
        !drawable_->pixels.write(l.tile_offset(tile_row, 0), strip_.data(), size_t(strip.bytes()),
                                 error_))
      in_order_ = false;
  }
  // The drawable, mapped, once every row came top to bottom; nullptr
  // otherwise, with error set when the memory failed.
  std::unique_ptr<HostDrawable> take(std::string &error) {
    // The order of the tests matters: map runs only when the rows are complete. error_ is still
    // empty when rows were missing or out of turn, and load_image tells that case from a memory
    // failure by the empty text.
    if (!drawable_ || !in_order_ || uint32_t(next_) != drawable_->layout.height ||
        !drawable_->pixels.map(error_)) {
      error = error_;
      return nullptr;
    }
    return std::move(drawable_);
  }

 private:
  int tile_size_;
  const std::string &filename_;
  std::unique_ptr<HostDrawable> drawable_;
  std::vector<uint8_t> row_, strip_;
  std::string error_;
  int next_ = 0;
  bool in_order_ = true;
};

}  // namespace

// Adds the image through the const overload, which copies the pixels into tiles, and then keeps
// the caller's buffer in saved, so that image_file has one to reuse. If adding fails, the file
// keeps its pixels.
int32_t Host::add_image(ImageFile &&file, const std::string &filename, std::string &error) {
  int32_t id = add_image(static_cast<const ImageFile &>(file), filename, error);
  if (id != 0) impl_->image(id)->saved.pixels = std::move(file.pixels);
  return id;
}

int32_t Host::add_image(const ImageFile &file, const std::string &filename, std::string &error) {
  auto d = std::make_unique<HostDrawable>();
  if (!drawable_layout(file, impl_->config.tile_size, filename, d->layout, error)) return 0;
  // copy_to_tiles below reads height rows of width * bpp bytes, so the buffer must have just that
  // size: 60000 bytes for 200x100 at 3 bytes per pixel.
  if (file.pixels.size() != d->layout.bytes()) {
    error = format_message(_("%s: the pixel data does not match the image size"),
                           filename.c_str());
    return 0;
  }
  if (!d->pixels.create("kelo-drawable", d->layout.bytes(), error)) {
    error = filename + ": " + error;
    return 0;
  }
  proto::copy_to_tiles(d->layout, d->pixels.data(), 0, 0, d->layout.width, d->layout.height,
                       file.pixels.data(), size_t(d->layout.width) * d->layout.bpp);
  return impl_->add_drawable_image(file, filename, std::move(d));
}

// Decodes through a DrawableSink, so an image that needs no turning goes into its tiles without a
// full-size buffer. Returns 0 with error set on failure; header is filled only on success.
int32_t Host::load_image(const std::string &path, const LoadOptions &options, ImageFile &header,
                         std::string &error) {
  DrawableSink sink(impl_->config.tile_size, path);
  ImageFile info;
  if (!load_image_into(path, info, sink, error, options.max_pixel_bytes)) return 0;
  std::string failed;
  std::unique_ptr<HostDrawable> d = sink.take(failed);
  if (!d) {
    error = failed.empty()
                ? format_message(_("%s: the decoder did not deliver the image's rows in order"),
                                 path.c_str())
                : path + ": " + failed;
    return 0;
  }
  const int orientation = options.auto_orient ? exif_orientation(info.metadata) : 1;
  int32_t id = 0;
  if (orientation == 1) {
    id = impl_->add_drawable_image(info, path, std::move(d));
  } else {
    // Turned through a buffer: orientation 5..8 swaps the sides, and PNG may
    // say it only after the pixels.
    const proto::TileLayout &l = d->layout;
    info.pixels.resize(l.bytes());
    proto::copy_from_tiles(l, d->pixels.data(), 0, 0, l.width, l.height, info.pixels.data(),
                           size_t(l.width) * l.bpp);
    // Frees the first set of tiles before the turned image gets its own. l refers into *d and must
    // not be used after this line.
    d.reset();
    apply_orientation(info, orientation);
    // Goes through add_image to get a new layout: with the sides swapped, a 200x100 image becomes
    // 100x200 and its tiles differ.
    id = add_image(info, path, error);
    // Swapping with an empty vector gives the memory back, which clear() need not do; the header
    // handed to the caller carries no pixels.
    std::vector<uint8_t>().swap(info.pixels);
  }
  if (id != 0) header = std::move(info);
  return id;
}

std::vector<int32_t> Host::images() const {
  std::vector<int32_t> ids;
  for (const auto &im : impl_->images) ids.push_back(im->id);
  return ids;
}

// Removes the image's undo steps, its drawable and the image itself, so undo_last_step does not
// meet a step whose drawable is gone. Ids are not used again, as next_id only rises. False means
// there is no such image.
bool Host::close_image(int32_t image_id) {
  auto &images = impl_->images;
  const auto it = std::find_if(images.begin(), images.end(),
                               [&](const auto &im) { return im->id == image_id; });
  if (it == images.end()) return false;
  const int32_t drawable = (*it)->drawable;
  std::erase_if(impl_->undo, [&](const UndoStep &s) { return s.drawable == drawable; });
  impl_->drawables.erase(drawable);
  images.erase(it);
  return true;
}

// Returns 0 for an unknown image, an id no drawable has; image_of does the same the other way
// round.
int32_t Host::drawable_of(int32_t image_id) const {
  const HostImage *im = impl_->image(image_id);
  return im ? im->drawable : 0;
}

int32_t Host::image_of(int32_t drawable_id) const {
  const HostDrawable *d = impl_->drawable(drawable_id);
  return d ? d->image : 0;
}

bool Host::set_selection(int32_t image_id, int x, int y, int width, int height,
                         std::string &error) {
  HostImage *im = impl_->image(image_id);
  if (im == nullptr) {
    error = format_message(_("there is no image %d"), image_id);
    return false;
  }
  if (width < 1 || height < 1) {
    error = format_message(_("the selection %dx%d needs a width and height of at least 1"),
                           width, height);
    return false;
  }
  const proto::TileLayout &l = impl_->drawable(im->drawable)->layout;
  // Worked out in 64 bits, because x + width can overflow an int. On an image 200 wide, x = -10
  // with width 50 is clipped to 0..40, and x = 190 with width 50 to 190..200. If nothing is left,
  // the earlier selection stays in place.
  int64_t x1 = std::max<int64_t>(x, 0), y1 = std::max<int64_t>(y, 0);
  int64_t x2 = std::min<int64_t>(int64_t(x) + width, l.width);
  int64_t y2 = std::min<int64_t>(int64_t(y) + height, l.height);
  if (x1 >= x2 || y1 >= y2) {
    error = format_message(_("the selection %dx%d at %d,%d lies outside the %ux%u image"), width,
                           height, x, y, l.width, l.height);
    return false;
  }
  im->selection = Bounds{int(x1), int(y1), int(x2), int(y2)};
  return true;
}

void Host::clear_selection(int32_t image_id) {
  if (HostImage *im = impl_->image(image_id)) im->selection.reset();
}

// Takes a drawable id although the selection belongs to its image. Nothing selected gives the full
// drawable; nullopt means the id is unknown.
std::optional<Bounds> Host::mask_bounds(int32_t drawable_id) const {
  const HostDrawable *d = impl_->drawable(drawable_id);
  if (d == nullptr) return std::nullopt;
  return impl_->bounds_of(*d);
}

namespace {

// The image's header, metadata and drawable facts, without pixels.
void fill_header(ImageFile &f, const HostImage &im, const HostDrawable &d) {
  // f.pixels is left alone, so image_file can fill in the header and still reuse the buffer from
  // its last call.
  const proto::TileLayout &l = d.layout;
  f.type = d.type;
  f.width = int(l.width);
  f.height = int(l.height);
  f.bpp = int(l.bpp);
  f.colormap = im.colormap;
  f.metadata = im.metadata;
  f.xres = im.xres;
  f.yres = im.yres;
  f.unit = im.unit;
}

// Rows of a drawable gathered from its tiles into one row buffer.
class TileRowSource : public PixelSource {
 public:
  // Keeps a reference to the layout and a bare pointer to the tiles, so the drawable must outlive
  // the source. The pointer row returns holds until the next call, which overwrites the buffer.
  TileRowSource(const proto::TileLayout &layout, const uint8_t *tiles)
      : layout_(layout), tiles_(tiles), row_(size_t(layout.width) * layout.bpp) {}
  const uint8_t *row(int y) override {
    proto::copy_from_tiles(layout_, tiles_, 0, uint32_t(y), layout_.width, 1, row_.data(),
                           row_.size());
    return row_.data();
  }

 private:
  const proto::TileLayout &layout_;
  const uint8_t *tiles_;
  std::vector<uint8_t> row_;
};

}  // namespace

// The reference points into the image: the next call for the same image overwrites it, and
// close_image ends it. The pixels are gathered anew on each call, since merges and undo change the
// tiles in between. An unknown id gets one shared, empty 0x0 file.
const ImageFile &Host::image_file(int32_t image_id) const {
  static const ImageFile none = [] {
    ImageFile f;
    f.width = f.height = 0;
    return f;
  }();
  HostImage *im = impl_->image(image_id);
  if (im == nullptr) return none;
  const HostDrawable &d = *impl_->drawable(im->drawable);
  const proto::TileLayout &l = d.layout;
  ImageFile &f = im->saved;
  fill_header(f, *im, d);
  f.pixels.resize(l.bytes());
  proto::copy_from_tiles(l, d.pixels.data(), 0, 0, l.width, l.height, f.pixels.data(),
                         size_t(l.width) * l.bpp);
  return f;
}

namespace {

bool save_drawable(const HostImage &im, const HostDrawable &d, const std::string &path,
                   const SaveOptions &options, std::string &error,
                   const std::function<void()> &encoded) {
  // Only the header is built in full; the pixels are drawn row by row from the tiles, so saving
  // needs no second copy of the image here.
  ImageFile header;
  fill_header(header, im, d);
  TileRowSource source(d.layout, d.pixels.data());
  return save_image_rows(path, header, source, error, options, encoded);
}

}  // namespace

bool Host::save_image(int32_t image_id, const std::string &path, const SaveOptions &options,
                      std::string &error) const {
  const HostImage *im = impl_->image(image_id);
  if (im == nullptr) {
    error = format_message(_("there is no image %d"), image_id);
    return false;
  }
  return save_drawable(*im, *impl_->drawable(im->drawable), path, options, error, nullptr);
}

bool Host::save_and_close_image(int32_t image_id, const std::string &path,
                                const SaveOptions &options, std::string &error) {
  const HostImage *im = impl_->image(image_id);
  if (im == nullptr) {
    error = format_message(_("there is no image %d"), image_id);
    return false;
  }
  HostDrawable *d = impl_->drawable(im->drawable);
  // The callback gives up the tile memory from within save_image_rows, before close_image. The row
  // source still points at those tiles, so it must not run until the last row has been read.
  const bool saved = save_drawable(*im, *d, path, options, error, [d] {
    d->pixels.release_in_background();
    if (d->shadow) d->shadow->release_in_background();
  });
  // Closes the image whether or not saving worked. im and d point to freed objects after this,
  // which is why the result was put into saved first.
  close_image(image_id);
  return saved;
}

int Host::undo_steps() const { return int(impl_->undo.size()); }

// Takes back the newest step, whichever drawable it belongs to. The step is off the stack before
// anything is restored, and there is no redo. Returns false when there is nothing to undo.
bool Host::undo_last_step() {
  if (impl_->undo.empty()) return false;
  UndoStep step = std::move(impl_->undo.back());
  impl_->undo.pop_back();
  HostDrawable *d = impl_->drawable(step.drawable);
  if (d == nullptr) return false;
  if (step.tiles) {
    // The older memory becomes the drawable's again; the newer one is freed together with step on
    // return.
    d->pixels.swap(*step.tiles);
    return true;
  }
  const proto::TileLayout &l = d->layout;
  const uint8_t *from = step.pixels.data();
  // Goes through the rectangles in the order MergeShadow saved them, as from finds each one's
  // pixels only by the sizes of those before it.
  for (const Bounds &b : step.rects) {
    size_t stride = size_t(b.x2 - b.x1) * l.bpp;
    proto::copy_to_tiles(l, d->pixels.data(), uint32_t(b.x1), uint32_t(b.y1),
                         uint32_t(b.x2 - b.x1), uint32_t(b.y2 - b.y1), from, stride);
    from += stride * size_t(b.y2 - b.y1);
  }
  return true;
}

// Overwrites the full drawable, whatever is selected, and records no undo step. The buffer must
// have exactly the drawable's size, or nothing changes.
bool Host::replace_pixels(int32_t image_id, const std::vector<uint8_t> &pixels,
                          std::string &error) {
  HostImage *im = impl_->image(image_id);
  if (im == nullptr) {
    error = format_message(_("unknown image %d"), int(image_id));
    return false;
  }
  HostDrawable &d = *impl_->drawable(im->drawable);
  const proto::TileLayout &l = d.layout;
  if (pixels.size() != l.bytes()) {
    error = format_message(_("%zu bytes of pixels for an image of %zu"), pixels.size(),
                           size_t(l.bytes()));
    return false;
  }
  proto::copy_to_tiles(l, d.pixels.data(), 0, 0, l.width, l.height, pixels.data(),
                       size_t(l.width) * l.bpp);
  return true;
}

// An area that is empty or reaches outside the drawable is refused, not clipped, and out stays as
// it was. The result is packed row by row: (10,10) to (20,15) at 3 bytes per pixel gives 10 * 5 *
// 3 = 150 bytes.
bool Host::read_pixels(int32_t drawable_id, const Bounds &area, std::vector<uint8_t> &out) const {
  const HostDrawable *d = impl_->drawable(drawable_id);
  if (d == nullptr) return false;
  const proto::TileLayout &l = d->layout;
  if (area.x1 < 0 || area.y1 < 0 || area.x2 > int(l.width) || area.y2 > int(l.height) ||
      area.x1 >= area.x2 || area.y1 >= area.y2)
    return false;
  const uint32_t w = uint32_t(area.x2 - area.x1), h = uint32_t(area.y2 - area.y1);
  out.resize(size_t(w) * h * l.bpp);
  proto::copy_from_tiles(l, d->pixels.data(), uint32_t(area.x1), uint32_t(area.y1), w, h,
                         out.data(), size_t(w) * l.bpp);
  return true;
}

// Plug-ins read this colour, and the background, through PaletteGet.
void Host::set_foreground(uint8_t r, uint8_t g, uint8_t b) {
  impl_->foreground[0] = r;
  impl_->foreground[1] = g;
  impl_->foreground[2] = b;
}

void Host::set_background(uint8_t r, uint8_t g, uint8_t b) {
  impl_->background[0] = r;
  impl_->background[1] = g;
  impl_->background[2] = b;
}

// This and the two accessors below return the live objects that sessions answer from, so a change
// shows in the next request a plug-in sends.
Kelorc &Host::kelorc() { return impl_->kelorc; }
GradientSet &Host::gradients() { return impl_->gradients; }
LastValuesStore &Host::last_values() { return impl_->last_values; }

namespace {

// Runs one plug-in process through a session: start, serve, then make sure
// the process is gone.
RunOutcome run_process(HostState &host, const std::string &program, Mode mode,
                       const proto::RunProcedure *call, const RunCallbacks &callbacks,
                       double timeout) {
  RunOutcome out;
  const std::string plugin = base_name(program);
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    out.error = format_message(_("cannot start plug-in '%s': %s"), program.c_str(),
                               g_strerror(errno));
    return out;
  }
  Connection conn(fds[0], true);
  PluginProcess process;
  bool started = process.start(program, mode == Mode::Query ? "-query" : "-run", fds[1],
                               host.config.working_dir, out.error);
  // The host must not keep its copy of the plug-in's end: while that is open, the socket would not
  // report the end of the stream when the plug-in exits. It is closed before the check below, so a
  // failed start does not leak it.
  close(fds[1]);
  if (!started) return out;
  if (callbacks.started) callbacks.started(int(process.pid()));
  Clock::time_point deadline = deadline_after(timeout);
  Session session(host, conn, mode, callbacks, deadline, out);
  End e = session.serve(call);
  // A plug-in that answered gets a moment to end by itself; one that broke
  // the protocol or closed the connection a shorter one before it is killed.
  auto grace = e == End::Answered ? std::chrono::seconds(10) : std::chrono::seconds(2);
  // The wait ends at the deadline at the latest: with a 30 second limit and an answer after 25,
  // the plug-in gets 5 more seconds and not 10. After a timeout there is no wait, and the process
  // is stopped at once.
  bool ended = e != End::Timeout && process.wait_until(std::min(Clock::now() + grace, deadline));
  if (!ended) process.kill_now();
  if (e == End::Answered) {
    // The answer counts even if the process then had to be killed for not ending in time.
    out.answered = true;
  } else {
    out.error = failure_text(plugin, e, session.detail(), ended ? &process : nullptr, timeout);
  }
  return out;
}

}  // namespace

bool Host::query(const std::string &program, std::vector<ProcedureRecord> &procedures,
                 std::string &error, double timeout_seconds) {
  // The path is made absolute because it is stored in each record, where it must still name the
  // program after the working directory changes.
  gchar *absolute = g_canonicalize_filename(program.c_str(), nullptr);
  std::string path(absolute);
  g_free(absolute);
  RunOutcome out = run_process(*impl_, path, Mode::Query, nullptr, {}, timeout_seconds);
  if (!out.answered) {
    error = out.error;
    return false;
  }
  // A plug-in that said Goodbye without installing anything answered correctly, but is of no use
  // to the caller, so this is an error too. procedures is replaced only on success.
  if (out.procedures.empty()) {
    error = format_message(_("plug-in '%s' installed no procedure"), base_name(path).c_str());
    return false;
  }
  struct stat st;
  // Stays 0 if the file cannot be examined. Otherwise it is in nanoseconds: 2 s and 5 ns give
  // 2000000005.
  int64_t mtime = 0;
  if (stat(path.c_str(), &st) == 0)
    mtime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  for (ProcedureRecord &r : out.procedures) {
    r.program = path;
    r.program_mtime_ns = mtime;
  }
  procedures = std::move(out.procedures);
  return true;
}

RunOutcome Host::run(const RunRequest &request, const RunCallbacks &callbacks) {
  proto::RunProcedure call;
  call.name = request.name.empty() ? base_name(request.program) : request.name;
  // Each call begins with three fixed parameters: run mode, image and drawable. One Param serves
  // for the three, as only its type and integer change.
  proto::Param p;
  p.type = KELO_PDB_INT32;
  p.i = request.run_mode;
  call.params.push_back(p);
  p.type = KELO_PDB_IMAGE;
  p.i = request.image_id;
  call.params.push_back(p);
  p.type = KELO_PDB_DRAWABLE;
  p.i = request.drawable_id;
  call.params.push_back(p);
  for (size_t i = 0; i < request.params.size(); i++) {
    const ParamValue &v = request.params[i];
    // Checked before a process is started. An INT8 value must lie in -128 to 127. The message
    // counts from 1 and includes the three fixed parameters, so the first entry of request.params
    // is parameter 4.
    if (!proto::known_param_type(v.type) ||
        (v.type == KELO_PDB_INT8 && (v.i < -128 || v.i > 127))) {
      RunOutcome out;
      out.error = format_message(_("parameter %zu has a value of type %d that cannot be passed"),
                                 i + 4, v.type);
      return out;
    }
    call.params.push_back(to_wire(v));
  }
  RunOutcome out =
      run_process(*impl_, request.program, Mode::Run, &call, callbacks, request.timeout_seconds);
  if (out.answered) {
    // The first return value must be the status. Without it the run is turned back into an
    // unanswered one, even though the session itself ended well.
    if (out.return_values.empty() || out.return_values[0].type != KELO_PDB_STATUS) {
      out.answered = false;
      out.error = format_message(_("plug-in '%s' returned no status"),
                                 base_name(request.program).c_str());
    } else {
      out.status = out.return_values[0].i;
    }
  }
  // Written after the check above, so a run without a status is journaled as -1 too.
  out.journal.status = out.answered ? out.status : -1;
  return out;
}

// Serves a plug-in that is already connected through fd. There is no process to start or stop and
// no deadline, so the call lasts until the plug-in says Goodbye or the connection ends. The 0
// passed to failure_text is read only for a timeout.
RunOutcome Host::serve_attached(int fd, const std::string &name, const RunCallbacks &callbacks) {
  RunOutcome out;
  Connection conn(fd, true);
  Session session(*impl_, conn, Mode::Attached, callbacks, proto::kNoDeadline, out);
  End e = session.serve(nullptr);
  out.answered = e == End::Answered;
  if (!out.answered) out.error = failure_text(name, e, session.detail(), nullptr, 0);
  return out;
}

}  // namespace kelo::host
