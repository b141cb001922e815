#include "tool/tool.h"
#include "helpers/testing/helper.h"
