// The plug-in's entry: connecting to the host, calling query or run, and
// handing back what they produced.
#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <libintl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "drawables.h"
#include "host_link.h"
#include "kelo.h"
#include "kelo_private.h"

namespace kelo::lib {
namespace {

// Takes a plug-in process from its command line to its exit: the arguments name a socket and a
// mode, the link is opened on that socket, and the registered callbacks then serve either a query
// or one run call. Around run_proc, wire parameters become C records and the returned records
// become wire values again. While the session lasts, g_message texts are diverted to the link. The
// callbacks are found through plug_in_info, so it has to be set before kelo_main; a null pointer
// or callback is skipped. Attach and detach open and end a session without calling any callback.
KeloPlugInInfo *plug_in_info = nullptr;
guint message_handler = 0;

// g_message texts of the default domain go to the host as messages; the
// other levels keep GLib's default handling.
void forward_message(const gchar *, GLogLevelFlags, const gchar *message, gpointer) {
  // The handler can outlive the link, for instance when the connection ends during a run; the text
  // then goes to stderr instead of being lost.
  if (!connected()) {
    g_printerr("%s\n", message ? message : "");
    return;
  }
  request_ack(protocol::Message{message ? message : ""});
}

void start_forwarding() {
  // GLib's handler ids are above 0, so 0 means not installed. Without this test a second start
  // would overwrite the first id, and that handler could no longer be removed.
  if (message_handler == 0)
    message_handler = g_log_set_handler(nullptr, G_LOG_LEVEL_MESSAGE, forward_message, nullptr);
}

void stop_forwarding() {
  if (message_handler != 0) g_log_remove_handler(nullptr, message_handler);
  message_handler = 0;
}

std::string text(const gchar *s) { return s ? s : ""; }

protocol::ParamDef def_of(const KeloParamDef &d) {
  return {d.type, text(d.name), text(d.description)};
}

// The plug-in's parameter records as the host sent them; strings are owned
// here and freed after run.
struct CallParams {
  // The destructor frees the strings these records point to, so an object must not be copied.
  std::vector<KeloParam> records;
  // The spare last record keeps data() pointing at a real element when there are no parameters.
  // Three parameters make four records; the loops fill and free only 0 to 2.
  explicit CallParams(const std::vector<protocol::Param> &params) : records(params.size() + 1) {
    for (size_t i = 0; i < params.size(); i++) {
      const protocol::Param &p = params[i];
      KeloParam &r = records[i];
      r.type = p.type;
      switch (p.type) {
        case KELO_PDB_INT8:
          r.data.d_int8 = gint8(p.i);
          break;
        case KELO_PDB_FLOAT:
          r.data.d_float = p.f;
          break;
        case KELO_PDB_STRING:
          // A null string and an empty one stay distinct; wire_values keeps the same distinction
          // on the way back.
          r.data.d_string = p.has_string ? g_strdup(p.s.c_str()) : nullptr;
          break;
        case KELO_PDB_COLOR:
          r.data.d_color = {p.rgb[0], p.rgb[1], p.rgb[2]};
          break;
        default:  // INT32, IMAGE, DRAWABLE, STATUS share the int
          r.data.d_int32 = p.i;
      }
    }
  }
  ~CallParams() {
    for (size_t i = 0; i + 1 < records.size(); i++)
      if (records[i].type == KELO_PDB_STRING) g_free(records[i].data.d_string);
  }
};

// Copies the records and leaves the array with its owner. A null array gives no values, whatever n
// says.
std::vector<protocol::Param> wire_values(gint n, const KeloParam *values) {
  std::vector<protocol::Param> out;
  for (gint i = 0; values && i < n; i++) {
    const KeloParam &v = values[i];
    protocol::Param p;
    p.type = v.type;
    switch (v.type) {
      case KELO_PDB_INT32:
      case KELO_PDB_IMAGE:
      case KELO_PDB_DRAWABLE:
      case KELO_PDB_STATUS:
        p.i = v.data.d_int32;
        break;
      case KELO_PDB_INT8:
        p.i = v.data.d_int8;
        break;
      case KELO_PDB_FLOAT:
        p.f = v.data.d_float;
        break;
      case KELO_PDB_STRING:
        p.has_string = v.data.d_string != nullptr;
        if (p.has_string) p.s = v.data.d_string;
        break;
      case KELO_PDB_COLOR:
        p.rgb[0] = v.data.d_color.red;
        p.rgb[1] = v.data.d_color.green;
        p.rgb[2] = v.data.d_color.blue;
        break;
      default:
        g_warning("return value %d has the unknown type %d and is left out", i, v.type);
        // Continues the for loop, past the push_back, so later values move up: if the second of
        // three has an unknown type, the third is sent as the second.
        continue;
    }
    out.push_back(std::move(p));
  }
  return out;
}

// "-kelo FD -query|-run"; false for anything else.
bool parse_arguments(int argc, char **argv, int &fd, bool &query) {
  // The outputs count only when the result is true: query may already be set when a later check
  // fails.
  if (argc != 4 || strcmp(argv[1], "-kelo") != 0) return false;
  if (strcmp(argv[3], "-query") == 0)
    query = true;
  else if (strcmp(argv[3], "-run") == 0)
    query = false;
  else
    return false;
  const char *s = argv[2];
  // strtol would accept leading blanks and a sign; demanding a digit first rejects " 5", "+5",
  // "-1" and an empty argument.
  if (*s < '0' || *s > '9') return false;
  // strtol sets errno on overflow but does not clear it on success, so an older error would look
  // like a bad number.
  errno = 0;
  char *end;
  long v = strtol(s, &end, 10);
  // "7x" fails because end stops at the x; the range test comes before the cast to int, which
  // could otherwise change the value.
  if (errno != 0 || *end != '\0' || v > G_MAXINT) return false;
  fd = int(v);
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

void run_plugin(bool query) {
  if (plug_in_info && plug_in_info->init_proc) plug_in_info->init_proc();
  if (query) {
    if (plug_in_info && plug_in_info->query_proc) plug_in_info->query_proc();
    if (connected()) link_close();
  } else {
    protocol::RunProcedure call;
    // When no call arrives, control goes straight to quit_proc.
    if (receive(call)) {
      gint nreturn = 0;
      KeloParam *returns = nullptr;
      protocol::ReturnValues values;
      {
        // The block ends the parameters' life only after wire_values has copied the results.
        CallParams params(call.params);
        if (plug_in_info && plug_in_info->run_proc)
          plug_in_info->run_proc(call.name.c_str(), gint(call.params.size()),
                                 params.records.data(), &nreturn, &returns);
        // Return values may point into the parameters: take them first.
        values.values = wire_values(nreturn, returns);
      }
      // Drawables are let go while the link is still there, since acknowledged return values drop
      // it.
      release_all_drawables();
      if (request_ack(values)) link_drop();
    }
  }
  if (plug_in_info && plug_in_info->quit_proc) plug_in_info->quit_proc();
}

}  // namespace

}  // namespace kelo::lib

using namespace kelo::lib;

// Keeps only the pointer, so the struct must stay valid until kelo_main returns.
void set_kelo_PLUG_IN_INFO_PTR(KeloPlugInInfo *info) { plug_in_info = info; }

// Returns 1 for unusable arguments or a link that cannot be opened. A 0 says only that the session
// was gone through, not that the procedure succeeded.
int kelo_main(int argc, char **argv) {
  int fd = -1;
  bool query = false;
  if (!parse_arguments(argc, argv, fd, query)) {
    const char *prog = argc > 0 && argv[0] ? argv[0] : "this program";
    gchar *base = g_path_get_basename(prog);
    // TRANSLATORS: the program's name, twice.
    fprintf(stderr,
            dgettext("kelo-libkelo", "%s is a Kelo plug-in, started by the host: install it with "
                                     "`kelo install %s`, then use it through `kelo run`.\n"),
            base, base);
    g_free(base);
    return 1;
  }
  gchar *base = g_path_get_basename(argv[0]);
  set_program_name(base);
  g_free(base);
  fcntl(fd, F_SETFD, FD_CLOEXEC);  // programs the plug-in starts do not inherit the connection
  std::string error;
  if (!link_open(fd, true, error)) {
    fprintf(stderr, "%s: cannot talk to the host: %s\n", argv[0], error.c_str());
    return 1;
  }
  start_forwarding();
  run_plugin(query);
  stop_forwarding();
  return 0;
}

void kelo_install_procedure(const gchar *name, const gchar *blurb, const gchar *help,
                            const gchar *author, const gchar *copyright, const gchar *date,
                            const gchar *menu_path, const gchar *image_types, gint type,
                            gint nparams, gint nreturn_vals, const KeloParamDef *params,
                            const KeloParamDef *return_vals) {
  if (name == nullptr || *name == '\0') {
    g_warning("kelo_install_procedure: a procedure needs a name");
    return;
  }
  kelo::protocol::InstallProcedure ip;
  ip.name = name;
  ip.blurb = text(blurb);
  ip.help = text(help);
  ip.author = text(author);
  ip.copyright = text(copyright);
  ip.date = text(date);
  ip.menu_path = text(menu_path);
  ip.image_types = text(image_types);
  ip.type = type;
  for (gint i = 0; params && i < nparams; i++) ip.params.push_back(def_of(params[i]));
  for (gint i = 0; return_vals && i < nreturn_vals; i++)
    ip.return_vals.push_back(def_of(return_vals[i]));
  // Both lists are checked before anything is sent, so one unknown type keeps the whole procedure
  // from being installed.
  for (const auto *defs : {&ip.params, &ip.return_vals})
    for (const auto &d : *defs)
      if (!kelo::protocol::known_param_type(d.type)) {
        g_warning("kelo_install_procedure: parameter '%s' has the unknown type %d", d.name.c_str(),
                  d.type);
        return;
      }
  request_ack(ip);
}

bool kelo_private_attach(int fd, std::string &error) {
  if (connected()) {
    error = "libkelo is already attached to a host";
    return false;
  }
  if (!link_open(fd, false, error)) return false;
  start_forwarding();
  return true;
}

// Undoes an attach in reverse: forwarding stops first, so messages logged during the teardown are
// not sent, and drawables are released before the link closes.
void kelo_private_detach() {
  stop_forwarding();
  release_all_drawables();
  link_close();
  link_drop();
}

std::string kelo_private_connection_error() { return link_error(); }
