#include "upper/inner/upper.h"  // planted upward include
