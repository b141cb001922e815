#include "tool/tool.h"
#include "plugins/plugin_b.h"  // planted upward include
