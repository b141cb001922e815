#pragma once
#include "lower/lower.h"
#include "upper/inner/upper.h"  // planted upward include
