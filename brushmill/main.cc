// The Brushmill program.
#include "frame.h"

KELO_MAIN()
