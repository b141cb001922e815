// Includes of headers the upper library may use, in forms that compile only by
// the accident of an include path: the layering check must refuse each form.
#include <lower/lower.h>  // planted include form: a project header in angle brackets
#include "../../lower/lower.h"  // planted include form: relative to this file
#include "upper.h"  // planted include form: a bare name beside this file
#include "./upper.h"  // planted include form: relative to this file
#include "upper/inner/upper.h"
#include "lower/lower.h"
#include <vector>
