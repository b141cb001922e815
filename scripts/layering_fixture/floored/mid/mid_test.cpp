// A test reaches any folder of its library.
#include "floored/mid/mid.h"
#include "floored/top/top.h"
