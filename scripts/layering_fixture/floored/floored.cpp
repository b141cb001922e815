// The library's own folder is a floor like the others.
#include "floored/floored.h"
#include "floored/base/base.h"
#include "floored/mid/mid.h"  // planted upward include: from the library's own folder to a floor above
