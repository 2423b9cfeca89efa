// Driving real GTK dialogs from tests (under Xvfb): find widgets by label or
// type, run code once the dialog's main loop turns, pump pending events.
#ifndef KELOUI_TESTING_H
#define KELOUI_TESTING_H

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace keloui_testing {

// Initialises GTK for a test program once (needs DISPLAY).
void init_gtk();
// Processes pending events until none are left.
void pump();
// Runs fn from the main loop as soon as it is idle (use before calling a
// dialog function that runs gtk_main). fn may schedule further steps.
void when_idle(std::function<void()> fn);
// when_idle for a dialog test: finds the shown window titled `title` and
// runs step on it (a missing window fails the test and quits the main
// loop); a window still up afterwards is closed with its `close` button.
void when_dialog(const std::string &title, std::function<void(GtkWidget *)> step,
                 const std::string &close = "Cancel");

// Every top-level window currently shown, and the one with this title.
std::vector<GtkWidget *> toplevels();
GtkWidget *toplevel_with_title(const std::string &title);  // nullptr when none

// Depth-first search below root (inclusive).
std::vector<GtkWidget *> find_all(GtkWidget *root, GType type);
// A button (push, check, radio, toggle) whose label text is `label`
// (mnemonic underscores ignored); nullptr when none.
GtkWidget *find_button(GtkWidget *root, const std::string &label);
// The widget a GtkLabel with this text labels: for a scale entry row, its
// spin button; nullptr when none.
GtkWidget *find_labelled(GtkWidget *root, const std::string &label);
// A frame by its title.
GtkWidget *find_frame(GtkWidget *root, const std::string &title);
// The text of every label below root (buttons', frames' and tabs' too).
std::vector<std::string> label_texts(GtkWidget *root);

// Simulated input, delivered through GTK's own event handling.
void click(GtkWidget *button);               // gtk_button_clicked
void set_active(GtkWidget *toggle, bool on);  // check and radio buttons
void press_key(GtkWidget *window, guint keyval);  // e.g. GDK_KEY_Return, GDK_KEY_Escape
void close_window(GtkWidget *window);         // as the window manager's close

}  // namespace keloui_testing

#endif
