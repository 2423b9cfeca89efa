// A plug-in for the session's tests. Its first own parameter (a string) says
// what to do: behave, or fail in one of the ways a real plug-in can.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kelo.h"

namespace {

// A real crash, also under a sanitizer that would catch the signal.
void crash() {
  signal(SIGSEGV, SIG_DFL);
  raise(SIGSEGV);
}

void query() {
  const char *how = getenv("TEST_PLUGIN_QUERY");
  if (how && strcmp(how, "none") == 0) return;
  if (how && strcmp(how, "crash") == 0) crash();
  static const KeloParamDef params[] = {
      {KELO_PDB_INT32, "run_mode", "Interactive, non-interactive"},
      {KELO_PDB_IMAGE, "image", "Input image"},
      {KELO_PDB_DRAWABLE, "drawable", "Input drawable"},
      {KELO_PDB_STRING, "action", "What to do"},
      {KELO_PDB_FLOAT, "amount", "Amount"},
  };
  kelo_install_procedure("plug_in_session_test", "Tests the session", "Does what it is told.",
                         "Kelo", "Kelo", "2024", "<Image>/Filters/Test...", "RGB*, GRAY*",
                         KELO_PLUGIN, 5, 0, params, nullptr);
}

// Writes bytes on the connection behind libkelo's back.
void write_raw(const std::vector<unsigned char> &bytes) {
  ssize_t ignored = write(3, bytes.data(), bytes.size());
  (void)ignored;
}

// Inverts the selection through the shadow, as a filter does.
void invert(gint32 drawable_id) {
  KeloDrawable *d = kelo_drawable_get(drawable_id);
  gint x1, y1, x2, y2;
  kelo_drawable_mask_bounds(drawable_id, &x1, &y1, &x2, &y2);
  kelo_progress_init("Inverting...");
  kelo_tile_cache_ntiles(2 * (d->width / kelo_tile_width()) + 2);
  KeloPixelRgn src, dst;
  kelo_pixel_rgn_init(&src, d, x1, y1, x2 - x1, y2 - y1, FALSE, FALSE);
  kelo_pixel_rgn_init(&dst, d, x1, y1, x2 - x1, y2 - y1, TRUE, TRUE);
  std::vector<guchar> row(size_t(x2 - x1) * d->bpp);
  for (gint y = y1; y < y2; y++) {
    kelo_pixel_rgn_get_row(&src, row.data(), x1, y, x2 - x1);
    for (guchar &b : row) b = guchar(255 - b);
    kelo_pixel_rgn_set_row(&dst, row.data(), x1, y, x2 - x1);
    kelo_progress_update(double(y - y1) / double(y2 - y1));
  }
  kelo_drawable_flush(d);
  kelo_drawable_merge_shadow(drawable_id, TRUE);
  kelo_drawable_update(drawable_id, x1, y1, guint(x2 - x1), guint(y2 - y1));
  kelo_displays_flush();
  g_message("inverted %dx%d", x2 - x1, y2 - y1);
  const char record[] = "values";
  kelo_procedural_db_set_data("plug_in_session_test", record, sizeof record);
  kelo_drawable_detach(d);
}

// How the program was started, seen before libkelo opens anything: its
// descriptors, whether standard output is standard error, its working
// folder, SIGPIPE's disposition and the blocked signals.
std::string start_state;

void note_start_state() {
  std::string fds;
  if (DIR *d = opendir("/proc/self/fd")) {
    std::vector<int> open;
    const int listing = dirfd(d);
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.' && atoi(e->d_name) != listing) open.push_back(atoi(e->d_name));
    closedir(d);
    std::sort(open.begin(), open.end());
    for (int fd : open) fds += (fds.empty() ? "" : " ") + std::to_string(fd);
  }
  struct stat out, err;
  const bool same = fstat(1, &out) == 0 && fstat(2, &err) == 0 && out.st_dev == err.st_dev &&
                    out.st_ino == err.st_ino;
  char cwd[4096] = "";
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  struct sigaction pipe_action;
  sigaction(SIGPIPE, nullptr, &pipe_action);
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  int nblocked = 0;
  for (int sig = 1; sig < NSIG; sig++) nblocked += sigismember(&blocked, sig) == 1;
  start_state = "fds " + fds + "; stdout " + (same ? "is" : "is not") + " stderr; cwd " + cwd +
                "; SIGPIPE " + (pipe_action.sa_handler == SIG_DFL ? "default" : "not default") +
                "; " + std::to_string(nblocked) + " blocked";
}

KeloParam results[16];

void run(const gchar *, gint nparams, const KeloParam *param, gint *nreturn_vals,
         KeloParam **return_vals) {
  *return_vals = results;
  *nreturn_vals = 1;
  results[0].type = KELO_PDB_STATUS;
  results[0].data.d_status = KELO_PDB_SUCCESS;
  const char *action = nparams > 3 && param[3].type == KELO_PDB_STRING && param[3].data.d_string
                           ? param[3].data.d_string
                           : "echo";
  if (strcmp(action, "echo") == 0) {
    // Every record back, after the status.
    for (gint i = 0; i < nparams && i < 15; i++) results[i + 1] = param[i];
    *nreturn_vals = 1 + (nparams < 15 ? nparams : 15);
  } else if (strcmp(action, "invert") == 0) {
    invert(param[2].data.d_drawable);
  } else if (strcmp(action, "crash") == 0) {
    crash();
  } else if (strcmp(action, "abort") == 0) {
    abort();
  } else if (strcmp(action, "exit") == 0) {
    _exit(3);
  } else if (strcmp(action, "post-then-crash") == 0) {
    // Posted progress, sent by the request that follows, then a crash.
    for (int i = 0; i < 100; i++) kelo_progress_update(i / 100.0);
    kelo_displays_flush();
    crash();
  } else if (strcmp(action, "post-then-exit") == 0) {
    // Posted progress still queued when the plug-in calls exit().
    kelo_progress_update(0.5);
    exit(4);
  } else if (strcmp(action, "hang") == 0) {
    for (;;) pause();
  } else if (strcmp(action, "garbage") == 0) {
    write_raw({0xde, 0xad, 0xbe, 0xef, 1, 0, 0, 0, 0});
    for (;;) pause();
  } else if (strcmp(action, "unknown-drawable") == 0) {
    // A well-formed Flush of a drawable the host does not have.
    write_raw({7, 0, 0, 0, 4, 0, 0, 0, 0x39, 0x30, 0, 0});
    kelo_displays_flush();  // the host's refusal ends the connection here
  } else if (strcmp(action, "no-status") == 0) {
    *nreturn_vals = 0;
  } else if (strcmp(action, "start-state") == 0) {
    g_message("%s", start_state.c_str());
  } else if (strcmp(action, "calling-error") == 0) {
    results[0].data.d_status = KELO_PDB_CALLING_ERROR;
  }
}

KeloPlugInInfo info = {nullptr, nullptr, query, run};

}  // namespace

int main(int argc, char **argv) {
  note_start_state();
  set_kelo_PLUG_IN_INFO_PTR(&info);
  return kelo_main(argc, argv);
}
