/*
 * Keeps the list of procedures that plug-in programs provide, and the rules for which program owns
 * a name. Records are loaded from a file, brought in line with the programs on disk by refreshing,
 * and saved only when something changed. Both a refresh and a direct install query a program
 * through the host, settle name clashes and then swap that program's records as a whole. Lookups
 * hand out pointers into the list, so they hold only until the next change to it.
 */
#include "plugin_registry.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "files/home_lock.h"
#include "files/i18n.h"
#include "files/param_text.h"
#include "kelo.h"

namespace kelo::host {

bool is_program_file(const std::string &path) {
  struct stat st;
  // stat follows links, so a link to a program counts. The regular-file test keeps out folders,
  // which usually carry the execute bit as well.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

int64_t file_mtime_ns(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  // Seconds and nanoseconds in one number: 2 s and 5 ns give 2000000005. The -1 above marks a file
  // that cannot be examined, which a refresh treats as gone.
  return (int64_t)st.st_mtim.tv_sec * 1000000000 + (int64_t)st.st_mtim.tv_nsec;
}

PluginRegistry::PluginRegistry(std::string records_path, std::string plugin_dir,
                               std::vector<std::string> personal_dirs)
    : records_path_(std::move(records_path)),
      plugin_dir_(std::move(plugin_dir)),
      personal_dirs_(std::move(personal_dirs)) {}

void PluginRegistry::load(std::vector<std::string> &warnings) {
  std::string error;
  std::vector<ProcedureRecord> records;
  if (load_procedure_records(records_path_, records, error)) {
    records_ = std::move(records);
    return;
  }
  // The records are rebuilt by querying the plug-ins; the damaged file is
  // kept beside it so that nothing is lost.
  const std::string aside = records_path_ + ".damaged";
  // The rename replaces an older ".damaged" file. If it fails, loading still goes on with an empty
  // list, and only the warning differs.
  if (g_rename(records_path_.c_str(), aside.c_str()) == 0) {
    warnings.push_back(format_message(_("%s; it was moved to '%s' and the plug-ins are queried again"),
                                      error.c_str(), aside.c_str()));
  } else {
    warnings.push_back(
        format_message(_("%s; the plug-ins are queried again"), error.c_str()));
  }
  records_.clear();
  // Marks the list for saving even if the refresh finds no programs.
  changed_ = true;
}

std::vector<std::string> PluginRegistry::folder_programs() const {
  std::vector<std::string> programs;
  std::vector<std::string> folders = {plugin_dir_};
  folders.insert(folders.end(), personal_dirs_.begin(), personal_dirs_.end());
  for (const std::string &folder : folders) {
    GDir *dir = g_dir_open(folder.c_str(), 0, nullptr);
    // A folder that is missing or unreadable is skipped without a warning.
    if (dir == nullptr) continue;
    std::vector<std::string> found;
    while (const gchar *name = g_dir_read_name(dir)) {
      if (name[0] == '.') continue;
      const std::string path = folder + "/" + name;
      if (is_program_file(path)) found.push_back(path);
    }
    g_dir_close(dir);
    // Directory order is arbitrary. Sorting makes the query order repeatable, which matters
    // because a later query can take over a name.
    std::sort(found.begin(), found.end());
    for (std::string &path : found)
      if (std::find(programs.begin(), programs.end(), path) == programs.end())
        programs.push_back(std::move(path));
  }
  return programs;
}

// Tells whether the program lies directly in the main plug-in folder; personal folders do not
// count. With "/p" as the folder, "/p/blur" passes, while "/p2/blur" and "/p/sub/blur" do not.
bool PluginRegistry::in_folder(const std::string &program) const {
  const size_t n = plugin_dir_.size();
  return program.size() > n + 1 && program.compare(0, n, plugin_dir_) == 0 && program[n] == '/' &&
         program.find('/', n + 1) == std::string::npos;
}

// Swaps all records of one program for the fresh ones; an empty list simply removes the program.
void PluginRegistry::replace_program(const std::string &program,
                                     std::vector<ProcedureRecord> fresh) {
  std::vector<ProcedureRecord> kept;
  for (ProcedureRecord &r : records_)
    if (r.program != program) kept.push_back(std::move(r));
  // Appended last: the most recently queried.
  for (ProcedureRecord &r : fresh) kept.push_back(std::move(r));
  records_ = std::move(kept);
  changed_ = true;
}

bool PluginRegistry::install(Host &host, const std::string &program,
                             std::vector<ProcedureRecord> &installed, std::string &error,
                             std::vector<std::string> &warnings) {
  std::vector<ProcedureRecord> fresh;
  // A failed query returns before the registry is touched, so the old records stay and the caller
  // decides about them.
  if (!host.query(program, fresh, error)) return false;
  // A program that registers one name twice keeps the later registration.
  std::vector<ProcedureRecord> unique;
  // The later registration takes the slot of the earlier one: names a, b, a leave the second a
  // followed by b.
  for (ProcedureRecord &r : fresh) {
    auto same = std::find_if(unique.begin(), unique.end(),
                             [&](const ProcedureRecord &u) { return u.name == r.name; });
    if (same != unique.end()) {
      *same = std::move(r);
    } else {
      unique.push_back(std::move(r));
    }
  }
  // One program provides each name: the folder's wins over one elsewhere,
  // otherwise the one queried last.
  std::vector<ProcedureRecord> kept;
  for (ProcedureRecord &r : unique) {
    // Records of the same program are no clash, since they are replaced as a whole below. The
    // search runs anew for each name because the erase further down invalidates iterators.
    auto other = std::find_if(records_.begin(), records_.end(), [&](const ProcedureRecord &o) {
      return o.name == r.name && o.program != program;
    });
    if (other == records_.end()) {
      kept.push_back(std::move(r));
    } else if (in_folder(other->program) && !in_folder(program)) {
      warnings.push_back(format_message(_("procedure '%s' of '%s' stays hidden by '%s'"),
                                        r.name.c_str(), program.c_str(), other->program.c_str()));
    } else {
      warnings.push_back(format_message(_("procedure '%s' of '%s' is now provided by '%s'"),
                                        r.name.c_str(), other->program.c_str(), program.c_str()));
      // Erased only after the warning, which still reads the old owner's program from this record.
      records_.erase(other);
      kept.push_back(std::move(r));
    }
  }
  // Copied before the move on the next line empties the list. The caller thus gets the procedures
  // that were accepted, without the hidden ones.
  installed = kept;
  replace_program(program, std::move(kept));
  return true;
}

void PluginRegistry::refresh(Host &host, std::vector<std::string> &warnings) {
  // Records whose program is gone, or changed, are dropped or queried again.
  std::vector<std::string> to_query;
  std::vector<ProcedureRecord> kept;
  std::set<std::string> recorded;
  for (ProcedureRecord &r : records_) {
    const int64_t mtime = file_mtime_ns(r.program);
    if (mtime < 0 || !is_program_file(r.program)) {
      changed_ = true;
      continue;
    }
    // Any difference counts, not just a newer time, so a program replaced by an older copy is
    // queried too. The search keeps a program with several procedures from being queried once per
    // record.
    if (mtime != r.program_mtime_ns) {
      if (std::find(to_query.begin(), to_query.end(), r.program) == to_query.end())
        to_query.push_back(r.program);
    }
    // A changed program is noted here as well, so the folder scan below does not queue it a second
    // time. Its old records stay until its query replaces them.
    recorded.insert(r.program);
    kept.push_back(std::move(r));
  }
  // The surviving records must be back in place before the queries, because installing checks
  // names against them.
  records_ = std::move(kept);
  for (const std::string &program : folder_programs()) {
    // Folder programs without any record are queried, which covers new ones and those whose last
    // query failed.
    if (!recorded.count(program)) to_query.push_back(program);
  }
  for (const std::string &program : to_query) {
    std::vector<ProcedureRecord> installed;
    std::string error;
    if (!install(host, program, installed, error, warnings)) {
      warnings.push_back(error);
      // Its old records describe a program that is no longer there as it was.
      replace_program(program, {});
    }
  }
}

bool PluginRegistry::save(std::string &error) {
  if (!changed_) return true;
  // Parallel runs refresh the same records; the lock keeps their writes apart.
  HomeLock lock;
  if (!lock.lock_folder_of(records_path_, error)) return false;
  if (!save_procedure_records(records_path_, records_, error)) return false;
  // Cleared only after a successful write, so a failed save can be tried again.
  changed_ = false;
  return true;
}

// The pointer refers into the registry's own list and is null for an unknown name.
const ProcedureRecord *PluginRegistry::find(const std::string &name) const {
  for (const ProcedureRecord &r : records_)
    if (r.name == name) return &r;
  return nullptr;
}

std::vector<const ProcedureRecord *> PluginRegistry::sorted() const {
  std::vector<const ProcedureRecord *> out;
  for (const ProcedureRecord &r : records_) out.push_back(&r);
  std::sort(out.begin(), out.end(),
            [](const ProcedureRecord *a, const ProcedureRecord *b) { return a->name < b->name; });
  return out;
}

std::string format_param_table(const std::vector<ParamDef> &params) {
  if (params.empty()) return std::string("  ") + _("(none)") + "\n";
  // A first pass finds the widest type and name so that the second can pad each column. Names "x"
  // and "radius" give a width of 6, so "x" gets five spaces. Widths are counted in bytes.
  size_t type_width = 0, name_width = 0;
  for (const ParamDef &p : params) {
    type_width = std::max(type_width, strlen(param_type_name(p.type)));
    name_width = std::max(name_width, p.name.size());
  }
  std::string out;
  for (const ParamDef &p : params) {
    std::string type = param_type_name(p.type);
    type.resize(type_width, ' ');
    std::string name = p.name;
    name.resize(name_width, ' ');
    out += "  " + type + "  " + name + "  " + p.description + "\n";
  }
  return out;
}

std::string format_procedure(const ProcedureRecord &r) {
  const std::string kind =
      r.type == KELO_PLUGIN ? format_message(_("plug-in (%d)"), (int)r.type)
                            : format_message("%d", (int)r.type);
  std::string out = r.name + "\n";
  // Labels padded to 13 characters (not bytes, so that translated ones line up).
  auto field = [&out](const char *label, const std::string &value) {
    // "Help:" has 5 characters and gets 8 spaces, plus the one before the value. A label of 13 or
    // more gets no padding; without that test the negative difference would become a huge size.
    const glong chars = g_utf8_strlen(label, -1);
    out += "  " + std::string(label) + std::string(chars < 13 ? size_t(13 - chars) : 0, ' ') +
           " " + value + "\n";
  };
  field(_("Blurb:"), r.blurb);
  field(_("Help:"), r.help);
  field(_("Author:"), r.author);
  field(_("Copyright:"), r.copyright);
  field(_("Date:"), r.date);
  field(_("Menu path:"), r.menu_path);
  field(_("Image types:"), r.image_types);
  field(_("Kind:"), kind);
  field(_("Program:"), r.program);
  out += _("Parameters:");
  out += "\n" + format_param_table(r.params);
  out += _("Return values:");
  out += "\n" + format_param_table(r.return_vals);
  return out;
}

}  // namespace kelo::host
