// A folder the floors do not name can neither include nor be included.
#include "floored/base/base.h"  // planted upward include: a folder without a floor
