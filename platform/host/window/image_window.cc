/*
 * Shows one window per image and runs plug-ins on its pixels. run_image_windows() opens the
 * windows and runs the main loop; they share one WindowApp, whose running pointer lets one plug-in
 * run at a time. A run goes from run_filter() to a worker thread that blocks in Host::run(). Its
 * callbacks post closures to the main loop, where merged() updates the pixels, and run_finished()
 * joins the thread and has end_run() keep or take back the changes. file_ holds what is shown and
 * saved; show_pixels() turns it into the cairo surface that draw() paints.
 */
#include "image_window.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "canvas_pixels.h"
#include "filter_menu.h"
#include "host_settings.h"
#include "files/i18n.h"
#include "image_types.h"
#include "kelo.h"
#include "state_dump.h"
#include "undo_history.h"

namespace kelo::host {

namespace {

// Both limits are powers of two: from 1, four halvings reach 1/16 and five doublings reach 32.
// set_zoom() clamps to them.
constexpr double kMinZoom = 1.0 / 16, kMaxZoom = 32;

std::string basename_of(const std::string &path) {
  gchar *b = g_path_get_basename(path.c_str());
  std::string out(b);
  g_free(b);
  return out;
}

// Runs fn on the main loop's thread.
void post_to_main(std::function<void()> fn) {
  // g_idle_add may be called from another thread. Idle sources of equal priority run in the order
  // they were added, so merges posted during a run are handled before the run_finished() posted
  // after it.
  g_idle_add(
      [](gpointer data) -> gboolean {
        // The closure travels as a heap copy that this callback owns. It is freed here after its
        // single run, since G_SOURCE_REMOVE drops the source.
        std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()> *>(data));
        (*f)();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)));
}

// Reads the undo budget in MiB and returns bytes: "64" becomes 64 << 20 = 67108864. An unset or
// empty variable gives the default silently; a value with trailing text, such as "12x", gives it
// with a warning.
size_t undo_budget_from_env() {
  const char *env = getenv("KELO_UNDO_MEMORY");
  if (env == nullptr || *env == '\0') return kDefaultUndoBudget;
  char *end = nullptr;
  const unsigned long long mib = strtoull(env, &end, 10);
  // strtoull stops at the first character it cannot use, so anything left over means the value is
  // not a plain number.
  if (*end != '\0') {
    fprintf(stderr, "kelo: %s\n",
            format_message(_("KELO_UNDO_MEMORY: '%s' is not a number of MiB; using %zu"), env,
                           kDefaultUndoBudget >> 20)
                .c_str());
    return kDefaultUndoBudget;
  }
  return size_t(mib) << 20;
}

class ImageWindow;

// What every window shares: the host, its registry and locations, the one
// plug-in that may run at a time, and the last filter for Repeat Last.
struct WindowApp {
  HostSetup &setup;
  // Windows enter this list in open_window() once their image has loaded, and leave it in
  // do_close() or do_quit(), which also delete them.
  std::vector<ImageWindow *> windows;
  // Set in run_filter() and cleared in run_finished(), both on the main thread. While it is set,
  // host_busy() turns away the actions that would touch the host.
  ImageWindow *running = nullptr;  // the window whose plug-in is running
  // Set when a run starts, whether or not it succeeds, and shared, so a filter run in one window
  // can be repeated in another.
  std::string last_procedure;
  // Handed to each window's history when its image loads: a limit per image, not a total for all
  // windows.
  size_t undo_budget = kDefaultUndoBudget;
};

// Declared ahead of the class because do_open() calls it, while its definition needs the complete
// class.
void open_window(WindowApp &app, const std::string &path);

class ImageWindow {
 public:
  ImageWindow(WindowApp &app) : app_(app) { build(); }
  // Frees the surface only. The widgets' signal handlers hold this pointer, so whoever deletes a
  // window destroys its widget first, as do_close(), do_quit() and open_window() do.
  ~ImageWindow() {
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
  }

  bool load(const std::string &path, std::string &error);
  // The order matters: show_all also reveals the progress bar and the Cancel button, and
  // update_all() hides them again when no filter runs here. update_all() walks the shared list, so
  // the window must already be in it.
  void show() { gtk_widget_show_all(window_); update_all(); }
  bool has_image() const { return image_ != 0; }
  // An empty window has no history and so never counts as modified.
  bool modified() const { return history_ && history_->modified(); }
  GtkWidget *widget() const { return window_; }

 private:
  // ---- Building -------------------------------------------------------------
  void build();
  GtkWidget *add_item(GtkWidget *menu, const char *label, void (ImageWindow::*action)(),
                      guint key = 0, GdkModifierType mods = GdkModifierType(0));
  GtkWidget *submenu(GtkWidget *bar, const char *label);
  void build_filters_menu();

  // ---- Actions ----------------------------------------------------------------
  void do_open();
  void do_save();
  void do_save_as();
  void do_close();
  void do_quit();
  void do_undo() { step_history(true); }
  void do_redo() { step_history(false); }
  void do_select_all();
  void do_foreground() { choose_color(true); }
  void do_background() { choose_color(false); }
  void do_zoom_in() { set_zoom(zoom_ * 2); }
  void do_zoom_out() { set_zoom(zoom_ / 2); }
  void do_zoom_100() { set_zoom(1); }
  void do_zoom_fit();
  // Passes a reference to the shared name itself, which run_filter() then assigns to that same
  // string; a self-assignment does no harm there.
  void do_repeat_last() { run_filter(app_.last_procedure, KELO_RUN_WITH_LAST_VALS); }
  void do_reshow_last() { run_filter(app_.last_procedure, KELO_RUN_INTERACTIVE); }
  void do_cancel();

  void step_history(bool back);
  void choose_color(bool foreground);
  bool save_to(const std::string &path);
  bool confirm_discard(const char *question);
  void set_zoom(double zoom);
  void run_filter(const std::string &procedure, int32_t run_mode);
  void run_finished(RunOutcome outcome, const std::string &procedure);

  // ---- Showing ----------------------------------------------------------------
  void show_pixels();  // the canvas from the local copy
  // A merge of the running plug-in wrote `after` (the area's rows) into this
  // image: shown at once, kept for undo once the run has succeeded.
  void merged(const Bounds &area, std::vector<uint8_t> after);
  // The run ended: its merges become undo steps, or, when it failed, the
  // image is put back as it was.
  void end_run(bool success);
  // True, with a message, when a plug-in is running: the host is busy.
  bool host_busy();
  void update_all();
  void update_title();
  void update_status();
  void update_sensitivity();
  void set_message(const std::string &text);
  gboolean draw(cairo_t *cr);
  void pointer(double x, double y, bool press, bool release);

  WindowApp &app_;
  GtkWidget *window_ = nullptr, *canvas_ = nullptr, *scroller_ = nullptr;
  GtkWidget *status_ = nullptr, *message_ = nullptr, *progress_ = nullptr, *cancel_ = nullptr;
  GtkWidget *filters_menu_ = nullptr;
  // Collected by build() as the items are made; update_sensitivity() goes through them.
  std::vector<GtkWidget *> image_items_;  // insensitive without an image or while running
  GtkWidget *undo_item_ = nullptr, *redo_item_ = nullptr;
  GtkWidget *repeat_item_ = nullptr, *reshow_item_ = nullptr;
  // Holds the entries placed directly in the Filters menu, submenu headers included. Deeper items
  // are left out: they go away with their header and cannot be reached while it is insensitive.
  std::vector<std::pair<GtkWidget *, bool>> filter_items_;  // item, type accepted

  // Where Save writes and what the title shows. It changes only after a load or a save has
  // succeeded.
  std::string path_;
  // The host's id for the image; 0 means that the window is empty.
  int32_t image_ = 0;
  ImageFile file_;  // the pixels shown; the host's are used only by a running plug-in
  // Empty until load(), since a history is made for one row width and pixel size.
  std::optional<UndoHistory> history_;
  // One merge: the rows of the area as they were and as the plug-in left them. The first take back
  // a failed run; both go into the history after a good one.
  struct Change {
    Bounds area;
    std::vector<uint8_t> before, after;
  };
  std::vector<Change> run_changes_;  // the running plug-in's merges, in order
  // The pixels of file_ converted for cairo; null until the first image is shown.
  cairo_surface_t *surface_ = nullptr;
  double zoom_ = 1;

  std::optional<Bounds> selection_;  // image coordinates, x2/y2 exclusive
  // True between a press and its release. drag_x_ and drag_y_ keep the pressed corner in image
  // coordinates, so the rectangle can grow in any direction from it.
  bool dragging_ = false;
  int drag_x_ = 0, drag_y_ = 0;

  // Must be joined before the next run assigns it and before the window is deleted: std::thread
  // ends the program if a joinable thread is overwritten or destroyed. run_finished() does that.
  std::thread worker_;
  // A descriptor for the plug-in's process, or -1 when there is none. The worker sets and closes
  // it while the main thread may signal through it, hence the mutex.
  int pidfd_ = -1;
  std::mutex pidfd_mutex_;
  // Reset at each start and set by do_cancel(), so that run_finished() can tell a killed plug-in
  // from one that failed by itself.
  std::atomic<bool> cancelled_{false};
  // This and the fraction are touched on the main thread only: the worker posts closures that set
  // them, so they need no lock.
  std::string progress_text_;
  double progress_fraction_ = 0;
};

// ---- Building ----------------------------------------------------------------

struct ItemAction {
  ImageWindow *window;
  void (ImageWindow::*action)();
};

// Adds a menu item that calls a member function of this window. A pointer to member does not fit
// in GTK's gpointer, so it travels with the window in a heap ItemAction, which the signal's
// destroy notify deletes along with the connection.
GtkWidget *ImageWindow::add_item(GtkWidget *menu, const char *label, void (ImageWindow::*action)(),
                                 guint key, GdkModifierType mods) {
  GtkWidget *item = gtk_menu_item_new_with_mnemonic(label);
  auto *a = new ItemAction{this, action};
  g_signal_connect_data(
      item, "activate",
      G_CALLBACK(+[](GtkMenuItem *, gpointer data) {
        auto *ia = static_cast<ItemAction *>(data);
        (ia->window->*(ia->action))();
      }),
      a, [](gpointer data, GClosure *) { delete static_cast<ItemAction *>(data); },
      GConnectFlags(0));
  // A key of 0, the default, means no shortcut. Otherwise the window's accelerator group must
  // already be attached to it, which build() does before it makes any item.
  if (key != 0) {
    GtkAccelGroup *group =
        GTK_ACCEL_GROUP(g_object_get_data(G_OBJECT(window_), "kelo-accel-group"));
    gtk_widget_add_accelerator(item, "activate", group, key, mods, GTK_ACCEL_VISIBLE);
  }
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

GtkWidget *ImageWindow::submenu(GtkWidget *bar, const char *label) {
  GtkWidget *item = gtk_menu_item_new_with_mnemonic(label);
  GtkWidget *menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
  return menu;
}

void ImageWindow::build() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window_), 640, 480);
  GtkAccelGroup *group = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window_), group);
  // The window keeps the group's reference under this name: add_item() finds it there, and it is
  // released with the window.
  g_object_set_data_full(G_OBJECT(window_), "kelo-accel-group", group, g_object_unref);
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget *, GdkEvent *, gpointer w) {
                     static_cast<ImageWindow *>(w)->do_close();
                     // TRUE keeps GTK from destroying the window by itself. do_close() does so
                     // when the user agrees, and may have deleted the object by now, so w is not
                     // used again.
                     return TRUE;
                   }),
                   this);

  const auto ctrl = GDK_CONTROL_MASK;
  const auto ctrl_shift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  GtkWidget *bar = gtk_menu_bar_new();
  GtkWidget *file = submenu(bar, _("_File"));
  add_item(file, _("_Open…"), &ImageWindow::do_open, GDK_KEY_o, ctrl);
  image_items_.push_back(add_item(file, _("_Save"), &ImageWindow::do_save, GDK_KEY_s, ctrl));
  image_items_.push_back(
      add_item(file, _("Save _As…"), &ImageWindow::do_save_as, GDK_KEY_s, ctrl_shift));
  gtk_menu_shell_append(GTK_MENU_SHELL(file), gtk_separator_menu_item_new());
  add_item(file, _("_Close"), &ImageWindow::do_close, GDK_KEY_w, ctrl);
  add_item(file, _("_Quit"), &ImageWindow::do_quit, GDK_KEY_q, ctrl);

  GtkWidget *edit = submenu(bar, _("_Edit"));
  undo_item_ = add_item(edit, _("_Undo"), &ImageWindow::do_undo, GDK_KEY_z, ctrl);
  redo_item_ = add_item(edit, _("_Redo"), &ImageWindow::do_redo, GDK_KEY_z, ctrl_shift);
  gtk_menu_shell_append(GTK_MENU_SHELL(edit), gtk_separator_menu_item_new());
  image_items_.push_back(
      add_item(edit, _("Select _All"), &ImageWindow::do_select_all, GDK_KEY_a, ctrl));
  image_items_.push_back(
      add_item(edit, _("Select _None"), &ImageWindow::do_select_all, GDK_KEY_a, ctrl_shift));
  gtk_menu_shell_append(GTK_MENU_SHELL(edit), gtk_separator_menu_item_new());
  add_item(edit, _("_Foreground Colour…"), &ImageWindow::do_foreground);
  add_item(edit, _("_Background Colour…"), &ImageWindow::do_background);

  GtkWidget *view = submenu(bar, _("_View"));
  const auto none = GdkModifierType(0);
  image_items_.push_back(add_item(view, _("Zoom _In"), &ImageWindow::do_zoom_in, GDK_KEY_plus, none));
  image_items_.push_back(
      add_item(view, _("Zoom _Out"), &ImageWindow::do_zoom_out, GDK_KEY_minus, none));
  image_items_.push_back(add_item(view, _("_Normal Size"), &ImageWindow::do_zoom_100, GDK_KEY_1, none));
  image_items_.push_back(add_item(view, _("Best _Fit"), &ImageWindow::do_zoom_fit, GDK_KEY_f, none));

  filters_menu_ = submenu(bar, _("Fil_ters"));
  repeat_item_ = add_item(filters_menu_, _("_Repeat Last"), &ImageWindow::do_repeat_last, GDK_KEY_f, ctrl);
  reshow_item_ =
      add_item(filters_menu_, _("R_e-Show Last"), &ImageWindow::do_reshow_last, GDK_KEY_f, ctrl_shift);
  gtk_menu_shell_append(GTK_MENU_SHELL(filters_menu_), gtk_separator_menu_item_new());

  canvas_ = gtk_drawing_area_new();
  // A drawing area gets no pointer or wheel events unless they are asked for.
  gtk_widget_add_events(canvas_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                     GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK);
  g_signal_connect(canvas_, "draw", G_CALLBACK(+[](GtkWidget *, cairo_t *cr, gpointer w) {
                     return static_cast<ImageWindow *>(w)->draw(cr);
                   }),
                   this);
  g_signal_connect(canvas_, "button-press-event",
                   G_CALLBACK(+[](GtkWidget *, GdkEventButton *e, gpointer w) {
                     // Only the first button selects; the flags tell pointer() which phase of the
                     // drag this is.
                     if (e->button == 1) static_cast<ImageWindow *>(w)->pointer(e->x, e->y, true, false);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(canvas_, "motion-notify-event",
                   G_CALLBACK(+[](GtkWidget *, GdkEventMotion *e, gpointer w) {
                     static_cast<ImageWindow *>(w)->pointer(e->x, e->y, false, false);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(canvas_, "button-release-event",
                   G_CALLBACK(+[](GtkWidget *, GdkEventButton *e, gpointer w) {
                     if (e->button == 1) static_cast<ImageWindow *>(w)->pointer(e->x, e->y, false, true);
                     return TRUE;
                   }),
                   this);
  // Control and the wheel zoom, as image viewers do; the wheel alone scrolls.
  g_signal_connect(canvas_, "scroll-event", G_CALLBACK(+[](GtkWidget *, GdkEventScroll *e, gpointer w) {
                     // FALSE lets the event travel on to the scrolled window, which scrolls; TRUE
                     // below stops it there after a zoom.
                     if (!(e->state & GDK_CONTROL_MASK)) return gboolean(FALSE);
                     auto *win = static_cast<ImageWindow *>(w);
                     if (e->direction == GDK_SCROLL_UP) win->do_zoom_in();
                     else if (e->direction == GDK_SCROLL_DOWN) win->do_zoom_out();
                     else if (e->direction == GDK_SCROLL_SMOOTH && e->delta_y != 0)
                       e->delta_y < 0 ? win->do_zoom_in() : win->do_zoom_out();
                     return gboolean(TRUE);
                   }),
                   this);
  scroller_ = gtk_scrolled_window_new(nullptr, nullptr);
  // Aligned to the start, the canvas keeps the size set_zoom() asks for instead of filling the
  // window, so event coordinates divide straight into image pixels.
  gtk_widget_set_halign(canvas_, GTK_ALIGN_START);
  gtk_widget_set_valign(canvas_, GTK_ALIGN_START);
  gtk_container_add(GTK_CONTAINER(scroller_), canvas_);

  GtkWidget *status_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  status_ = gtk_label_new("");
  message_ = gtk_label_new("");
  gtk_label_set_ellipsize(GTK_LABEL(message_), PANGO_ELLIPSIZE_END);
  gtk_widget_set_halign(message_, GTK_ALIGN_START);
  progress_ = gtk_progress_bar_new();
  gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(progress_), TRUE);
  cancel_ = gtk_button_new_with_mnemonic(_("_Cancel"));
  g_signal_connect(cancel_, "clicked", G_CALLBACK(+[](GtkButton *, gpointer w) {
                     static_cast<ImageWindow *>(w)->do_cancel();
                   }),
                   this);
  gtk_box_pack_start(GTK_BOX(status_box), status_, FALSE, FALSE, 4);
  gtk_box_pack_start(GTK_BOX(status_box), message_, TRUE, TRUE, 4);
  gtk_box_pack_end(GTK_BOX(status_box), cancel_, FALSE, FALSE, 2);
  gtk_box_pack_end(GTK_BOX(status_box), progress_, FALSE, FALSE, 2);

  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), scroller_, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), status_box, FALSE, FALSE, 2);
  gtk_container_add(GTK_CONTAINER(window_), box);
  // Comes after filters_menu_ and its two fixed items exist, because it reads their labels and
  // appends below them.
  build_filters_menu();
  install_state_dump(window_);
}

// Each submenu level gets mnemonics on the first letter of its labels not yet
// taken at that level, so that the keyboard reaches every filter.
std::string with_mnemonic(const std::string &label, std::string &taken) {
  std::string out;
  bool placed = false;
  for (size_t i = 0; i < label.size(); i++) {
    const char c = label[i];
    if (c == '_') {
      // GTK takes a single underscore as the mnemonic mark, so a literal one is doubled.
      out += "__";
      continue;
    }
    const char lower = char(g_ascii_tolower(c));
    // Only ASCII letters and digits qualify, so the mark never lands inside a multi-byte UTF-8
    // character. With "re" taken, "Render" becomes "Re_nder" and "n" joins the taken letters. When
    // no letter is free, the label gets no mnemonic.
    if (!placed && g_ascii_isalnum(c) && taken.find(lower) == std::string::npos) {
      taken += lower;
      out += '_';
      placed = true;
    }
    out += c;
  }
  return out;
}

// Rebuilds the entries below the separator. It runs once for the empty window and again after a
// load, because which filters are offered depends on the image's type.
void ImageWindow::build_filters_menu() {
  // Destroying a header also destroys the submenu attached to it, so the top entries are enough.
  // Repeat Last and Re-Show Last are not in the list and stay.
  for (auto &[item, accepted] : filter_items_) gtk_widget_destroy(item);
  filter_items_.clear();
  // Submenus by their path below Filters, with the mnemonics taken in each.
  std::vector<std::pair<std::vector<std::string>, std::pair<GtkWidget *, std::string>>> menus;
  // Repeat Last and Re-Show Last have taken their letters at the top.
  std::string top;
  for (GtkWidget *item : {repeat_item_, reshow_item_}) {
    const char *label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    // The letter after the underscore is the mnemonic, so "_Repeat Last" yields "r" and "R_e-Show
    // Last" yields "e".
    if (const char *u = strchr(label, '_'); u != nullptr && u[1] != '\0')
      top += char(g_ascii_tolower(u[1]));
  }
  // The empty path stands for the Filters menu itself, so the search for a parent finds an entry
  // at the first level too.
  menus.push_back({{}, {filters_menu_, top}});
  const auto menu_for = [&](const std::vector<std::string> &path) {
    // Creates the missing levels from the outside in: for Artistic/Oil it first ensures Artistic,
    // then Oil inside it. Thus the parent of each new level already exists.
    for (size_t depth = 1; depth <= path.size(); depth++) {
      const std::vector<std::string> prefix(path.begin(), path.begin() + ptrdiff_t(depth));
      if (std::any_of(menus.begin(), menus.end(), [&](auto &m) { return m.first == prefix; }))
        continue;
      const std::vector<std::string> parent_path(prefix.begin(), prefix.end() - 1);
      auto parent = std::find_if(menus.begin(), menus.end(),
                                 [&](auto &m) { return m.first == parent_path; });
      GtkWidget *item =
          gtk_menu_item_new_with_mnemonic(with_mnemonic(prefix.back(), parent->second.second).c_str());
      GtkWidget *menu = gtk_menu_new();
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
      gtk_menu_shell_append(GTK_MENU_SHELL(parent->second.first), item);
      if (depth == 1) filter_items_.push_back({item, true});
      // This may move the vector's storage, so the parent iterator is not used past this point.
      // For the same reason the final search is made afresh, and the caller uses its result before
      // asking for another menu.
      menus.push_back({prefix, {menu, ""}});
    }
    return std::find_if(menus.begin(), menus.end(), [&](auto &m) { return m.first == path; });
  };
  // An empty window builds the menu as if for RGB; update_sensitivity() keeps its top entries off
  // until there is an image.
  const int type = has_image() ? file_.type : KELO_RGB_IMAGE;
  for (const FilterItem &f : filter_items(app_.setup.registry->sorted(), type)) {
    auto menu = menu_for(f.submenus);
    GtkWidget *item =
        gtk_menu_item_new_with_mnemonic(with_mnemonic(f.label, menu->second.second).c_str());
    // The item owns a copy of the name, since f lasts only for this loop while the handler runs
    // much later.
    g_object_set_data_full(G_OBJECT(item), "kelo-procedure", g_strdup(f.procedure.c_str()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem *mi, gpointer w) {
                       const char *name =
                           static_cast<const char *>(g_object_get_data(G_OBJECT(mi), "kelo-procedure"));
                       static_cast<ImageWindow *>(w)->run_filter(name, KELO_RUN_INTERACTIVE);
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu->second.first), item);
    gtk_widget_set_sensitive(item, f.sensitive);
    if (f.submenus.empty()) filter_items_.push_back({item, f.sensitive});
  }
  // New menu items start hidden in GTK.
  gtk_widget_show_all(filters_menu_);
}

// ---- Files --------------------------------------------------------------------

bool ImageWindow::load(const std::string &path, std::string &error) {
  ImageFile file;
  if (!load_image_file(path, file, error)) return false;
  for (const std::string &note : file.notes) fprintf(stderr, "kelo: %s\n", note.c_str());
  const int32_t image = app_.setup.host->add_image(file, path, error);
  if (image == 0) return false;
  path_ = path;
  image_ = image;
  file_ = std::move(file);
  // A fresh history sized for this image. It comes after file_ is set, as do show_pixels() and
  // build_filters_menu(), which read the new size and type.
  history_.emplace(file_.width, file_.bpp, app_.undo_budget);
  selection_.reset();
  show_pixels();
  build_filters_menu();
  return true;
}

void ImageWindow::do_open() {
  GtkWidget *dialog = gtk_file_chooser_dialog_new(
      _("Open Image"), GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_OPEN, _("_Cancel"),
      GTK_RESPONSE_CANCEL, _("_Open"), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
  std::vector<std::string> paths;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GSList *names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    // The names are copied into strings, because the list and its contents are freed next.
    for (GSList *n = names; n != nullptr; n = n->next) paths.push_back(static_cast<char *>(n->data));
    g_slist_free_full(names, g_free);
  }
  gtk_widget_destroy(dialog);
  // Asked after the dialog, whose nested main loop lets other windows work meanwhile: a filter may
  // have been started since it opened.
  if (!paths.empty() && host_busy()) return;
  for (const std::string &p : paths) {
    // An empty window takes the first image itself.
    std::string error;
    // If this first load fails, the window stays empty and shows the error, while the remaining
    // files still open in windows of their own.
    if (!has_image() && p == paths.front()) {
      if (load(p, error)) update_all();
      else set_message(error);
      continue;
    }
    open_window(app_, p);
  }
}

bool ImageWindow::save_to(const std::string &path) {
  // Until the run ends, its merges may still be taken back.
  if (app_.running == this) {
    set_message(_("A filter is running on this image: cancel it first"));
    return false;
  }
  std::string error;
  // The type is checked first, so a format that cannot hold this image is refused before anything
  // is written. The pixels come from the local copy, not from the host.
  if (!image_type_saveable(path, file_.type, error) || !save_image_file(path, file_, error)) {
    set_message(error);
    GtkWidget *d = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                          GTK_BUTTONS_CLOSE, "%s", error.c_str());
    gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    return false;
  }
  // Reached only after a good save, so a failed Save As leaves the old path in place for the next
  // Save.
  path_ = path;
  // Makes the present state the one modified() compares with; update_all() then refreshes the
  // status line.
  history_->mark_saved();
  set_message(format_message(_("Saved %s"), path.c_str()));
  update_all();
  return true;
}

void ImageWindow::do_save() {
  if (has_image()) save_to(path_);
}

void ImageWindow::do_save_as() {
  if (!has_image()) return;
  GtkWidget *dialog = gtk_file_chooser_dialog_new(
      _("Save Image"), GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_SAVE, _("_Cancel"),
      GTK_RESPONSE_CANCEL, _("_Save"), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), path_.c_str());
  std::string path;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    gchar *name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (name != nullptr) path = name;
    g_free(name);
  }
  gtk_widget_destroy(dialog);
  // An empty path means the dialog was dismissed. save_to() itself checks for a filter running on
  // this image.
  if (!path.empty()) save_to(path);
}

// Asks a modal question and returns true only for Discard. Cancel, Escape and closing the dialog
// all count as no.
bool ImageWindow::confirm_discard(const char *question) {
  GtkWidget *d = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL,
                                        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question);
  gtk_dialog_add_buttons(GTK_DIALOG(d), _("_Cancel"), GTK_RESPONSE_CANCEL, _("_Discard"),
                         GTK_RESPONSE_ACCEPT, nullptr);
  const bool discard = gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(d);
  return discard;
}

// Leaves a message as a side effect, so it is called only when the action is really wanted:
// do_open() and choose_color() ask it after the user has accepted the dialog.
bool ImageWindow::host_busy() {
  if (app_.running == nullptr) return false;
  set_message(app_.running == this ? _("A filter is running on this image: cancel it first")
                                   : _("A filter is running: cancel it first"));
  return true;
}

void ImageWindow::do_close() {
  if (host_busy()) return;
  if (modified() &&
      !confirm_discard(format_message(_("%s has unsaved changes. Close it without saving?"),
                                      basename_of(path_).c_str())
                           .c_str()))
    return;
  // Off the shared list first, so that no loop over the windows meets one that is being torn down.
  app_.windows.erase(std::find(app_.windows.begin(), app_.windows.end(), this));
  if (has_image()) app_.setup.host->close_image(image_);
  gtk_widget_destroy(window_);
  // The last window ends the main loop. app_ is a reference to an object outside the window, but
  // it is reached through a member, so this comes before the delete.
  if (app_.windows.empty()) gtk_main_quit();
  delete this;
}

void ImageWindow::do_quit() {
  // One plug-in anywhere holds up quitting, because the worker's closures point at its window and
  // at the shared state.
  if (app_.running != nullptr) {
    set_message(_("A filter is running: cancel it first"));
    return;
  }
  // One question covers all windows, where do_close() asks about its own.
  const bool unsaved = std::any_of(app_.windows.begin(), app_.windows.end(),
                                   [](const ImageWindow *w) { return w->modified(); });
  if (unsaved && !confirm_discard(_("Some images have unsaved changes. Quit without saving?")))
    return;
  // The loop goes over a copy, so the shared list can be emptied before the first window is
  // deleted.
  std::vector<ImageWindow *> all = app_.windows;
  app_.windows.clear();
  for (ImageWindow *w : all) {
    gtk_widget_destroy(w->window_);
    delete w;
  }
  gtk_main_quit();
}

// ---- Editing ------------------------------------------------------------------

void ImageWindow::step_history(bool back) {
  // The busy test comes first, so the history does not move while a plug-in runs. undo() and
  // redo() rewrite file_.pixels in place; with nothing to step to, the function ends here.
  if (host_busy() || !history_ || !(back ? history_->undo(file_.pixels) : history_->redo(file_.pixels)))
    return;
  std::string error;
  // The host holds its own pixels for the plug-ins; without this the next filter would work on the
  // state before the step.
  if (!app_.setup.host->replace_pixels(image_, file_.pixels, error)) set_message(error);
  show_pixels();
  update_all();
}

// Without a selection the plug-ins see the whole image: Select None and
// Select All both drop the rectangle.
void ImageWindow::do_select_all() {
  selection_.reset();
  update_all();
}

void ImageWindow::choose_color(bool foreground) {
  GtkWidget *d = gtk_color_chooser_dialog_new(
      foreground ? _("Foreground Colour") : _("Background Colour"), GTK_WINDOW(window_));
  gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(d), FALSE);
  // The dialog runs its own main loop, so whether the host is free is asked when the answer comes,
  // not before.
  if (gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_OK && !host_busy()) {
    GdkRGBA c;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(d), &c);
    // GTK gives each channel as a fraction: 0.5 * 255 = 127.5 rounds to 128.
    const auto byte = [](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    if (foreground)
      app_.setup.host->set_foreground(byte(c.red), byte(c.green), byte(c.blue));
    else
      app_.setup.host->set_background(byte(c.red), byte(c.green), byte(c.blue));
  }
  gtk_widget_destroy(d);
}

// ---- Zoom and selection ----------------------------------------------------------

void ImageWindow::set_zoom(double zoom) {
  if (!has_image()) return;
  zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
  gtk_widget_set_size_request(canvas_, std::max(1, int(std::ceil(file_.width * zoom_))),
                              std::max(1, int(std::ceil(file_.height * zoom_))));
  gtk_widget_queue_draw(canvas_);
  update_status();
}

void ImageWindow::do_zoom_fit() {
  if (!has_image()) return;
  GtkAllocation a;
  // Measures the scrolled window, not the canvas, whose own size follows the zoom.
  gtk_widget_get_allocation(scroller_, &a);
  // The smaller ratio makes both sides fit: in a 644×484 area, a 1280×1920 image gets min(640 /
  // 1280, 480 / 1920) = 0.25. The inner max keeps a tiny window from giving zero or a negative
  // zoom.
  set_zoom(std::min(double(std::max(a.width - 4, 1)) / file_.width,
                    double(std::max(a.height - 4, 1)) / file_.height));
}

// Turns a press, moves and a release into a selection. At zoom 2, a press at (8, 6) is image point
// (4, 3) and a release at (3, 13) is (1, 6); the result is x 1 to 4 and y 3 to 6, which is 3×3
// pixels.
void ImageWindow::pointer(double x, double y, bool press, bool release) {
  if (!has_image() || app_.running == this) return;
  // The upper limit is the width itself, not the last column, because x2 is exclusive: a drag to
  // or past the edge takes in the last pixel.
  const int ix = std::clamp(int(std::floor(x / zoom_)), 0, file_.width);
  const int iy = std::clamp(int(std::floor(y / zoom_)), 0, file_.height);
  if (press) {
    dragging_ = true;
    drag_x_ = ix;
    drag_y_ = iy;
    return;
  }
  if (!dragging_) return;
  Bounds b{std::min(drag_x_, ix), std::min(drag_y_, iy), std::max(drag_x_, ix), std::max(drag_y_, iy)};
  // While the drag is still flat the previous selection stays, and only a release on an empty
  // rectangle drops it.
  if (b.x2 > b.x1 && b.y2 > b.y1) selection_ = b;
  else if (release) selection_.reset();  // a click selects everything again
  if (release) dragging_ = false;
  gtk_widget_queue_draw(canvas_);
  update_status();
}

gboolean ImageWindow::draw(cairo_t *cr) {
  if (surface_ == nullptr) return FALSE;
  cairo_save(cr);
  cairo_scale(cr, zoom_, zoom_);
  cairo_set_source_surface(cr, surface_, 0, 0);
  // Above 100% the pixels are shown as sharp squares instead of being blurred together.
  if (zoom_ > 1) cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  // Drops the zoom before the outline is drawn, so its line stays one screen pixel wide; the
  // coordinates are multiplied by hand instead.
  cairo_restore(cr);
  if (selection_) {
    const Bounds &b = *selection_;
    // Half a pixel in puts the line on whole screen pixels: x 1 to 4 at zoom 2 runs from 2.5 to
    // 7.5 and covers columns 2 to 7, just inside the selection's edge.
    cairo_rectangle(cr, b.x1 * zoom_ + 0.5, b.y1 * zoom_ + 0.5, (b.x2 - b.x1) * zoom_ - 1,
                    (b.y2 - b.y1) * zoom_ - 1);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // Keeps the path for the second stroke: black dashes over a solid white line show up on dark
    // and light pixels alike.
    cairo_stroke_preserve(cr);
    const double dash = 4;
    cairo_set_dash(cr, &dash, 1, 0);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_stroke(cr);
  }
  return TRUE;
}

// ---- Running plug-ins --------------------------------------------------------------

void ImageWindow::run_filter(const std::string &procedure, int32_t run_mode) {
  if (!has_image() || procedure.empty()) return;
  if (app_.running != nullptr) {
    set_message(_("Another filter is running; wait for it or cancel it"));
    return;
  }
  const ProcedureRecord *record = app_.setup.registry->find(procedure);
  if (record == nullptr) {
    set_message(format_message(_("unknown procedure '%s'"), procedure.c_str()));
    return;
  }
  // Repeat Last may bring a filter last used on an image of another type, and its item is not
  // limited by type, so the test is made here.
  if (!image_types_accept(record->image_types, file_.type)) {
    set_message(image_type_mismatch(record->name, record->image_types, path_, file_.type));
    return;
  }
  // What a `kelo run` stored since the last run is seen by this one.
  std::vector<std::string> warnings;
  std::string error;
  const bool loaded = load_host_settings(app_.setup, warnings, error);
  for (const std::string &w : warnings) {
    print_warning(w);
    set_message(w);
  }
  if (!loaded) {
    print_error(error);
    set_message(error);
    return;
  }
  Host &host = *app_.setup.host;
  // The selection lives in the window and reaches the host only now. The host takes width and
  // height, so x 1 to 4 goes over as 1 and 3.
  if (selection_) {
    const Bounds &b = *selection_;
    if (!host.set_selection(image_, b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1, error)) {
      set_message(error);
      return;
    }
  } else {
    // The host may still have the rectangle of an earlier run on this image.
    host.clear_selection(image_);
  }
  RunRequest request;
  request.program = record->program;
  request.name = record->name;
  request.run_mode = run_mode;
  request.image_id = image_;
  request.drawable_id = host.drawable_of(image_);
  // Set before the thread starts, so from here on the main loop's handlers see the host as taken.
  app_.running = this;
  app_.last_procedure = procedure;
  cancelled_ = false;
  progress_text_ = record->name;
  progress_fraction_ = 0;
  // A warning about the settings stays readable instead of being wiped by the start.
  if (warnings.empty()) set_message("");
  update_all();
  // The session blocks while it serves the plug-in: it runs on a worker
  // thread, and the window leaves the host alone until it has finished.
  worker_ = std::thread([this, request = std::move(request), procedure, &host] {
    RunCallbacks callbacks;
    const std::string plugin = basename_of(request.program);
    // GTK is used from the main thread only, so this callback and the next ones copy their values
    // into a closure and post it.
    callbacks.message = [this, plugin](const std::string &text) {
      fprintf(stderr, "%s: %s\n", plugin.c_str(), text.c_str());
      post_to_main([this, line = plugin + ": " + text] { set_message(line); });
    };
    callbacks.progress_init = [this](const std::string &text) {
      post_to_main([this, text] {
        progress_text_ = text;
        update_status();
      });
    };
    callbacks.progress = [this](double fraction) {
      post_to_main([this, fraction] {
        progress_fraction_ = fraction;
        update_status();
      });
    };
    // The new pixels are read here, on the host's thread, and shown by the
    // window of their image.
    callbacks.merged = [this, &host](int32_t drawable, const Bounds &area) {
      std::vector<uint8_t> after;
      if (!host.read_pixels(drawable, area, after)) return;
      // Looks the window up when the closure runs, on the main thread, where the list of windows
      // may be read. The closure is mutable so that the pixels can be moved on instead of copied.
      post_to_main([&app = app_, image = host.image_of(drawable), area, after = std::move(after)]() mutable {
        for (ImageWindow *w : app.windows)
          if (w->image_ == image) w->merged(area, std::move(after));
      });
    };
    callbacks.started = [this](int pid) {
      std::lock_guard<std::mutex> lock(pidfd_mutex_);
      // A pidfd keeps naming this one process, so a late Cancel cannot hit another that was given
      // the same number. If the call fails the value is -1 and do_cancel() does nothing.
      pidfd_ = int(syscall(SYS_pidfd_open, pid, 0));
    };
    // Blocks until the plug-in is done; the main loop goes on meanwhile.
    RunOutcome outcome = host.run(request, callbacks);
    {
      // Closed under the lock, so do_cancel() cannot signal through a descriptor that has just
      // been closed. It happens before run_finished() is posted, so the next run starts from -1.
      std::lock_guard<std::mutex> lock(pidfd_mutex_);
      if (pidfd_ >= 0) close(pidfd_);
      pidfd_ = -1;
    }
    // The worker's last act, and so behind the merges it posted: run_finished() finds all of them
    // in run_changes_.
    post_to_main([this, outcome = std::move(outcome), procedure]() mutable {
      run_finished(std::move(outcome), procedure);
    });
  });
}

// Only marks the run and kills the process. The window stays busy until Host::run() returns and
// run_finished() has put things in order. Before the plug-in has started or after it has ended,
// there is nothing to signal.
void ImageWindow::do_cancel() {
  std::lock_guard<std::mutex> lock(pidfd_mutex_);
  if (pidfd_ < 0) return;
  cancelled_ = true;
  // SIGKILL cannot be caught or ignored, so a hanging plug-in goes too.
  syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
}

// Runs on the main thread once per run: frees the host, stores what the plug-in left, settles the
// pixels and picks the message to show.
void ImageWindow::run_finished(RunOutcome outcome, const std::string &procedure) {
  // The worker has nothing left to do after posting this call, so the wait is short. From here the
  // main thread may use the host again.
  worker_.join();
  app_.running = nullptr;
  Host &host = *app_.setup.host;
  std::string error;
  // Writes to disk only when the plug-in stored something. A failure here is only reported and
  // does not undo the filter's work.
  if (!outcome.journal.stored.empty() &&
      !save_last_values(app_.setup.locations.last_values(), host.last_values(),
                        outcome.journal.stored, error))
    set_message(format_message(_("cannot store the last values: %s"), error.c_str()));
  // An answer with a status other than success counts as a failure too, so its merges are taken
  // back.
  const bool success = outcome.answered && outcome.status == KELO_PDB_SUCCESS;
  // A plug-in may also have written to another open image.
  for (ImageWindow *w : app_.windows) w->end_run(success);
  // Tested first: a plug-in killed by the user should read as cancelled, not as one that broke
  // off.
  if (cancelled_) {
    set_message(format_message(_("%s was cancelled"), procedure.c_str()));
  } else if (!outcome.answered) {
    fprintf(stderr, "kelo: %s\n", outcome.error.c_str());
    set_message(outcome.error);
  } else if (!success) {
    set_message(format_message(_("procedure '%s' failed"), procedure.c_str()));
  }
  update_all();
}

// ---- Showing ---------------------------------------------------------------------

void ImageWindow::merged(const Bounds &area, std::vector<uint8_t> after) {
  // The old rows must be copied before the paste below overwrites them, as end_run() needs them to
  // go back.
  std::vector<uint8_t> before = crop_area(file_.pixels, file_.width, file_.bpp, area);
  paste_area(file_.pixels, file_.width, file_.bpp, area, after);
  run_changes_.push_back({area, std::move(before), std::move(after)});
  show_pixels();
}

void ImageWindow::end_run(bool success) {
  // Called for every window after a run; those the plug-in did not write to stop here.
  if (run_changes_.empty()) return;
  if (success) {
    // Each merge becomes an undo step of its own. The host needs nothing, since these pixels came
    // from it.
    for (Change &c : run_changes_) history_->push(c.area, std::move(c.before), std::move(c.after));
  } else {
    // Backwards, because merges may overlap: if one took a pixel from 10 to 20 and the next from
    // 20 to 30, undoing the last first restores 20, then 10. The other order would end at 20.
    for (auto c = run_changes_.rbegin(); c != run_changes_.rend(); ++c)
      paste_area(file_.pixels, file_.width, file_.bpp, c->area, c->before);
    std::string error;
    // The host still has the failed run's pixels, so it gets the restored ones.
    if (!app_.setup.host->replace_pixels(image_, file_.pixels, error)) set_message(error);
    show_pixels();
  }
  run_changes_.clear();
}

void ImageWindow::show_pixels() {
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
  // Made anew each time from the whole image, so its size is right after a load as well as after
  // an edit.
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, file_.width, file_.height);
  // cairo requires a flush before its memory is written directly, and mark_dirty afterwards, so
  // that it does not paint from stale data.
  cairo_surface_flush(surface_);
  to_cairo_argb32(file_, cairo_image_surface_get_data(surface_),
                  size_t(cairo_image_surface_get_stride(surface_)));
  cairo_surface_mark_dirty(surface_);
  // The same zoom again, for its side effects: it sizes the canvas for the image, queues a redraw
  // and refreshes the status.
  set_zoom(zoom_);
}

void ImageWindow::update_title() {
  // The title stays the same while nothing runs, so that it names the window.
  std::string title = has_image() ? basename_of(path_) : std::string(_("No image"));
  if (app_.running == this) title += _(" (running a filter)");
  title += " - kelo";
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}

void ImageWindow::update_status() {
  std::string text;
  if (has_image()) {
    // The zoom is shown as a whole percentage, so 1/16 reads as 6%.
    text = format_message("%d×%d %s · %.0f%%", file_.width, file_.height,
                          image_type_name(file_.type), zoom_ * 100);
    if (selection_)
      text += format_message(_(" · selection %d,%d %d×%d"), selection_->x1, selection_->y1,
                             selection_->x2 - selection_->x1, selection_->y2 - selection_->y1);
    if (modified()) text += _(" · modified");
  }
  gtk_label_set_text(GTK_LABEL(status_), text.c_str());
  const bool running = app_.running == this;
  // The bar and the Cancel button appear only in the window that started the run, even if the
  // plug-in writes to another image.
  gtk_widget_set_visible(progress_, running);
  gtk_widget_set_visible(cancel_, running);
  if (running) {
    // The fraction comes from the plug-in, while GTK expects a value from 0 to 1.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress_), std::clamp(progress_fraction_, 0.0, 1.0));
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(progress_), progress_text_.c_str());
  }
}

void ImageWindow::update_sensitivity() {
  // Looks at any window's run, not just this one's, because the host serves them all.
  const bool idle = app_.running == nullptr;
  for (GtkWidget *w : image_items_) gtk_widget_set_sensitive(w, has_image());
  gtk_widget_set_sensitive(undo_item_, idle && history_ && history_->can_undo());
  gtk_widget_set_sensitive(redo_item_, idle && history_ && history_->can_redo());
  const bool repeatable = idle && has_image() && !app_.last_procedure.empty();
  gtk_widget_set_sensitive(repeat_item_, repeatable);
  gtk_widget_set_sensitive(reshow_item_, repeatable);
  // The accepted flag was fixed when the menu was built for this image's type; headers always
  // carry true.
  for (auto &[item, accepted] : filter_items_)
    gtk_widget_set_sensitive(item, idle && has_image() && accepted);
}

void ImageWindow::update_all() {
  // Running a filter changes what every window offers.
  for (ImageWindow *w : app_.windows) {
    w->update_title();
    w->update_status();
    w->update_sensitivity();
  }
}

void ImageWindow::set_message(const std::string &text) {
  gtk_label_set_text(GTK_LABEL(message_), text.c_str());
}

// Opens a window for a path, or an empty one for an empty path. A file that cannot be loaded is
// reported in a dialog and leaves no window behind.
void open_window(WindowApp &app, const std::string &path) {
  auto *w = new ImageWindow(app);
  std::string error;
  if (!path.empty() && !w->load(path, error)) {
    fprintf(stderr, "kelo: %s\n", error.c_str());
    GtkWidget *d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                          GTK_BUTTONS_CLOSE, "%s", error.c_str());
    gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    // This window never joined the shared list, so destroying the widget and then the object is
    // all there is to undo.
    gtk_widget_destroy(w->widget());
    delete w;
    return;
  }
  // Listed before it is shown, since show() refreshes the windows through this list.
  app.windows.push_back(w);
  w->show();
}

}  // namespace

int run_image_windows(HostSetup &setup, const std::vector<std::string> &files) {
  // Lives on this stack frame while the windows hold references to it; they are used only until
  // gtk_main() returns.
  WindowApp app{setup, {}, nullptr, "", undo_budget_from_env()};
  for (const std::string &f : files) open_window(app, f);
  if (files.empty()) open_window(app, "");
  // When no file could be opened there is nothing to show, and no window whose closing would end
  // the main loop.
  if (app.windows.empty()) return kExitFailure;
  gtk_main();
  return kExitSuccess;
}

}  // namespace kelo::host
