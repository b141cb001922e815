#pragma once
#include "floored/base/base.h"
#include "floored/mid/mid.h"
