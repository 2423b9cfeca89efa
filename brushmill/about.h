// The "About..." window: the logo and the credits; created once, then hidden
// and shown.
#ifndef BRUSHMILL_ABOUT_H
#define BRUSHMILL_ABOUT_H

#include <gtk/gtk.h>

extern GtkWidget *aboutdlg;  // the window once built, else NULL

void showabout(GtkWidget *button, gpointer data);
void destroy_about(void);

#endif
