#pragma once
#include "tool/tool.h"  // planted upward include
