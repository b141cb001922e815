#include "plugins/plugin_a.h"
#include "lower/lower.h"
#include "upper/inner/upper.h"  // planted upward include
