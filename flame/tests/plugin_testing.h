// Calling the flame plug-in's run against the in-process host.
#ifndef FLAME_TESTS_PLUGIN_TESTING_H
#define FLAME_TESTS_PLUGIN_TESTING_H

#include <cstring>

#include "flame.h"
#include "frame.h"
#include "kelo_testing.h"

namespace flame_testing {

// run with the three standard records; returns the status.
inline gint32 call_run(gint32 run_mode, kelo_testing::InProcessHost &host, gint32 drawable_id,
                       gint nparams = 3) {
  KeloParam params[3];
  params[0].type = KELO_PDB_INT32;
  params[0].data.d_int32 = run_mode;
  params[1].type = KELO_PDB_IMAGE;
  params[1].data.d_image = host.image_of(drawable_id);
  params[2].type = KELO_PDB_DRAWABLE;
  params[2].data.d_drawable = drawable_id;
  gint nret = 0;
  KeloParam *ret = nullptr;
  PLUG_IN_INFO.run_proc(FLAME_PROCEDURE, nparams, params, &nret, &ret);
  return ret != nullptr ? ret[0].data.d_status : -1;
}

// The settings record as the static defaults have it.
inline void reset_config() {
  std::memset(&config, 0, sizeof config);
  config.variation = -2;
  config.cmap_drawable = CMAP_GRADIENT;
}

inline config_t stored_config(const std::vector<uint8_t> &bytes) {
  config_t c;
  std::memset(&c, 0, sizeof c);
  if (bytes.size() == sizeof c) std::memcpy(&c, bytes.data(), sizeof c);
  return c;
}

}  // namespace flame_testing

#endif
