// Atomic writes, the last-values store and the procedure records.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include <fstream>
#include <sstream>

#include "files/atomic_file.h"
#include "files/binary_io.h"
#include "files/last_values.h"
#include "files/procedure_records.h"
#include "kelo.h"
#include "kelo_testing.h"

using namespace kelo::host;
using kelo_testing::TempDir;

namespace {

// A file that cannot be opened gives an empty string, just like an empty file. Comparing the
// result with non-empty text therefore also shows that the file exists.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Whatever the file held is replaced. The stream's destructor flushes and closes it on return, so
// the next statement in a test sees all the bytes.
void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Entries of a folder, hidden temporary files included.
size_t count_entries(const std::string &dir) {
  // A folder that cannot be opened counts as 0, so an expected count of 1 also shows that the
  // folder is there.
  size_t n = 0;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) n++;
    closedir(d);
  }
  return n;
}

// The mask drops the file type and keeps the permission, set-id and sticky bits. A failed stat
// gives 0, which no mode expected below equals.
mode_t mode_of(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The two records are opposites: the first fills every text field and has five parameters, with a
// newline, quotes, a tab and a two-byte UTF-8 character among them; the second leaves most fields
// at their defaults and has only a return value. The invalid cases below edit these records by
// index, so the first needs at least two parameters.
std::vector<ProcedureRecord> sample_records() {
  ProcedureRecord a;
  a.program = "/opt/kelo/lib/kelo/plug-ins/weft";
  // An odd number this large does not fit a double, whose steps are 256 apart here, so the round
  // trip fails if the time ever passes through one.
  a.program_mtime_ns = 1734567890123456789;
  a.name = "plug_in_weft";
  a.blurb = "Applies a canvas texture";
  a.help = "Line one\nline two with \"quotes\" and a tab\t.";
  a.author = "Ann Author";
  a.copyright = "Ann Author";
  a.date = "2024";
  a.menu_path = "<Image>/Filters/Artistic/Weft...";
  a.image_types = "RGB*, GRAY*";
  a.type = KELO_PLUGIN;
  a.params = {{KELO_PDB_INT32, "run_mode", "Interactive, non-interactive"},
              {KELO_PDB_IMAGE, "image", "Input image"},
              {KELO_PDB_DRAWABLE, "drawable", "Input drawable"},
              {KELO_PDB_INT32, "direction", "Light direction (0 - 3)"},
              {KELO_PDB_FLOAT, "depth", "Texture depth (1 - 50) \xc3\xa9"}};
  ProcedureRecord b;
  b.program = "/opt/kelo/lib/kelo/plug-ins/sinus";
  // A negative time checks that the sign survives as well.
  b.program_mtime_ns = -1;
  b.name = "plug_in_sinus";
  b.type = KELO_PLUGIN;
  b.return_vals = {{KELO_PDB_STATUS, "status", ""}};
  return {a, b};
}

bool same(const std::vector<ParamDef> &a, const std::vector<ParamDef> &b) {
  // Equal sizes are settled first, since the loop indexes b by the length of a. The order of the
  // parameters counts.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (a[i].type != b[i].type || a[i].name != b[i].name || a[i].description != b[i].description)
      return false;
  return true;
}

// A field added to ProcedureRecord must be added here too, or the round trip test would not notice
// that it is lost.
bool same(const ProcedureRecord &a, const ProcedureRecord &b) {
  return a.program == b.program && a.program_mtime_ns == b.program_mtime_ns && a.name == b.name &&
         a.blurb == b.blurb && a.help == b.help && a.author == b.author &&
         a.copyright == b.copyright && a.date == b.date && a.menu_path == b.menu_path &&
         a.image_types == b.image_types && a.type == b.type && same(a.params, b.params) &&
         same(a.return_vals, b.return_vals);
}

}  // namespace

TEST(AtomicFile, ReplacesKeepingModeAndCleansUp) {
  TempDir dir;
  std::string path = dir.file("data.bin"), error;
  // The length is given because a plain literal would stop at the NUL and test only one byte.
  ASSERT_TRUE(write_file_atomically(path, std::string("a\0b", 3), error)) << error;
  EXPECT_EQ(read_file(path), std::string("a\0b", 3));
  // The umask can only be read by setting it, so it is set and put back at once. With a umask of
  // 022 a new file should get 0666 & ~022 = 0644.
  mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(mode_of(path), 0666 & ~mask);

  // Under the common umask of 022 a new file would get 0644, so finding 0640 after the next write
  // shows that the mode was carried over from the replaced file.
  chmod(path.c_str(), 0640);
  ASSERT_TRUE(write_file_atomically(path, "second", error)) << error;
  EXPECT_EQ(read_file(path), "second");
  EXPECT_EQ(mode_of(path), 0640u);

  {  // abandoned without commit: the old file stays, the temporary goes
    // The destructor at the closing brace does the cleaning up. Inside the scope the folder holds
    // two entries, the old file and the temporary beside it; afterwards only one.
    AtomicFile f;
    ASSERT_TRUE(f.open(path, error)) << error;
    fputs("never seen", f.stream());
    EXPECT_EQ(count_entries(dir.path), 2u);
  }
  EXPECT_EQ(read_file(path), "second");
  EXPECT_EQ(count_entries(dir.path), 1u);

  AtomicFile g;
  EXPECT_FALSE(g.commit(error));  // never opened
  EXPECT_FALSE(write_file_atomically(dir.file("no/such/file"), "x", error));
  EXPECT_NE(error.find(dir.file("no/such/file")), std::string::npos) << error;
  // A path that ends in a slash names no file. The count after it covers all the failures above:
  // none may leave a temporary behind.
  EXPECT_FALSE(write_file_atomically(dir.path + "/", "x", error));
  EXPECT_EQ(count_entries(dir.path), 1u);
}

// The stream writes in blocks and starts the disk writing as it goes; what
// was written, seeked back over and rewritten (as TIFF's writer does) and
// read back through the stream is what the committed file holds.
TEST(AtomicFile, StreamWritesSeeksAndReadsBackAcrossBlocks) {
  TempDir dir;
  const std::string path = dir.file("big.bin");
  std::string error, want;
  // Long enough to pass the writeback size and a further whole block, with a tail of 777 bytes.
  const size_t total = AtomicFile::kWritebackBytes + AtomicFile::kWriteBlock + 777;
  AtomicFile f;
  ASSERT_TRUE(f.open(path, error)) << error;
  FILE *fp = f.stream();
  // The piece sizes run 1, 4, 13, 40, 121 and so on, never above 65537, so writes meet the block
  // boundaries at irregular places. The letter comes from the offset where a piece starts (offsets
  // 0, 1 and 5 give a, b and f), so misplaced data shows up in the comparison.
  for (size_t piece = 1; want.size() < total; piece = piece * 3 % 65537 + 1) {
    std::string bytes(std::min(piece, total - want.size()), char('a' + want.size() % 26));
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), fp), bytes.size());
    want += bytes;
  }
  EXPECT_EQ(ftell(fp), long(total));
  // C requires a seek between writing and reading on the same stream, and again before writing
  // after a read. Offsets 10 to 14 lie in the third piece, which covers 5 to 17, so five times f
  // is expected.
  ASSERT_EQ(fseek(fp, 10, SEEK_SET), 0);
  char back[6] = {};
  ASSERT_EQ(fread(back, 1, 5, fp), 5u);
  EXPECT_EQ(std::string(back), want.substr(10, 5));
  // Two of the four bytes fall before the block boundary and two after it, so the rewrite touches
  // both blocks.
  ASSERT_EQ(fseek(fp, long(AtomicFile::kWriteBlock) - 2, SEEK_SET), 0);
  ASSERT_EQ(fwrite("XYZW", 1, 4, fp), 4u);
  want.replace(AtomicFile::kWriteBlock - 2, 4, "XYZW");
  // Without this seek the last write would go on from the middle of the file and overwrite data
  // there.
  ASSERT_EQ(fseek(fp, 0, SEEK_END), 0);
  ASSERT_EQ(fwrite("end", 1, 3, fp), 3u);
  want += "end";
  ASSERT_TRUE(f.commit(error)) << error;
  EXPECT_EQ(read_file(path), want);
  EXPECT_EQ(count_entries(dir.path), 1u);
}

TEST(AtomicFile, ReadWholeFileLimits) {
  TempDir dir;
  std::string bytes, error;
  write_file(dir.file("f"), std::string(1000, 'x'));
  // The limit is inclusive: 1000 bytes pass a limit of 1000 and fail one of 999, and the failure
  // leaves the caller's string alone.
  EXPECT_TRUE(read_whole_file(dir.file("f"), bytes, error, 1000));
  EXPECT_EQ(bytes.size(), 1000u);
  bytes = "unchanged";
  EXPECT_FALSE(read_whole_file(dir.file("f"), bytes, error, 999));
  EXPECT_EQ(bytes, "unchanged");
  EXPECT_NE(error.find("larger"), std::string::npos) << error;
  EXPECT_FALSE(read_whole_file(dir.file("missing"), bytes, error));
  // A search with rfind from position 0 can match only at the start, so this checks that the
  // message begins with the path.
  EXPECT_EQ(error.rfind(dir.file("missing") + ": ", 0), 0u) << error;
  EXPECT_FALSE(read_whole_file(dir.path, bytes, error));
  write_file(dir.file("empty"), "");
  EXPECT_TRUE(read_whole_file(dir.file("empty"), bytes, error));
  EXPECT_TRUE(bytes.empty());
}

TEST(LastValues, RoundTripThroughFile) {
  TempDir dir;
  LastValuesStore store;
  std::string error;
  ASSERT_TRUE(store.load(dir.file("lastvals"), error)) << error;  // missing: empty
  EXPECT_TRUE(store.records().empty());
  std::vector<uint8_t> binary(300);
  // As 37 is odd, the first 256 entries take every byte value once, including NUL and newline.
  for (size_t i = 0; i < binary.size(); i++) binary[i] = (uint8_t)(i * 37);
  store.set("plug_in_weft", {1, 2, 3, 4});
  store.set("plug_in_sinus", binary);
  // An empty value is still a record: get returns an empty vector for it, but no value at all for
  // the unknown key below.
  store.set("empty", {});
  store.set("plug_in_weft", {9, 8});  // replaces
  ASSERT_TRUE(store.save(dir.file("lastvals"), error)) << error;

  LastValuesStore again;
  ASSERT_TRUE(again.load(dir.file("lastvals"), error)) << error;
  EXPECT_EQ(again.records(), store.records());
  EXPECT_EQ(again.get("plug_in_weft"), (std::vector<uint8_t>{9, 8}));
  EXPECT_EQ(again.get("plug_in_sinus"), binary);
  EXPECT_EQ(again.get("empty"), std::vector<uint8_t>{});
  EXPECT_FALSE(again.get("plug_in_flame").has_value());
  EXPECT_EQ(again.serialize(), store.serialize());
}

// Any cut, any flipped byte and any structurally wrong file is damage: the
// load fails with a message naming the file, the store keeps what it held
// and the file is not touched.
TEST(LastValues, DamageIsAnErrorAndNothingIsLost) {
  LastValuesStore store;
  store.set("alpha", {1, 2, 3});
  store.set("beta", {4});
  const std::string good = store.serialize();

  LastValuesStore probe;
  std::string error;
  // The cut at 0 parses an empty text, which is damage, whereas a missing file loads as an empty
  // store.
  for (size_t cut = 0; cut < good.size(); cut++)
    EXPECT_FALSE(probe.parse(good.substr(0, cut), error)) << "cut at " << cut;
  // The flips cover the whole text, from the header to the last byte of the checksum.
  for (size_t i = 0; i < good.size(); i++) {
    std::string flipped = good;
    flipped[i] ^= 0x01;
    EXPECT_FALSE(probe.parse(flipped, error)) << "flip at " << i;
  }
  // Well-sealed files whose records are wrong.
  auto sealed = [](auto fill) {
    // The header and checksum are valid, so only the records written by fill can make the parse
    // fail. The header is 19 bytes long, its newline included.
    ByteWriter w;
    w.raw("KELO last-values 1\n", 19);
    fill(w);
    w.close_with_checksum();
    return w.str();
  };
  // In order: a key given twice, an empty key, a key with a NUL inside, extra bytes after the last
  // record, a count of 3 with one record behind it, and a huge number where the value should
  // start.
  const std::string wrong[] = {
      sealed([](ByteWriter &w) { w.u32(2); w.bytes("k"); w.bytes("1"); w.bytes("k"); w.bytes("2"); }),
      sealed([](ByteWriter &w) { w.u32(1); w.bytes(""); w.bytes("x"); }),
      sealed([](ByteWriter &w) { w.u32(1); w.bytes(std::string("a\0b", 3)); w.bytes("x"); }),
      sealed([](ByteWriter &w) { w.u32(1); w.bytes("k"); w.bytes("x"); w.u32(0); }),
      sealed([](ByteWriter &w) { w.u32(3); w.bytes("k"); w.bytes("x"); }),
      sealed([](ByteWriter &w) { w.u32(1); w.bytes("k"); w.u32(0xffffffffu); }),
  };
  for (const std::string &bytes : wrong) EXPECT_FALSE(probe.parse(bytes, error));
  // The control for the cases above: a sealed file with zero records is accepted, so the helper's
  // header and checksum are right and the refusals come from the records.
  EXPECT_TRUE(probe.parse(sealed([](ByteWriter &w) { w.u32(0); }), error)) << error;

  TempDir dir;
  std::string path = dir.file("lastvals");
  std::string damaged = good.substr(0, good.size() - 3);
  write_file(path, damaged);
  LastValuesStore held;
  held.set("kept", {7});
  EXPECT_FALSE(held.load(path, error));
  EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
  EXPECT_EQ(held.get("kept"), std::vector<uint8_t>{7});
  EXPECT_EQ(read_file(path), damaged);
}

TEST(LastValues, SaveRefusesWhatLoadWouldReject) {
  TempDir dir;
  std::string path = dir.file("lastvals"), error;
  write_file(path, "previous");
  LastValuesStore store;
  // One byte over the limit. The message has to name the key, so that the user can tell which
  // record is too big.
  store.set("big", std::vector<uint8_t>(LastValuesStore::kMaxRecordBytes + 1));
  EXPECT_FALSE(store.save(path, error));
  EXPECT_NE(error.find("big"), std::string::npos) << error;
  LastValuesStore empty_key;
  empty_key.set("", {1});
  EXPECT_FALSE(empty_key.save(path, error));
  // Both saves must fail before the target is replaced. The old content need not be a valid store,
  // because saving over it is refused on the new records alone.
  EXPECT_EQ(read_file(path), "previous");
  EXPECT_EQ(count_entries(dir.path), 1u);
}

TEST(ProcedureRecords, RoundTripThroughFile) {
  TempDir dir;
  std::string path = dir.file("pluginrc"), error;
  // The list starts with one record, so finding it empty shows that loading a missing file clears
  // it.
  std::vector<ProcedureRecord> records = {ProcedureRecord{}};
  ASSERT_TRUE(load_procedure_records(path, records, error)) << error;  // missing: none
  EXPECT_TRUE(records.empty());
  const std::vector<ProcedureRecord> want = sample_records();
  ASSERT_TRUE(save_procedure_records(path, want, error)) << error;
  ASSERT_TRUE(load_procedure_records(path, records, error)) << error;
  ASSERT_EQ(records.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) EXPECT_TRUE(same(records[i], want[i])) << i;
  // Saving no records still has to write a file that loads, now as an empty list.
  ASSERT_TRUE(save_procedure_records(path, {}, error)) << error;
  ASSERT_TRUE(load_procedure_records(path, records, error)) << error;
  EXPECT_TRUE(records.empty());
}

TEST(ProcedureRecords, DamageAndInvalidRecords) {
  const std::string good = serialize_procedure_records(sample_records());
  std::vector<ProcedureRecord> out;
  std::string error;
  for (size_t cut = 0; cut < good.size(); cut++)
    ASSERT_FALSE(parse_procedure_records(good.substr(0, cut), out, error)) << "cut at " << cut;
  for (size_t i = 0; i < good.size(); i += 7) {
    std::string flipped = good;
    // This bit switches the case of ASCII letters, K (0x4B) to k (0x6B) for example, so damage
    // that still looks like plain text is covered too.
    flipped[i] ^= 0x20;
    EXPECT_FALSE(parse_procedure_records(flipped, out, error)) << "flip at " << i;
  }
  struct Case {
    const char *what;
    void (*change)(std::vector<ProcedureRecord> &);
  };
  // Each change breaks one rule in otherwise valid records. In the last case the resize keeps the
  // five real parameters and adds 1020 named p, so only their number is wrong.
  const Case cases[] = {
      {"relative program", [](auto &r) { r[0].program = "plug-ins/weft"; }},
      {"empty name", [](auto &r) { r[1].name = ""; }},
      {"same name twice", [](auto &r) { r[1].name = r[0].name; }},
      {"bad UTF-8 blurb", [](auto &r) { r[0].blurb = "\xff\xfe"; }},
      {"NUL in help", [](auto &r) { r[0].help = std::string("a\0b", 3); }},
      {"unnamed parameter", [](auto &r) { r[0].params[1].name = ""; }},
      {"too many parameters", [](auto &r) { r[0].params.resize(1025, ParamDef{0, "p", ""}); }},
  };
  TempDir dir;
  std::string path = dir.file("pluginrc");
  // A valid file goes in first, so that each refused save has something to leave intact.
  ASSERT_TRUE(save_procedure_records(path, sample_records(), error)) << error;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, or the changes would add up and an earlier one could cause the
    // refusal.
    std::vector<ProcedureRecord> records = sample_records();
    c.change(records);
    // The writer refuses it and the file stays; hand-written bytes of the
    // same records are refused by the reader.
    EXPECT_FALSE(save_procedure_records(path, records, error));
    // This also ties the two writers together: the saved file holds exactly the bytes that
    // serialize_procedure_records gives.
    EXPECT_EQ(read_file(path), good);
    // Two records go in, so the size check afterwards shows that a failed parse does not clear the
    // caller's list.
    out = sample_records();
    EXPECT_FALSE(parse_procedure_records(serialize_procedure_records(records), out, error));
    EXPECT_EQ(out.size(), 2u);
  }
  // One byte after an otherwise valid file is damage as well, and the message must begin with the
  // path.
  write_file(path, good + "x");
  EXPECT_FALSE(load_procedure_records(path, out, error));
  EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
}
