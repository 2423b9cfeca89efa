// The procedure records `kelo install` writes: what each plug-in program
// registered, and the program's modification time, so that a program newer
// than its record is queried again.
#ifndef KELO_HOST_PROCEDURE_RECORDS_H
#define KELO_HOST_PROCEDURE_RECORDS_H

#include <cstdint>
#include <string>
#include <vector>

namespace kelo::host {

struct ParamDef {
  int32_t type = 0;
  std::string name, description;
};

struct ProcedureRecord {
  std::string program;  // absolute path of the plug-in program
  int64_t program_mtime_ns = 0;
  std::string name, blurb, help, author, copyright, date, menu_path, image_types;
  int32_t type = 0;
  std::vector<ParamDef> params, return_vals;
};

bool load_procedure_records(const std::string &path, std::vector<ProcedureRecord> &records,
                            std::string &error);  // a missing file gives no records
bool save_procedure_records(const std::string &path, const std::vector<ProcedureRecord> &records,
                            std::string &error);  // atomic
bool parse_procedure_records(const std::string &bytes, std::vector<ProcedureRecord> &records,
                             std::string &error);
std::string serialize_procedure_records(const std::vector<ProcedureRecord> &records);

}  // namespace kelo::host

#endif
