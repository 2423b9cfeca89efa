/*
 * Fills the GradientHost table with the kelo library's calls, in the struct's field order.
 */
#include "host_gradients.h"

#include "kelo.h"

const GradientHost kelo_gradient_host = {kelo_gradients_get_list, kelo_gradients_get_active,
                                         kelo_gradients_set_active,
                                         kelo_gradients_sample_uniform};
