// Built by the upper library and by the loader, which does not stand on it.
#include "upper/inner/upper.h"  // planted upward include
