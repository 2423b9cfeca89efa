// Writing a file so that readers see the old or the new contents, never a
// half-written one: write a temporary file beside the target, check every
// write, flush, sync and close, then rename it over the target. The temporary
// file is registered for removal on an interrupt until it is renamed or
// removed. The stream writes in blocks of kWriteBlock bytes and starts the
// disk writing every kWritebackBytes, so that the sync before the rename has
// little left to wait for.
#ifndef KELO_HOST_ATOMIC_FILE_H
#define KELO_HOST_ATOMIC_FILE_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "files/interrupt_cleanup.h"

namespace kelo::host {

class AtomicFile {
 public:
  static constexpr size_t kWriteBlock = size_t(1) << 20;
  static constexpr uint64_t kWritebackBytes = uint64_t(8) << 20;

  AtomicFile();
  ~AtomicFile();  // removes the temporary file unless committed
  AtomicFile(const AtomicFile &) = delete;
  AtomicFile &operator=(const AtomicFile &) = delete;

  // Opens a temporary file in the target's folder; false (with error) when
  // the folder is missing or not writable.
  bool open(const std::string &target, std::string &error);
  FILE *stream() { return fp_; }
  // Flushes, syncs and closes, checking each step, then renames. A write
  // error seen by ferror counts as a failure.
  bool commit(std::string &error);

 private:
  struct Writer;
  std::string target_, temp_;
  std::unique_ptr<CleanupPath> cleanup_;
  std::unique_ptr<Writer> writer_;
  FILE *fp_ = nullptr;
  bool committed_ = false;
};

// A batch's runs leave the folder's sync to the batch, which makes every
// rename into the output folder durable with one sync at its end (each
// file's own data is still synced before its rename).
void defer_folder_sync();
// Makes the renames into a folder durable; a failure is ignored, since it
// loses nothing the renames did not already make visible.
void sync_folder_entries(const std::string &folder);

bool write_file_atomically(const std::string &path, const std::string &bytes, std::string &error);
bool read_whole_file(const std::string &path, std::string &bytes, std::string &error,
                     size_t max_bytes = (size_t)1 << 30);

}  // namespace kelo::host

#endif
