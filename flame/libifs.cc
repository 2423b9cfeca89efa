// The chaos game and random flames.
#include "libifs.h"

#include <cmath>

#include "cmap.h"
#include "random.h"

namespace {

const int xform_distrib[] = {2, 2, 2, 3, 3, 3, 4, 4, 5};
const int var_distrib[] = {-1, -1, -1, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 4, 4, 5};
const int mixed_var_distrib[] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 4, 4, 5, 5};

inline bool near_origin(double tx, double ty) {
  return tx >= -1e-10 && tx <= 1e-10 && ty >= -1e-10 && ty <= 1e-10;
}

const double bent_x_scale[2] = {1.0, 2.0};
const double bent_y_scale[2] = {1.0, 0.5};

// What more than one variation takes from a step's point: the squared
// radius and the angle atan2 (tx, ty) (0 near the origin). A step computes
// each once, and only when a variation with a positive weight takes it.
enum { NEEDS_R2 = 1, NEEDS_ANGLE = 2 };
constexpr int needs_of(int v) {
  return v == VAR_SPHERICAL || v == VAR_SWIRL ? NEEDS_R2
         : v == VAR_HORSESHOE               ? NEEDS_ANGLE
         : v == VAR_POLAR                   ? NEEDS_R2 | NEEDS_ANGLE
                                            : 0;
}

struct Shared {
  double r2 = 0.0, angle = 0.0;
  Shared(int needs, double tx, double ty) {
    if (needs & NEEDS_R2) r2 = tx * tx + ty * ty;
    if (needs & NEEDS_ANGLE) angle = near_origin(tx, ty) ? 0.0 : atan2(tx, ty);
  }
};

// One xform as the loop needs it: the variation when it is the only one
// with a positive weight (pure), else the positive weights in order.
struct Step {
  const xform *x;
  int pure;   // variation number, or -1 for a mix
  double w;   // the pure variation's weight
  int needs;  // NEEDS_* of the positive weights
  int nv;     // mix: count of positive weights
  int v[NVARS];
};

// Adds variation v's contribution at (tx, ty) with weight w, sh holding
// what needs_of (v) names.
inline void add_variation(int v, double w, double tx, double ty, const Shared &sh, double &nx,
                          double &ny) {
  switch (v) {
    case VAR_LINEAR:
      nx += w * tx;
      ny += w * ty;
      break;
    case VAR_SINUSOIDAL:
      nx += w * sin(tx);
      ny += w * sin(ty);
      break;
    case VAR_SPHERICAL: {
      const double r2 = sh.r2 + 1e-6;
      nx += w * tx / r2;
      ny += w * ty / r2;
      break;
    }
    case VAR_SWIRL: {
      double s, k;
      sincos(sh.r2, &s, &k);
      nx += w * (s * tx - k * ty);
      ny += w * (k * tx + s * ty);
      break;
    }
    case VAR_HORSESHOE: {
      double s, k;
      sincos(sh.angle, &s, &k);
      nx += w * (s * tx - k * ty);
      ny += w * (k * tx + s * ty);
      break;
    }
    case VAR_POLAR: {
      // Near the origin the angle is 0, and 0 / pi is 0.
      const double a = sh.angle / M_PI;
      const double r = sqrt(sh.r2);
      nx += w * a;
      ny += w * (r - 1.0);
      break;
    }
    case VAR_BENT: {
      // tx * 2 and ty * 0.5 are exact, as are tx * 1 and ty * 1: the same
      // values as doubling and halving on the negative side, picked by index
      // rather than by a branch that the signs of a chaotic orbit defeat.
      const double bx = tx * bent_x_scale[tx < 0.0];
      const double by = ty * bent_y_scale[ty < 0.0];
      nx += w * bx;
      ny += w * by;
      break;
    }
  }
}

// K chains of the chaos game side by side, with the step kind fixed at
// compile time where every xform in the table is pure in the same variation
// (PURE >= 0), so the variation costs no dispatch; PURE = -1 dispatches per
// step. One chain (K = 1) draws as it goes; several take their draws from
// draws[k], so that the steps of different chains, their library calls
// included, overlap in the processor.
template <int PURE, int K>
void run_chains(const Step *steps, const int *table, int n, int fuse, const gint32 *const *draws,
                double (*const *points)[3]) {
  double x[K], y[K], c[K];
  for (int k = 0; k < K; k++) x[k] = points[k][0][0], y[k] = points[k][0][1], c[k] = points[k][0][2];
  for (int i = -fuse; i < n; i++) {
    for (int k = 0; k < K; k++) {
      const gint32 d = K == 1 ? flame_random_draw() : draws[k][i + fuse];
      const Step &s = steps[table[d % 100]];
      const xform &X = *s.x;
      c[k] = (c[k] + X.color) / 2.0;
      const double tx = X.coefs[0][0] * x[k] + X.coefs[1][0] * y[k] + X.coefs[2][0];
      const double ty = X.coefs[0][1] * x[k] + X.coefs[1][1] * y[k] + X.coefs[2][1];
      double nx = 0.0, ny = 0.0;
      if constexpr (PURE >= 0) {
        add_variation(PURE, s.w, tx, ty, Shared(needs_of(PURE), tx, ty), nx, ny);
      } else {
        const Shared sh(s.needs, tx, ty);
        if (s.pure >= 0)
          add_variation(s.pure, s.w, tx, ty, sh, nx, ny);
        else
          for (int v = 0; v < s.nv; v++) add_variation(s.v[v], X.var[s.v[v]], tx, ty, sh, nx, ny);
      }
      x[k] = nx;
      y[k] = ny;
      if (i >= 0) {
        points[k][i][0] = nx;
        points[k][i][1] = ny;
        points[k][i][2] = c[k];
      }
    }
  }
}

// The xforms as steps, and the one pure variation they all share (-1:
// none).
int prepare_steps(const control_point *cp, const int table[100], Step steps[NXFORMS]) {
  for (int i = 0; i < NXFORMS; i++) {
    Step &s = steps[i];
    s.x = &cp->xform[i];
    s.nv = 0;
    s.needs = 0;
    for (int v = 0; v < NVARS; v++)
      if (s.x->var[v] > 0.0) {
        s.v[s.nv++] = v;
        s.needs |= needs_of(v);
      }
    s.pure = s.nv == 1 ? s.v[0] : -1;
    s.w = s.nv == 1 ? s.x->var[s.v[0]] : 0.0;
  }
  int common = -2;
  for (int i = 0; i < 100; i++) {
    const int p = steps[table[i]].pure;
    common = common == -2 || common == p ? p : -1;
  }
  return common;
}

template <int K>
void run_any(int common, const Step *steps, const int *table, int n, int fuse,
             const gint32 *const *draws, double (*const *points)[3]) {
  switch (common) {
    case VAR_LINEAR: run_chains<VAR_LINEAR, K>(steps, table, n, fuse, draws, points); break;
    case VAR_SINUSOIDAL: run_chains<VAR_SINUSOIDAL, K>(steps, table, n, fuse, draws, points); break;
    case VAR_SPHERICAL: run_chains<VAR_SPHERICAL, K>(steps, table, n, fuse, draws, points); break;
    case VAR_SWIRL: run_chains<VAR_SWIRL, K>(steps, table, n, fuse, draws, points); break;
    case VAR_HORSESHOE: run_chains<VAR_HORSESHOE, K>(steps, table, n, fuse, draws, points); break;
    case VAR_POLAR: run_chains<VAR_POLAR, K>(steps, table, n, fuse, draws, points); break;
    case VAR_BENT: run_chains<VAR_BENT, K>(steps, table, n, fuse, draws, points); break;
    default: run_chains<-1, K>(steps, table, n, fuse, draws, points); break;
  }
}

}  // namespace

void iterate_selection_table(const control_point *cp, int table[100]) {
  double total = 0.0;
  for (int i = 0; i < NXFORMS; i++) total += cp->xform[i].density;
  if (!(total > 0.0 && std::isfinite(total))) {
    for (int i = 0; i < 100; i++) table[i] = 0;
    return;
  }
  const double dt = total / 100.0;
  double r = 0.0, dr = cp->xform[0].density;
  int j = 0;
  for (int i = 0; i < 100; i++) {
    while (r >= dr && j < NXFORMS - 1) {
      j++;
      dr += cp->xform[j].density;
    }
    table[i] = j;
    r += dt;
  }
}

int iterate(const control_point *cp, int n, int fuse, double (*points)[3]) {
  int table[100];
  iterate_selection_table(cp, table);
  Step steps[NXFORMS];
  const int common = prepare_steps(cp, table, steps);
  run_any<1>(common, steps, table, n, fuse, nullptr, &points);
  return n;
}

void iterate_sub_batches(const control_point *cp, int count, int n, int fuse,
                         double (*const *points)[3]) {
  int table[100];
  iterate_selection_table(cp, table);
  Step steps[NXFORMS];
  const int common = prepare_steps(cp, table, steps);
  const int per = n + fuse + 3;  // draws of one sub-batch
  static gint32 *buffer = nullptr;
  static size_t buffer_size = 0;
  int done = 0;
  for (; count - done >= SUB_BATCH_CHAINS; done += SUB_BATCH_CHAINS) {
    const size_t need = (size_t)per * SUB_BATCH_CHAINS;
    if (need > buffer_size) {
      g_free(buffer);
      buffer = g_new(gint32, need);
      buffer_size = need;
    }
    flame_random_draws(buffer, need);
    const gint32 *draws[SUB_BATCH_CHAINS];
    for (int k = 0; k < SUB_BATCH_CHAINS; k++) {
      const gint32 *d = buffer + (size_t)k * per;
      double(*p)[3] = points[done + k];
      p[0][0] = uniform11_of(d[0]);
      p[0][1] = uniform11_of(d[1]);
      p[0][2] = uniform01_of(d[2]);
      draws[k] = d + 3;
    }
    run_any<SUB_BATCH_CHAINS>(common, steps, table, n, fuse, draws, points + done);
  }
  for (; done < count; done++) {
    double(*p)[3] = points[done];
    p[0][0] = random_uniform11();
    p[0][1] = random_uniform11();
    p[0][2] = random_uniform01();
    run_any<1>(common, steps, table, n, fuse, nullptr, points + done);
  }
}

void normalize_vector(double *v, int count) {
  double s = 0.0;
  for (int i = 0; i < count; i++) s += v[i];
  const double t = 1.0 / s;
  for (int i = 0; i < count; i++) v[i] *= t;
}

void random_control_point(control_point *cp, int variation) {
  get_cmap(-1, cp->cmap, 256);
  cp->time = 0.0;
  const int nxforms = xform_distrib[(guint32)flame_random_draw() % G_N_ELEMENTS(xform_distrib)];
  if (variation < 0)
    variation = var_distrib[(guint32)flame_random_draw() % G_N_ELEMENTS(var_distrib)];
  for (int i = 0; i < nxforms; i++) {
    xform &x = cp->xform[i];
    x.density = 1.0 / nxforms;
    x.color = i == 0 ? 1.0 : 0.0;
    for (int j = 0; j < 3; j++)
      for (int k = 0; k < 2; k++) x.coefs[j][k] = random_uniform11();
    for (int v = 0; v < NVARS; v++) x.var[v] = 0.0;
    const int v = variation >= 0 && variation < NVARS
                      ? variation
                      : mixed_var_distrib[(guint32)flame_random_draw() %
                                          G_N_ELEMENTS(mixed_var_distrib)];
    x.var[v] = 1.0;
  }
  for (int i = nxforms; i < NXFORMS; i++) cp->xform[i].density = 0.0;
}

void copy_variation(control_point *dest, const control_point *src) {
  for (int i = 0; i < NXFORMS; i++)
    for (int v = 0; v < NVARS; v++) dest->xform[i].var[v] = src->xform[i].var[v];
}
