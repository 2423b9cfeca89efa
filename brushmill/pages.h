// The eight notebook pages of the main window and the controls they hold.
// Radio choices and lists write pcvals at once; sliders and check boxes are
// read by storevals.
#ifndef BRUSHMILL_PAGES_H
#define BRUSHMILL_PAGES_H

#include <gtk/gtk.h>

#include "dialog_controls.h"
#include "ppmtool.h"

// ---- "Orientation", "Size", "Placement", "Color", "General" ------------------

extern GtkAdjustment *orientnumadjust, *orientfirstadjust, *orientlastadjust;
extern GtkAdjustment *sizenumadjust, *sizefirstadjust, *sizelastadjust;
extern GtkAdjustment *brushdensityadjust, *colornoiseadjust;
extern GtkAdjustment *generaldarkedgeadjust, *generalshadowadjust, *generalshadowdepth,
    *generalshadowblur, *devthreshadjust;
extern GtkWidget *placecenter, *generalpaintedges, *generaltileable, *generaldropshadow;
extern RadioChoice orientradio, sizeradio, placeradio, colorradio, generalbgradio;

GtkWidget *create_orientationpage(void);
GtkWidget *create_sizepage(void);
GtkWidget *create_placementpage(void);
GtkWidget *create_colorpage(void);
GtkWidget *create_generalpage(void);

// Activate the radio button of a value (which writes its field).
void orientchange(gint value);
void sizechange(gint value);
void placechange(gint value);
void colorchange(gint value);
// Value 3 (transparent) is shown and stored as 1 without an alpha channel.
void generalbgchange(gint value);

// The solid background's swatch and its picker.
void drawcolor(void);
void selectcolor(void);
extern GtkWidget *colordlg;  // the open picker, else NULL

// ---- "Paper" ----------------------------------------------------------------------

extern GtkAdjustment *paperscaleadjust, *paperreliefadjust;
extern GtkWidget *paperinvert, *paperoverlay, *paperlist, *paperprev;
GtkWidget *create_paperpage(void);
void updatepaperprev(const char *name);  // NULL: black

// ---- "Brush" ------------------------------------------------------------------------

extern GtkAdjustment *brushgammaadjust, *brushaspectadjust, *brushreliefadjust;
extern GtkWidget *brushlist, *brushprev, *brushdmenu;
GtkWidget *create_brushpage(void);
void updatebrushprev(const char *name);  // NULL: the drawable brush
void brushdmenuselect(gint32 id, gpointer data);
void dummybrushdmenuselect(GtkWidget *item, gpointer data);
void savebrush(GtkWidget *button, gpointer data);
// The "Save brush" dialog's OK: writes the drawable brush to filename; on
// success closes the dialog and rebuilds the list, on failure says so and
// keeps the dialog open. Returns whether it was written.
bool savebrush_ok(const char *filename);
void brushlistrefresh(void);
// The drawable brush's colour flag, kept apart from pcvals (which applying a
// preset resets) and settled by storevals before every painting.
gint drawable_brush_colorbrushes(void);
// Pads img with black to width x height, centred.
void padbrush(ppm_image *img, gint width, gint height);
extern GtkWidget *savebrushdlg;  // the open "Save brush" file dialog, else NULL

// ---- "Presets" ------------------------------------------------------------------------

extern GtkWidget *presetnameentry, *presetlist, *presetdesclabel, *presetsavebutton;
extern GtkWidget *presetsavedlg;  // the open description dialog, else NULL
GtkWidget *create_presetpage(void);
void presetsrefresh(void);
void applypreset(GtkWidget *button, gpointer data);
void deletepreset(GtkWidget *button, gpointer data);
void create_savepreset(GtkWidget *button, gpointer data);
// The "OK" of the description dialog: saves under the name entry's text.
void savepreset_ok(void);

#endif
