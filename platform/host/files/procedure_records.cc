// File layout (little-endian), each string a u32 length and its bytes:
//   "KELO procedure-records 1\n"
//   u32 record count
//   per record: program, i64 program mtime (ns), name, blurb, help, author,
//     copyright, date, menu path, image types, i32 kind,
//     u32 parameter count, per parameter {i32 type, name, description},
//     u32 return value count, the same for each
//   u64 FNV-1a checksum of everything before it
// A record names an absolute program and a procedure that no other record
// names; texts are UTF-8 without NUL. Anything else is a damaged file.
#include "files/procedure_records.h"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "files/atomic_file.h"
#include "files/binary_io.h"
#include "files/i18n.h"

namespace kelo::host {

namespace {

// Written and skipped by strlen, so the terminating NUL is not part of the file.
const char kMagic[] = "KELO procedure-records 1\n";
// The same limits apply when checking a record and when reading one, so a text accepted by save is
// not too long for load.
constexpr size_t kMaxText = (size_t)1 << 20;
constexpr uint32_t kMaxParams = 1024;
constexpr size_t kMaxFile = (size_t)64 << 20;

// Paths are checked with utf8 false, as a file name may hold other bytes. The empty string passes,
// so callers test for it where a text is required.
bool clean_text(const std::string &s, bool utf8) {
  if (s.size() > kMaxText || s.find('\0') != std::string::npos) return false;
  return !utf8 || g_utf8_validate(s.data(), (gssize)s.size(), nullptr);
}

// Serves parameters and return values alike. A description may be empty, a name may not; the type
// is not checked.
bool check_params(const std::vector<ParamDef> &params, std::string &why) {
  if (params.size() > kMaxParams) {
    why = _("too many parameters");
    return false;
  }
  for (const ParamDef &p : params) {
    if (p.name.empty() || !clean_text(p.name, true) || !clean_text(p.description, true)) {
      why = _("a parameter has an empty or invalid name or description");
      return false;
    }
  }
  return true;
}

// The one set of rules for both parse and save. why is set only on failure, and the first broken
// rule decides it; save relies on that to recognise a duplicate.
bool check_record(const ProcedureRecord &r, std::string &why) {
  if (r.program.empty() || r.program[0] != '/' || !clean_text(r.program, false)) {
    why = _("the program is not an absolute path");
    return false;
  }
  if (r.name.empty() || !clean_text(r.name, true)) {
    why = _("the procedure has an empty or invalid name");
    return false;
  }
  for (const std::string *s : {&r.blurb, &r.help, &r.author, &r.copyright, &r.date,
                               &r.menu_path, &r.image_types}) {
    if (!clean_text(*s, true)) {
      why = _("a text is not valid UTF-8 or holds a NUL byte");
      return false;
    }
  }
  return check_params(r.params, why) && check_params(r.return_vals, why);
}

void write_params(ByteWriter &w, const std::vector<ParamDef> &params) {
  w.u32((uint32_t)params.size());
  for (const ParamDef &p : params) {
    w.i32(p.type);
    w.bytes(p.name);
    w.bytes(p.description);
  }
}

bool read_params(ByteReader &r, std::vector<ParamDef> &params) {
  uint32_t n = 0;
  // Tested before the resize, so that a damaged count cannot ask for billions of elements.
  if (!r.u32(n) || n > kMaxParams) return false;
  params.resize(n);
  for (ParamDef &p : params)
    if (!r.i32(p.type) || !r.bytes(p.name, kMaxText) || !r.bytes(p.description, kMaxText))
      return false;
  return true;
}

}  // namespace

// Checks nothing itself; save_procedure_records does so first. The order of the fields is the file
// format, so a change here needs the same change in parse_procedure_records.
std::string serialize_procedure_records(const std::vector<ProcedureRecord> &records) {
  ByteWriter w;
  w.raw(kMagic, strlen(kMagic));
  w.u32((uint32_t)records.size());
  for (const ProcedureRecord &rec : records) {
    w.bytes(rec.program);
    w.i64(rec.program_mtime_ns);
    for (const std::string *s : {&rec.name, &rec.blurb, &rec.help, &rec.author, &rec.copyright,
                                 &rec.date, &rec.menu_path, &rec.image_types})
      w.bytes(*s);
    w.i32(rec.type);
    write_params(w, rec.params);
    write_params(w, rec.return_vals);
  }
  // Must come after the last field, since the checksum covers everything before it.
  w.close_with_checksum();
  return w.str();
}

// Builds the result in a local vector and swaps it in at the end, so a failure leaves the caller's
// records as they were.
bool parse_procedure_records(const std::string &bytes, std::vector<ProcedureRecord> &records,
                             std::string &error) {
  ByteReader r(bytes.data(), bytes.size());
  size_t body = 0;
  // Tested before the checksum, so that a file of another kind is not reported as a damaged one.
  if (!r.skip_prefix(kMagic)) {
    error = _("not a procedure records file (bad header)");
    return false;
  }
  if (!verify_checksum(bytes, body)) {
    error = _("damaged procedure records (truncated or checksum mismatch)");
    return false;
  }
  // Starts again after the header and ends at body, which keeps the checksum from being read as a
  // record.
  r = ByteReader(bytes.data() + strlen(kMagic), body - strlen(kMagic));
  uint32_t count = 0;
  if (!r.u32(count)) {
    error = _("damaged procedure records (no record count)");
    return false;
  }
  std::vector<ProcedureRecord> out;
  std::set<std::string> names;
  // The count is not used to reserve memory; one that is too large fails at the first record that
  // cannot be read.
  for (uint32_t i = 0; i < count; i++) {
    ProcedureRecord rec;
    // Once a read fails, ok stops the later ones, so the reader does not go on from a wrong
    // position.
    bool ok = r.bytes(rec.program, kMaxText) && r.i64(rec.program_mtime_ns);
    for (std::string *s : {&rec.name, &rec.blurb, &rec.help, &rec.author, &rec.copyright,
                           &rec.date, &rec.menu_path, &rec.image_types})
      ok = ok && r.bytes(*s, kMaxText);
    ok = ok && r.i32(rec.type) && read_params(r, rec.params) && read_params(r, rec.return_vals);
    // A parameter count above the limit ends here too, not only a short file.
    if (!ok) {
      error = format_message(_("damaged procedure records (record %u of %u is cut short)"), i + 1,
                             count);
      return false;
    }
    std::string why;
    if (!check_record(rec, why)) {
      error = format_message(_("damaged procedure records (record %u: %s)"), i + 1, why.c_str());
      return false;
    }
    // Only procedure names must differ; one program may have several records.
    if (!names.insert(rec.name).second) {
      error = format_message(_("damaged procedure records (procedure '%s' appears twice)"),
                             rec.name.c_str());
      return false;
    }
    out.push_back(std::move(rec));
  }
  if (r.remaining() != 0) {
    error = _("damaged procedure records (unexpected bytes after the records)");
    return false;
  }
  records.swap(out);
  return true;
}

bool load_procedure_records(const std::string &path, std::vector<ProcedureRecord> &records,
                            std::string &error) {
  struct stat st;
  // Only a missing file counts as empty. Other stat failures go on to read_whole_file, so that
  // they are not mistaken for having no records.
  if (stat(path.c_str(), &st) != 0 && errno == ENOENT) {
    records.clear();
    return true;
  }
  std::string bytes, why;
  if (!read_whole_file(path, bytes, error, kMaxFile)) return false;
  // The parser does not know the file, so the path is put in front of its message here.
  if (!parse_procedure_records(bytes, records, why)) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

bool save_procedure_records(const std::string &path, const std::vector<ProcedureRecord> &records,
                            std::string &error) {
  // Refuse what load would reject, so that a save never damages the file.
  std::set<std::string> names;
  for (const ProcedureRecord &rec : records) {
    std::string why;
    // A name is inserted only if the record passes, so an empty why below means the name was
    // already there.
    if (!check_record(rec, why) || !names.insert(rec.name).second) {
      if (why.empty()) why = _("the procedure is recorded twice");
      error = format_message(_("%s: cannot record procedure '%s': %s"), path.c_str(),
                             rec.name.c_str(), why.c_str());
      return false;
    }
  }
  // Reached only when all the records have passed, so a refused save leaves the existing file
  // alone.
  return write_file_atomically(path, serialize_procedure_records(records), error);
}

}  // namespace kelo::host
