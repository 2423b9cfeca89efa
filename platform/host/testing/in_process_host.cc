// The in-process host: a host session serving one end of a socket pair from
// a thread while libkelo in the test's thread is attached to the other end.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "kelo_private.h"
#include "kelo_testing.h"

namespace kelo_testing {

// Runs a kelo host on a thread of the test process and connects libkelo to it through a socket
// pair, so a test can call plug-in code directly. Images, selection, colours and last values go
// straight into the host object; attach() starts the serving thread and detach() joins it, after
// which the recorded outcome describes the finished run. These methods take no lock around the
// host object, so the test's direct accesses belong before attach() or after detach(). The
// temporary home folder is declared before the host and therefore outlives it.
struct InProcessHost::Impl {
  TempDir home;
  std::unique_ptr<kelo::host::Host> host;
  std::thread thread;
  kelo::host::RunOutcome outcome;
  bool attached = false;
};

InProcessHost::InProcessHost(int tile_size) : impl_(new Impl) {
  kelo::host::HostConfig config;
  config.tile_size = tile_size;
  config.personal_dir = impl_->home.path;
  config.data_dir = KELO_DATA_DIR;
  config.toplevel_dir = KELO_BUILD_DIR;
  impl_->host = std::make_unique<kelo::host::Host>(config);
  std::vector<std::string> warnings;
  impl_->host->gradients().load_dirs({std::string(KELO_DATA_DIR) + "/gradients"}, warnings);
}

InProcessHost::~InProcessHost() {
  // Destroying a std::thread that is still joinable ends the process, so a live connection is
  // closed and its thread joined before Impl goes.
  if (impl_->attached) detach();
  delete impl_;
}

int32_t InProcessHost::add_image(const Pixels &p, const std::string &name) {
  kelo::host::ImageFile file;
  file.type = p.type;
  file.width = p.width;
  file.height = p.height;
  file.bpp = p.bpp;
  file.pixels = p.data;
  file.colormap = p.colormap;
  std::string error;
  int32_t image = impl_->host->add_image(file, name, error);
  // Image id 0 means the host refused the image. ADD_FAILURE records this without stopping the
  // test, so the caller goes on with drawable id 0.
  if (image == 0) {
    ADD_FAILURE() << "InProcessHost::add_image: " << error;
    return 0;
  }
  return impl_->host->drawable_of(image);
}

int32_t InProcessHost::image_of(int32_t drawable) const {
  return impl_->host->image_of(drawable);
}

void InProcessHost::set_selection(int32_t image, int x, int y, int w, int h) {
  std::string error;
  if (!impl_->host->set_selection(image, x, y, w, h, error))
    ADD_FAILURE() << "InProcessHost::set_selection: " << error;
}

void InProcessHost::set_foreground(uint8_t r, uint8_t g, uint8_t b) {
  impl_->host->set_foreground(r, g, b);
}

void InProcessHost::set_background(uint8_t r, uint8_t g, uint8_t b) {
  impl_->host->set_background(r, g, b);
}

void InProcessHost::set_last_values(const std::string &key, const void *data, size_t size) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  impl_->host->last_values().set(key, std::vector<uint8_t>(p, p + size));
}

void InProcessHost::attach() {
  if (impl_->attached) {
    ADD_FAILURE() << "InProcessHost::attach: already attached";
    return;
  }
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    ADD_FAILURE() << "InProcessHost::attach: socketpair failed";
    return;
  }
  // Drops the record of an earlier connection. This has to come before the thread starts, because
  // the thread writes the same field when serving ends.
  impl_->outcome = {};
  impl_->thread = std::thread([this, fd = fds[0]] {
    impl_->outcome = impl_->host->serve_attached(fd, "in-process plug-in");
  });
  // Set before libkelo connects: if that step fails the thread is already running, and detach()
  // must still join it.
  impl_->attached = true;
  std::string error;
  if (!kelo_private_attach(fds[1], error)) ADD_FAILURE() << "InProcessHost::attach: " << error;
}

void InProcessHost::detach() {
  if (!impl_->attached) return;
  // The goodbye comes first because join() waits until serve_attached returns. The join also makes
  // the outcome written by the thread visible to the test's thread.
  kelo_private_detach();
  impl_->thread.join();
  impl_->attached = false;
}

Pixels InProcessHost::pixels(int32_t drawable) const {
  kelo::host::ImageFile f = impl_->host->image_file(impl_->host->image_of(drawable));
  Pixels p;
  p.type = f.type;
  p.width = f.width;
  p.height = f.height;
  p.bpp = f.bpp;
  p.data = std::move(f.pixels);
  p.colormap = std::move(f.colormap);
  return p;
}

Journal InProcessHost::journal() const { return impl_->outcome.journal; }

std::optional<std::vector<uint8_t>> InProcessHost::stored(const std::string &key) const {
  return impl_->host->last_values().get(key);
}

std::vector<kelo::host::ProcedureRecord> InProcessHost::procedures() const {
  return impl_->outcome.procedures;
}

std::string InProcessHost::error() const { return impl_->outcome.error; }

const kelo::host::RunOutcome &InProcessHost::outcome() const { return impl_->outcome; }

kelo::host::Host &InProcessHost::host() { return *impl_->host; }

const std::string &InProcessHost::home() const { return impl_->home.path; }

int32_t run_procedure(InProcessHost &host, KeloRunProc run, const char *name,
                      const std::vector<KeloParam> &params) {
  host.attach();
  gint nret = 0;
  KeloParam *ret = nullptr;
  run(name, (gint)params.size(), params.data(), &nret, &ret);
  host.detach();
  EXPECT_EQ(nret, 1);
  // The status is the first returned value. With no values the result is -1, so a caller has
  // something to compare even after the expectation above failed.
  return nret >= 1 && ret != nullptr ? ret[0].data.d_status : -1;
}

std::vector<KeloParam> run_records(InProcessHost &host, int32_t run_mode, int32_t drawable) {
  std::vector<KeloParam> params(3);
  params[0].type = KELO_PDB_INT32, params[0].data.d_int32 = run_mode;
  params[1].type = KELO_PDB_IMAGE, params[1].data.d_image = host.image_of(drawable);
  params[2].type = KELO_PDB_DRAWABLE, params[2].data.d_drawable = drawable;
  return params;
}

int32_t run_interactive(InProcessHost &host, KeloRunProc run, const char *name,
                        int32_t drawable) {
  // The records are built before run_procedure is entered, so the image lookup happens while the
  // host is still detached.
  return run_procedure(host, run, name, run_records(host, KELO_RUN_INTERACTIVE, drawable));
}

}  // namespace kelo_testing
