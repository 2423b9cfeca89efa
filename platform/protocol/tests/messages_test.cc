/*
 * Checks the plug-in protocol's wire format: a message becomes a header plus a little-endian
 * payload, comes back unchanged, and input that breaks a rule is refused with an error text. One
 * hand-filled list of sample messages feeds both the round-trip and the truncation test, so a new
 * message kind has to be added there. Payloads the encoder would refuse to produce are assembled
 * byte by byte and given straight to the decoder. Further tests cover the header check, library
 * version rules, the encoder's own refusals and random payloads. The tests share no mutable state,
 * so their order does not matter.
 */
#include "messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

using namespace kelo::protocol;

namespace {

// Sets only the type and the integer, leaving the other fields at their defaults. The type is not
// checked, which lets the encoder test build parameters that must be refused.
Param int_param(int32_t type, int32_t v) {
  Param p;
  p.type = type;
  p.i = v;
  return p;
}

std::vector<Param> all_param_kinds() {
  Param f;
  f.type = kParamFloat;
  // A power of two keeps its value whatever the floating-point width, so comparing for equality
  // after the round trip is exact.
  f.f = -0.25;
  Param s;
  s.type = kParamString;
  s.has_string = true;
  s.s = "file name with blanks \\ and UTF-8 \xc3\xa4";
  // A string parameter without a string differs from one holding text: has_string keeps its
  // default here, and the round trip must preserve that difference.
  Param null_string;
  null_string.type = kParamString;
  Param c;
  c.type = kParamColor;
  c.rgb[0] = 1, c.rgb[1] = 128, c.rgb[2] = 255;
  // The two int8 values are the ends of the signed 8-bit range, so a lost sign or a check that is
  // off by one shows up here.
  return {int_param(kParamInt32, -7), int_param(kParamInt8, -128), int_param(kParamInt8, 127),
          f, s, null_string, c, int_param(kParamImage, 1), int_param(kParamDrawable, 2),
          int_param(kParamStatus, 3)};
}

// At least one message of every kind, with fields that differ from defaults.
std::vector<Msg> samples() {
  InstallProcedure ip;
  ip.name = "plug_in_weft";
  ip.blurb = "b";
  ip.help = "h";
  ip.author = "a";
  ip.copyright = "c";
  ip.date = "1999";
  ip.menu_path = "<Image>/Filters/X...";
  ip.image_types = "RGB*, GRAY*";
  ip.type = 1;
  ip.params = {{0, "run_mode", "Interactive"}, {13, "image", ""}, {16, "drawable", "d"}};
  ip.return_vals = {{21, "status", "s"}};
  DrawableInfoReply dir;
  dir.found = true;
  dir.drawable = 2;
  dir.image = 1;
  dir.type = 3;
  dir.width = 50;
  dir.height = 37;
  dir.bpp = 2;
  dir.name = "Background";
  dir.has_selection = true;
  // x2 and y2 are exclusive: x2 may equal the width of 50, and y from 6 to 7 selects a single row.
  // The decoder refuses a mask that is empty or reaches past the drawable, so these values must
  // stay consistent with width and height.
  dir.x1 = 5, dir.y1 = 6, dir.x2 = 50, dir.y2 = 7;
  ImageInfoReply iir;
  iir.found = true;
  iir.image = 1;
  iir.filename = "/tmp/a.png";
  iir.xres = 300;
  iir.yres = 150.5;
  iir.unit = 2;
  iir.drawables = {2};
  PaletteReply pal;
  pal.foreground[0] = 9;
  pal.background[2] = 7;
  // Besides ordinary values the list holds extremes: empty data and strings, a negative update
  // origin, the largest int32 and uint64, and replies with found left at its default. Each entry
  // must be valid, because both tests that use the list encode it first.
  return {Hello{kMagic, 7},
          Hello{kMagic, 1, 0},  // before version 2: no library version on the wire
          ip,
          SetData{"plug_in_weft", {0, 1, 2, 255}},
          SetData{"k", {}},
          GetData{"plug_in_weft"},
          DrawableInfo{-1},
          MapDrawable{2, true},
          Flush{2},
          MergeShadow{2, false},
          MergeShadow{2, true, true},
          Update{2, -3, 4, 0, 2147483647},
          ProgressInit{"Applying Canvas..."},
          ProgressUpdate{0.5},
          Message{"Huh?!\n"},
          DisplaysFlush{},
          Help{"filters/weft.html"},
          TileCache{UINT64_MAX},
          KelorcQuery{"brushmill-path"},
          GradientList{},
          GradientGetActive{},
          GradientSetActive{"Deep Sea"},
          GradientSample{kMaxGradientSamples},
          PaletteGet{},
          ImageList{},
          ImageInfo{1},
          ReturnValues{all_param_kinds()},
          Goodbye{},
          Welcome{kVersion, 16, "/home/u/.kelo", "/usr/share/kelo", "/usr"},
          RunProcedure{"plug_in_weft", all_param_kinds()},
          Ack{},
          DataReply{true, {1, 2, 3}},
          DataReply{false, {}},
          DrawableInfoReply{},
          dir,
          DrawableMemory{2, true, 5550},
          MergeReply{true},
          StringReply{true, ""},
          StringReply{false, ""},
          StringListReply{{"a", "Deep Sea", ""}},
          SampleReply{{0, 0.5, 1, 1, 0.25, 0, 0, 1}},
          pal,
          IntListReply{{1, 3, -5}},
          ImageInfoReply{},
          iir,
          Error{"bad"}};
}

std::vector<uint8_t> encode(const Msg &m) {
  std::vector<uint8_t> frame;
  std::string error;
  // A refusal is recorded with the encoder's reason, but the test carries on, since EXPECT does
  // not return from the function.
  EXPECT_TRUE(encode_message(m, frame, error)) << error;
  return frame;
}

uint32_t u32_at(const std::vector<uint8_t> &b, size_t at) {
  // Reads the least significant byte first, so 07 00 00 80 gives 0x80000007. The top byte is
  // widened to unsigned before the shift because a promoted int would overflow into its sign bit.
  // The caller must ensure that four bytes exist at the offset.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

bool decode_frame(const std::vector<uint8_t> &frame, Msg &out, std::string &error) {
  // Takes the type from the first four bytes and the payload length from the frame's real size.
  // The length field at offset 4 is not consulted, so a test that cares about it has to compare it
  // separately.
  return decode_message(u32_at(frame, 0), frame.data() + kHeaderSize, frame.size() - kHeaderSize,
                        out, error);
}

// A frame of the given type around a payload built by hand.
struct Bytes {
  // Holds the payload only, without a header. Each appender returns the object so that calls can
  // be chained in wire order, and none of them validates, which is what allows malformed input to
  // be written.
  std::vector<uint8_t> b;
  Bytes &u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Bytes &u32(uint32_t v) {
    // Least significant byte first, matching u32_at: 77 is appended as 4D 00 00 00.
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  Bytes &f64(double d) {
    uint64_t v;
    // Copies the bit pattern instead of converting the number, so NaN and infinity reach the
    // decoder intact.
    memcpy(&v, &d, 8);
    for (int i = 0; i < 8; i++) b.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  Bytes &str(const std::string &s) {
    // The length prefix counts bytes and no terminator follows, so a string with an embedded NUL
    // keeps its full length: the three bytes of "a\0b" take seven on the wire.
    u32(uint32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
};

}  // namespace

TEST(Messages, EveryKindRoundTripsAndIsCanonical) {
  // Collects the variant alternatives seen, so the final comparison fails when Msg gains a kind
  // that samples() lacks.
  std::set<size_t> kinds;
  for (const Msg &m : samples()) {
    kinds.insert(m.index());
    std::vector<uint8_t> frame = encode(m);
    uint32_t type = u32_at(frame, 0);
    EXPECT_EQ(type, uint32_t(type_of(m)));
    EXPECT_EQ(u32_at(frame, 4), frame.size() - kHeaderSize);
    EXPECT_STRNE(type_name(type), "unknown");
    // Each kind is accepted from exactly the side that sends it.
    bool by_plugin = type < uint32_t(Type::Welcome) || type == uint32_t(Type::Error);
    bool by_host = type >= uint32_t(Type::Welcome);
    EXPECT_EQ(sent_by_plugin(type), by_plugin) << type_name(type);
    EXPECT_EQ(sent_by_host(type), by_host) << type_name(type);
    uint32_t htype, hlen;
    std::string error;
    EXPECT_TRUE(check_header(frame.data(), by_plugin, htype, hlen, error)) << error;
    // Error is accepted from both sides, so it has no wrong direction to try. For the other kinds,
    // the wrong sender gets the same error as an unassigned type number.
    if (by_plugin != by_host) {
      EXPECT_FALSE(check_header(frame.data(), !by_plugin, htype, hlen, error));
      EXPECT_NE(error.find("unknown message type"), std::string::npos);
    }
    Msg back;
    // Stops the test on failure, since the checks that follow would otherwise compare a message
    // that was never decoded.
    ASSERT_TRUE(decode_frame(frame, back, error)) << type_name(type) << ": " << error;
    EXPECT_TRUE(back == m) << type_name(type);
    // Equal messages are not enough: encoding the decoded copy must also give the same bytes,
    // header included.
    EXPECT_EQ(encode(back), frame);
  }
  EXPECT_EQ(kinds.size(), std::variant_size_v<Msg>);
}

TEST(Messages, HelloCarriesTheLibraryVersionFromProtocolVersionTwo) {
  // Version 1 carries just the magic and the version, 8 bytes; from version 2 on, the library
  // version adds 4 more at payload offset 8.
  std::vector<uint8_t> old_frame = encode(Hello{kMagic, 1, 0});
  EXPECT_EQ(old_frame.size(), kHeaderSize + 8);
  std::vector<uint8_t> frame = encode(Hello{kMagic, 2, 0x010203});
  ASSERT_EQ(frame.size(), kHeaderSize + 12);
  EXPECT_EQ(u32_at(frame, kHeaderSize + 8), 0x010203u);
  EXPECT_EQ(library_version_text(0x010203), "1.2.3");
  EXPECT_EQ(library_version_text(kLibraryVersion), KELO_VERSION);

  struct Case {
    uint32_t library;
    // The version packs major, minor and micro into one byte each, so adding 0x100 steps the minor
    // and 0x10000 the major. Both newer ones are refused, while a change in the low byte alone is
    // accepted. The oldest supported version is itself still served.
    bool served;
  } cases[] = {{kLibraryVersion, true},
               {kOldestLibraryVersion, true},
               {kOldestLibraryVersion - 1, false},
               {0, false},
               {(kLibraryVersion | 0xff), true},  // a later micro version: same calls
               {kLibraryVersion + 0x100, false},
               {kLibraryVersion + 0x10000, false}};
  for (const Case &c : cases)
    EXPECT_EQ(library_compatible(c.library), c.served) << library_version_text(c.library);
}

TEST(Messages, TruncatedOrExtendedPayloadIsRejected) {
  for (const Msg &m : samples()) {
    std::vector<uint8_t> frame = encode(m);
    uint32_t type = u32_at(frame, 0);
    size_t len = frame.size() - kHeaderSize;
    // Tries each shorter length, including zero. A Hello of version 7 cut to 8 bytes must fail
    // although a version 1 Hello is complete at that size, because its version demands the library
    // field. Kinds with an empty payload skip this loop and get only the extra-byte check.
    for (size_t cut = 0; cut < len; cut++) {
      Msg out;
      std::string error;
      EXPECT_FALSE(decode_message(type, frame.data() + kHeaderSize, cut, out, error))
          << type_name(type) << " cut to " << cut;
      // Searching backwards from position 0 can match only at the start, so this requires the
      // error to begin with the type's name.
      EXPECT_EQ(error.rfind(type_name(type), 0), 0u) << error;
    }
    frame.push_back(0);
    Msg out;
    std::string error;
    EXPECT_FALSE(decode_message(type, frame.data() + kHeaderSize, len + 1, out, error));
    EXPECT_NE(error.find("trailing bytes"), std::string::npos) << type_name(type);
  }
}

TEST(Messages, MalformedPayloadsAreRejectedWithTheReason) {
  const double nan = std::nan("");
  // Rows are payloads in wire order. For DrawableInfoReply that is found, id, image, type, width,
  // height, bytes per pixel, name, selection flag, x1, y1, x2, y2. Signed fields are written as
  // their bit pattern, so 0xFFFFFFFF as a width means -1.
  struct Case {
    Type type;
    std::vector<uint8_t> payload;
    const char *reason;
  } cases[] = {
      {Type::MapDrawable, Bytes().u32(2).u8(2).b, "flag is neither 0 nor 1"},
      {Type::Message, Bytes().str(std::string("a\0b", 3)).b, "NUL"},
      {Type::Message, Bytes().u32(0xFFFFFFFF).b, "count exceeds the message"},
      {Type::StringListReply, Bytes().u32(1u << 30).b, "count exceeds the message"},
      {Type::SampleReply, Bytes().u32(3).f64(0).f64(0).f64(0).b, "quadruples"},
      {Type::SampleReply, Bytes().u32(4).f64(0).f64(nan).f64(0).f64(1).b, "finite"},
      {Type::ProgressUpdate, Bytes().f64(nan).b, "finite"},
      {Type::ProgressUpdate, Bytes().f64(INFINITY).b, "finite"},
      {Type::Update, Bytes().u32(2).u32(0).u32(0).u32(0xFFFFFFFF).u32(1).b, "negative"},
      {Type::GradientSample, Bytes().u32(kMaxGradientSamples + 1).b, "count out of range"},
      {Type::GradientSample, Bytes().u32(0xFFFFFFFF).b, "count out of range"},
      {Type::SetData, Bytes().str("").u32(0).b, "empty data key"},
      {Type::ReturnValues, Bytes().u32(1).u32(99).u32(0).b, "unknown parameter type"},
      {Type::ReturnValues, Bytes().u32(1).u32(kParamString).u8(1).u32(5).b, "exceeds"},
      {Type::InstallProcedure,
       Bytes().str("p").str("").str("").str("").str("").str("").str("").str("").u32(1).u32(1)
           .u32(77).str("x").str("y").u32(0).b,
       "unknown parameter type"},
      {Type::InstallProcedure,
       Bytes().str("").str("").str("").str("").str("").str("").str("").str("").u32(1).u32(0)
           .u32(0).b,
       "without a name"},
      {Type::Welcome, Bytes().u32(1).u32(0).str("").str("").str("").b, "tile size"},
      {Type::Welcome, Bytes().u32(1).u32(kMaxTileSize + 1).str("").str("").str("").b, "tile size"},
      {Type::DataReply, Bytes().u8(0).u32(1).u8(7).b, "without a record"},
      // found, id, image, type 0 (RGB) with bpp 4
      {Type::DrawableInfoReply,
       Bytes().u8(1).u32(2).u32(1).u32(0).u32(5).u32(5).u32(4).str("").u8(0).u32(0).u32(0)
           .u32(5).u32(5).b,
       "bytes per pixel"},
      {Type::DrawableInfoReply,
       Bytes().u8(1).u32(2).u32(1).u32(9).u32(5).u32(5).u32(1).str("").u8(0).u32(0).u32(0)
           .u32(5).u32(5).b,
       "unknown drawable type"},
      {Type::DrawableInfoReply,
       Bytes().u8(1).u32(2).u32(1).u32(2).u32(0).u32(5).u32(1).str("").u8(0).u32(0).u32(0)
           .u32(0).u32(5).b,
       "size out of range"},
      {Type::DrawableInfoReply,
       Bytes().u8(1).u32(2).u32(1).u32(2).u32(5).u32(5).u32(1).str("").u8(1).u32(0).u32(0)
           .u32(6).u32(5).b,
       "mask bounds"},
      {Type::DrawableInfoReply,
       Bytes().u8(1).u32(2).u32(1).u32(2).u32(5).u32(5).u32(1).str("").u8(1).u32(3).u32(0)
           .u32(3).u32(5).b,
       "mask bounds"},
      {Type::DrawableMemory, Bytes().u32(2).u8(0).u32(0).u32(0).b, "empty"},
      {Type::ImageInfoReply,
       Bytes().u8(1).u32(1).str("f").f64(0).f64(72).u32(1).u32(0).b, "resolution"},
      {Type::ImageInfoReply,
       Bytes().u8(1).u32(1).str("f").f64(72).f64(nan).u32(1).u32(0).b, "resolution"},
      {Type::ImageInfoReply,
       Bytes().u8(1).u32(1).str("f").f64(72).f64(72).u32(5).u32(0).b, "unit"},
  };
  for (const Case &c : cases) {
    Msg out;
    std::string error;
    EXPECT_FALSE(decode_message(uint32_t(c.type), c.payload.data(), c.payload.size(), out, error))
        << type_name(uint32_t(c.type)) << " expected: " << c.reason;
    // Matching the reason matters as much as the refusal: a row with a field missing would also be
    // rejected, but as truncated, and would no longer test its rule.
    EXPECT_NE(error.find(c.reason), std::string::npos)
        << type_name(uint32_t(c.type)) << ": got '" << error << "', expected " << c.reason;
  }
}

TEST(Messages, HeaderChecksTypeDirectionAndSizeBeforeThePayload) {
  struct Case {
    uint32_t type, length;
    // from_plugin names the sender of the frame, not the side that reads it. The payload limit is
    // inclusive: kMaxPayload passes and one more byte fails.
    bool from_plugin, ok;
  } cases[] = {
      {uint32_t(Type::Update), 20, true, true},
      {uint32_t(Type::Update), 20, false, false},  // a host never sends Update
      {uint32_t(Type::Ack), 0, false, true},
      {uint32_t(Type::Ack), 0, true, false},
      {uint32_t(Type::Error), 3, true, true},
      {uint32_t(Type::Error), 3, false, true},
      {0, 0, true, false},
      {26, 0, true, false},
      {63, 0, false, false},
      {uint32_t(Type::MergeReply), 1, false, true},
      {uint32_t(Type::MergeReply), 1, true, false},
      {uint32_t(Type::MergeReply) + 1, 0, false, false},
      {uint32_t(Type::SetData), kMaxPayload, true, true},
      {uint32_t(Type::SetData), kMaxPayload + 1, true, false},
      {uint32_t(Type::Message), 0xFFFFFFFF, true, false},
  };
  for (const Case &c : cases) {
    uint8_t h[kHeaderSize];
    for (int i = 0; i < 4; i++) {
      // Type goes into bytes 0 to 3 and length into bytes 4 to 7, both least significant byte
      // first. No payload exists here, so the verdict rests on these bytes and the direction.
      h[i] = uint8_t(c.type >> (8 * i));
      h[4 + i] = uint8_t(c.length >> (8 * i));
    }
    uint32_t type, length;
    std::string error;
    EXPECT_EQ(check_header(h, c.from_plugin, type, length, error), c.ok)
        << c.type << " " << c.length << " " << error;
    if (c.ok) {
      EXPECT_EQ(type, c.type);
      EXPECT_EQ(length, c.length);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(Messages, EncoderRefusesWhatTheDecoderWouldRefuse) {
  // 200 fits the int32 field that holds it but not the signed 8-bit range, so the encoder has to
  // check the value against the type.
  Param bad8 = int_param(kParamInt8, 200);
  Param badtype = int_param(55, 0);
  DrawableInfoReply bounds;
  bounds.found = true;
  bounds.type = 0;
  bounds.bpp = 3;
  bounds.width = bounds.height = 4;
  // One past the width of 4, while type and bytes per pixel agree, so the mask bounds are what is
  // wrong with this reply.
  bounds.x2 = 5;
  bounds.y2 = 4;
  // In the last entry the value alone fills kMaxPayload, so the key and length fields push the
  // message over the limit.
  const Msg bad[] = {
      Message{std::string("a\0b", 3)},        ReturnValues{{bad8}}, RunProcedure{"p", {badtype}},
      ProgressUpdate{std::nan("")},           bounds,               GradientSample{-1},
      SetData{"", {1}},                       Welcome{1, 0, "", "", ""},
      SetData{"k", std::vector<uint8_t>(kMaxPayload, 0)},
  };
  for (const Msg &m : bad) {
    std::vector<uint8_t> frame;
    std::string error;
    EXPECT_FALSE(encode_message(m, frame, error)) << type_name(uint32_t(type_of(m)));
    EXPECT_FALSE(error.empty());
  }
}

TEST(Messages, RandomBytesNeverDecodeToSomethingThatEncodesDifferently) {
  // A fixed seed gives the same sequence on each run, so a failure can be reproduced.
  std::mt19937 rng(42);
  for (int round = 0; round < 20000; round++) {
    std::vector<uint8_t> payload(rng() % 64);
    // About three quarters of the bytes are 0, 1 or 2, which gives valid flags and small counts.
    // Uniform bytes would mostly produce huge counts and seldom get past the decoder.
    for (auto &b : payload) b = uint8_t(rng() % 4 == 0 ? rng() : rng() % 3);
    // Draws from 0 to 25, 64 to 75, or 255, so some rounds also use numbers that have no message.
    uint32_t types[] = {uint32_t(rng() % 26), 64 + uint32_t(rng() % 12), 255};
    uint32_t type = types[rng() % 3];
    Msg out;
    std::string error;
    if (decode_message(type, payload.data(), payload.size(), out, error)) {
      std::vector<uint8_t> frame;
      ASSERT_TRUE(encode_message(out, frame, error)) << error;
      // Whatever decodes must encode to the very bytes it came from, so a message has one accepted
      // form. The header is skipped because the random input has none.
      ASSERT_EQ(std::vector<uint8_t>(frame.begin() + kHeaderSize, frame.end()), payload);
    } else {
      ASSERT_FALSE(error.empty());
    }
  }
}
