/*
 * Expands the entry-point macro once and has no other code.
 */
#include "frame.h"

KELO_MAIN()
