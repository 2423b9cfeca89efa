// The messages between the host and a plug-in, and their one encoding.
//
// A message on the wire is a frame: type (u32), payload length (u32), payload;
// all numbers little-endian, doubles as IEEE-754 binary64 bit patterns,
// strings as u32 length + bytes (no terminating or embedded NUL), lists as
// u32 count + elements. The plug-in opens with Hello, the host answers with
// Welcome (or Error). Every plug-in request gets exactly one reply, in order;
// ProgressUpdate is the one request without a reply. Error ends the
// connection, from either side.
//
// decode_message checks everything a message can be checked for without the
// receiver's state (lengths, counts against the bytes present, string
// contents, enumerations, finite numbers, rectangles inside their drawable);
// the receiver checks ids and the like against what it knows.
#ifndef KELO_PROTOCOL_MESSAGES_H
#define KELO_PROTOCOL_MESSAGES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "kelo_version.h"

namespace kelo::protocol {

constexpr uint32_t kMagic = 0x4F4C454B;  // "KELO"
// Version 2 added the plug-in's library version to Hello; a version 1 Hello
// still decodes (without it), so that the host can name what it refuses.
// Version 3 made the shadow lazy: its memory starts unfilled and carries the
// touched-tile map (tile_layout.h), so a plug-in of version 2 would read
// zeros where it expects the drawable and is refused.
constexpr uint32_t kVersion = 3;
// The library version a plug-in reports (KELO_LIBRARY_VERSION), and the oldest
// one this host serves. A plug-in built against a newer major or minor version
// than the host's may call what the host does not know, and is refused too.
constexpr uint32_t kLibraryVersion = KELO_LIBRARY_VERSION;
constexpr uint32_t kOldestLibraryVersion = 0x000100;  // 0.1.0
bool library_compatible(uint32_t library);
// "MAJOR.MINOR.MICRO" of a library version number.
std::string library_version_text(uint32_t library);
constexpr size_t kHeaderSize = 8;
constexpr uint32_t kMaxPayload = 8u << 20;        // any message
constexpr int32_t kMaxGradientSamples = 1 << 16;  // per GradientSample request
constexpr uint32_t kMaxTileSize = 4096;
constexpr int32_t kMaxDimension = 1 << 20;  // drawable width and height

enum class Type : uint32_t {
  // plug-in to host
  Hello = 1,
  InstallProcedure,
  SetData,
  GetData,
  DrawableInfo,
  MapDrawable,
  Flush,
  MergeShadow,
  Update,
  ProgressInit,
  ProgressUpdate,
  Message,
  DisplaysFlush,
  Help,
  TileCache,
  KelorcQuery,
  GradientList,
  GradientGetActive,
  GradientSetActive,
  GradientSample,
  PaletteGet,
  ImageList,
  ImageInfo,
  ReturnValues,
  Goodbye,
  // host to plug-in
  Welcome = 64,
  RunProcedure,
  Ack,
  DataReply,
  DrawableInfoReply,
  DrawableMemory,
  StringReply,
  StringListReply,
  SampleReply,
  PaletteReply,
  IntListReply,
  ImageInfoReply,
  MergeReply,
  // either way
  Error = 255,
};

const char *type_name(uint32_t type);  // "Update", ... or "unknown"
bool sent_by_plugin(uint32_t type);    // Error counts for both sides
bool sent_by_host(uint32_t type);

// Parameter type codes as in kelo.h.
enum : int32_t {
  kParamInt32 = 0,
  kParamInt8 = 2,
  kParamFloat = 3,
  kParamString = 4,
  kParamColor = 10,
  kParamImage = 13,
  kParamDrawable = 16,
  kParamStatus = 21,
};
bool known_param_type(int32_t type);

// A parameter record. INT32, IMAGE, DRAWABLE and STATUS use i; INT8 uses i
// within -128..127; FLOAT f (any double); STRING s, or no string when
// has_string is false; COLOR rgb.
struct Param {
  int32_t type = kParamInt32;
  int32_t i = 0;
  double f = 0.0;
  bool has_string = false;
  std::string s;
  uint8_t rgb[3] = {0, 0, 0};
  bool operator==(const Param &) const = default;
};

struct ParamDef {
  int32_t type = 0;
  std::string name, description;
  bool operator==(const ParamDef &) const = default;
};

// ---- plug-in to host ----
struct Hello {
  uint32_t magic = kMagic;
  uint32_t version = kVersion;
  uint32_t library = kLibraryVersion;  // on the wire from version 2 on; 0 before
  bool operator==(const Hello &) const = default;
};
struct InstallProcedure {
  std::string name, blurb, help, author, copyright, date, menu_path, image_types;
  int32_t type = 0;
  std::vector<ParamDef> params, return_vals;
  bool operator==(const InstallProcedure &) const = default;
};
struct SetData {
  std::string key;  // non-empty
  std::vector<uint8_t> data;
  bool operator==(const SetData &) const = default;
};
struct GetData {
  std::string key;
  bool operator==(const GetData &) const = default;
};
struct DrawableInfo {
  int32_t drawable = 0;
  bool operator==(const DrawableInfo &) const = default;
};
struct MapDrawable {
  int32_t drawable = 0;
  bool shadow = false;
  bool operator==(const MapDrawable &) const = default;
};
struct Flush {
  int32_t drawable = 0;
  bool operator==(const Flush &) const = default;
};
// Answered with MergeReply. movable: the plug-in holds none of the shadow's
// tiles, so the host may make the whole shadow the drawable without a copy.
struct MergeShadow {
  int32_t drawable = 0;
  bool undo = true;
  bool movable = false;
  bool operator==(const MergeShadow &) const = default;
};
struct Update {
  int32_t drawable = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;  // width, height >= 0
  bool operator==(const Update &) const = default;
};
struct ProgressInit {
  std::string text;
  bool operator==(const ProgressInit &) const = default;
};
struct ProgressUpdate {
  double fraction = 0;  // finite
  bool operator==(const ProgressUpdate &) const = default;
};
struct Message {
  std::string text;
  bool operator==(const Message &) const = default;
};
struct DisplaysFlush {
  bool operator==(const DisplaysFlush &) const = default;
};
struct Help {
  std::string path;
  bool operator==(const Help &) const = default;
};
struct TileCache {
  uint64_t ntiles = 0;
  bool operator==(const TileCache &) const = default;
};
struct KelorcQuery {
  std::string token;
  bool operator==(const KelorcQuery &) const = default;
};
struct GradientList {
  bool operator==(const GradientList &) const = default;
};
struct GradientGetActive {
  bool operator==(const GradientGetActive &) const = default;
};
struct GradientSetActive {
  std::string name;
  bool operator==(const GradientSetActive &) const = default;
};
struct GradientSample {
  int32_t count = 0;  // 0..kMaxGradientSamples
  bool operator==(const GradientSample &) const = default;
};
struct PaletteGet {
  bool operator==(const PaletteGet &) const = default;
};
struct ImageList {
  bool operator==(const ImageList &) const = default;
};
struct ImageInfo {
  int32_t image = 0;
  bool operator==(const ImageInfo &) const = default;
};
struct ReturnValues {
  std::vector<Param> values;
  bool operator==(const ReturnValues &) const = default;
};
struct Goodbye {
  bool operator==(const Goodbye &) const = default;
};

// ---- host to plug-in ----
struct Welcome {
  uint32_t version = kVersion;
  uint32_t tile_size = 64;  // 1..kMaxTileSize
  std::string personal_dir, data_dir, toplevel_dir;
  bool operator==(const Welcome &) const = default;
};
struct RunProcedure {
  std::string name;
  std::vector<Param> params;
  bool operator==(const RunProcedure &) const = default;
};
struct Ack {
  bool operator==(const Ack &) const = default;
};
struct DataReply {
  bool found = false;
  std::vector<uint8_t> data;  // empty when not found
  bool operator==(const DataReply &) const = default;
};
// A drawable's facts. When found: type 0..5 with the matching bpp, width and
// height 1..kMaxDimension, mask bounds within the drawable with x1 < x2 and
// y1 < y2.
struct DrawableInfoReply {
  bool found = false;
  int32_t drawable = 0, image = 0, type = 0;
  int32_t width = 0, height = 0, bpp = 0;
  std::string name;
  bool has_selection = false;
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool operator==(const DrawableInfoReply &) const = default;
};
// Carries the memfd (exactly one file descriptor) holding size bytes of the
// drawable laid out tile by tile, or of its shadow: the same tiles followed
// by the touched-tile map.
struct DrawableMemory {
  int32_t drawable = 0;
  bool shadow = false;
  uint64_t size = 0;
  bool operator==(const DrawableMemory &) const = default;
};
struct StringReply {
  bool found = false;
  std::string text;
  bool operator==(const StringReply &) const = default;
};
struct StringListReply {
  std::vector<std::string> items;
  bool operator==(const StringListReply &) const = default;
};
struct SampleReply {
  std::vector<double> values;  // 4 per sample, each finite
  bool operator==(const SampleReply &) const = default;
};
struct PaletteReply {
  uint8_t foreground[3] = {0, 0, 0};
  uint8_t background[3] = {255, 255, 255};
  bool operator==(const PaletteReply &) const = default;
};
struct IntListReply {
  std::vector<int32_t> items;
  bool operator==(const IntListReply &) const = default;
};
struct ImageInfoReply {
  bool found = false;
  int32_t image = 0;
  std::string filename;
  double xres = 72, yres = 72;  // finite, > 0
  int32_t unit = 1;             // 0..4
  std::vector<int32_t> drawables;
  bool operator==(const ImageInfoReply &) const = default;
};

// moved: every tile of the shadow was touched and the selection is the
// whole drawable, so the shadow's memory became the drawable's; the plug-in
// moves its shadow mapping over its drawable mapping, and a later use of the
// shadow maps a fresh one.
struct MergeReply {
  bool moved = false;
  bool operator==(const MergeReply &) const = default;
};

struct Error {
  std::string text;
  bool operator==(const Error &) const = default;
};

using Msg = std::variant<Hello, InstallProcedure, SetData, GetData, DrawableInfo, MapDrawable,
                         Flush, MergeShadow, Update, ProgressInit, ProgressUpdate, Message,
                         DisplaysFlush, Help, TileCache, KelorcQuery, GradientList,
                         GradientGetActive, GradientSetActive, GradientSample, PaletteGet,
                         ImageList, ImageInfo, ReturnValues, Goodbye, Welcome, RunProcedure, Ack,
                         DataReply, DrawableInfoReply, DrawableMemory, StringReply,
                         StringListReply, SampleReply, PaletteReply, IntListReply, ImageInfoReply,
                         MergeReply, Error>;

// The variant index of message struct T (compile time).
template <typename T, size_t I = 0>
constexpr size_t msg_index() {
  if constexpr (std::is_same_v<std::variant_alternative_t<I, Msg>, T>)
    return I;
  else
    return msg_index<T, I + 1>();
}

Type type_of(const Msg &msg);
// Whether messages of this type carry exactly one file descriptor.
bool carries_fd(uint32_t type);

// The whole frame (header and payload). Fails (false with error) only when the
// message cannot be represented: payload over kMaxPayload, a string with a NUL
// byte, a value a decoder would refuse.
bool encode_message(const Msg &msg, std::vector<uint8_t> &frame, std::string &error);

// Header check before the payload is read: known type, sent by this side,
// length within the cap.
bool check_header(const uint8_t header[kHeaderSize], bool from_plugin, uint32_t &type,
                  uint32_t &length, std::string &error);
// Decodes one payload of a known type. Trailing bytes are an error.
bool decode_message(uint32_t type, const uint8_t *payload, size_t length, Msg &out,
                    std::string &error);

}  // namespace kelo::protocol

#endif
