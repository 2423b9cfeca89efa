// `kelo run NAME -i IN... --output-dir DIR [--jobs N]`: one single-file run
// per input in a process of its own, up to N at once, each writing
// DIR/<input's file name>.
// Their messages come back through pipes and are printed under one progress
// bar, each line after the name of the file it is about. A failing file is
// reported and the others go on; the exit status is the worst of the runs.
// An interactive batch opens the dialog for the first file and runs the
// others with the values it stored.
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "cli_commands.h"
#include "cli_options.h"
#include "connection.h"
#include "files/atomic_file.h"
#include "files/i18n.h"
#include "files/interrupt_cleanup.h"
#include "files/strip_pipeline.h"
#include "progress_bar.h"

namespace kelo::host {

namespace proto = kelo::protocol;

namespace {

std::string file_name_of(const std::string &path) {
  gchar *b = g_path_get_basename(path.c_str());
  std::string out(b);
  g_free(b);
  return out;
}

// One run of the batch: the kelo process, the pipe of its standard error,
// and the pipe that ends when its plug-in has (the run then only saves).
struct Job {
  std::string input, output;
  pid_t pid = -1;
  proto::UniqueFd err_fd;
  proto::UniqueFd plugin_fd;  // closed once the plug-in has ended
  std::string pending;  // a line not yet ended
};

// In a batch's run: the write end of its plug-in pipe.
int plugin_end_fd = -1;


// The single-file run `kelo run -i IN -o OUT SHARED...` in a child forked
// from the batch, without exec: the batch holds no large memory and runs no
// thread, and starting kelo afresh per file (loading its libraries) cost
// more than the runs themselves. The child's standard error is the pipe
// back to the batch. False with error when the child cannot be started.
// The child's writers take their share of the cores, `cores` of them.
bool start_job(const std::vector<std::string> &shared, unsigned cores, Job &job,
               std::string &error) {
  std::vector<std::string> args = {"-i", job.input, "-o", job.output};
  // The shared words may end the options with "--": -i and -o go first.
  args.insert(args.end(), shared.begin(), shared.end());
  int p[2], q[2];
  if (pipe2(p, O_CLOEXEC) != 0) {
    error = format_message(_("%s: cannot start a run: %s"), job.input.c_str(), g_strerror(errno));
    return false;
  }
  if (pipe2(q, O_CLOEXEC) != 0) {
    error = format_message(_("%s: cannot start a run: %s"), job.input.c_str(), g_strerror(errno));
    close(p[0]);
    close(p[1]);
    return false;
  }
  // Nothing buffered may reach the output twice.
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], STDERR_FILENO);
    close(q[0]);
    plugin_end_fd = q[1];
    forget_cleanup_in_child();
    share_cores(cores);
    defer_folder_sync();
    int status = kExitFailure;
    try {
      status = command_run(args);
    } catch (const std::bad_alloc &) {
      fprintf(stderr, "kelo: %s\n", _("out of memory"));
    } catch (const std::exception &e) {
      fprintf(stderr, "kelo: %s\n", format_message(_("internal error: %s"), e.what()).c_str());
    }
    fflush(stdout);
    fflush(stderr);
    _exit(status);
  }
  const int e = errno;
  close(p[1]);
  close(q[1]);
  if (pid < 0) {
    close(p[0]);
    close(q[0]);
    error = format_message(_("%s: cannot start a run: %s"), job.input.c_str(), g_strerror(e));
    return false;
  }
  register_cleanup_process(pid, true);
  job.pid = pid;
  job.err_fd.reset(p[0]);
  job.plugin_fd.reset(q[0]);
  return true;
}

// The exit status of a run as a shell gives it.
int status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return kExitFailure;
}

class Batch {
 public:
  Batch() : bar_(stderr, isatty(STDERR_FILENO) != 0) {}

  // Runs the jobs with up to `parallel` plug-ins at once; returns the worst
  // status. A run whose plug-in has ended only saves, mostly waiting for
  // the disk, so the next file's run starts beside it; at most twice
  // `parallel` runs hold their images at once.
  int run(std::vector<Job> jobs, const std::vector<std::string> &shared, int parallel) {
    total_ += jobs.size();
    // Runs at once share the cores between their writers.
    const size_t at_once = std::max<size_t>(1, std::min(jobs.size(), size_t(parallel)));
    const unsigned cores = std::max<unsigned>(1, unsigned(usable_cores() / at_once));
    size_t next = 0;
    std::vector<Job> running;
    auto plugins = [&] {
      return std::count_if(running.begin(), running.end(),
                           [](const Job &j) { return j.plugin_fd.valid(); });
    };
    while (next < jobs.size() || !running.empty()) {
      while (next < jobs.size() && plugins() < parallel && running.size() < 2 * size_t(parallel)) {
        Job job = std::move(jobs[next++]);
        std::string error;
        if (!start_job(shared, cores, job, error)) {
          fail(job, kExitFailure, error);
          continue;
        }
        running.push_back(std::move(job));
      }
      if (running.empty()) break;
      // Each run's standard error, then the plug-in pipes still open.
      std::vector<pollfd> fds;
      for (const Job &j : running) fds.push_back({j.err_fd.get(), POLLIN, 0});
      for (const Job &j : running)
        if (j.plugin_fd.valid()) fds.push_back({j.plugin_fd.get(), POLLIN, 0});
      if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
      for (size_t k = 0, extra = running.size(); k < running.size(); k++)
        if (running[k].plugin_fd.valid() && fds[extra++].revents != 0)
          running[k].plugin_fd.reset();
      for (size_t k = 0; k < running.size();) {
        if (fds[k].revents == 0 || read_lines(running[k])) {
          k++;
          continue;
        }
        finish(running[k]);
        running.erase(running.begin() + long(k));
        fds.erase(fds.begin() + long(k));
      }
    }
    return worst_;
  }
  void fail(const Job &job, int status, const std::string &line) {
    bar_.print_line("kelo: " + file_name_of(job.input) + ": " + line);
    worst_ = std::max(worst_, status);
    done_++;
    show();
  }
  int last_status() const { return last_; }
  void clear() { bar_.clear(); }

 private:
  // Reads what the run printed; false at its end.
  bool read_lines(Job &job) {
    char buf[4096];
    ssize_t n;
    do {
      n = read(job.err_fd.get(), buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    job.pending.append(buf, size_t(n));
    for (size_t nl; (nl = job.pending.find('\n')) != std::string::npos;) {
      print(job, job.pending.substr(0, nl));
      job.pending.erase(0, nl + 1);
    }
    return true;
  }
  void print(const Job &job, const std::string &line) {
    // "kelo: ..." becomes "kelo: IN: ..."; a plug-in's own lines get the
    // file's name in front.
    const std::string name = file_name_of(job.input);
    if (line.rfind("kelo: ", 0) == 0)
      bar_.print_line("kelo: " + name + ": " + line.substr(6));
    else
      bar_.print_line(name + ": " + line);
  }
  void finish(Job &job) {
    if (!job.pending.empty()) print(job, job.pending);
    job.err_fd.reset();
    job.plugin_fd.reset();
    int wait_status = 0;
    while (waitpid(job.pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    unregister_cleanup_process(job.pid);
    last_ = status_of(wait_status);
    worst_ = std::max(worst_, last_);
    done_++;
    show();
  }
  void show() {
    bar_.set_text(format_message(_("%zu of %zu files"), done_, total_));
    bar_.set_fraction(total_ ? double(done_) / double(total_) : 1.0);
  }

  ProgressBar bar_;
  size_t done_ = 0, total_ = 0;
  int worst_ = kExitSuccess, last_ = kExitSuccess;
};

}  // namespace

int run_batch(const RunOptions &o) {
  const std::string &dir = *o.output_dir;
  if (!g_file_test(dir.c_str(), G_FILE_TEST_IS_DIR)) {
    print_error(format_message(_("%s: no such folder (--output-dir)"), dir.c_str()));
    return kExitCallingError;
  }
  // Two inputs of one name would write one output.
  std::map<std::string, std::string> by_name;
  for (const std::string &in : o.inputs) {
    const auto [it, fresh] = by_name.emplace(file_name_of(in), in);
    if (!fresh) {
      print_error(format_message(_("%s and %s would both be written to %s"), it->second.c_str(),
                                 in.c_str(), (dir + "/" + it->first).c_str()));
      return kExitCallingError;
    }
  }
  Batch batch;
  std::vector<Job> jobs;
  int worst = kExitSuccess;
  for (const std::string &in : o.inputs) {
    Job job;
    job.input = in;
    job.output = dir + "/" + file_name_of(in);
    if (!o.overwrite && g_file_test(job.output.c_str(), G_FILE_TEST_EXISTS)) {
      batch.fail(job, kExitFailure,
                 format_message(_("%s exists (use --overwrite to replace it)"),
                                job.output.c_str()));
      worst = kExitFailure;
      continue;
    }
    jobs.push_back(std::move(job));
  }
  const int parallel = o.jobs.value_or(int(usable_cores()));
  std::vector<std::string> shared = o.shared_args;
  if (o.mode_option == RunOptions::ModeOption::interactive && !jobs.empty()) {
    // The dialog once, then the values it stored for the rest.
    std::vector<Job> first(1);
    first[0] = std::move(jobs.front());
    jobs.erase(jobs.begin());
    const std::string first_output = first[0].output;
    struct stat before;
    const bool existed = stat(first_output.c_str(), &before) == 0;
    worst = std::max(worst, batch.run(std::move(first), shared, 1));
    struct stat after;
    const bool written = stat(first_output.c_str(), &after) == 0 &&
                         (!existed || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
                          after.st_mtim.tv_nsec != before.st_mtim.tv_nsec ||
                          after.st_ino != before.st_ino);
    if (batch.last_status() != kExitSuccess || !written) {
      batch.clear();
      if (!jobs.empty())
        print_error(format_message(_("the first run wrote nothing; the other %zu files were not "
                                     "run"),
                                   jobs.size()));
      return std::max(worst, batch.last_status());
    }
    std::replace(shared.begin(), shared.end(), std::string("--interactive"),
                 std::string("--last-values"));
  }
  worst = std::max(worst, batch.run(std::move(jobs), shared, parallel));
  batch.clear();
  sync_folder_entries(dir);
  return worst;
}

void plugin_ended() {
  if (plugin_end_fd < 0) return;
  close(plugin_end_fd);
  plugin_end_fd = -1;
}

}  // namespace kelo::host
