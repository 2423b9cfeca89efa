/*
 * Replaces a file as a whole through a stdio stream laid over a temporary file's descriptor.
 * AtomicFile::open creates the temporary file and the stream; what the caller writes to stream()
 * collects in the Writer's buffer and reaches the descriptor through the Writer's callbacks;
 * commit drains, syncs, closes and renames. Destroying the object without a successful commit
 * unlinks the temporary file. One process-wide flag decides whether commit also syncs the folder.
 * write_file_atomically runs the whole sequence for a string, while read_whole_file uses a plain
 * stream with a size cap.
 */
#include "files/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/background_release.h"
#include "files/i18n.h"

namespace kelo::host {

namespace {

// "out/a.png" gives "out", "a.png" gives "." and "/a.png" gives "/", so the result can always be
// opened as a folder.
std::string folder_of(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process umask, read without changing it (umask(2) would race with any
// other thread creating files).
mode_t current_umask() {
  FILE *f = fopen("/proc/self/status", "r");
  // Kept when the status file cannot be opened or has no usable Umask line.
  mode_t mask = 022;
  if (!f) return mask;
  char line[256];
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, "Umask:", 6) == 0) {
      char *end = nullptr;
      long v = strtol(line + 6, &end, 8);
      // The field is octal: "0027" gives 027, and open() then creates a new file with 0666 & ~027
      // = 0640.
      if (end != line + 6 && v >= 0 && v <= 0777) mask = (mode_t)v;
      break;
    }
  }
  fclose(f);
  return mask;
}

// Nothing here sets it back, and no lock guards it, so set it before other threads commit.
bool folder_sync_deferred = false;

}  // namespace

void defer_folder_sync() { folder_sync_deferred = true; }

void sync_folder_entries(const std::string &folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  ::close(fd);
}

// The stream's descriptor, its buffer, and the range written since the disk
// writing was last started.
struct AtomicFile::Writer {
  int fd = -1;
  std::unique_ptr<char[]> buffer{new char[kWriteBlock]};
  uint64_t position = 0;
  // An empty range is from = max, to = 0, so that the first write's min and max set both ends.
  uint64_t dirty_from = UINT64_MAX, dirty_to = 0;

  static ssize_t write(void *cookie, const char *bytes, size_t n) {
    Writer &w = *static_cast<Writer *>(cookie);
    size_t done = 0;
    // write(2) may take only part of the bytes, so the rest is offered again until all are taken
    // or an error stops it.
    while (done < n) {
      const ssize_t k = ::write(w.fd, bytes + done, n - done);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) {
        if (k == 0) errno = ENOSPC;
        break;
      }
      done += size_t(k);
    }
    w.dirty_from = std::min(w.dirty_from, w.position);
    w.position += done;
    w.dirty_to = std::max(w.dirty_to, w.position);
    if (done < n) return done > 0 ? ssize_t(done) : -1;  // errno says why
    // With blocks of 1 MiB written in order, the eighth brings the range to 8 MiB and starts the
    // disk writing; the range then begins empty again.
    if (w.dirty_to - w.dirty_from >= kWritebackBytes) {
      // Starts writing the range out without waiting for it; a failure here
      // shows again in the sync.
      (void)sync_file_range(w.fd, off_t(w.dirty_from), off_t(w.dirty_to - w.dirty_from),
                            SYNC_FILE_RANGE_WRITE);
      w.dirty_from = UINT64_MAX;
      w.dirty_to = 0;
    }
    return ssize_t(n);
  }
  static ssize_t read(void *cookie, char *bytes, size_t n) {
    Writer &w = *static_cast<Writer *>(cookie);
    ssize_t k;
    do k = ::read(w.fd, bytes, n);
    while (k < 0 && errno == EINTR);
    if (k > 0) w.position += uint64_t(k);
    return k;
  }
  static int seek(void *cookie, off64_t *offset, int whence) {
    Writer &w = *static_cast<Writer *>(cookie);
    const off64_t at = lseek64(w.fd, *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    // position follows the descriptor's offset through reads and seeks, because the dirty range is
    // given to the kernel as file offsets.
    w.position = uint64_t(at);
    return 0;
  }
  static int close(void *cookie) {
    Writer &w = *static_cast<Writer *>(cookie);
    const int r = ::close(w.fd);
    w.fd = -1;
    return r;
  }
};

AtomicFile::AtomicFile() = default;

AtomicFile::~AtomicFile() {
  // Closing flushes through writer_ and its buffer, so it must happen here, before the members are
  // destroyed. The cleanup registration goes last, once the file is gone.
  if (fp_) fclose(fp_);
  if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
  cleanup_.reset();
}

bool AtomicFile::open(const std::string &target, std::string &error) {
  // A successful commit leaves temp_ set, so the object cannot be opened again; a failed one
  // clears it, and a new open may follow.
  if (fp_ || !temp_.empty()) {
    error = format_message(_("%s: file already open"), target.c_str());
    return false;
  }
  if (target.empty() || target.back() == '/') {
    error = format_message(_("'%s' is not a file name"), target.c_str());
    return false;
  }
  std::string folder = folder_of(target);
  // "out/a.png" gives "out/.a.png.XXXXXX". The same folder keeps both names on one file system,
  // which rename needs.
  std::string temp = folder + "/." + base_of(target) + ".XXXXXX";
  // The name is made in the registered slot itself, so that an interrupt
  // finds the file from the moment it exists.
  auto cleanup = std::make_unique<CleanupPath>(temp.c_str());
  if (cleanup->null()) {
    error = format_message(_("%s: cannot create a file in folder '%s': %s"), target.c_str(),
                           folder.c_str(),
                           g_strerror(temp.size() >= PATH_MAX ? ENAMETOOLONG : EMFILE));
    return false;
  }
  int fd = mkostemp(cleanup->buffer(), O_CLOEXEC);
  // mkostemp has replaced the X's in the slot, so the real name is copied back.
  temp = cleanup->buffer();
  if (fd < 0) {
    int e = errno;
    error = format_message(_("%s: cannot create a file in folder '%s': %s"), target.c_str(),
                           folder.c_str(), g_strerror(e));
    return false;
  }
  // The new file gets the mode the target has, or the one a plain create
  // would give it.
  struct stat st;
  mode_t mode = (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    ? (st.st_mode & 07777)
                    : (0666 & ~current_umask());
  // A failure keeps mkstemp's narrower mode; the contents are still right.
  (void)fchmod(fd, mode);
  auto writer = std::make_unique<Writer>();
  writer->fd = fd;
  fp_ = fopencookie(writer.get(), "w+b",
                    cookie_io_functions_t{Writer::read, Writer::write, Writer::seek, Writer::close});
  // The buffer has to be set before any I/O on the stream. On failure fclose closes the descriptor
  // through the Writer; without a stream it is closed directly.
  if (!fp_ || setvbuf(fp_, writer->buffer.get(), _IOFBF, kWriteBlock) != 0) {
    int e = errno;
    if (fp_) fclose(fp_);
    else ::close(fd);
    fp_ = nullptr;
    unlink(temp.c_str());
    error = format_message(_("%s: cannot write: %s"), target.c_str(), g_strerror(e));
    return false;
  }
  // Moving the pointer leaves the Writer where it is, so the stream's cookie stays valid.
  writer_ = std::move(writer);
  target_ = target;
  temp_ = temp;
  cleanup_ = std::move(cleanup);
  committed_ = false;
  return true;
}

bool AtomicFile::commit(std::string &error) {
  if (!fp_) {
    error = format_message(_("%s: file is not open for writing"), target_.c_str());
    return false;
  }
  FILE *fp = fp_;
  // Cleared first, so that the destructor cannot close the stream a second time however commit
  // ends.
  fp_ = nullptr;
  int e = 0;
  bool failed_write = fflush(fp) != 0 || ferror(fp);
  if (failed_write) e = errno;
  // Must come after fflush, which hands the buffered bytes to the descriptor, and before fclose,
  // which closes it and sets fd to -1.
  if (!failed_write && fsync(writer_->fd) != 0) {
    failed_write = true;
    e = errno;
  }
  // Runs even after a failure, to free the stream, but the first error is the one reported.
  if (fclose(fp) != 0 && !failed_write) {
    failed_write = true;
    e = errno;
  }
  if (failed_write) {
    unlink(temp_.c_str());
    temp_.clear();
    error = format_message(_("%s: cannot write: %s"), target_.c_str(),
                           e ? g_strerror(e) : _("write error"));
    return false;
  }
  // The file the rename replaces stays open across it, so that freeing its
  // pages happens at the close, off the critical path.
  struct stat old_file;
  // A symbolic link is not opened, since rename replaces the link and not the file it points to.
  // -1 only means there is nothing to release later.
  const int replaced = lstat(target_.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode)
                           ? ::open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)
                           : -1;
  if (rename(temp_.c_str(), target_.c_str()) != 0) {
    e = errno;
    if (replaced >= 0) ::close(replaced);
    unlink(temp_.c_str());
    temp_.clear();
    error = format_message(_("%s: cannot replace the file: %s"), target_.c_str(), g_strerror(e));
    return false;
  }
  committed_ = true;
  cleanup_.reset();
  if (replaced >= 0) release_in_background([replaced] { ::close(replaced); });
  if (!folder_sync_deferred) sync_folder_entries(folder_of(target_));
  return true;
}

bool write_file_atomically(const std::string &path, const std::string &bytes, std::string &error) {
  AtomicFile file;
  if (!file.open(path, error)) return false;
  // Empty contents skip the write and still commit an empty file. On a failed write the destructor
  // removes the temporary file.
  if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size()) {
    int e = errno;
    error = format_message(_("%s: cannot write: %s"), path.c_str(), g_strerror(e));
    return false;
  }
  return file.commit(error);
}

bool read_whole_file(const std::string &path, std::string &bytes, std::string &error,
                     size_t max_bytes) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) {
    int e = errno;
    error = format_message(_("%s: cannot open: %s"), path.c_str(), g_strerror(e));
    return false;
  }
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    fclose(f);
    error = format_message(_("%s: is a folder, not a file"), path.c_str());
    return false;
  }
  std::string out;
  // Refuses a large regular file before reading it. Pipes and files that report size 0 are held to
  // the limit by the loop below.
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    if ((uint64_t)st.st_size > max_bytes) {
      fclose(f);
      error = format_message(_("%s: file is larger than %zu bytes"), path.c_str(), max_bytes);
      return false;
    }
    out.reserve((size_t)st.st_size);
  }
  char buf[65536];
  for (;;) {
    size_t n = fread(buf, 1, sizeof buf, f);
    // out never grows past max_bytes, so the subtraction cannot wrap. With a limit of 100000, a
    // first read of 65536 leaves 34464, and a second read of 40000 is refused.
    if (n > max_bytes - out.size()) {
      fclose(f);
      error = format_message(_("%s: file is larger than %zu bytes"), path.c_str(), max_bytes);
      return false;
    }
    out.append(buf, n);
    // fread returns less than asked only at the end or on an error; ferror tells them apart.
    if (n < sizeof buf) break;
  }
  bool failed = ferror(f) != 0;
  int e = errno;
  fclose(f);
  if (failed) {
    error = format_message(_("%s: cannot read: %s"), path.c_str(), g_strerror(e));
    return false;
  }
  // Swapped in only on success, so a failed read leaves the caller's bytes as they were.
  bytes.swap(out);
  return true;
}

}  // namespace kelo::host
