// The host's gradients as the gradient source calls them.
#ifndef GLAREX_HOST_GRADIENTS_H
#define GLAREX_HOST_GRADIENTS_H

#include "gradients.h"

// kelo_gradients_get_list, _get_active, _set_active, _sample_uniform.
extern const GradientHost kelo_gradient_host;

#endif
