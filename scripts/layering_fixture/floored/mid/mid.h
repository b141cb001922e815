#pragma once
#include "floored/base/base.h"
#include "floored/top/top.h"  // planted upward include, in a header
