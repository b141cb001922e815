#pragma once
#include "floored/base/base.h"
