// Palette colours, the host's gradients, and units.
#include "host_link.h"
#include "kelo.h"

using namespace kelo::lib;

namespace {

// The request's result is ignored on purpose: request() assigns reply only on success, so after a
// failure the colours it was constructed with are handed out. Each output pointer may be NULL.
void palette(bool foreground, guchar *red, guchar *green, guchar *blue) {
  kelo::protocol::PaletteReply reply;  // black on white without a host
  request(kelo::protocol::PaletteGet{}, reply);
  const uint8_t *c = foreground ? reply.foreground : reply.background;
  if (red) *red = c[0];
  if (green) *green = c[1];
  if (blue) *blue = c[2];
}

}  // namespace

void kelo_palette_get_foreground(guchar *red, guchar *green, guchar *blue) {
  palette(true, red, green, blue);
}

void kelo_palette_get_background(guchar *red, guchar *green, guchar *blue) {
  palette(false, red, green, blue);
}

gchar **kelo_gradients_get_list(gint *num_gradients) {
  kelo::protocol::StringListReply reply;
  request(kelo::protocol::GradientList{}, reply);
  // The extra slot holds the NULL terminator that g_strfreev relies on; the count reported below
  // leaves it out.
  gchar **list = g_new(gchar *, reply.items.size() + 1);
  for (size_t i = 0; i < reply.items.size(); i++) list[i] = g_strdup(reply.items[i].c_str());
  list[reply.items.size()] = nullptr;
  if (num_gradients) *num_gradients = gint(reply.items.size());
  return list;
}

gchar *kelo_gradients_get_active(void) {
  kelo::protocol::StringReply reply;
  request(kelo::protocol::GradientGetActive{}, reply);
  // The caller gets a string to free even when the request failed, never NULL.
  return g_strdup(reply.text.c_str());
}

void kelo_gradients_set_active(const gchar *name) {
  if (name) request_ack(kelo::protocol::GradientSetActive{name});
}

gdouble *kelo_gradients_sample_uniform(gint num_samples) {
  if (num_samples <= 0) return nullptr;
  // Zeroed before any check that can fail, so each later early return still gives the caller a
  // full-sized block. Widening to size_t first keeps the product from overflowing gint.
  gdouble *out = g_new0(gdouble, 4 * size_t(num_samples));
  if (num_samples > kelo::protocol::kMaxGradientSamples) {
    g_warning("kelo_gradients_sample_uniform: %d samples are more than the host gives (%d)",
              num_samples, kelo::protocol::kMaxGradientSamples);
    return out;
  }
  kelo::protocol::SampleReply reply;
  if (!request(kelo::protocol::GradientSample{num_samples}, reply)) return out;
  // The copy below trusts the reply's length, so it must match the buffer exactly: 5 samples need
  // 20 values, and a reply of 24 would write past the end.
  if (reply.values.size() != 4 * size_t(num_samples)) {
    lost("the host sent " + std::to_string(reply.values.size() / 4) + " gradient samples for " +
         std::to_string(num_samples));
    return out;
  }
  std::copy(reply.values.begin(), reply.values.end(), out);
  return out;
}

gdouble kelo_unit_get_factor(KeloUnit unit) {
  switch (unit) {
    case KELO_UNIT_INCH:
      return 1.0;
    case KELO_UNIT_MM:
      return 25.4;
    case KELO_UNIT_POINT:
      return 72.0;
    case KELO_UNIT_PICA:
      return 6.0;
    default:
      // Pixels and percent have no fixed length, so callers must test for 0 before dividing: 50.8
      // mm / 25.4 is 2 inches.
      return 0.0;
  }
}

// Returns string literals, which the caller must not free; unlisted units get one too, not NULL.
const gchar *kelo_unit_get_abbreviation(KeloUnit unit) {
  switch (unit) {
    case KELO_UNIT_PIXEL:
      return "px";
    case KELO_UNIT_INCH:
      return "in";
    case KELO_UNIT_MM:
      return "mm";
    case KELO_UNIT_POINT:
      return "pt";
    case KELO_UNIT_PICA:
      return "pc";
    case KELO_UNIT_PERCENT:
      return "%";
    default:
      return "";
  }
}
