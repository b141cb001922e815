// The lowest floor reaching up, directly and through a header of a floor above.
#include "floored/base/base.h"
#include "floored/mid/mid.h"  // planted upward include: a folder above
#include "floored/top/top.h"  // planted upward include: two floors above
#include "floored/floored.h"  // planted upward include: into the library's own folder, a floor above
