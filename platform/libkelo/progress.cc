// Progress, messages, help and display requests: each one is journalled by
// the host in the order the plug-in made them.
#include <cmath>

#include "host_link.h"
#include "kelo.h"

using namespace kelo::lib;

void kelo_progress_init(const gchar *message) {
  request_ack(kelo::protocol::ProgressInit{message ? message : ""});
}

// No reply is awaited: progress is reported often, and the stream keeps it in
// order with everything else.
void kelo_progress_update(gdouble percentage) {
  if (!std::isfinite(percentage)) {
    g_warning("kelo_progress_update: the fraction is not a finite number");
    return;
  }
  post(kelo::protocol::ProgressUpdate{percentage});
}

void kelo_message(const gchar *message) {
  if (message) request_ack(kelo::protocol::Message{message});
}

void kelo_help(const gchar *help_path) {
  request_ack(kelo::protocol::Help{help_path ? help_path : ""});
}

void kelo_displays_flush(void) { request_ack(kelo::protocol::DisplaysFlush{}); }
