// CLogPosition: one accepted fix on its way into the log layer, with the
// numbers the layer gives it, its offset and the value tables of the field
// devices attached while it was logged.
#pragma once

#include <cstdint>

#include "foundation/containers/linked_list.h"
#include "foundation/containers/named_value.h"
#include "platform/cstring.h"
#include "positioning/gps/gps_fix.h"

// The value tables of the attached devices, in attachment order; not owned.
using CValueTableList = CLinkedList<CNamedValueTable*>;

class CLogPosition : public CGpsFix {
 public:
  CLogPosition() { ClearLogFields(); }
  CLogPosition(const CLogPosition&) = delete;
  CLogPosition& operator=(const CLogPosition&) = delete;
  ~CLogPosition() override = default;

  // Resets every member, then copies the fix (or leaves the fix part empty).
  void SetFix(const CGpsFix* fix) {
    ClearLogFields();
    if (fix) {
      CGpsFix::operator=(*fix);
    } else {
      Reset();
    }
  }
  bool HasValues() const { return m_valueTables.count() > 0; }

  std::int32_t m_pointNumber;
  std::int32_t m_regionId;
  std::int32_t m_recordId;
  std::int32_t m_partNumber;
  double m_offsetDistance;  // the user's distance unit
  std::int32_t m_offsetSide;  // 0 none, 1 left, 2 right, 3 along the bearing
  double m_offsetBearing;     // degrees
  MapPoint m_offsetPosition;
  CValueTableList m_valueTables;
  std::int32_t m_switchStates;  // boom sections on; -1 all
  CString m_legendChannel;      // the value the layer's legend shows

 private:
  void ClearLogFields() {
    m_pointNumber = -1;
    m_regionId = -1;
    m_recordId = -1;
    m_partNumber = -1;
    m_offsetDistance = 0.0;
    m_offsetSide = 0;
    m_offsetBearing = 0.0;
    m_offsetPosition = MapPoint{0, 0};
    m_valueTables.RemoveAll();
    m_switchStates = -1;
    m_legendChannel.Empty();
  }
};
