/*
 * Runs both vector editors through one set of helpers that take a MapEditor and branch on its
 * orientation flag to reach the orientation or the size globals. Clicks, buttons and sliders
 * change the working copy, after which the previews are redrawn from it; pcvals receives the
 * edited vectors only in apply. The field preview evaluates that copy together with the exponent,
 * offset and Voronoi globals, so sync_field_controls has to run before it is drawn. While the code
 * sets controls itself, the ignore flag keeps their handlers from writing back into the copy.
 */
#include "map_editors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dialog.h"
#include "frame.h"
#include "keloui.h"
#include "orientmap.h"
#include "pages.h"
#include "ppmtool.h"
#include "preview.h"
#include "settings.h"
#include "sizemap.h"

// Both start with orientation true, the member's default; create_sizemap_dialog turns it off for
// the size editor before anything else uses that state.
MapEditor orientmap_editor, sizemap_editor;

namespace {

constexpr gint kMaxWorking = 49;  // a working copy holds 1 to 49 vectors
// Red marks the selected vector and gray the others; white marks the end a direction line points
// to, or the centre of a size cross.
const guchar kRed[3] = {255, 0, 0};
const guchar kGray[3] = {120, 120, 120};
const guchar kWhite[3] = {255, 255, 255};

// These four return references into the globals, so callers assign through them: selected(e) = 0
// changes the real selection. An index passed to pos_x or pos_y must be below count(e).
gint &count(const MapEditor &e) { return e.orientation ? numvect : numsmvect; }
gint &selected(const MapEditor &e) { return e.orientation ? selectedvector : selectedsmvector; }
double &pos_x(const MapEditor &e, gint i) { return e.orientation ? vector[i].x : smvector[i].x; }
double &pos_y(const MapEditor &e, gint i) { return e.orientation ? vector[i].y : smvector[i].y; }

// A preview coordinate from a fraction of the preview's side. Values come
// from stored records, so they are bounded (NaN gives 0) before converting.
double preview_coord(double fraction) {
  const double p = fraction * kPreviewSide;
  // Callers cast the result to int, and C++ leaves that conversion undefined for values int can't
  // hold. NaN fails both comparisons and so takes the 0.0 branch.
  return p >= -1000.0 && p <= 1000.0 ? p : 0.0;
}

// Lines drawn by the previews stay near the preview, whatever a record holds.
bool drawable_length(double length) { return length >= -1000.0 && length <= 1000.0; }

// The selection squeezed to the preview's size and darkened by the
// brightness slider (the brightness table commutes with the resampling).
void vector_background(const MapEditor &e, ppm_image *img) {
  // The slider at 0 gives factor 1.0, at 50 it gives 0.5. Its page size of 1 makes GTK stop it at
  // 99, so the factor doesn't fall below 0.01. Without a slider the value is that of its starting
  // position.
  const double factor =
      e.brightness != nullptr ? 1.0 - gtk_adjustment_get_value(e.brightness) / 100.0 : 0.5;
  // Darkening works on a copy, so moving the slider back up starts again from the undarkened
  // pixels.
  copyppm(squeezed_selection(), img);
  ppmbrightness(img, (float)factor, 1, 1, 1);
}

// Copies an image into the preview widget row by row, three bytes per pixel, and then asks for one
// redraw. Rows beyond the preview's side are dropped.
void show(GtkWidget *preview, const ppm_image &img) {
  for (gint y = 0; y < img.height && y < kPreviewSide; y++)
    kelo_preview_draw_row(preview, img.pixels + (size_t)y * img.width * 3, 0, y, img.width);
  kelo_preview_redraw(preview);
}

// Redraws the darkened selection with a mark for each vector. It also serves as the brightness
// slider's handler, and does nothing until the preview widget exists.
void update_vector_preview(MapEditor &e) {
  if (e.vectorprev == nullptr) return;
  ppm_image img = {0, 0, nullptr};
  vector_background(e, &img);
  for (gint i = 0; i < count(e); i++) {
    const guchar *color = i == selected(e) ? kRed : kGray;
    const double x = (int)preview_coord(pos_x(e, i)), y = (int)preview_coord(pos_y(e, i));
    if (e.orientation) {
      // The line follows angle, whereas the field evaluation reads dx and dy; code that changes
      // one must change the others too, or the two previews disagree.
      const double a = degtorad(vector[i].angle);
      // Half the line's length in pixels: strength 1 gives 1.75 + 6, about 7.7, and strength 5
      // about 14.7. The 6 keeps weak vectors visible.
      const double length = degtorad(vector[i].strength) * 100 + 6;
      const double dx = std::sin(a) * length, dy = std::cos(a) * length;
      // NaN fails this test as well, so a vector with an unusable angle or strength is left out
      // while the rest are still drawn.
      if (!drawable_length(dx) || !drawable_length(dy)) continue;
      drawline(&img, (float)(x - dx), (float)(y - dy), (float)(x + dx), (float)(y + dy), color);
      // With angle 0 the offsets are dx = 0 and dy = length, so the white dot is at the top of the
      // line; at 90 degrees it is at the left.
      putrgb(&img, (float)(x - dx), (float)(y - dy), kWhite);
    } else {
      drawline(&img, (float)(x - 5), (float)y, (float)(x + 5), (float)y, color);
      drawline(&img, (float)x, (float)(y - 5), (float)x, (float)(y + 5), color);
      putrgb(&img, (float)x, (float)y, kWhite);
    }
  }
  show(e.vectorprev, img);
  killppm(&img);
}

// Samples the working copy's field on a 10-pixel grid and draws the result at each point: a short
// line for a direction, a square for a size. It reads the globals and not the widgets, so they
// must be in step with the controls beforehand.
void update_field_preview(MapEditor &e) {
  if (e.fieldprev == nullptr) return;
  ppm_image img = {0, 0, nullptr};
  newppm(&img, kPreviewSide, kPreviewSide);
  for (gint j = 6; j < kPreviewSide - 10; j += 10)
    for (gint i = 6; i < kPreviewSide - 10; i += 10) {
      // Fractions of the side, the coordinates the vectors are stored in; source 0 in the calls
      // below selects the working copy.
      const double x = i / (double)kPreviewSide, y = j / (double)kPreviewSide;
      if (e.orientation) {
        const double a = degtorad(getdir(x, y, 0));
        // getdir returns NaN where the weights add up to zero; such a point stays without a line.
        if (!std::isfinite(a)) continue;
        const double dx = 4 * std::sin(a), dy = 4 * std::cos(a);
        drawline(&img, (float)(i - dx), (float)(j - dy), (float)(i + dx), (float)(j + dy), kGray);
        putrgb(&img, (float)(i - dx), (float)(j - dy), kWhite);
      } else {
        // Half the square's side: a size of 1 gives 5, so the square is 10 pixels wide and just
        // meets its neighbours on the grid.
        const double s = getsiz(x, y, 0) * 5;
        if (!std::isfinite(s)) continue;
        const float l = (float)(i - s), r = (float)(i + s), t = (float)(j - s), b = (float)(j + s);
        drawline(&img, l, t, r, t, kGray);
        drawline(&img, r, t, r, b, kGray);
        drawline(&img, r, b, l, b, kGray);
        drawline(&img, l, b, l, t, kGray);
      }
    }
  show(e.fieldprev, img);
  killppm(&img);
}

void update_previews(MapEditor &e) {
  update_vector_preview(e);
  update_field_preview(e);
}

// The selected vector into the sliders (and kind radios), handlers idle.
void update_sliders(MapEditor &e) {
  // Before the window is built the controls are null pointers, so the button and mouse functions
  // can still change the working copy without it.
  if (e.window == nullptr) return;
  // Setting an adjustment runs its handler. With ignore unset, value_moved would store the
  // slider's number, clamped to its range, over the vector's own value merely because the vector
  // was selected.
  e.ignore = TRUE;
  const gint s = selected(e);
  if (e.orientation) {
    gtk_adjustment_set_value(e.value, vector[s].angle);
    gtk_adjustment_set_value(e.strength, vector[s].strength);
    const gint kind = vector[s].kind;
    // A kind outside 0 to 3 has no radio button and would index past kinds, so the radios then
    // keep their earlier state.
    if (kind >= 0 && kind < 4)
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(e.kinds[kind]), TRUE);
  } else {
    gtk_adjustment_set_value(e.value, smvector[s].size);
    gtk_adjustment_set_value(e.strength, smvector[s].strength);
  }
  e.ignore = FALSE;
}

// The exponent, offset and Voronoi controls that getdir / getsiz read for the
// working copy.
void sync_field_controls(const MapEditor &e) {
  // Only the orientation editor has an offset slider; e.angoff stays null in the size editor and
  // must not be read there.
  if (e.orientation) {
    vector_strexp = gtk_adjustment_get_value(e.strexp);
    vector_angoff = gtk_adjustment_get_value(e.angoff);
    vector_voronoi = check_value(e.voronoi);
  } else {
    smvector_strexp = gtk_adjustment_get_value(e.strexp);
    smvector_voronoi = check_value(e.voronoi);
  }
}

// The controls read from pcvals, then the working copy's field values.
void field_controls_from_record(MapEditor &e) {
  // The handlers stay idle because each would copy all the controls into the globals while only
  // some of them hold the record's values.
  e.ignore = TRUE;
  if (e.orientation) {
    gtk_adjustment_set_value(e.strexp, pcvals.orientstrexp);
    gtk_adjustment_set_value(e.angoff, pcvals.orientangoff);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(e.voronoi), pcvals.orientvoronoi != 0);
  } else {
    gtk_adjustment_set_value(e.strexp, pcvals.sizestrexp);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(e.voronoi), pcvals.sizevoronoi != 0);
  }
  e.ignore = FALSE;
  // With the handlers idle, nothing else has updated the globals. Reading them back from the
  // widgets gives the previews the values the sliders accepted, clamped where the record lay
  // outside their range.
  sync_field_controls(e);
}

// Replaces the working copy with the vectors in pcvals, dropping edits that were not applied. The
// result holds at least one vector and a selection inside it.
void reload(MapEditor &e) {
  if (e.orientation)
    initvectors();
  else
    initsmvectors();
}

// Appends a vector and selects it. At the limit the call changes nothing, not even the selection.
// The size argument matters to the size editor only; an orientation vector starts with the same
// values as the fallback in initvectors, apart from its position.
void add_vector(MapEditor &e, double x, double y, double size) {
  gint &n = count(e);
  if (n >= kMaxWorking) return;
  if (e.orientation)
    vector[n] = orient_vector_t{x, y, 0.0, 0.0, 1.0, 1.0, 0, 0};
  else
    smvector[n] = size_vector_t{x, y, size, 1.0};
  // The new vector's index is the old count, so this has to come before the increment.
  selected(e) = n;
  n++;
}

// Moves the selection by step and wraps at both ends. The field preview is not redrawn, because
// the selection has no influence on the field.
void step_selection(MapEditor &e, gint step) {
  const gint n = count(e);
  // In C++ the remainder of a negative number is negative, hence the added n: from 0 with step -1
  // and 5 vectors, -1 % 5 is -1, then 4. The count must be at least 1, or the division is by zero.
  selected(e) = ((selected(e) + step) % n + n) % n;
  update_sliders(e);
  update_vector_preview(e);
}

// Puts the new vector in the centre of the preview, ready to be moved with a left click.
void add_clicked(MapEditor &e) {
  add_vector(e, 0.5, 0.5, 50.0);
  update_sliders(e);
  update_previews(e);
}

void delete_clicked(MapEditor &e) {
  gint &n = count(e);
  // The last vector can't be deleted: the sliders and step_selection rely on there being one to
  // select.
  if (n <= 1) return;
  // Vectors after the selected one move down a place. With 5 vectors and s = 2, the two at 3 and 4
  // are moved; the ranges overlap, which memmove permits and memcpy does not.
  const gint s = selected(e);
  if (e.orientation)
    std::memmove(&vector[s], &vector[s + 1], sizeof vector[0] * (size_t)(n - s - 1));
  else
    std::memmove(&smvector[s], &smvector[s + 1], sizeof smvector[0] * (size_t)(n - s - 1));
  n--;
  // The selection now names the vector that followed the deleted one; if the last was deleted
  // there is none, and it goes to the first.
  if (s >= n) selected(e) = 0;
  update_sliders(e);
  update_previews(e);
}

// Button 1 moves the selected vector, button 2 adds one, and button 3 turns the selected
// orientation vector. Anything else, including button 3 in the size editor, returns without a
// redraw. Preview pixels become fractions by dividing by the side.
void map_clicked(MapEditor &e, gint button, gdouble ex, gdouble ey) {
  const gint s = selected(e);
  if (button == 1) {
    pos_x(e, s) = ex / kPreviewSide;
    pos_y(e, s) = ey / kPreviewSide;
  } else if (button == 2) {
    add_vector(e, ex / kPreviewSide, ey / kPreviewSide, 0.0);
  } else if (button == 3 && e.orientation) {
    // Taken as vector minus mouse, sine part first, to match the way the preview draws its white
    // end. A click straight above the vector gives 0 degrees, one straight to its left gives 90,
    // so the white end turns to the mouse.
    const double t = std::atan2(vector[s].x * kPreviewSide - ex, vector[s].y * kPreviewSide - ey);
    // radtodeg turns a negative angle into one below 360, which fits the slider: a click straight
    // to the right gives -90, stored as 270.
    vector[s].angle = radtodeg(t);
    vector[s].dx = std::sin(t);
    vector[s].dy = std::cos(t);
  } else {
    return;
  }
  update_sliders(e);
  update_previews(e);
}

gboolean preview_pressed(GtkWidget *, GdkEventButton *event, gpointer data) {
  // GTK sends additional double and triple click events after the plain presses. Letting them
  // through would, for example, add a further vector on a middle double click.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  auto *e = static_cast<MapEditor *>(data);
  map_clicked(*e, (gint)event->button, event->x, event->y);
  return TRUE;
}

// Handler of the "Angle:" or "Size:" slider. The angle's sine and cosine are stored with it, since
// the field is computed from dx and dy.
void value_moved(GtkAdjustment *adjustment, gpointer data) {
  auto *e = static_cast<MapEditor *>(data);
  if (e->ignore) return;
  const gint s = selected(*e);
  const double v = gtk_adjustment_get_value(adjustment);
  if (e->orientation) {
    vector[s].angle = v;
    vector[s].dx = std::sin(degtorad(v));
    vector[s].dy = std::cos(degtorad(v));
  } else {
    smvector[s].size = v;
  }
  update_previews(*e);
}

// Strength is a vector's weight in the field and, in the orientation editor, also sets the length
// of its line, so both previews are redrawn.
void strength_moved(GtkAdjustment *adjustment, gpointer data) {
  auto *e = static_cast<MapEditor *>(data);
  if (e->ignore) return;
  const double v = gtk_adjustment_get_value(adjustment);
  if (e->orientation)
    vector[selected(*e)].strength = v;
  else
    smvector[selected(*e)].strength = v;
  update_previews(*e);
}

// "Strength exp.:", "Angle offset:" and "Voronoi": the field preview reads them.
void field_control_changed(GtkWidget *, gpointer data) {
  auto *e = static_cast<MapEditor *>(data);
  // Without this return, field_controls_from_record would set off a redraw for each control it
  // moves.
  if (e->ignore) return;
  sync_field_controls(*e);
  update_previews(*e);
}

void vectypeclick(GtkWidget *button, gpointer data) {
  auto *e = static_cast<MapEditor *>(data);
  // Choosing a radio button emits "toggled" twice, once for the button switched off and once for
  // the one switched on; only the latter sets the kind.
  if (e->ignore || !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) return;
  for (gint k = 0; k < 4; k++)
    if (e->kinds[k] == button) vector[selectedvector].kind = k;
  update_previews(*e);
}

// Writes the working copy and the field controls into pcvals. Only the counted vectors are copied,
// so the stored count must be written along with them; entries beyond it keep old contents.
void apply(MapEditor &e) {
  sync_field_controls(e);
  if (e.orientation) {
    std::copy(vector, vector + numvect, pcvals.orientvector);
    pcvals.numorientvector = numvect;
    pcvals.orientstrexp = vector_strexp;
    pcvals.orientangoff = vector_angoff;
    pcvals.orientvoronoi = vector_voronoi;
  } else {
    std::copy(smvector, smvector + numsmvect, pcvals.sizevector);
    pcvals.numsizevector = numsmvect;
    pcvals.sizestrexp = smvector_strexp;
    pcvals.sizevoronoi = smvector_voronoi;
  }
}

void ok_clicked(GtkWidget *, gpointer data) {
  auto *e = static_cast<MapEditor *>(data);
  apply(*e);
  // The window is hidden and not destroyed, so its controls and signal connections serve the next
  // opening.
  gtk_widget_hide(e->window);
}

void apply_clicked(GtkWidget *, gpointer data) { apply(*static_cast<MapEditor *>(data)); }
// Cancelling leaves the edits in the working copy but pcvals as it was; the next opening reloads
// the copy and so discards them. Changes already applied stay.
void cancel_clicked(GtkWidget *, gpointer data) {
  gtk_widget_hide(static_cast<MapEditor *>(data)->window);
}

// Clears the widget pointers once the window is gone, so that open_editor builds a new one and the
// null checks elsewhere hold.
void editor_destroyed(GtkWidget *, gpointer data) {
  auto *e = static_cast<MapEditor *>(data);
  *e = MapEditor{};
  // The reset has put orientation back to true, which would be wrong for the size editor, so it is
  // worked out again from the address passed as data.
  e->orientation = data == &orientmap_editor;
}

// Connects without user data: the callbacks given here, such as prevclick and smprevclick, each
// name their own editor.
GtkWidget *button_new(const gchar *label, const gchar *tooltip, GCallback callback) {
  GtkWidget *button = gtk_button_new_with_label(label);
  kelo_help_set_help_data(button, tooltip, nullptr);
  g_signal_connect(button, "clicked", callback, nullptr);
  return button;
}

// The wording, slider limit and button callbacks in which the two windows differ. It is needed
// only while build_editor runs, so the callers keep it on the stack.
struct EditorTexts {
  const gchar *title, *frame, *frame_tip;
  const gchar *prev_tip, *next_tip, *add_tip, *kill_tip;
  const gchar *value_label, *value_tip;
  gdouble value_upper;
  const gchar *strength_tip, *voronoi_tip;
  GCallback prev, next, add, kill;
};

// Creates the window and its controls and stores in e those that are used later. Filling them from
// the vectors and drawing the previews is left to open_editor.
void build_editor(MapEditor &e, const EditorTexts &t) {
  e.window = kelo_dialog_new(t.title, "brushmill", nullptr, nullptr, GTK_WIN_POS_MOUSE, FALSE,
                             TRUE, FALSE,
                             _("OK"), G_CALLBACK(ok_clicked), &e, nullptr, nullptr, TRUE, FALSE,
                             _("Apply"), G_CALLBACK(apply_clicked), &e, nullptr, nullptr, FALSE,
                             FALSE,
                             _("Cancel"), G_CALLBACK(cancel_clicked), &e, nullptr, nullptr,
                             FALSE, TRUE,
                             nullptr);
  g_signal_connect(e.window, "destroy", G_CALLBACK(editor_destroyed), &e);
  GtkWidget *content = kelo_dialog_get_content_area(e.window);

  GtkWidget *previews = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 5);
  gtk_box_pack_start(GTK_BOX(content), previews, FALSE, FALSE, 0);
  GtkWidget *frame = gtk_frame_new(t.frame);
  gtk_box_pack_start(GTK_BOX(previews), frame, FALSE, FALSE, 0);
  GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  gtk_container_set_border_width(GTK_CONTAINER(row), 4);
  gtk_container_add(GTK_CONTAINER(frame), row);
  e.vectorprev = kelo_preview_new(KELO_PREVIEW_COLOR, kPreviewSide, kPreviewSide);
  kelo_help_set_help_data(e.vectorprev, t.frame_tip, nullptr);
  g_signal_connect(e.vectorprev, "button-press-event", G_CALLBACK(preview_pressed), &e);
  gtk_box_pack_start(GTK_BOX(row), e.vectorprev, FALSE, FALSE, 0);
  e.brightness = gtk_adjustment_new(50, 0, 100, 1, 1, 1);
  GtkWidget *scale = gtk_scale_new(GTK_ORIENTATION_VERTICAL, e.brightness);
  gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
  kelo_help_set_help_data(scale, _("Adjust the preview's brightness"), nullptr);
  gtk_box_pack_start(GTK_BOX(row), scale, FALSE, FALSE, 0);
  // The swapped connection hands the editor over as the first argument. Brightness affects only
  // the vector preview, so the field isn't evaluated again.
  g_signal_connect_swapped(e.brightness, "value_changed", G_CALLBACK(update_vector_preview), &e);

  GtkWidget *fieldframe = gtk_frame_new(_("Preview"));
  gtk_box_pack_start(GTK_BOX(previews), fieldframe, FALSE, FALSE, 0);
  e.fieldprev = kelo_preview_new(KELO_PREVIEW_COLOR, kPreviewSide, kPreviewSide);
  gtk_container_set_border_width(GTK_CONTAINER(fieldframe), 0);
  gtk_container_add(GTK_CONTAINER(fieldframe), e.fieldprev);

  GtkWidget *buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  gtk_box_set_homogeneous(GTK_BOX(buttons), TRUE);
  gtk_box_pack_start(GTK_BOX(content), buttons, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons), button_new("<<", t.prev_tip, t.prev), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(buttons), button_new(">>", t.next_tip, t.next), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(buttons), button_new(_("Add"), t.add_tip, t.add), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(buttons), button_new(_("Kill"), t.kill_tip, t.kill), TRUE, TRUE, 0);

  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_column_spacing(GTK_GRID(grid), 4);
  gtk_box_pack_start(GTK_BOX(content), grid, FALSE, FALSE, 0);
  e.value = page_slider(grid, 0, t.value_label, 0, 0, t.value_upper, 1, 1, t.value_tip);
  g_signal_connect(e.value, "value_changed", G_CALLBACK(value_moved), &e);
  e.strength = page_slider(grid, 1, _("Strength:"), 1, 0.1, 5.0, 0.1, 1, t.strength_tip);
  g_signal_connect(e.strength, "value_changed", G_CALLBACK(strength_moved), &e);
  // The optional rows shift those below: the orientation editor uses rows 2 to 5 for type,
  // exponent, offset and Voronoi, the size editor rows 2 and 3 for exponent and Voronoi.
  gint next_row = 2;
  if (e.orientation) {
    GtkWidget *types = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
    const gchar *labels[4] = {_("Normal"), _("Vortex"), _("Vortex2"), _("Vortex3")};
    for (gint k = 0; k < 4; k++) {
      // The first button starts the radio group and the others join it through kinds[0], so one
      // kind is active at a time.
      e.kinds[k] = k == 0 ? gtk_radio_button_new_with_label(nullptr, labels[k])
                          : gtk_radio_button_new_with_label_from_widget(
                                GTK_RADIO_BUTTON(e.kinds[0]), labels[k]);
      g_signal_connect(e.kinds[k], "toggled", G_CALLBACK(vectypeclick), &e);
      gtk_box_pack_start(GTK_BOX(types), e.kinds[k], FALSE, FALSE, 0);
    }
    kelo_table_attach_aligned(GTK_GRID(grid), 0, next_row++, _("Type:"), 1.0, 0.5, types, 1,
                              FALSE);
  }
  const double strexp = e.orientation ? pcvals.orientstrexp : pcvals.sizestrexp;
  e.strexp = page_slider(grid, next_row++, _("Strength exp.:"), strexp, 0.1, 10.9, 0.1, 1,
                         _("Change the exponent of the strength"), 150, TRUE, 0.1);
  g_signal_connect(e.strexp, "value_changed", G_CALLBACK(field_control_changed), &e);
  if (e.orientation) {
    e.angoff = page_slider(grid, next_row++, _("Angle offset:"), pcvals.orientangoff, 0, 360, 1,
                           1, _("Offset all vectors with a given angle"));
    g_signal_connect(e.angoff, "value_changed", G_CALLBACK(field_control_changed), &e);
  }
  e.voronoi = gtk_check_button_new_with_label(_("Voronoi"));
  // Set before the handler is connected, so that building the window doesn't trigger
  // field_control_changed.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(e.voronoi),
                               (e.orientation ? pcvals.orientvoronoi : pcvals.sizevoronoi) != 0);
  kelo_help_set_help_data(e.voronoi, t.voronoi_tip, nullptr);
  g_signal_connect(e.voronoi, "toggled", G_CALLBACK(field_control_changed), &e);
  gtk_grid_attach(GTK_GRID(grid), e.voronoi, 1, next_row, 1, 1);
}

// Opening: the rule becomes "Manual", the working copy is reloaded; a window
// that exists takes the record's field controls again.
void open_editor(MapEditor &e, const EditorTexts &texts) {
  if (e.orientation)
    orientchange(7);
  else
    sizechange(7);
  // The steps from here depend on their order: the reload makes the selection valid for
  // update_sliders, and the field controls fill the globals that the field preview reads.
  reload(e);
  if (e.window == nullptr)
    build_editor(e, texts);
  field_controls_from_record(e);
  update_sliders(e);
  update_previews(e);
  gtk_widget_show_all(e.window);
}

void refresh_from_record(MapEditor &e) {
  // A hidden window still counts as existing and is refreshed; one never built needs nothing, as
  // opening it loads the record anyway.
  if (e.window == nullptr) return;
  reload(e);
  field_controls_from_record(e);
  update_sliders(e);
  update_previews(e);
}

}  // namespace

void create_orientmap_dialog(GtkWidget *, gpointer) {
  // Set first, because each helper called by open_editor picks its globals by this flag.
  orientmap_editor.orientation = true;
  const EditorTexts texts = {
      _("Orientation Map Editor"), _("Vectors"),
      _("The vector-field. Left-click to move selected vector, Right-click to point it towards "
        "mouse, Middle-click to add a new vector."),
      _("Select previous vector"), _("Select next vector"), _("Add new vector"),
      _("Delete selected vector"), _("Angle:"), _("Change the angle of the selected vector"), 360,
      _("Change the strength of the selected vector"),
      _("Voronoi-mode makes only the vector closest to the given point have any influence"),
      G_CALLBACK(prevclick), G_CALLBACK(nextclick), G_CALLBACK(addclick),
      G_CALLBACK(deleteclick)};
  open_editor(orientmap_editor, texts);
}

void create_sizemap_dialog(GtkWidget *, gpointer) {
  // Overrides the default of true; otherwise this window would edit the orientation vectors.
  sizemap_editor.orientation = false;
  const EditorTexts texts = {
      _("Size Map Editor"), _("Smvectors"),
      _("The smvector-field. Left-click to move selected smvector, Right-click to point it "
        "towards mouse, Middle-click to add a new smvector."),
      _("Select previous smvector"), _("Select next smvector"), _("Add new smvector"),
      _("Delete selected smvector"), _("Size:"), _("Change the angle of the selected smvector"),
      100, _("Change the strength of the selected smvector"),
      _("Voronoi-mode makes only the smvector closest to the given point have any influence"),
      G_CALLBACK(smprevclick), G_CALLBACK(smnextclick), G_CALLBACK(smaddclick),
      G_CALLBACK(smdeleteclick)};
  open_editor(sizemap_editor, texts);
}

void update_orientmap_dialog(void) { refresh_from_record(orientmap_editor); }
void update_sizemap_dialog(void) { refresh_from_record(sizemap_editor); }

void destroy_map_editors(void) {
  // Destroying runs editor_destroyed, which sets the window pointer to null, so a second call
  // finds nothing to do.
  if (orientmap_editor.window != nullptr) gtk_widget_destroy(orientmap_editor.window);
  if (sizemap_editor.window != nullptr) gtk_widget_destroy(sizemap_editor.window);
}

void prevclick(GtkWidget *, gpointer) { step_selection(orientmap_editor, -1); }
void nextclick(GtkWidget *, gpointer) { step_selection(orientmap_editor, 1); }
void addclick(GtkWidget *, gpointer) { add_clicked(orientmap_editor); }
void deleteclick(GtkWidget *, gpointer) { delete_clicked(orientmap_editor); }
void smprevclick(GtkWidget *, gpointer) { step_selection(sizemap_editor, -1); }
void smnextclick(GtkWidget *, gpointer) { step_selection(sizemap_editor, 1); }
void smaddclick(GtkWidget *, gpointer) { add_clicked(sizemap_editor); }
void smdeleteclick(GtkWidget *, gpointer) { delete_clicked(sizemap_editor); }
void mapclick(gint button, gdouble x, gdouble y) { map_clicked(orientmap_editor, button, x, y); }
void smmapclick(gint button, gdouble x, gdouble y) { map_clicked(sizemap_editor, button, x, y); }
