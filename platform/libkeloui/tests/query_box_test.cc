// The string and yes/no boxes: what each way of answering gives.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "keloui.h"
#include "keloui_testing.h"

namespace kt = keloui_testing;

namespace {

// What a callback saw; the box gets this as its data pointer. The optionals tell an answer never
// given from an empty text or a no, and widget is kept for comparing addresses, since the box may
// be gone by then.
struct Answers {
  int calls = 0;
  std::optional<std::string> text;
  std::optional<bool> answer;
  GtkWidget *widget = nullptr;
};

void string_answer(GtkWidget *widget, gchar *text, gpointer data) {
  Answers *a = static_cast<Answers *>(data);
  a->calls++;
  a->widget = widget;
  // std::string copies the text here, so the free below leaves the recorded answer intact.
  a->text = text;
  g_free(text);  // the callback owns it
}

void boolean_answer(GtkWidget *widget, gboolean answer, gpointer data) {
  Answers *a = static_cast<Answers *>(data);
  a->calls++;
  a->widget = widget;
  a->answer = answer != FALSE;
}

// Traces print the number, counted from 0: a failure marked 3 is Escape.
enum class Action { Ok, Cancel, Close, Escape, Return };

// The labels matter to Ok and Cancel, which look their button up by text; the two boxes name the
// yes button differently.
void act(GtkWidget *box, Action action, const char *ok_label, const char *cancel_label) {
  switch (action) {
    case Action::Ok: kt::click(kt::find_button(box, ok_label)); break;
    case Action::Cancel: kt::click(kt::find_button(box, cancel_label)); break;
    case Action::Close: kt::close_window(box); break;
    case Action::Escape: kt::press_key(box, GDK_KEY_Escape); break;
    case Action::Return: kt::press_key(box, GDK_KEY_Return); break;
  }
  // Lets GTK work through the events just caused, so that callers can check the outcome at once.
  kt::pump();
}

class QueryBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { kt::init_gtk(); }
  // Clears windows that a failed ASSERT left behind, so that a later test does not find them by
  // title.
  void TearDown() override {
    for (GtkWidget *w : kt::toplevels()) gtk_widget_destroy(w);
    kt::pump();
  }
};

// OK and Return deliver the text; the other three ways close the box without calling back.
TEST_F(QueryBoxTest, StringBoxAnswers) {
  struct Case {
    Action action;
    bool answered;
  } cases[] = {{Action::Ok, true},
               {Action::Return, true},
               {Action::Cancel, false},
               {Action::Close, false},
               {Action::Escape, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    Answers a;
    GtkWidget *box = kelo_query_string_box("New Glarex", nullptr, nullptr,
                                           "Enter a Name for the New Glarex:", "untitled",
                                           nullptr, nullptr, string_answer, &a);
    kt::pump();
    ASSERT_EQ(kt::toplevel_with_title("New Glarex"), box);
    GtkWidget *entry = kt::find_all(box, GTK_TYPE_ENTRY).at(0);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "untitled");
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(box)), entry);
    // Differs from the initial text, so a box that handed back "untitled" would fail below.
    gtk_entry_set_text(GTK_ENTRY(entry), "sunrise");
    act(box, c.action, "OK", "Cancel");
    EXPECT_EQ(kt::toplevel_with_title("New Glarex"), nullptr) << "the box stays open";
    EXPECT_EQ(a.calls, c.answered ? 1 : 0);
    if (c.answered) {
      EXPECT_EQ(a.text, "sunrise");
      EXPECT_EQ(a.widget, box);
    }
  }
}

// Unlike the string box, this one calls back however the user closes it: Cancel, closing the
// window and Escape count as no.
TEST_F(QueryBoxTest, BooleanBoxAnswers) {
  struct Case {
    Action action;
    bool answer;
  } cases[] = {{Action::Ok, true},
               {Action::Return, true},
               {Action::Cancel, false},
               {Action::Close, false},
               {Action::Escape, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    Answers a;
    kelo_query_boolean_box("Delete Glarex", nullptr, nullptr, "dialog-question",
                           "Are you sure?", "Delete", "Cancel", nullptr, nullptr,
                           boolean_answer, &a);
    kt::pump();
    GtkWidget *box = kt::toplevel_with_title("Delete Glarex");
    ASSERT_NE(box, nullptr);
    act(box, c.action, "Delete", "Cancel");
    EXPECT_EQ(kt::toplevel_with_title("Delete Glarex"), nullptr);
    EXPECT_EQ(a.calls, 1);
    // An empty optional equals neither true nor false, so a callback that never came fails here
    // too.
    EXPECT_EQ(a.answer, c.answer);
  }
}

// Destroying the owner takes both boxes down without an answer, even the yes/no box, which answers
// no when the user closes it. One box names the signal to follow, the other passes null. The
// shared counter covers both.
TEST_F(QueryBoxTest, BoxGoesWithItsObject) {
  Answers a;
  GtkWidget *owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  kelo_query_string_box("Copy Glarex", nullptr, nullptr, "Name:", "x copy", G_OBJECT(owner),
                        "destroy", string_answer, &a);
  kelo_query_boolean_box("Sure?", nullptr, nullptr, nullptr, "Sure?", "Yes", "No",
                         G_OBJECT(owner), nullptr, boolean_answer, &a);
  kt::pump();
  ASSERT_NE(kt::toplevel_with_title("Copy Glarex"), nullptr);
  ASSERT_NE(kt::toplevel_with_title("Sure?"), nullptr);
  gtk_widget_destroy(owner);
  kt::pump();
  EXPECT_EQ(kt::toplevel_with_title("Copy Glarex"), nullptr);
  EXPECT_EQ(kt::toplevel_with_title("Sure?"), nullptr);
  EXPECT_EQ(a.calls, 0);
}

TEST_F(QueryBoxTest, OwnerOutlivedByTheBox) {
  // Answering first, then destroying the owner, touches nothing freed.
  Answers a;
  GtkWidget *owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget *box = kelo_query_string_box("Rename", nullptr, nullptr, "Name:", "a",
                                         G_OBJECT(owner), "destroy", string_answer, &a);
  kt::click(kt::find_button(box, "OK"));
  kt::pump();
  gtk_widget_destroy(owner);
  kt::pump();
  // Still one: the owner's destroy signal must not bring a second answer from a box already
  // answered.
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(a.text, "a");
}

}  // namespace
