// An upward include the library declares as known passes; nothing else does.
#include "floored/top/top.h"
#include "floored/mid/mid.h"  // planted upward include: not the declared one
