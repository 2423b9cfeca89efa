/*
 * Turns the settings into a picture: cml_render seeds the C generator, fills a row of cells, then
 * alternates one lattice step with painting one band of pixel rows. A step runs one pass per
 * channel; the passes read the old rows of all three channels, and the rows swap only after the
 * last pass. A pass goes either cell by cell through CML_next_value or through tables of
 * precomputed function values, and both routes must round alike and draw random numbers in the
 * same order, or a seed would give different pictures. The row pointers in CmlLattice point into
 * its cells vector, so resize has to succeed before set-up or any step.
 */
#include "lattice.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "kelo.h"

namespace {

// The offset compose applies to x: 0.5 is compared as 0.50390625 or 0.49609375.
constexpr gdouble kD = 1.0 / 256.0;

// The update variants of the arrange modes.
enum Variant { STANDARD, AVERAGE, REVERSE, MULTIPLY };

// Modes 3, 4, 5 and 9 fall to STANDARD and modes 6 to 8 share MULTIPLY, because they differ only
// in the aux values that aux_of hands out.
Variant variant_of(gint arrange) {
  switch (arrange) {
    case 1: return AVERAGE;
    case 2: return REVERSE;
    case 6:
    case 7:
    case 8: return MULTIPLY;
    default: return STANDARD;
  }
}

// Index j of a row of size cells, taken cyclically.
inline gint wrap(gint64 j, gint size) {
  // The remainder takes the sign of j: with size 5, j = -1 gives -1, and adding size makes it 4.
  // size must not be 0.
  const gint64 r = j % size;
  return (gint)(r < 0 ? r + size : r);
}

// G (i): a triangle wave over the cell index.
gdouble gradient_of(gint i) { return std::fabs((gdouble)(i % 511) - 255.0) / 256.0; }

// base^p; the C library's pow is exact for p = 1, so that case skips it.
inline gdouble power_of(gdouble base, gdouble p) { return p == 1 ? base : std::pow(base, p); }

// Cases 7 to 14 apply the maximum or minimum on one side of x = 0.5 and pass f through elsewhere;
// x exactly 0.5 gives f. Case 7 with f = 0.2 gives 0.40390625 at x = 0.4 and 0.2 at x = 0.6.
gdouble compose(gint composition, gdouble f, gdouble x) {
  switch (composition) {
    case 1: return std::max(f, x);
    case 2: return std::max(f, x + kD);
    case 3: return std::max(f, x - kD);
    case 4: return std::min(f, x);
    case 5: return std::min(f, x + kD);
    case 6: return std::min(f, x - kD);
    case 7: return x < 0.5 ? std::max(f, x + kD) : f;
    case 8: return x > 0.5 ? std::max(f, x + kD) : f;
    case 9: return x < 0.5 ? std::max(f, x - kD) : f;
    case 10: return x > 0.5 ? std::max(f, x - kD) : f;
    case 11: return x < 0.5 ? std::min(f, x + kD) : f;
    case 12: return x > 0.5 ? std::min(f, x + kD) : f;
    case 13: return x < 0.5 ? std::min(f, x - kD) : f;
    case 14: return x > 0.5 ? std::min(f, x - kD) : f;
    default: return f;
  }
}

// What a channel's function needs besides x and p.
struct MapShape {
  gdouble n;  // subranges, at least 1
  gdouble k;
  gint composition;
};

MapShape shape_of(const cml_param *param) {
  // A range_num below 1 counts as one subrange, which also keeps the later division by n valid.
  return {param->range_num < 1 ? 1.0 : (gdouble)param->range_num, param->parameter_k,
          param->composition};
}

// Function type T at x with power p, then the composition; T = -1 stands
// for a type outside the table, whose function yields 0.
template <int T>
inline gdouble map_value(const MapShape &m, gdouble x, gdouble p) {
  // Types 0 to 2 return early, so the composition has no effect on them.
  if constexpr (T == 0 || T == 1) {
    return x;
  } else if constexpr (T == 2) {
    return m.k >= 0 && m.k <= 1 ? m.k : (m.k > 1 ? 1 : 0);
  } else {
    const gdouble k = m.k, n = m.n;
    // e is the subrange that x falls in and b the position inside it: n = 4 and x = 0.7 give 2.8,
    // so e = 2 and b = 0.8. x = 1 gives e = 4 and b = 0, the start of a further subrange.
    const gdouble e = std::trunc(n * x);
    const gdouble b = n * x - e;
    gdouble f = 0;
    if constexpr (T == 3 || T == 4) f = k * power_of(4 * b * (1 - b), p);
    if constexpr (T == 5 || T == 6) f = k * power_of(b, p);
    if constexpr (T == 7 || T == 8) f = k * (1 - power_of(b, p));
    if constexpr (T == 9 || T == 10) f = b < 0.5 ? 2 * k * b : 2 * k * (1 - b);
    if constexpr (T == 11 || T == 12) {
      const gdouble t = std::fabs(b - 0.5);
      // For p > 1 the sine is stretched and divided by its value at t = 0.5, so S still reaches 1
      // at the ends of the subrange. The mirroring for b < 0.5 then makes f climb from 0 through
      // 0.5 in the middle towards 1.
      const gdouble S = p > 1 ? std::sin(G_PI * t / p) / std::sin(G_PI / (2 * p))
                              : power_of(std::sin(G_PI * t), p);
      f = 0.5 + 0.5 * S;
      if (b < 0.5) f = 1 - f;
    }
    // Even types from 4 up squeeze f into its own subrange, giving a staircase: n = 4, e = 2 and f
    // = 0.5 yield 2.5 / 4 = 0.625. The odd types span the full height in each subrange.
    if constexpr (T >= 4 && T % 2 == 0) f = (e + f) / n;
    return m.composition == 0 ? f : compose(m.composition, f, x);
  }
}

// Calls fn with the function type as a compile-time constant, so that a
// loop over many cells chooses the formula once.
template <typename Fn>
inline auto with_function_type(gint function, Fn &&fn) {
  // integral_constant carries the number in its type, which lets fn use its argument as a template
  // parameter. All the calls must return the same type, since the return type is deduced.
  switch (function) {
    case 0: return fn(std::integral_constant<int, 0>{});
    case 1: return fn(std::integral_constant<int, 1>{});
    case 2: return fn(std::integral_constant<int, 2>{});
    case 3: return fn(std::integral_constant<int, 3>{});
    case 4: return fn(std::integral_constant<int, 4>{});
    case 5: return fn(std::integral_constant<int, 5>{});
    case 6: return fn(std::integral_constant<int, 6>{});
    case 7: return fn(std::integral_constant<int, 7>{});
    case 8: return fn(std::integral_constant<int, 8>{});
    case 9: return fn(std::integral_constant<int, 9>{});
    case 10: return fn(std::integral_constant<int, 10>{});
    case 11: return fn(std::integral_constant<int, 11>{});
    case 12: return fn(std::integral_constant<int, 12>{});
    default: return fn(std::integral_constant<int, -1>{});
  }
}

// Values leaving 0..1 wrap or are clamped; exactly 0 and 1 stay.
gdouble fit_range(const cml_param *param, gdouble value) {
  // Cyclic examples: 1.25 becomes 0.25, -0.25 becomes -0.25 + 1 = 0.75, and 2 becomes 0 although 1
  // stays 1.
  if (param->cyclic_range) {
    if (value > 1)
      value = value - std::trunc(value);
    else if (value < 0)
      value = value - std::floor(value);
  } else if (value < 0) {
    value = 0;
  } else if (value > 1) {
    value = 1;
  }
  // NaN fails every comparison above and leaves unchanged; cml_channel_byte later gives it byte 0.
  return value;
}

// The random kick: one draw, two more when it hits.
gdouble mutate(const cml_param *param, gdouble value) {
  // The draw is used up even at a rate of 0, and the number of draws depends on the outcome, so
  // each pass must call this once per cell in ascending order.
  if (cml_random() < param->mutation_rate) {
    // Drawn in its own statement because the order of two calls within one expression is not
    // fixed, and swapping them would change the picture.
    const gdouble amount = cml_random();
    value = value + amount * (cml_random() < 0.5 ? -param->mutation_dist : param->mutation_dist);
  }
  return value;
}

// Whether L gives the same result for every cell's power, so that one table of
// L over the row serves all cells.
gboolean power_is_uniform(const cml_param *param) {
  // Modes 6 to 8 also give each cell its own aux, but use it as an exponent outside L, so they
  // count as uniform.
  switch (param->arrange) {
    case 3:
    case 4:
    case 5:
    case 9:
      // Per-cell powers, which only these function types ignore.
      return param->function < 3 || param->function == 9 || param->function == 10 ||
             param->function >= CML_FUNCTION_COUNT;
    default: return TRUE;
  }
}

// One channel of one step, cell by cell as CML_next_value states it.
void channel_pass_plain(const cml_param *param, gint size, const gdouble *vec, const gdouble *c1,
                        const gdouble *c2, const gdouble *aux, gdouble *next) {
  for (gint i = 0; i < size; i++)
    next[i] = CML_next_value(vec, i, size, c1[i], c2[i], param, aux[i]);
}

// The same pass for the standard, reverse and multiply variants when the
// power is the same for every cell: L of each cell's own value is computed
// once and read by its neighbours, the sums keep CML_next_value's order of
// operations, and the random draws follow cell by cell as before.
void channel_pass_table(const cml_param *param, gint size, const gdouble *vec, const gdouble *c1,
                        const gdouble *c2, const gdouble *aux, gdouble *next,
                        gdouble *scratch) {
  const Variant variant = variant_of(param->arrange);
  // Right even in modes 3, 4, 5 and 9, where aux differs by cell: those get here only with
  // function types that ignore p.
  const gdouble p = param->power;
  const gboolean reverse = variant == REVERSE;
  // The three tables lie end to end in scratch, which resize makes at least 3 * size long.
  gdouble *lv = scratch, *lc = scratch + size, *ld = scratch + 2 * (gsize)size;
  const MapShape shape = shape_of(param);
  with_function_type(param->function, [&](auto type) {
    for (gint k = 0; k < size; k++) {
      lv[k] = map_value<type>(shape, reverse ? 1 - vec[k] : vec[k], p);
      lc[k] = map_value<type>(shape, reverse ? 1 - c1[k] : c1[k], p);
      ld[k] = map_value<type>(shape, reverse ? 1 - c2[k] : c2[k], p);
    }
  });

  const gint m = param->diffusion_dist;
  // An even m takes m / 2 full neighbours on each side; an odd m adds the next one out at half
  // weight. The weights sum to m either way: m = 3 gives 2 * (1 + 0.5) = 3.
  const gint half = m > 0 ? m / 2 : 0;
  const gboolean odd = m > 0 && m % 2 != 0;
  const gdouble es = param->env_sensitivity, cs = param->ch_sensitivity;
  const gdouble hold = 1 - param->mod_rate, mod_rate = param->mod_rate;
  // In the standard sum the shares add up to 1: es = 0.3 and cs = 0.2 leave the cell 0.5. With m =
  // 0 the neighbour share is dropped, not handed to the cell.
  const gdouble self = 1 - param->env_sensitivity - param->ch_sensitivity;
  const gint64 reach = (gint64)half + (odd ? 1 : 0);

  // The sums are grouped as in CML_next_value; regrouping could round differently, and the
  // difference would feed into later steps.
  auto finish = [&](gint i, gdouble env) {
    if (variant == MULTIPLY) {
      const gdouble total = 0.5 * (cs * lc[i] + env + cs * ld[i]) + self * lv[i];
      return hold * vec[i] + std::pow(mod_rate * total, aux[i]);
    }
    const gdouble total = 0.5 * cs * (lc[i] + ld[i]) + env + self * lv[i];
    return hold * vec[i] + mod_rate * total;
  };
  // For cells near the ends of the row, whose neighbours wrap round. A reach longer than the row
  // visits some cells more than once.
  auto edge_cell = [&](gint i) {
    gdouble env = 0;
    if (m > 0) {
      for (gint j = 1; j <= half; j++)
        env += es * (lv[wrap((gint64)i + j, size)] + lv[wrap((gint64)i - j, size)]);
      if (odd)
        env += 0.5 * es *
               (lv[wrap((gint64)i + half + 1, size)] + lv[wrap((gint64)i - half - 1, size)]);
      env = env / m;
    }
    next[i] = finish(i, env);
  };

  // Cells whose neighbours all lie inside the row read the table directly.
  const gint first = (gint)std::min<gint64>(reach, size);
  // With size 10 and reach 3, cells 0 to 2 and 7 to 9 wrap and 3 to 6 read directly. Taking the
  // maximum keeps last from falling below first on a short row, where every cell then wraps and
  // none is done twice.
  const gint last = (gint)std::max<gint64>(first, size - reach);
  for (gint i = 0; i < first; i++) edge_cell(i);
  if (m > 0) {
    // 0.5 * es * (...) already groups as (0.5 * es) * (...), so moving the product out of the loop
    // leaves the rounding unchanged.
    const gdouble half_es = 0.5 * es;
    for (gint i = first; i < last; i++) {
      gdouble env = 0;
      for (gint j = 1; j <= half; j++) env += es * (lv[i + j] + lv[i - j]);
      if (odd) env += half_es * (lv[i + half + 1] + lv[i - half - 1]);
      next[i] = finish(i, env / m);
    }
  } else {
    for (gint i = first; i < last; i++) next[i] = finish(i, 0);
  }
  for (gint i = last; i < size; i++) edge_cell(i);

  // Mutation can wait for its own loop because the sums draw no random numbers and read vec, not
  // next.
  for (gint i = 0; i < size; i++) next[i] = fit_range(param, mutate(param, next[i]));
}

void channel_pass(const cml_param *param, gint size, const gdouble *vec, const gdouble *c1,
                  const gdouble *c2, const gdouble *aux, gdouble *next, gdouble *scratch) {
  // AVERAGE applies L to the mean of the neighbours, which a table of L per cell cannot supply.
  if (variant_of(param->arrange) != AVERAGE && power_is_uniform(param))
    channel_pass_table(param, size, vec, c1, c2, aux, next, scratch);
  else
    channel_pass_plain(param, size, vec, c1, c2, aux, next);
}

// Called only during set-up, so these draws happen once per cell and come before those of the
// first step.
gdouble aux_of(const cml_param *param, gint i) {
  switch (param->arrange) {
    case 3: return 10 * cml_random();
    case 4: return cml_random();
    case 5: return gradient_of(i);
    case 6: return cml_random();
    case 7: return 2 * cml_random();
    case 8: return gradient_of(i);
    case 9: {
      // Without a positive distance no cell index is a multiple of it.
      const gint64 period = 2 * (gint64)param->diffusion_dist;
      // A distance of 4 makes the period 8, so cells 0, 8, 16 and so on get a random power.
      // Testing period first also avoids a remainder by zero.
      return period > 0 && i % period == 0 ? cml_random() : param->power;
    }
    default: return param->power;
  }
}

// Storage in cells and bytes, with every product checked.
gboolean checked_size(gsize a, gsize b, gsize *out) {
  // Tested by division because the product itself would already have wrapped round. On failure out
  // is left untouched.
  if (b != 0 && a > G_MAXSIZE / b) return FALSE;
  *out = a * b;
  return TRUE;
}

template <typename T>
gboolean grow(std::vector<T> &buffer, gsize wanted) {
  // Buffers do not shrink here, so a smaller render reuses the memory and may find old contents in
  // it.
  if (buffer.size() >= wanted) return TRUE;
  try {
    // Growing may move the storage and leave earlier pointers into it stale, which is why
    // CmlLattice::resize sets its row pointers afterwards.
    buffer.resize(wanted);
  } catch (const std::bad_alloc &) {
    return FALSE;
  } catch (const std::length_error &) {
    return FALSE;
  }
  return TRUE;
}

}  // namespace

// Both ends can occur, since rand may return RAND_MAX itself.
gdouble cml_random(void) { return (gdouble)rand() / RAND_MAX; }

// Chooses the formula anew on each call, where channel_pass_table does so once per pass; both end
// in map_value, so their results agree.
gdouble logistic_function(const cml_param *param, gdouble x, gdouble p) {
  const MapShape shape = shape_of(param);
  return with_function_type(param->function,
                            [&](auto type) { return map_value<type>(shape, x, p); });
}

gdouble CML_next_value(const gdouble *vec, gint i, gint size, gdouble c1, gdouble c2,
                       const cml_param *param, gdouble aux) {
  const Variant variant = variant_of(param->arrange);
  // aux is the power inside L, except in MULTIPLY, where it is the exponent of the whole sum and L
  // uses the shared power.
  const gdouble p = variant == MULTIPLY ? param->power : aux;
  auto L = [&](gdouble y) {
    return logistic_function(param, variant == REVERSE ? 1 - y : y, p);
  };
  auto at = [&](gint64 j) { return vec[wrap(j, size)]; };
  const gint m = param->diffusion_dist;
  const gint half = m > 0 ? m / 2 : 0;
  const gboolean odd = m > 0 && m % 2 != 0;
  const gdouble es = param->env_sensitivity, cs = param->ch_sensitivity;
  const gdouble hold = 1 - param->mod_rate;
  const gdouble self = 1 - param->env_sensitivity - param->ch_sensitivity;

  gdouble value;
  if (variant == AVERAGE) {
    // Here the neighbours are averaged before L is applied: values 0.2 and 0.6 with m = 2 give L
    // (0.4). The other variants average L of each neighbour.
    gdouble a = 0, neighbours = 0;
    if (m > 0) {
      for (gint j = 1; j <= half; j++) a += at((gint64)i + j) + at((gint64)i - j);
      if (odd) a += 0.5 * (at((gint64)i + half + 1) + at((gint64)i - half - 1));
      // With m = 0 the term stays 0 instead of becoming es * L (0), which need not be 0.
      neighbours = es * L(a / m);
    }
    const gdouble total = neighbours + 0.5 * cs * (L(c1) + L(c2)) + self * L(vec[i]);
    value = hold * vec[i] + param->mod_rate * total;
  } else {
    gdouble env = 0;
    if (m > 0) {
      for (gint j = 1; j <= half; j++) env += es * (L(at((gint64)i + j)) + L(at((gint64)i - j)));
      if (odd) env += 0.5 * es * (L(at((gint64)i + half + 1)) + L(at((gint64)i - half - 1)));
      env = env / m;
    }
    if (variant == MULTIPLY) {
      // The factor 0.5 covers env too, so neighbours weigh half as much as in the standard sum.
      const gdouble total = 0.5 * (cs * L(c1) + env + cs * L(c2)) + self * L(vec[i]);
      value = hold * vec[i] + std::pow(param->mod_rate * total, aux);
    } else {
      const gdouble total = 0.5 * cs * (L(c1) + L(c2)) + env + self * L(vec[i]);
      value = hold * vec[i] + param->mod_rate * total;
    }
  }
  // The kick comes before the range fit, so a kick past 0 or 1 is brought back.
  return fit_range(param, mutate(param, value));
}

gboolean CmlLattice::resize(gint cells_wanted) {
  gsize doubles = 0, table = 0;
  // A negative count is refused before the cast to gsize would turn it into a huge one.
  if (cells_wanted < 0 || !checked_size((gsize)cells_wanted, 9, &doubles) ||
      !checked_size((gsize)cells_wanted, 3, &table) || !grow(cells, doubles) ||
      !grow(scratch, table))
    return FALSE;
  // Only the part in use is cleared; the vector may be longer after an earlier, larger render.
  std::fill(cells.begin(), cells.begin() + (std::ptrdiff_t)doubles, 0.0);
  size = cells_wanted;
  gdouble *const base = cells.data();
  gdouble **const arrays[9] = {&h, &s, &v, &nh, &ns, &nv, &haux, &saux, &vaux};
  // Needed even when nothing grew: the row spacing follows cells_wanted, and earlier steps may
  // have left h and nh swapped.
  for (gsize a = 0; a < 9; a++) *arrays[a] = base + a * (gsize)cells_wanted;
  return TRUE;
}

// Assigning a fresh lattice frees the vectors and also resets size and the row pointers, so none
// is left pointing into freed storage.
void CmlLattice::release() {
  *this = CmlLattice();
}

void CML_compute_next_step(const Cellscape_vals *vals, CmlLattice *l) {
  const gint size = l->size;
  gdouble *scratch = l->scratch.data();
  // The order hue, saturation, value is part of the random sequence, as each pass makes its own
  // draws.
  channel_pass(&vals->hue, size, l->h, l->s, l->v, l->haux, l->nh, scratch);
  channel_pass(&vals->sat, size, l->s, l->v, l->h, l->saux, l->ns, scratch);
  channel_pass(&vals->val, size, l->v, l->h, l->s, l->vaux, l->nv, scratch);
  // Swapping any earlier would let the later passes read new values. Only pointers move; the old
  // rows become the next step's targets.
  std::swap(l->h, l->nh);
  std::swap(l->s, l->ns);
  std::swap(l->v, l->nv);
}

void cml_set_up_cells(const Cellscape_vals *vals, CmlLattice *l) {
  for (gint i = 0; i < l->size; i++) {
    // The three aux draws of a cell precede its state draws; reordering them would change what a
    // seed produces.
    l->haux[i] = aux_of(&vals->hue, i);
    l->saux[i] = aux_of(&vals->sat, i);
    l->vaux[i] = aux_of(&vals->val, i);
    gdouble h = 0, s = 0, v = 0;
    switch (vals->initial_value) {
      case 1: h = s = v = 0.5; break;
      case 2: h = s = v = 1; break;
      // A ramp that restarts every 256 cells: cell 300 gives 44 / 256 = 0.171875.
      case 4: h = s = v = (gdouble)(i % 256) / 256; break;
      case 5: h = s = v = gradient_of(i); break;
      case 6:
      // Modes 8 and 9 start like 6 and 7 but keep the stored seed, which cml_render replaces for 6
      // and 7.
      case 8:
        h = cml_random();
        s = cml_random();
        v = cml_random();
        break;
      case 7:
      case 9: h = s = v = cml_random(); break;
      default: break;  // all black; the image's first row comes later
    }
    l->h[i] = h;
    l->s[i] = s;
    l->v[i] = v;
  }
}

gint cml_channel_byte(const cml_param *param, gdouble x, gdouble factor) {
  // With a range of 0.2 to 0.8, x = 0.5 and factor 254 give 0.5 * 254 = 127. A range_l above
  // range_h inverts the channel.
  const gdouble byte = (param->range_l + (param->range_h - param->range_l) * x) * factor;
  // Checked before the cast because converting an out-of-range double to an integer is undefined.
  if (byte >= 0 && byte <= 255) return (gint)byte;
  return byte > 255 ? 255 : 0;
}

gboolean cml_render(Cellscape_vals *vals, CmlLattice *l, const CmlCanvas &canvas) {
  const gint W = canvas.width, H = canvas.height;
  if (W <= 0 || H <= 0) return FALSE;
  const gint scale = std::max(1, vals->scale);
  // Rounds up so that a partial block at the right edge gets a cell: W = 10 and scale = 4 give 9 /
  // 4 + 1 = 3.
  const gint cells = (W - 1) / scale + 1;
  const gint band = std::min(scale, H);
  gsize src_bytes = 0, out_bytes = 0;
  if (!checked_size((gsize)band * (gsize)W, canvas.src_bpp, &src_bytes) ||
      !checked_size((gsize)band * (gsize)W, canvas.out_bpp, &out_bytes) || !l->resize(cells) ||
      !grow(l->src_rows, src_bytes) || !grow(l->out_rows, out_bytes))
    return FALSE;

  // The storage checks come first, so a FALSE return leaves the seed alone. Storing the new seed
  // lets modes 8 and 9 repeat the random start of 6 and 7.
  if (vals->initial_value >= 0 && vals->initial_value <= 7)
    vals->seed = (gint32)(std::time(nullptr) % 32768);
  srand((unsigned)vals->seed);
  cml_set_up_cells(vals, l);

  guchar *const src = l->src_rows.data();
  const guint sbpp = canvas.src_bpp, obpp = canvas.out_bpp;
  auto source_hsv = [&](const guchar *pixel, gint *hsv) {
    hsv[0] = pixel[0];
    hsv[1] = canvas.src_gray ? pixel[0] : pixel[1];
    hsv[2] = canvas.src_gray ? pixel[0] : pixel[2];
    kelo_rgb_to_hsv(&hsv[0], &hsv[1], &hsv[2]);
  };
  if (vals->initial_value == 3) {
    canvas.read_rows(src, 0, 1);
    // Each cell samples the leftmost pixel of its block. A partial last block is left out and its
    // cell stays 0: W = 10 and scale = 4 set 2 of the 3 cells.
    const gint n = std::min(W / scale, cells);
    for (gint i = 0; i < n; i++) {
      gint hsv[3];
      source_hsv(src + (gsize)scale * i * sbpp, hsv);
      l->h[i] = (gdouble)hsv[0] / 255;
      l->s[i] = (gdouble)hsv[1] / 255;
      l->v[i] = (gdouble)hsv[2] / 255;
    }
  }

  // These steps advance the lattice without painting; an offset of 0 or less runs none.
  for (gint64 step = 0; step < vals->start_offset; step++) CML_compute_next_step(vals, l);

  // Function type 0 shows the image's own channel. The lattice still steps that channel, because
  // the others read it.
  const gboolean keep[3] = {vals->hue.function == 0, vals->sat.function == 0,
                            vals->val.function == 0};
  const gboolean reads_image = keep[0] || keep[1] || keep[2];
  const gboolean out_alpha = obpp == (canvas.out_gray ? 2u : 4u);
  const gint64 total_pixels = (gint64)W * H;
  // Gives about a hundred reports: 1000 x 500 pixels make it 5001. The added 1 keeps it from being
  // 0 for small areas.
  const gint64 cadence = total_pixels / 100 + 1;
  gint64 count = 0;
  std::vector<gint> colours((gsize)cells * 4);
  guchar *const out = l->out_rows.data();

  for (gint64 y = 0; y < H; y += scale) {
    const gint rows = (gint)std::min<gint64>(scale, H - y);
    if (reads_image) canvas.read_rows(src, (gint)y, rows);
    // Stepping precedes painting, so the initial row itself is never drawn.
    CML_compute_next_step(vals, l);
    for (gint i = 0; i < cells; i++) {
      gint *c = &colours[(gsize)i * 4];
      c[0] = cml_channel_byte(&vals->hue, l->h[i], 254);
      c[1] = cml_channel_byte(&vals->sat, l->s[i], 255);
      c[2] = cml_channel_byte(&vals->val, l->v[i], 255);
      c[3] = c[2];  // the value byte, for gray output
      // With no channel kept, a block has a single colour and one conversion per cell is enough.
      // Otherwise the conversion waits until each pixel's own channels are merged in.
      if (!canvas.out_gray && !reads_image) kelo_hsv_to_rgb(&c[0], &c[1], &c[2]);
    }
    for (gint r = 0; r < rows; r++) {
      guchar *const out_row = out + (gsize)r * W * obpp;
      const guchar *const src_row = src + (gsize)r * W * sbpp;
      for (gint i = 0; i < cells; i++) {
        const gint *c = &colours[(gsize)i * 4];
        const gint x0 = (gint)((gint64)i * scale);
        // Cuts the last block at the right edge: with W = 10 and scale = 4, cell 2 covers only
        // pixels 8 and 9.
        const gint x1 = (gint)std::min<gint64>(W, (gint64)x0 + scale);
        guchar *o = out_row + (gsize)x0 * obpp;
        const guchar *s = src_row + (gsize)x0 * sbpp;
        for (gint x = x0; x < x1; x++, o += obpp, s += sbpp) {
          if (canvas.out_gray) {
            o[0] = (guchar)(keep[2] ? s[0] : c[3]);
          } else if (!reads_image) {
            o[0] = (guchar)c[0], o[1] = (guchar)c[1], o[2] = (guchar)c[2];
          } else {
            gint hsv[3];
            source_hsv(s, hsv);
            for (gint k = 0; k < 3; k++)
              if (!keep[k]) hsv[k] = c[k];
            kelo_hsv_to_rgb(&hsv[0], &hsv[1], &hsv[2]);
            o[0] = (guchar)hsv[0], o[1] = (guchar)hsv[1], o[2] = (guchar)hsv[2];
          }
          if (out_alpha) o[obpp - 1] = 255;
        }
      }
    }
    canvas.write_rows(out, (gint)y, rows);
    if (canvas.progress) {
      const gint64 written = count + (gint64)rows * W;
      // One band can cross several marks, and each is reported: cadence 5001 with 16000 pixels
      // written in the first band gives 5001, 10002 and 15003.
      for (gint64 mark = (count / cadence + 1) * cadence; mark <= written; mark += cadence)
        canvas.progress((gdouble)mark / (gdouble)total_pixels);
      count = written;
    }
  }
  return TRUE;
}
