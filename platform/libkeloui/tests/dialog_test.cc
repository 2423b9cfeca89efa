// Dialog windows: button order, default button, close button, help key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keloui.h"
#include "keloui_testing.h"

namespace kt = keloui_testing;

namespace {

// What the callbacks saw of one dialog. The -1 in value_at_ok means that OK never ran, and it
// differs from the starting value 5.
struct Record {
  int ok = 0, about = 0, close = 0;
  int value = 5;
  int value_at_ok = -1;
  bool destroyed = false;
  GtkWidget *dialog = nullptr;
};

// The help function gets no user data pointer, so its calls are collected in a global that SetUp
// empties.
std::vector<std::string> help_calls;

// A std::string cannot be built from a null pointer, so null is recorded as a visible text.
void record_help(const gchar *help_data) { help_calls.push_back(help_data ? help_data : "(null)"); }

// Copies the value before destroying the dialog. That shows whether text typed into the spin
// button had been committed by the time the callback ran.
void on_ok(GtkWidget *, gpointer data) {
  Record *r = static_cast<Record *>(data);
  r->ok++;
  r->value_at_ok = r->value;
  gtk_widget_destroy(r->dialog);
}

void on_about(GtkWidget *, gpointer data) { static_cast<Record *>(data)->about++; }
void on_close_count(GtkWidget *, gpointer data) { static_cast<Record *>(data)->close++; }

void on_destroy(GtkWidget *, gpointer data) { static_cast<Record *>(data)->destroyed = true; }

// Tests call build() for the usual dialog, or make their own and store it in r.dialog. Either way
// on_destroy should be connected, since TearDown relies on the flag it sets.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kt::init_gtk();
    help_calls.clear();
  }
  void TearDown() override {
    // After destruction r.dialog still holds the old address, so the flag decides whether the
    // dialog may be touched.
    if (!r.destroyed && r.dialog != nullptr) gtk_widget_destroy(r.dialog);
    kt::pump();
  }

  // "About" (ordinary), "OK" (default), "Cancel" (destroys; answers close),
  // with a spin button writing r.value in the content area.
  void build(bool cancel_destroys = true) {
    // Seven arguments describe a button: label, callback, data, slot object, where to store the
    // button, default flag, close flag. A null in place of a label ends the list.
    r.dialog = kelo_dialog_new(
        "Test Dialog", "test-role", record_help, "filters/test.html", GTK_WIN_POS_MOUSE, FALSE,
        TRUE, FALSE,
        "About", G_CALLBACK(on_about), &r, nullptr, nullptr, FALSE, FALSE,
        "OK", G_CALLBACK(on_ok), &r, nullptr, &ok_button, TRUE, FALSE,
        "Cancel", cancel_destroys ? nullptr : G_CALLBACK(on_close_count), &r, nullptr, nullptr,
        FALSE, TRUE,
        nullptr);
    g_signal_connect(r.dialog, "destroy", G_CALLBACK(on_destroy), &r);
    GtkAdjustment *adj = nullptr;
    spin = kelo_spin_button_new(&adj, r.value, 0, 100, 1, 10, 0, 1, 0);
    // Each committed change of the spin button is written to r.value, where on_ok reads it.
    g_signal_connect(adj, "value_changed", G_CALLBACK(kelo_int_adjustment_update), &r.value);
    gtk_box_pack_start(GTK_BOX(kelo_dialog_get_content_area(r.dialog)), spin, FALSE, FALSE, 0);
    gtk_widget_show(r.dialog);
    kt::pump();
  }

  Record r;
  GtkWidget *ok_button = nullptr;
  GtkWidget *spin = nullptr;
};

TEST_F(DialogTest, ButtonsInOrderWithRoleAndDefault) {
  build();
  std::vector<std::string> labels;
  // A GTK spin button is an entry and not a GtkButton, so the one in the content area does not
  // show up here.
  for (GtkWidget *b : kt::find_all(r.dialog, GTK_TYPE_BUTTON))
    labels.push_back(gtk_button_get_label(GTK_BUTTON(b)));
  EXPECT_EQ(labels, (std::vector<std::string>{"About", "OK", "Cancel"}));
  EXPECT_STREQ(gtk_window_get_role(GTK_WINDOW(r.dialog)), "test-role");
  EXPECT_TRUE(gtk_window_get_resizable(GTK_WINDOW(r.dialog)));
  EXPECT_EQ(gtk_window_get_default_widget(GTK_WINDOW(r.dialog)), ok_button);
  EXPECT_EQ(kt::toplevel_with_title("Test Dialog"), r.dialog);
}

TEST_F(DialogTest, ReturnInsideSpinButtonCommitsTheTextAndPressesDefault) {
  build();
  // With the focus in the spin button, the key has to commit the text there and also reach the
  // default button.
  gtk_widget_grab_focus(spin);
  gtk_entry_set_text(GTK_ENTRY(spin), "42");  // typed, not yet committed
  EXPECT_EQ(r.value, 5);
  kt::press_key(r.dialog, GDK_KEY_Return);
  kt::pump();
  // The commit comes first and sets r.value to 42. Then OK copies it and destroys the dialog. The
  // other order would leave 5 in value_at_ok.
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.value_at_ok, 42);
  EXPECT_TRUE(r.destroyed);
}

TEST_F(DialogTest, KeypadEnterWithFocusOnARadioButtonPressesDefault) {
  build();
  GtkWidget *radio = kelo_radio_group_new2(FALSE, nullptr, nullptr, nullptr, nullptr, "A",
                                           nullptr, nullptr, nullptr);
  gtk_box_pack_start(GTK_BOX(kelo_dialog_get_content_area(r.dialog)), radio, FALSE, FALSE, 0);
  // GTK buttons bind Enter to their own activation, so the dialog has to act on the key before the
  // focused radio button uses it up.
  gtk_widget_grab_focus(kt::find_button(radio, "A"));
  kt::press_key(r.dialog, GDK_KEY_KP_Enter);
  kt::pump();
  EXPECT_EQ(r.ok, 1);
}

TEST_F(DialogTest, EscapeAndCloseRequestClickTheCloseButton) {
  for (bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Escape" : "close request");
    // The second round needs a fresh record, because the first leaves its counts and a set
    // destroyed flag behind.
    r = Record();
    // The close button only counts here, so the dialog must stay: nothing
    // but the button answered.
    build(/*cancel_destroys=*/false);
    if (escape)
      kt::press_key(r.dialog, GDK_KEY_Escape);
    else
      kt::close_window(r.dialog);
    kt::pump();
    // Exactly one click: the request must not reach the button twice.
    EXPECT_EQ(r.close, 1);
    EXPECT_EQ(r.ok, 0);
    EXPECT_FALSE(r.destroyed);
    // Cancel only counts in this test, so the dialog is destroyed by hand. That sets the flag and
    // keeps TearDown away from it.
    gtk_widget_destroy(r.dialog);
    kt::pump();
  }
}

// With a null callback the close button itself destroys the dialog, and both ways of closing go
// through it.
TEST_F(DialogTest, CancelWithoutCallbackDestroysOnEscapeAndClose) {
  for (bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Escape" : "close request");
    r = Record();
    build();
    if (escape)
      kt::press_key(r.dialog, GDK_KEY_Escape);
    else
      kt::close_window(r.dialog);
    kt::pump();
    EXPECT_TRUE(r.destroyed);
    EXPECT_EQ(r.ok, 0);
  }
}

TEST_F(DialogTest, WithoutCloseButtonEscapeAndCloseDestroy) {
  for (bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Escape" : "close request");
    r = Record();
    // No button carries the close flag. Escape and the close request must then destroy the dialog
    // without running OK, though it is the sole button and the default.
    r.dialog = kelo_dialog_new("Bare", "bare", nullptr, nullptr, GTK_WIN_POS_NONE, FALSE, FALSE,
                               FALSE, "OK", G_CALLBACK(on_ok), &r, nullptr, nullptr, TRUE, FALSE,
                               nullptr);
    g_signal_connect(r.dialog, "destroy", G_CALLBACK(on_destroy), &r);
    gtk_widget_show(r.dialog);
    kt::pump();
    if (escape)
      kt::press_key(r.dialog, GDK_KEY_Escape);
    else
      kt::close_window(r.dialog);
    kt::pump();
    EXPECT_TRUE(r.destroyed);
    EXPECT_EQ(r.ok, 0);
  }
}

// An insensitive close button blocks closing altogether: the close request does not fall back to
// destroying the window.
TEST_F(DialogTest, InsensitiveButtonsAreNotPressedByKeysOrClose) {
  build(/*cancel_destroys=*/false);
  gtk_widget_set_sensitive(ok_button, FALSE);
  gtk_widget_set_sensitive(kt::find_button(r.dialog, "Cancel"), FALSE);
  kt::press_key(r.dialog, GDK_KEY_Return);
  kt::press_key(r.dialog, GDK_KEY_Escape);
  kt::close_window(r.dialog);
  kt::pump();
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.close, 0);
  EXPECT_FALSE(r.destroyed);
}

TEST_F(DialogTest, ExtraButtonDoesNotClose) {
  build();
  kt::click(kt::find_button(r.dialog, "About"));
  // The second click counts only if the dialog outlived the first.
  kt::click(kt::find_button(r.dialog, "About"));
  kt::pump();
  EXPECT_EQ(r.about, 2);
  EXPECT_FALSE(r.destroyed);
  EXPECT_EQ(r.ok, 0);
}

TEST_F(DialogTest, F1CallsTheHelpFunction) {
  build();
  kt::press_key(r.dialog, GDK_KEY_F1);
  kt::pump();
  // The whole vector is compared, so a second call for the same key press would fail too.
  EXPECT_EQ(help_calls, std::vector<std::string>{"filters/test.html"});
  EXPECT_FALSE(r.destroyed);
}

TEST_F(DialogTest, HelpOnAPlainWindowLeavesItsOtherKeys) {
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The destroy handler writes to this local, so the window has to be destroyed before the test
  // returns.
  bool destroyed = false;
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget *, gpointer d) {
                     *static_cast<bool *>(d) = true;
                   }), &destroyed);
  kelo_help_connect(window, record_help, "filters/chooser.html");
  gtk_widget_show(window);
  kt::pump();
  // Escape goes first: if the help connection closed the window on it, F1 would find nothing to
  // act on.
  kt::press_key(window, GDK_KEY_Escape);
  kt::press_key(window, GDK_KEY_F1);
  kt::pump();
  EXPECT_EQ(help_calls, std::vector<std::string>{"filters/chooser.html"});
  EXPECT_FALSE(destroyed);
  gtk_widget_destroy(window);
}

TEST_F(DialogTest, ReturnInMultiLineTextIsANewLine) {
  build();
  GtkWidget *text = gtk_text_view_new();
  gtk_box_pack_start(GTK_BOX(kelo_dialog_get_content_area(r.dialog)), text, FALSE, FALSE, 0);
  gtk_widget_show(text);
  gtk_widget_grab_focus(text);
  // The focused text view must get the key before the default button does. An empty buffer counts
  // as one line, so the new line makes two.
  kt::press_key(r.dialog, GDK_KEY_Return);
  kt::pump();
  EXPECT_EQ(r.ok, 0);
  GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
  EXPECT_EQ(gtk_text_buffer_get_line_count(buffer), 2);
}

TEST_F(DialogTest, SlotObjectTakesThePlaceOfButtonAndData) {
  // Static, because a lambda that is to become a plain function pointer cannot capture locals.
  // They are cleared by hand since statics keep their values if the test is repeated.
  static GtkWidget *seen_widget, *seen_data;
  seen_widget = seen_data = nullptr;
  GtkWidget *slot = gtk_label_new("slot");
  // The label is in no container, so the test takes over its floating reference and owns it until
  // the unref below.
  g_object_ref_sink(slot);
  r.dialog = kelo_dialog_new(
      "Slot", "slot", nullptr, nullptr, GTK_WIN_POS_NONE, FALSE, TRUE, FALSE, "Hide",
      G_CALLBACK(+[](GtkWidget *w, gpointer d) {
        seen_widget = w;
        seen_data = static_cast<GtkWidget *>(d);
      }),
      &r, slot, nullptr, FALSE, FALSE, nullptr);
  // Although &r is passed as data as well, the callback gets the slot object for both of its
  // arguments.
  g_signal_connect(r.dialog, "destroy", G_CALLBACK(on_destroy), &r);
  kt::click(kt::find_button(r.dialog, "Hide"));
  EXPECT_EQ(seen_widget, slot);
  EXPECT_EQ(seen_data, slot);
  // Once the slot object is gone, the button calls nothing.
  seen_widget = seen_data = nullptr;
  g_object_unref(slot);
  kt::click(kt::find_button(r.dialog, "Hide"));
  EXPECT_EQ(seen_widget, nullptr);
}

// The plug-ins' pattern: the dialog runs the main loop, which its destruction
// ends; steps queued before the loop drive it.
TEST_F(DialogTest, MainLoopEndsWithTheDialog) {
  build();
  g_signal_connect(r.dialog, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // Queued before gtk_main(), which does not return until something quits it. The click is queued
  // from inside the first step, so it runs after the value has been set to 17.
  kt::when_idle([this] {
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(kt::find_all(r.dialog, GTK_TYPE_SPIN_BUTTON)[0]),
                              17);
    kt::when_idle([this] { kt::click(kt::find_button(r.dialog, "OK")); });
  });
  // Returns because the click on OK destroys the dialog, whose destroy signal quits the loop.
  gtk_main();
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.value_at_ok, 17);
  EXPECT_TRUE(kt::toplevel_with_title("Test Dialog") == nullptr);
}

}  // namespace
