// Two linked size fields (X and Y) with a unit menu. The fields show values
// in the chosen unit; the reference values behind them are pixels.
#include <algorithm>
#include <cmath>
#include <string>

#include "keloui_private.h"

namespace {

// Keeps the size of each axis in pixels and derives the shown numbers from it whenever something
// changes. A user's edit reaches field_changed, which converts it to pixels, clamps it, moves the
// linked field if the chain button is on, redisplays both fields and emits the signals. A unit
// choice or a set_refval call goes through the same redisplay step, and the updating flag keeps
// that step from being taken for an edit. The spin buttons must exist before show_fields can run.
constexpr gdouble kFallbackResolution = 72.0;  // dpi when the image gives none that is usable

// spin and adj are borrowed: the grid holds the spin button, which holds the adjustment. set_field
// keeps lower <= upper and resolution > 0, and the clamping and conversions rely on both.
struct Field {
  GtkWidget *spin;
  GtkAdjustment *adj;
  gdouble refval;           // pixels
  gdouble resolution;       // pixels per inch
  gdouble lower, upper;     // refval bounds, pixels
  gdouble size_0, size_100; // pixels at 0 % and at 100 %
};

struct KeloCoordinates {
  GtkGrid parent;
  Field field[2];
  KeloUnit unit;
  // Null until kelo_coordinates_new has built the button, so field_changed tests it before reading
  // its state.
  GtkWidget *chain;
  gboolean chain_constrains_ratio;
  gboolean updating;  // fields being set from code, not by the user
};

struct KeloCoordinatesClass {
  GtkGridClass parent_class;
};

guint value_changed_signal = 0;
guint refval_changed_signal = 0;

GType kelo_coordinates_get_type();
G_DEFINE_TYPE(KeloCoordinates, kelo_coordinates, GTK_TYPE_GRID)

#define KELO_COORDINATES(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), kelo_coordinates_get_type(), KeloCoordinates))
#define KELO_IS_COORDINATES(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), kelo_coordinates_get_type()))

void kelo_coordinates_class_init(KeloCoordinatesClass *klass) {
  value_changed_signal = g_signal_new("value_changed", G_TYPE_FROM_CLASS(klass),
                                      G_SIGNAL_RUN_FIRST, 0, nullptr, nullptr, nullptr,
                                      G_TYPE_NONE, 0);
  refval_changed_signal = g_signal_new("refval_changed", G_TYPE_FROM_CLASS(klass),
                                       G_SIGNAL_RUN_FIRST, 0, nullptr, nullptr, nullptr,
                                       G_TYPE_NONE, 0);
}

void kelo_coordinates_init(KeloCoordinates *c) {
  for (Field &f : c->field) f = Field{nullptr, nullptr, 0, kFallbackResolution, 0, 0, 0, 100};
  c->unit = KELO_UNIT_PIXEL;
  c->chain = nullptr;
  c->chain_constrains_ratio = FALSE;
  c->updating = FALSE;
}

// Guards the public calls, which accept a plain GtkWidget: a null pointer or another type of
// widget logs a critical message and gives null, which the caller has to test.
KeloCoordinates *as_coordinates(GtkWidget *widget) {
  if (!KELO_IS_COORDINATES(widget)) {
    g_critical("%s: not a coordinate entry", G_STRFUNC);
    return nullptr;
  }
  return KELO_COORDINATES(widget);
}

// Relies on the enum order: the units strictly between KELO_UNIT_PIXEL and KELO_UNIT_END are
// converted through the resolution.
bool is_physical(KeloUnit unit) { return unit > KELO_UNIT_PIXEL && unit < KELO_UNIT_END; }

// The factor counts units per inch, so 600 pixels at 300 per inch with a factor of 25.4 show as
// 600 / 300 * 25.4 = 50.8. In percent, equal sizes would divide by zero and show 0 instead.
gdouble to_display(const Field &f, KeloUnit unit, gdouble refval) {
  if (unit == KELO_UNIT_PERCENT)
    return f.size_100 != f.size_0 ? (refval - f.size_0) / (f.size_100 - f.size_0) * 100.0 : 0.0;
  if (is_physical(unit)) return refval / f.resolution * kelo_unit_get_factor(unit);
  return refval;
}

// The inverse of to_display: with size_0 = 0 and size_100 = 640, 25 % gives 160 pixels. The result
// is not clamped, so the caller has to apply the bounds.
gdouble from_display(const Field &f, KeloUnit unit, gdouble value) {
  if (unit == KELO_UNIT_PERCENT) return f.size_0 + value / 100.0 * (f.size_100 - f.size_0);
  if (is_physical(unit)) {
    gdouble factor = kelo_unit_get_factor(unit);
    return factor > 0.0 ? value / factor * f.resolution : value;
  }
  return value;
}

// Enough decimals to tell one pixel from the next.
guint display_digits(const Field &f, KeloUnit unit) {
  gdouble pixels_per_unit = 1.0;
  if (unit == KELO_UNIT_PERCENT) {
    pixels_per_unit = std::fabs(f.size_100 - f.size_0) / 100.0;
  } else if (is_physical(unit)) {
    gdouble factor = kelo_unit_get_factor(unit);
    if (factor > 0.0) pixels_per_unit = f.resolution / factor;
  }
  // Negated so that a NaN would also end here with no decimals, before the logarithm.
  if (!(pixels_per_unit > 1.0)) return 0;
  // 300 pixels per unit give log10(300), about 2.48, hence 3 decimals.
  return static_cast<guint>(std::clamp(std::ceil(std::log10(pixels_per_unit)), 0.0, 6.0));
}

// Shows every field's reference value in the current unit.
void show_fields(KeloCoordinates *c) {
  // Put back at the end instead of FALSE, so that a nested call would not lift the guard of an
  // outer one.
  gboolean was = c->updating;
  // Configuring an adjustment can emit its value-changed signal; without the flag, field_changed
  // would convert the shown number back into pixels.
  c->updating = TRUE;
  for (Field &f : c->field) {
    // A percent scale with size_100 below size_0 runs backwards: pixels 0..100 with size_0 = 100
    // and size_100 = 0 give bounds of 100 and 0. The adjustment needs them in ascending order.
    gdouble a = to_display(f, c->unit, f.lower), b = to_display(f, c->unit, f.upper);
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(f.spin), display_digits(f, c->unit));
    gtk_adjustment_configure(f.adj, to_display(f, c->unit, f.refval), std::min(a, b),
                             std::max(a, b), 1.0, 10.0, 0.0);
  }
  c->updating = was;
}

// Call this after the pixel values and the fields are up to date, since handlers may read them.
void emit_changes(KeloCoordinates *c, gboolean refvals_changed) {
  g_signal_emit(c, value_changed_signal, 0);
  if (refvals_changed) g_signal_emit(c, refval_changed_signal, 0);
}

void field_changed(GtkAdjustment *adj, gpointer data) {
  KeloCoordinates *c = KELO_COORDINATES(data);
  if (c->updating) return;
  const int i = adj == c->field[0].adj ? 0 : 1;
  Field &f = c->field[i];
  Field &other = c->field[1 - i];
  const gdouble old = f.refval, other_old = other.refval;
  // Clamped before linking, so the other field follows the accepted value, not the one typed.
  f.refval = std::clamp(from_display(f, c->unit, gtk_adjustment_get_value(adj)), f.lower, f.upper);
  if (c->chain != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c->chain))) {
    gdouble linked = other.refval;
    // Without the ratio the other field copies this one. With it, a change from 100 to 150 moves a
    // 40 to 40 * 150 / 100 = 60; from an old value of 0 no ratio exists and the other field stays
    // put.
    if (!c->chain_constrains_ratio)
      linked = f.refval;
    else if (old != 0.0)
      linked = other.refval * f.refval / old;
    // std::clamp would let a NaN through, so in that case the other field keeps its value.
    if (!std::isnan(linked)) other.refval = std::clamp(linked, other.lower, other.upper);
  }
  show_fields(c);  // the linked field, and a value clamped into the bounds
  emit_changes(c, old != f.refval || other_old != other.refval);
}

// The pixels are not recomputed from the shown numbers, so switching units back and forth adds no
// rounding error.
void unit_chosen(GtkWidget *item, gpointer data) {
  KeloCoordinates *c = KELO_COORDINATES(data);
  c->unit = static_cast<KeloUnit>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), KELOUI_ITEM_DATA)));
  show_fields(c);
  emit_changes(c, FALSE);
}

const gchar *unit_name(KeloUnit unit, bool plural) {
  switch (unit) {
    case KELO_UNIT_PIXEL: return plural ? _("pixels") : _("pixel");
    case KELO_UNIT_INCH: return plural ? _("inches") : _("inch");
    case KELO_UNIT_MM: return plural ? _("millimeters") : _("millimeter");
    case KELO_UNIT_POINT: return plural ? _("points") : _("point");
    case KELO_UNIT_PICA: return plural ? _("picas") : _("pica");
    case KELO_UNIT_PERCENT: return _("percent");
    default: return "";
  }
}

// The menu label of a unit: "%a" abbreviation, "%s" name, "%p" plural name.
std::string unit_label(const gchar *format, KeloUnit unit) {
  std::string out;
  for (const gchar *p = format; *p != '\0'; p++) {
    // A % at the very end has no letter after it and is copied as it is.
    if (*p != '%' || p[1] == '\0') {
      out += *p;
      continue;
    }
    // Steps onto the letter, which the loop's own increment then passes. An unknown letter keeps
    // its %, so "%x" stays "%x".
    switch (*++p) {
      case 'a': {
        const gchar *abbreviation = kelo_unit_get_abbreviation(unit);
        out += abbreviation != nullptr ? abbreviation : "";
        break;
      }
      case 's': out += unit_name(unit, false); break;
      case 'p': out += unit_name(unit, true); break;
      case '%': out += '%'; break;
      default: out += '%'; out += *p; break;
    }
  }
  return out;
}

// Makes the caller's numbers fit for conversion: a NaN bound becomes an open one, an unusable
// resolution gets the fallback and a size that is not finite becomes 0.
void set_field(Field &f, gdouble value, gdouble resolution, gdouble lower, gdouble upper,
               gdouble size_0, gdouble size_100) {
  f.resolution = std::isfinite(resolution) && resolution > 0.0 ? resolution : kFallbackResolution;
  f.lower = std::isnan(lower) ? -G_MAXDOUBLE : lower;
  f.upper = std::isnan(upper) ? G_MAXDOUBLE : upper;
  // std::clamp is undefined when lower exceeds upper, so reversed bounds such as 500 and 10 are
  // swapped before the value is clamped.
  if (f.lower > f.upper) std::swap(f.lower, f.upper);
  f.size_0 = std::isfinite(size_0) ? size_0 : 0.0;
  f.size_100 = std::isfinite(size_100) ? size_100 : 0.0;
  f.refval = std::clamp(std::isnan(value) ? 0.0 : value, f.lower, f.upper);
}

}  // namespace

GtkWidget *kelo_coordinates_new(KeloUnit unit, const gchar *unit_format, gboolean menu_show_pixels,
                                gboolean menu_show_percent, gint spinbutton_width,
                                gboolean update_by_size, gboolean chainbutton_active,
                                gboolean chain_constrains_ratio, const gchar *xlabel, gdouble x,
                                gdouble xres, gdouble lower_boundary_x,
                                gdouble upper_boundary_x, gdouble xsize_0, gdouble xsize_100,
                                const gchar *ylabel, gdouble y, gdouble yres,
                                gdouble lower_boundary_y, gdouble upper_boundary_y,
                                gdouble ysize_0, gdouble ysize_100) {
  (void)update_by_size;  // values always follow the sizes and resolutions given
  KeloCoordinates *c = KELO_COORDINATES(g_object_new(kelo_coordinates_get_type(), nullptr));
  GtkGrid *grid = GTK_GRID(c);
  gtk_grid_set_column_spacing(grid, 4);
  gtk_grid_set_row_spacing(grid, 2);
  // Any other unit value becomes pixels, so that the menu below has an item for the current unit.
  if (!is_physical(unit) && unit != KELO_UNIT_PERCENT) unit = KELO_UNIT_PIXEL;
  c->unit = unit;
  c->chain_constrains_ratio = chain_constrains_ratio;
  set_field(c->field[0], x, xres, lower_boundary_x, upper_boundary_x, xsize_0, xsize_100);
  set_field(c->field[1], y, yres, lower_boundary_y, upper_boundary_y, ysize_0, ysize_100);

  const gchar *labels[2] = {xlabel, ylabel};
  for (int i = 0; i < 2; i++) {
    Field &f = c->field[i];
    f.adj = gtk_adjustment_new(0, 0, 0, 1, 10, 0);
    f.spin = keloui_shown(gtk_spin_button_new(f.adj, 1.0, 0));
    gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(f.spin), TRUE);
    if (spinbutton_width > 0) gtk_widget_set_size_request(f.spin, spinbutton_width, -1);
    gtk_grid_attach(grid, f.spin, 1, i, 1, 1);
    if (labels[i] != nullptr) {
      GtkWidget *label = keloui_shown(gtk_label_new(labels[i]));
      gtk_label_set_xalign(GTK_LABEL(label), 1.0f);
      gtk_label_set_mnemonic_widget(GTK_LABEL(label), f.spin);
      gtk_grid_attach(grid, label, 0, i, 1, 1);
    }
  }
  // Needs both spin buttons in place. The handlers are connected afterwards, as this first fill is
  // not an edit.
  show_fields(c);
  for (Field &f : c->field) g_signal_connect(f.adj, "value-changed", G_CALLBACK(field_changed), c);

  c->chain = keloui_shown(gtk_toggle_button_new());
  gtk_container_add(GTK_CONTAINER(c->chain),
                    keloui_shown(gtk_image_new_from_icon_name("insert-link-symbolic",
                                                              GTK_ICON_SIZE_BUTTON)));
  // field_changed reads this state at each edit, so switching the link on moves no field by
  // itself.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c->chain), chainbutton_active);
  kelo_help_set_help_data(c->chain, _("Keep the two values linked"), nullptr);
  gtk_widget_set_valign(c->chain, GTK_ALIGN_CENTER);
  gtk_grid_attach(grid, c->chain, 2, 0, 1, 2);

  GtkWidget *menu = kelo_option_menu_new2(FALSE, nullptr, nullptr, nullptr, nullptr);
  const gchar *format = unit_format != nullptr ? unit_format : "%a";
  for (int u = KELO_UNIT_PIXEL; u < KELO_UNIT_END; u++) {
    // The starting unit gets an item even when the caller asked to hide it, because the menu has
    // to show it; percent follows the same rule below.
    if (u == KELO_UNIT_PIXEL && !menu_show_pixels && unit != KELO_UNIT_PIXEL) continue;
    kelo_option_menu_insert(menu, -1, unit_label(format, KeloUnit(u)).c_str(),
                            GINT_TO_POINTER(u), G_CALLBACK(unit_chosen), c);
  }
  if (menu_show_percent || unit == KELO_UNIT_PERCENT)
    kelo_option_menu_insert(menu, -1, unit_label(format, KELO_UNIT_PERCENT).c_str(),
                            GINT_TO_POINTER(KELO_UNIT_PERCENT), G_CALLBACK(unit_chosen), c);
  kelo_option_menu_set_history(menu, GINT_TO_POINTER(unit));
  gtk_widget_set_valign(menu, GTK_ALIGN_CENTER);
  gtk_grid_attach(grid, menu, 3, 0, 1, 1);

  gtk_widget_show(GTK_WIDGET(c));
  return GTK_WIDGET(c);
}

// A wrong widget or index also gives 0.0, which a caller cannot tell from a true zero.
gdouble kelo_coordinates_get_refval(GtkWidget *coordinates, gint field) {
  KeloCoordinates *c = as_coordinates(coordinates);
  if (c == nullptr || field < 0 || field > 1) return 0.0;
  return c->field[field].refval;
}

void kelo_coordinates_set_refval(GtkWidget *coordinates, gint field, gdouble value) {
  KeloCoordinates *c = as_coordinates(coordinates);
  if (c == nullptr || field < 0 || field > 1 || std::isnan(value)) return;
  Field &f = c->field[field];
  value = std::clamp(value, f.lower, f.upper);
  // Compared after clamping: with an upper bound of 100 and the field already at 100, setting 150
  // emits nothing.
  if (value == f.refval) return;
  f.refval = value;
  // The chain is not applied on this path: the updating flag keeps field_changed out, so the other
  // field keeps its value.
  show_fields(c);
  emit_changes(c, TRUE);
}

// The button still belongs to the widget; no reference is added for the caller.
GtkWidget *kelo_coordinates_get_chainbutton(GtkWidget *coordinates) {
  KeloCoordinates *c = as_coordinates(coordinates);
  return c != nullptr ? c->chain : nullptr;
}
