// One crop-sensor reading, kept in trees keyed by its own sensor id.
#pragma once

#include "foundation/containers/avl_tree.h"
#include "platform/types.h"

struct CSensorReading {
  int sensorId = -1;  // -1: no sensor
  double values[4] = {0.0, 0.0, 0.0, 0.0};
  UINT counters[2] = {0, 0};
  double errorValue = 0.0;  // the sensor list's value; negative values are error codes

  friend bool operator==(const CSensorReading&, const CSensorReading&) = default;
};

// Readings are keyed by their sensor id, compared as signed 32-bit numbers.
template <>
struct CAvlTreePolicy<int, CSensorReading> : CAvlOrder<int> {
  using KeyList = void;
  static int KeyOf(const CSensorReading& reading) { return reading.sensorId; }
};

using CSensorReadingTree = CAvlTree<int, CSensorReading>;
