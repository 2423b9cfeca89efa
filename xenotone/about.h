// The about box of both programs: the logo and the credits.
#ifndef XENOTONE_ABOUT_H
#define XENOTONE_ABOUT_H

#include <gtk/gtk.h>

extern GtkWidget *logodlg;

// Creates the about box (title, window role, help path, the name drawn on the
// logo, the credits text), or shows and raises it when it exists already.
void logo_dialog_open(const gchar *title, const gchar *role, const gchar *help_path,
                      const char *logo_name, const gchar *credits);

// Destroys the about box, if any (when the main dialog's loop has ended).
void logo_dialog_destroy(void);

#endif
