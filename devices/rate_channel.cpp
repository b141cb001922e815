/*
 * Turns a GPS fix into a target rate for each product channel. ComputeTargetRate stores the fix,
 * lets UpdatePosition work out the point where the product will land, and has LookupZone find the
 * prescription zone there. The resulting rates go into the value table, or to the shared target
 * source in formula mode, and the driver's Update runs last. The delays, distances and unit
 * factors used on the way come from ControllerSetup.
 */
#include "devices/rate_channel.h"

#include <cstdio>
#include <vector>

#include "foundation/formats/ini_file.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/modules.h"
#include "foundation/text/text_utils.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/objects/field_object.h"
#include "mapview/items/data_item_catalog.h"
#include "platform/window.h"

namespace {

// Null as long as no source is set, so it is tested before each use; nothing here deletes it.
CRateTargetSource* g_targetSource = nullptr;

constexpr int kTargetItem = 402;
// The layer's rate arrays are read for channels 0 and 1 only; the functions below answer -1 for a
// higher channel.
constexpr int kLayerChannels = 2;

}  // namespace

void SetRateTargetSource(CRateTargetSource* source) { g_targetSource = source; }
CRateTargetSource* GetRateTargetSource() { return g_targetSource; }

CString SetupSectionName(int setupNumber) {
  CString name;
  name.Format(u"Setup%d", setupNumber);
  return name;
}

// On text without a leading number `out` keeps its value, so callers preset it with their
// fallback.
bool ScanSettingInt(const CString& text, int& out) {
  int value = 0;
  if (std::sscanf(WideToAnsi(text.GetString()), "%d", &value) != 1) return false;
  out = value;
  return true;
}

bool ScanSettingDouble(const CString& text, double& out) {
  double value = 0.0;
  if (std::sscanf(WideToAnsi(text.GetString()), "%lf", &value) != 1) return false;
  out = value;
  return true;
}

// ---- ControllerSetup

bool ControllerSetup::Load() {
  // Without an ini file each key yields its default text. The controller type is then -1 and Load
  // returns false.
  CIniFile* ini = GetVrtSetupIni();
  const CString section = SetupSectionName(setupNumber);
  auto text = [&](const char16_t* key, const char16_t* def) {
    return ini ? ini->GetString(section.GetString(), key, CString(def)) : CString(def);
  };
  ScanSettingInt(text(u"ControllerType", u"-1"), controllerType);
  ScanSettingInt(text(u"ControllerPort", u"0"), controllerPort);
  ScanSettingDouble(text(u"FeedDelay", u"0"), feedDelay);
  ScanSettingDouble(text(u"FollowingDist", u"0"), followingDistance);
  ScanSettingDouble(text(u"SwathWidth", u"0"), swathWidth);
  ScanSettingDouble(text(u"DefaultRate", u"0.0"), defaultRate);
  ScanSettingDouble(text(u"ConvertMapUnits", u"1.0"), mapUnitFactor);
  ScanSettingDouble(text(u"ConvertCtrlUnits", u"1.0"), controllerUnitFactor);
  ScanSettingDouble(text(u"MapRateAdjustment", u"0.0"), mapRateAdjustment);
  return controllerType != -1;
}

// ---- CRateChannel

CRateChannel::CRateChannel() {
  const int channels = GetVraProductCount();
  for (int i = 0; i < channels; ++i) {
    // The target gets no range, so a rate of -1, meaning no target, is stored as it is.
    RegisterNumber(MakeValueName(kTargetValue, i), 0.0, MakeIndexedName(CString(u"RX_RATE"), i));
    RegisterNumber(MakeValueName(kAppliedValue, i), 0.0, MakeIndexedName(CString(u"RATE"), i));
    // A rate the device applied is never negative: "-5" is no reading (-1).
    m_values.SetRange(MakeValueName(kAppliedValue, i), 0.0, kMaxDeviceReading, -1.0);
  }
  RegisterNumber(MakeValueName(kSwathWidthValue), -1.0, CString(u"SWATH_WIDTH"));
  m_values.SetRange(MakeValueName(kSwathWidthValue), 0.0, kMaxDeviceReading, -1.0);
}

void CRateChannel::SetTargetRate(double rate, int channel) {
  SetNumber(MakeValueName(kTargetValue, channel), rate);
  // The data items of the channels follow one another: channel 0 is item 402, channel 1 is item
  // 403.
  if (CDataItemCatalog* catalog = GetDataItemCatalog()) catalog->SetNumber(kTargetItem + channel, rate);
}

void CRateChannel::AddFormulaValues() {
  if (!m_formulaMode || !m_prescription) return;
  RegisterNumber(MakeValueName(kFormulaTargetValue), 0.0, CString(u"FORMULA_RX"));
  int kind = 0;
  // Only the value matching the kind of override is registered. ComputeTargetRate sets its number
  // by name, and SetNumber drops a name that is not in the table.
  if (g_targetSource && g_targetSource->GetOverrideKind(kind)) {
    if (kind == 0) RegisterNumber(MakeValueName(kOverrideFixedValue), 0.0, CString(u"OR_FIXED"));
    else RegisterNumber(MakeValueName(kOverrideFactorValue), 0.0, CString(u"OR_FACTOR"));
  }
}

int CRateChannel::RateField(int channel) const {
  if (!m_prescription || channel < 0 || channel >= kLayerChannels) return -1;
  return m_prescription->m_rateColumns[channel];
}

double CRateChannel::LayerDefaultRate(int channel) const {
  if (!m_prescription || channel < 0 || channel >= kLayerChannels) return -1.0;
  return m_prescription->m_defaultRates[channel];
}

double CRateChannel::ZoneRate(CMapObject* zone, int channel) {
  auto* field = dynamic_cast<CFieldObject*>(zone);
  if (!field || channel < 0 || channel >= kLayerChannels) return -1.0;
  return field->rateValues[channel];
}

CMapObject* CRateChannel::LookupZone() {
  CMapObject* before = m_zone;
  // The last zone is kept while it still contains the point, which saves the search through the
  // layer and, where zones overlap, avoids switching before the current one is left.
  if (m_zone && !m_zone->Contains(m_lookAhead, false, false)) m_zone = nullptr;
  if (!m_zone && m_prescription) {
    CMapObject* found = m_prescription->FindObjectAt(m_lookAhead);
    if (found && found->GetType() == kObjectField) m_zone = found;
  }
  // Entering, changing and leaving a zone all count as a change, since m_zone is null outside the
  // zones.
  if (GetAppSettings()->m_rateLogging.m_BeepOnZoneChange && m_zone != before) MessageBeep(static_cast<UINT>(-1));
  return m_zone;
}

void CRateChannel::UpdatePosition() {
  if (!m_fix.IsValid()) return;
  m_lookAhead = m_fix.m_mapPos;
  if (m_setup.followingDistance == 0.0 && !(m_setup.feedDelay > 0.0)) return;
  // The slot about to be overwritten holds the fix from two fixes ago: fixes 1 and 2 fill slots 0
  // and 1, and fix 3 finds fix 1 in slot 0. It is a reference, so the new fix may be stored only
  // after the calculation. The time test also keeps the division below from a zero interval.
  const CGpsFix& older = m_history[m_historyIndex];
  if (m_historyFull && older.m_fixTime < m_fix.m_fixTime) {
    const bool feet = !IsMetric();
    CMapProjection* projection = GetMapProjection();
    const double d = projection->Distance(m_fix.m_mapPos, older.m_mapPos, feet);
    const double speed = d / (m_fix.m_fixTime - older.m_fixTime);
    // The feed delay moves the point ahead and the following distance moves it back. A speed of 5,
    // a delay of 2 and a distance of 3 give a lead of 7; the minus sign below turns a move towards
    // the older position into a move of 7 away from it.
    const double lead = speed * m_setup.feedDelay - m_setup.followingDistance;
    projection->MoveTowards(m_lookAhead, older.m_mapPos, -lead, feet);
  }
  m_history[m_historyIndex] = m_fix;
  if (++m_historyIndex > 1) {
    m_historyIndex = 0;
    m_historyFull = true;
  }
}

void CRateChannel::ComputeTargetRate(const CGpsFix& fix) {
  const int channels = GetVraProductCount();
  std::vector<double> rates(static_cast<size_t>(channels), -1.0);
  bool stopped = true;
  if (!m_externalTarget) {
    // SetFix resets the values to their defaults. With an external target it is skipped, which
    // keeps the target already in the table.
    SetFix(&fix);
    UpdatePosition();
  }
  if (m_formulaMode) {
    if (g_targetSource) {
      const double formula = g_targetSource->GetFormulaTarget();
      rates[0] = formula;
      if (m_prescription) {
        SetNumber(MakeValueName(kFormulaTargetValue), formula);
        int kind = 0;
        const bool hasJob = g_targetSource->GetOverrideKind(kind);
        const CString overrideName = MakeValueName(kind == 0 ? kOverrideFixedValue : kOverrideFactorValue);
        if (CMapObject* zone = LookupZone()) {
          for (int i = 0; i < channels; ++i) {
            if (RateField(i) > 0) {
              const double v = ZoneRate(zone, i);
              if (!hasJob) continue;  // no job, no override: the formula's target stands
              SetNumber(overrideName, v);
              // Kind 0 replaces the formula's target with the zone's rate; otherwise the zone's
              // rate is a factor, so a formula target of 100 in a zone of 1.2 gives 120 for
              // channel 0.
              rates[static_cast<size_t>(i)] = kind == 0 ? v : rates[static_cast<size_t>(i)] * v;
            } else {
              rates[static_cast<size_t>(i)] = LayerDefaultRate(i);
            }
          }
        } else {
          if (hasJob) SetNumber(overrideName, -1.0);
          // Outside the zones channel 0 keeps the formula's target, so the loop starts at 1.
          for (int i = 1; i < channels; ++i) rates[static_cast<size_t>(i)] = LayerDefaultRate(i);
        }
      }
      // In formula mode the rates go to the source and not into this table, and `stopped` stays
      // true for the Update below.
      for (int i = 0; i < channels; ++i) g_targetSource->SetTargetRate(rates[static_cast<size_t>(i)], i);
    }
  } else if (m_externalTarget) {
    stopped = false;
  } else if (m_prescription) {
    stopped = false;
    CMapObject* zone = LookupZone();
    for (int i = 0; i < channels; ++i) {
      // Inside a zone with a rate column the zone's rate counts even when it is blank; the layer's
      // default does not step in.
      double rate = zone && RateField(i) > 0 ? ZoneRate(zone, i) : LayerDefaultRate(i);
      // A zone without a rate (its cell blank, read as -1) and ground outside
      // the zones where the layer has no default rate are no target whatever
      // the adjustment. Any other rate, a negative one too, takes the
      // adjustment, and a result below 0 becomes 0.
      if (rate == kNoZoneRate) {
        rates[static_cast<size_t>(i)] = -1.0;
        continue;
      }
      // The adjustment is added in map units, before the conversion: 100 with an adjustment of -20
      // is 80, and a controller factor of 1 over a map factor of 2 makes it 40.
      rate += m_setup.mapRateAdjustment;
      if (rate < 0.0) rate = 0.0;
      // No map units, no conversion: the channel has no target rather than
      // an infinite one.
      if (m_setup.mapUnitFactor == 0.0) rate = -1.0;
      else rate *= m_setup.controllerUnitFactor / m_setup.mapUnitFactor;
      rates[static_cast<size_t>(i)] = rate;
    }
    for (int i = 0; i < channels; ++i) SetTargetRate(rates[static_cast<size_t>(i)], i);
  }
  // Comes last because a driver's Update reads the targets from the table. With no formula,
  // external target or prescription it is still called, with `stopped` true.
  Update(stopped);
}
