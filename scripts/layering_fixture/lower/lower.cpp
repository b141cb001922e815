// A lower library that reaches up: the layering check must refuse it.
#include "upper/inner/upper.h"  // planted upward include
