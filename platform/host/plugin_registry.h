// The procedures `kelo` knows: the records file in KELO_HOME, kept up to date
// with the plug-in folder and the user's own plug-in folders. A program without a record, or whose file changed
// since it was recorded, is queried again; records of programs that are gone
// are dropped; the file is rewritten atomically when anything changed.
//
// One program provides each procedure name. When two register the same
// name, a program in this kelo's plug-in folder wins over one elsewhere
// (so an installation does not run another installation's plug-ins), and
// otherwise the one queried last wins; the other's record of that name is
// not kept.
#ifndef KELO_HOST_PLUGIN_REGISTRY_H
#define KELO_HOST_PLUGIN_REGISTRY_H

#include <string>
#include <vector>

#include "files/procedure_records.h"
#include "session.h"

namespace kelo::host {

class PluginRegistry {
 public:
  PluginRegistry(std::string records_path, std::string plugin_dir,
                 std::vector<std::string> personal_dirs = {});

  // Reads the records file. A damaged file is moved aside (a warning says
  // where) and the records are rebuilt from the plug-ins.
  void load(std::vector<std::string> &warnings);
  // Queries every program in the plug-in folders that has no current record.
  // Programs that fail their query are reported in warnings and skipped.
  void refresh(Host &host, std::vector<std::string> &warnings);
  // Queries one program and records what it installs, replacing its earlier
  // records. A name it shares with another program is reported in warnings
  // (which of the two now provides it); installed holds what was recorded.
  bool install(Host &host, const std::string &program, std::vector<ProcedureRecord> &installed,
               std::string &error, std::vector<std::string> &warnings);
  // Writes the records file when anything changed since load.
  bool save(std::string &error);

  // The record that provides a procedure name, nullptr for none.
  const ProcedureRecord *find(const std::string &name) const;
  // The providing record of every name, sorted by name.
  std::vector<const ProcedureRecord *> sorted() const;
  // Plug-in programs in the plug-in folder, then in each personal folder:
  // regular executable files, not hidden, sorted by name within a folder, as
  // absolute paths.
  std::vector<std::string> folder_programs() const;

 private:
  void replace_program(const std::string &program, std::vector<ProcedureRecord> fresh);
  bool in_folder(const std::string &program) const;

  std::string records_path_, plugin_dir_;
  std::vector<std::string> personal_dirs_;
  std::vector<ProcedureRecord> records_;
  bool changed_ = false;
};

// True for a regular file this process may execute.
bool is_program_file(const std::string &path);
// Modification time of a file in nanoseconds; -1 when it cannot be read.
int64_t file_mtime_ns(const std::string &path);

// The parameter table as `kelo procedures NAME` and calling errors show it:
// one line per entry, "  TYPE  name  description", columns aligned.
std::string format_param_table(const std::vector<ParamDef> &params);
// Everything a procedure registered, as `kelo procedures NAME` prints it.
std::string format_procedure(const ProcedureRecord &record);

}  // namespace kelo::host

#endif
