/* libkeloui: dialog helpers on GTK 3, and a row-by-row colour/gray preview.
 *
 * Tables of the older toolkit are GtkGrid here; "option menus" are combo boxes
 * whose items carry integer values; adjustments are GtkAdjustment.
 */
#ifndef KELOUI_H
#define KELOUI_H

#include <gtk/gtk.h>

#include "kelo.h"

#ifdef __cplusplus
extern "C" {
#endif
KELO_API_BEGIN

typedef void (*KeloHelpFunc)(const gchar *help_data);

/* Starts GTK with prog_name. Keeps LC_NUMERIC at "C" after GTK starts, so text
 * files always use a decimal point. Where no session bus is reachable (and
 * GSETTINGS_BACKEND is unset), the toolkit's settings are kept in memory, so
 * writing them does not print warnings. Safe to call more than once. */
void kelo_ui_init(const gchar *prog_name, gboolean preview);
/* As kelo_ui_init, but returns FALSE when no display can be opened (where
 * kelo_ui_init prints the reason and ends the process with status 1). */
gboolean kelo_ui_init_check(const gchar *prog_name, gboolean preview);

/* ---- Dialogs ----------------------------------------------------------------- */

/* kelo_dialog_new (title, role, help_func, help_data, position, allow_shrink,
 *                  allow_grow, auto_shrink,
 *                  label, callback, data, slot_object, widget_ptr, is_default,
 *                  answers_close,
 *                  ...,
 *                  NULL)
 * One button per 7-tuple, in the order given. callback (GtkWidget *button,
 * gpointer data) runs on click; when callback is NULL the button destroys the
 * dialog. slot_object, when not NULL, is passed to callback in place of both
 * the button and data (callback (slot_object, slot_object)), so
 * gtk_widget_destroy or gtk_widget_hide act on it; the button stops calling
 * once slot_object is finalized.
 * widget_ptr (GtkWidget **) receives the button when not NULL. The is_default
 * button is pressed by Return anywhere in the dialog (outside multi-line text);
 * the answers_close button is "clicked" when the window is closed or Escape is
 * pressed (without one, Escape destroys the dialog). An insensitive button is
 * not pressed by either. help_func (help_data) runs on F1. The dialog is a
 * GtkWindow, not shown yet; it comes up focused when shown. */
GtkWidget *kelo_dialog_new(const gchar *title, const gchar *role, KeloHelpFunc help_func,
                           const gchar *help_data, GtkWindowPosition position,
                           gboolean allow_shrink, gboolean allow_grow, gboolean auto_shrink,
                           ...) G_GNUC_NULL_TERMINATED;
GtkWidget *kelo_dialog_get_content_area(GtkWidget *dialog); /* the main area to fill */
/* Help on a plain window (file choosers): F1 calls help_func (help_data). */
void kelo_help_connect(GtkWidget *window, KeloHelpFunc help_func, const gchar *help_data);
void kelo_standard_help_func(const gchar *help_data);

GtkWidget *kelo_query_string_box(const gchar *title, KeloHelpFunc help_func,
                                 const gchar *help_data, const gchar *message,
                                 const gchar *initial, GObject *object, const gchar *signal,
                                 void (*callback)(GtkWidget *, gchar *, gpointer), gpointer data);
/* Both boxes are shown at once and destroy themselves after an answer, and
 * when `object` (not NULL) emits `signal` (NULL: "destroy" of a widget). The
 * string box's OK (the default) calls callback (box, text, data) with a newly
 * allocated copy of the text that the callback owns; Cancel and closing call
 * nothing. The boolean box's callback (box, answer, data) gets TRUE for the
 * true button (the default) and FALSE for the false button, Escape and
 * closing; icon_name is a themed icon name or NULL. */
GtkWidget *kelo_query_boolean_box(const gchar *title, KeloHelpFunc help_func,
                                  const gchar *help_data, const gchar *icon_name,
                                  const gchar *message, const gchar *true_button,
                                  const gchar *false_button, GObject *object, const gchar *signal,
                                  void (*callback)(GtkWidget *, gboolean, gpointer),
                                  gpointer data);

/* ---- Tooltips ------------------------------------------------------------------ */

void kelo_help_init(void);
void kelo_help_free(void);
void kelo_help_set_help_data(GtkWidget *widget, const gchar *tooltip, const gchar *help_id);

/* ---- Layout and controls ------------------------------------------------------- */

/* A titled frame, etched in, holding child. */
GtkWidget *kelo_framed(const gchar *title, GtkWidget *child);
/* A grid with these row and column spacings and border width. */
GtkWidget *kelo_grid_new(guint row_spacing, guint column_spacing, guint border_width);

/* A label (when label_text is not NULL) in column `column` and the widget in
 * column + 1 spanning colspan columns, in one grid row; with left_align the
 * widget keeps its own width at the start of its cells. Returns the label
 * (NULL without one), whose mnemonic widget is the widget. */
GtkWidget *kelo_table_attach_aligned(GtkGrid *table, gint column, gint row,
                                     const gchar *label_text, gfloat xalign, gfloat yalign,
                                     GtkWidget *widget, gint colspan, gboolean left_align);

/* Label, slider and numeric entry in one grid row, sharing the returned
 * adjustment. With constrain FALSE the entry accepts entry_lower..entry_upper
 * beyond the slider's range. Page size is 0, so lower..upper is reachable.
 * Unconstrained, the slider has an adjustment of its own kept in step with
 * the returned one; "value_changed" of the returned adjustment fires for a
 * change made with either control, and its value may lie beyond the slider. */
GtkAdjustment *kelo_scale_entry_new(GtkGrid *table, gint column, gint row, const gchar *text,
                                    gint scale_width, gint entry_width, gdouble value,
                                    gdouble lower, gdouble upper, gdouble step_increment,
                                    gdouble page_increment, guint digits, gboolean constrain,
                                    gdouble entry_lower, gdouble entry_upper,
                                    const gchar *tooltip, const gchar *help_id);
GtkWidget *kelo_scale_entry_get_label(GtkAdjustment *adj);
GtkWidget *kelo_scale_entry_get_scale(GtkAdjustment *adj);
GtkWidget *kelo_scale_entry_get_spinbutton(GtkAdjustment *adj);
void kelo_scale_entry_set_sensitive(GtkAdjustment *adj, gboolean sensitive);

/* kelo_radio_group_new2 (in_frame, frame_title, callback, data, initial,
 *                        label, value (gpointer, GINT_TO_POINTER), widget_ptr, ...,
 *                        NULL)
 * Returns the frame (in_frame) or the vertical box holding the buttons; in both
 * cases kelo_radio_group_get_box gives the box, so more widgets can be packed
 * under the buttons. Each button carries its value ("kelo-item-data"); the one
 * equal to initial is active. callback is connected to "toggled" of every
 * button with data once the initial button is active, so building the group
 * calls nothing. */
GtkWidget *kelo_radio_group_new2(gboolean in_frame, const gchar *frame_title,
                                 GCallback callback, gpointer data, gpointer initial,
                                 ...) G_GNUC_NULL_TERMINATED;
GtkWidget *kelo_radio_group_get_box(GtkWidget *group);

/* kelo_option_menu_new2 (menu_only, callback, data, initial,
 *                        label, value, widget_ptr, ..., NULL)
 * A combo box of labelled items carrying values; the initial value's item is
 * shown. callback (GtkWidget *item, gpointer data) runs on every change with a
 * per-item widget whose "kelo-item-data" is the value (as the older menu items
 * did), so kelo_menu_item_update works unchanged. widget_ptr receives that
 * per-item widget; gtk_widget_set_sensitive on it greys the item out. Showing
 * an item from code (initial, set_history) calls no callback. menu_only has
 * no meaning here. */
GtkWidget *kelo_option_menu_new2(gboolean menu_only, GCallback callback, gpointer data,
                                 gpointer initial, ...) G_GNUC_NULL_TERMINATED;
/* Insert an item at position (0 = top, -1 = end) with its own callback; the
 * shown item stays the same. Returns the item's widget. */
GtkWidget *kelo_option_menu_insert(GtkWidget *option_menu, gint position, const gchar *label,
                                   gpointer value, GCallback callback, gpointer data);
/* Show the item whose value equals value (the old "history"). */
void kelo_option_menu_set_history(GtkWidget *option_menu, gpointer value);
void kelo_option_menu_set_history_index(GtkWidget *option_menu, gint index);

GtkWidget *kelo_spin_button_new(GtkAdjustment **adjustment, gdouble value, gdouble lower,
                                gdouble upper, gdouble step_increment, gdouble page_increment,
                                gdouble page_size, gdouble climb_rate, guint digits);

/* A swatch button editing bpp bytes at color (3: RGB, 4: RGBA). Emits
 * "color_changed" after the user chose a colour and the bytes were written. */
GtkWidget *kelo_color_button_new(const gchar *title, gint width, gint height, guchar *color,
                                 gint bpp);
void kelo_color_button_update(GtkWidget *button); /* re-read the bytes and redraw */

/* A two-field size entry (X and Y) with a unit menu; values in the unit shown,
 * reference values in pixels. x and y are the initial reference values, kept
 * within lower_boundary..upper_boundary; xres and yres are pixels per inch;
 * size_0 and size_100 are the pixels shown as 0 % and 100 %. Signals (no
 * arguments) "value_changed" on every change of a shown value (unit changes
 * too) and "refval_changed" when a reference value changed; set_refval emits
 * both. With the chain button active, a change of one field moves the other
 * (to the same value, or keeping the ratio with chain_constrains_ratio). */
GtkWidget *kelo_coordinates_new(KeloUnit unit, const gchar *unit_format, gboolean menu_show_pixels,
                                gboolean menu_show_percent, gint spinbutton_width,
                                gboolean update_by_size, gboolean chainbutton_active,
                                gboolean chain_constrains_ratio, const gchar *xlabel, gdouble x,
                                gdouble xres, gdouble lower_boundary_x,
                                gdouble upper_boundary_x, gdouble xsize_0, gdouble xsize_100,
                                const gchar *ylabel, gdouble y, gdouble yres,
                                gdouble lower_boundary_y, gdouble upper_boundary_y,
                                gdouble ysize_0, gdouble ysize_100);
gdouble kelo_coordinates_get_refval(GtkWidget *coordinates, gint field);
void kelo_coordinates_set_refval(GtkWidget *coordinates, gint field, gdouble value);
GtkWidget *kelo_coordinates_get_chainbutton(GtkWidget *coordinates);

/* A seed spin button (writing *seed) and a "Time" toggle writing time_true or
 * time_false into *use_time; the seed is insensitive while the time is used. */
GtkWidget *kelo_random_seed_new(gint *seed, gint *use_time, gint time_true, gint time_false);
GtkWidget *kelo_random_seed_get_spinbutton(GtkWidget *seed_widget);
GtkWidget *kelo_random_seed_get_togglebutton(GtkWidget *seed_widget);

/* A menu of every drawable of every open image passing constraint (image_id,
 * drawable_id, data). callback (drawable_id, data) is called once while the
 * menu is built, with active_drawable when it passes (else the first passing
 * drawable, else -1 with an insensitive "(none)" item), and on every choice.
 * Labels read "<file basename>-<image id>/<drawable name>-<drawable id>". Use
 * kelo_option_menu_insert to put items of the plug-in's own at the top. */
typedef gint (*KeloConstraintFunc)(gint32 image_id, gint32 drawable_id, gpointer data);
typedef void (*KeloMenuCallback)(gint32 id, gpointer data);
GtkWidget *kelo_drawable_menu_new(KeloConstraintFunc constraint, KeloMenuCallback callback,
                                  gpointer data, gint32 active_drawable);

/* ---- Update helpers (connect to "value_changed" / "toggled" / item change) ---- */

/* Truncates toward zero and clamps to the int32 range (NaN gives 0). */
void kelo_int_adjustment_update(GtkAdjustment *adjustment, gpointer data);
void kelo_double_adjustment_update(GtkAdjustment *adjustment, gpointer data);
void kelo_toggle_button_update(GtkWidget *widget, gpointer data);
void kelo_radio_button_update(GtkWidget *widget, gpointer data);
void kelo_menu_item_update(GtkWidget *widget, gpointer data);

/* ---- Row-by-row preview ---------------------------------------------------------- */

typedef enum { KELO_PREVIEW_COLOR, KELO_PREVIEW_GRAYSCALE } KeloPreviewType;

/* A fixed-size drawing area with a backing image (black at first; sides
 * clamped to 1..16384); takes button presses. */
GtkWidget *kelo_preview_new(KeloPreviewType type, gint width, gint height);
/* Draw width pixels (3 bytes each, or 1 for grayscale) at (x, y); clipped. */
void kelo_preview_draw_row(GtkWidget *preview, const guchar *data, gint x, gint y, gint width);
/* Queue a redraw of the whole preview or of rows y..y+height-1. */
void kelo_preview_redraw(GtkWidget *preview);
void kelo_preview_redraw_band(GtkWidget *preview, gint y, gint height);
gint kelo_preview_get_width(GtkWidget *preview);
gint kelo_preview_get_height(GtkWidget *preview);
/* The RGB bytes shown at (x, y) (gray previews give three equal bytes). */
void kelo_preview_get_pixel(GtkWidget *preview, gint x, gint y, guchar rgb[3]);

KELO_API_END
#ifdef __cplusplus
}
#endif

#endif /* KELOUI_H */
