// A lower library that reaches up: the layering check must refuse it.
#include "upper/inner/upper.h"  // planted upward include
#include "../upper/inner/upper.h"  // planted upward include, relative to this file
