#include "floored/top/top.h"
#include "floored/floored.h"
#include "floored/loose/loose.h"  // planted upward include: into a folder without a floor
