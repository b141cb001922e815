// Loads plugin_a at run time: its header is declared.
#include "plugins/plugin_a.h"
#include "plugins/plugin_b.h"  // planted upward include
