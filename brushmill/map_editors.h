// The "Orientation Map Editor" and "Size Map Editor" windows: the vectors of
// the "Manual" rules placed on a darkened copy of the selection, edited in a
// working copy (orientmap.h / sizemap.h) that "OK" and "Apply" write into
// pcvals. Each window is built at the first "Edit..." and then only hidden and
// shown until the main window ends.
#ifndef BRUSHMILL_MAP_EDITORS_H
#define BRUSHMILL_MAP_EDITORS_H

#include <gtk/gtk.h>

// The editor state tests and the main window reach.
struct MapEditor {
  bool orientation = true;  // false: the size editor
  GtkWidget *window = nullptr;
  GtkWidget *vectorprev = nullptr, *fieldprev = nullptr;
  GtkAdjustment *brightness = nullptr;
  GtkAdjustment *value = nullptr;     // "Angle:" or "Size:"
  GtkAdjustment *strength = nullptr;  // "Strength:"
  GtkAdjustment *strexp = nullptr;    // "Strength exp.:"
  GtkAdjustment *angoff = nullptr;    // "Angle offset:" (orientation only)
  GtkWidget *voronoi = nullptr;
  GtkWidget *kinds[4] = {nullptr, nullptr, nullptr, nullptr};  // "Type:" (orientation only)
  gboolean ignore = FALSE;  // set while the editor moves its own controls
};
extern MapEditor orientmap_editor, sizemap_editor;

// "Edit..." of the orientation and size pages.
void create_orientmap_dialog(GtkWidget *button, gpointer data);
void create_sizemap_dialog(GtkWidget *button, gpointer data);
// Reload the working copy and the controls from pcvals (when open).
void update_orientmap_dialog(void);
void update_sizemap_dialog(void);
// Destroys both windows, if they exist (the main window's "OK").
void destroy_map_editors(void);

// Buttons and mouse (the size editor's twins take sizemap_editor).
void prevclick(GtkWidget *button, gpointer data);
void nextclick(GtkWidget *button, gpointer data);
void addclick(GtkWidget *button, gpointer data);
void deleteclick(GtkWidget *button, gpointer data);
void smprevclick(GtkWidget *button, gpointer data);
void smnextclick(GtkWidget *button, gpointer data);
void smaddclick(GtkWidget *button, gpointer data);
void smdeleteclick(GtkWidget *button, gpointer data);
// Mouse on the vector preview at preview position (x, y) with button 1, 2 or 3.
void mapclick(gint button, gdouble x, gdouble y);
void smmapclick(gint button, gdouble x, gdouble y);

#endif
