// The table of every settings field. Generated from the settings tables and
// edited by hand from now on: a new setting gets its field in app_settings.h
// and its row here, in the place where it is saved and exported.
#include "foundation/settings/settings_table.h"

#include <type_traits>

#include "foundation/records/units.h"
#include "foundation/settings/registry_keys.h"
#include "platform/cstring.h"

namespace {

// Where each sub-record lives in the record.
template <class Sub>
struct SubRecord;

// Each use specializes SubRecord for one class, giving the enumerator that identifies the
// sub-record and an accessor that returns a reference to it inside the given record. The primary
// template is only declared, so a setting whose class has no entry here fails to compile instead
// of reaching a wrong field. The class is the lookup key: a second entry for the same class would
// be a redefinition, so two members of the record with the same type cannot both be mapped this
// way. The id argument is a bare enumerator name because the macro adds the SettingsRecord scope
// itself.
#define PLOTMARK_SUB_RECORD(Class, id, member)                      \
  template <>                                                       \
  struct SubRecord<Class> {                                         \
    static constexpr SettingsRecord kRecord = SettingsRecord::id;   \
    static Class& Of(CAppSettings& s) { return s.member; }          \
  };

// These entries let a member pointer alone locate its field: &CCommSettings::m_Baud leads to
// CCommSettings, then to s.m_gpsPort, then to m_Baud. The compiler checks the class against the
// member, since Of() must bind a Class reference to it, but nothing checks the id against either,
// so a mismatched enumerator would compile. A new sub-record class needs its entry before the
// table can name its fields. The order here has no effect on the order of the table.
PLOTMARK_SUB_RECORD(CDisplaySettings, kDisplay, m_display)
PLOTMARK_SUB_RECORD(CCommSettings, kGpsPort, m_gpsPort)
PLOTMARK_SUB_RECORD(CLogSettings, kLogging, m_logging)
PLOTMARK_SUB_RECORD(CBoundaryDisplaySettings, kBoundaryDisplay, m_boundaryDisplay)
PLOTMARK_SUB_RECORD(CPathDisplaySettings, kPathDisplay, m_pathDisplay)
PLOTMARK_SUB_RECORD(CRateLogSettings, kRateLogging, m_rateLogging)
PLOTMARK_SUB_RECORD(CPointDisplaySettings, kPointDisplay, m_pointDisplay)
PLOTMARK_SUB_RECORD(CUserPrefs, kUserPrefs, m_userPrefs)
PLOTMARK_SUB_RECORD(CSampleGridSettings, kSampleGrid, m_sampleGrid)
PLOTMARK_SUB_RECORD(CGuidanceSettings, kGuidance, m_guidance)
PLOTMARK_SUB_RECORD(CAdvancedVraSettings, kAdvancedVra, m_advancedVra)
PLOTMARK_SUB_RECORD(CSyncSettings, kSync, m_sync)
PLOTMARK_SUB_RECORD(CCropSensorSettings, kCropSensor, m_cropSensor)

#undef PLOTMARK_SUB_RECORD

template <class M>
struct MemberOf;
// Matching T C::* splits a pointer to member into the class that declares the field and the type
// of the field. For an array field T is the whole array type, length included, which SettingAt()
// needs for its range check. C is the declaring class, not the class written in the expression: if
// a field moved into a base of CLogSettings, &CLogSettings::m_LogField would yield the base, and
// SubRecord would then need an entry for that base.
template <class C, class T>
struct MemberOf<T C::*> {
  using Class = C;
  using Type = T;
};

// Each member gets its own instantiation, all with the signature void*(CAppSettings&), so fields
// of different classes and types can share one plain function pointer slot in the descriptor. The
// returned void* no longer carries the field's type. Code that reads through it has to go by the
// type tag that Setting() derives from the same member, as ChangeEveryStoredField does when it
// switches on d.type before calling Ref.
template <auto Member>
void* FieldOf(CAppSettings& s) {
  using Class = typename MemberOf<decltype(Member)>::Class;
  // The parentheses are needed because unary & binds tighter than .*, so without them the address
  // of the sub-record would be taken first and the expression would not compile. The result points
  // into the caller's record: writing through it changes that record, and it is valid only while
  // the record exists.
  return &(SubRecord<Class>::Of(s).*Member);
}

// The counterpart of FieldOf for one array element. The index is a template argument rather than a
// parameter, so the function keeps the same signature as FieldOf and a descriptor need not know
// whether its value is a whole field or an element. No range check happens here; SettingAt() makes
// it before this function's address goes into a row.
template <auto Member, int Index>
void* ElementOf(CAppSettings& s) {
  using Class = typename MemberOf<decltype(Member)>::Class;
  // Subscripting binds tighter than .*, so the parentheses select the array member first and the
  // index then applies to it; & is applied last and takes the element's address. With
  // m_OnScreenLBLightOffset and Index 3 the result is the address of the fourth element, not of
  // the array.
  return &(SubRecord<Class>::Of(s).*Member)[Index];
}

// A setting held in one field of a sub-record.
template <auto Member>
constexpr SettingDescriptor Setting(const char16_t* subKey, const char16_t* valueName) {
  using M = MemberOf<decltype(Member)>;
  // The record id, the type tag and the accessor all come from the one Member argument, so they
  // cannot disagree: changing a field's type in its class changes the tag of its row too. Only the
  // sub-key and value name are given by hand, and nothing ties them to the member's name. Rows
  // start as kStored with direct access to the field; the Storage, SaveAs and LoadThrough calls
  // chained onto a row in the table change that.
  return {SubRecord<typename M::Class>::kRecord, subKey, valueName, SettingTypeOf<typename M::Type>(),
          SettingStorage::kStored, &FieldOf<Member>};
}

// A setting held in one element of an array field.
template <auto Member, int Index>
constexpr SettingDescriptor SettingAt(const char16_t* subKey, const char16_t* valueName) {
  using M = MemberOf<decltype(Member)>;
  // Stops an index outside the array at compile time. The OnScreenLBLightOffset rows use indexes 0
  // to 6, so they compile only while that array has at least 7 elements. For a field that is not
  // an array std::extent_v is 0, so every index is refused and Setting() has to be used. The check
  // works one way only: if the array grows, the table still compiles, but the added elements have
  // no row until one is written for each.
  static_assert(Index >= 0 && Index < static_cast<int>(std::extent_v<typename M::Type>));
  // The type tag is taken from the element type, because the accessor returns the address of a
  // single element. Using the array type here would describe something other than what the pointer
  // refers to. std::remove_extent_t strips one dimension only, so this form suits one-dimensional
  // arrays.
  return {SubRecord<typename M::Class>::kRecord, subKey, valueName,
          SettingTypeOf<std::remove_extent_t<typename M::Type>>(), SettingStorage::kStored,
          &ElementOf<Member, Index>};
}

// The sub-key is independent of the sub-record: m_MaxHDOP belongs to CCommSettings, with the id
// kGpsPort, but is listed under kLogSubKey. Moving such a row to match its class would change its
// place in the order, and changing its key would change its lookup name. Each pair of sub-key and
// value name must be unique ignoring case, since lookup stops at the first match. The unary +
// turns a captureless lambda into a plain function pointer, and the written return type fixes that
// pointer's type whatever the getter returns. As a constexpr array, the table is ready before any
// dynamic initialization runs.
constexpr SettingDescriptor kSettings[] = {
    // Display
    Setting<&CDisplaySettings::m_ShowGrid>(kDisplaySubKey, u"ShowGrid"),
    Setting<&CDisplaySettings::m_GridSize>(kDisplaySubKey, u"GridSize"),
    Setting<&CDisplaySettings::m_GridColor>(kDisplaySubKey, u"GridColor"),
    Setting<&CDisplaySettings::m_MarkerShape>(kDisplaySubKey, u"MarkerShape"),
    Setting<&CDisplaySettings::m_MarkerSize>(kDisplaySubKey, u"MarkerSize"),
    Setting<&CDisplaySettings::m_MarkerSizeAsPixels>(kDisplaySubKey, u"MarkerSizeAsPixels"),
    Setting<&CDisplaySettings::m_MarkerColor>(kDisplaySubKey, u"MarkerColor"),
    Setting<&CDisplaySettings::m_LatLongStyle>(kDisplaySubKey, u"LatLongStyle"),
    Setting<&CDisplaySettings::m_GCTPDatum>(kDisplaySubKey, u"GCTPDatum"),
    Setting<&CDisplaySettings::m_GCTPZone>(kDisplaySubKey, u"GCTPZone"),
    Setting<&CDisplaySettings::m_GCTPOrigin>(kDisplaySubKey, u"GCTPOrigin"),
    Setting<&CDisplaySettings::m_BkPolyColor>(kDisplaySubKey, u"BkPolyColor"),
    Setting<&CDisplaySettings::m_BkLineColor>(kDisplaySubKey, u"BkLineColor"),
    Setting<&CDisplaySettings::m_BkPointColor>(kDisplaySubKey, u"BkPointColor"),
    Setting<&CDisplaySettings::m_BkLineWidth>(kDisplaySubKey, u"BkLineWidth"),
    Setting<&CDisplaySettings::m_GPSIndicator>(kDisplaySubKey, u"GPSIndicator"),
    Setting<&CDisplaySettings::m_ShowCoordinates>(kDisplaySubKey, u"ShowCoordinates"),
    Setting<&CDisplaySettings::m_ShowSpeed>(kDisplaySubKey, u"ShowSpeed"),
    Setting<&CDisplaySettings::m_MapMode>(kDisplaySubKey, u"MapMode"),
    Setting<&CDisplaySettings::m_3DMaxDist>(kDisplaySubKey, u"3DMaxDist"),
    Setting<&CDisplaySettings::m_3DElevation>(kDisplaySubKey, u"3DElevation"),
    Setting<&CDisplaySettings::m_3DOffset>(kDisplaySubKey, u"3DOffset"),
    Setting<&CDisplaySettings::m_3DCursorSize>(kDisplaySubKey, u"3DCursorSize"),
    Setting<&CDisplaySettings::m_3DFilled>(kDisplaySubKey, u"3DFilled"),
    Setting<&CDisplaySettings::m_ShowBoundaryLayer>(kDisplaySubKey, u"ShowBoundaryLayer"),
    Setting<&CDisplaySettings::m_MapDisplay>(kDisplaySubKey, u"MapDisplay"),
    // Log
    Setting<&CLogSettings::m_OffsetDist>(kLogSubKey, u"OffsetDist"),
    Setting<&CLogSettings::m_OffsetDir>(kLogSubKey, u"OffsetDir"),
    Setting<&CLogSettings::m_ElevOffsetDist>(kLogSubKey, u"ElevOffsetDist"),
    Setting<&CLogSettings::m_RecordingTime>(kLogSubKey, u"RecordingTime"),
    Setting<&CLogSettings::m_RecordingDist>(kLogSubKey, u"RecordingDist"),
    Setting<&CLogSettings::m_UseAutoName>(kLogSubKey, u"UseAutoName"),
    Setting<&CLogSettings::m_UseSampleID>(kLogSubKey, u"UseSampleID"),
    Setting<&CLogSettings::m_UniqueSampleID>(kLogSubKey, u"UniqueSampleID"),
    Setting<&CLogSettings::m_ConfirmSampleID>(kLogSubKey, u"ConfirmSampleID"),
    Setting<&CLogSettings::m_AutoRenumber>(kLogSubKey, u"AutoRenumber"),
    Setting<&CLogSettings::m_ShowWaypointPath>(kLogSubKey, u"ShowWaypointPath"),
    Setting<&CLogSettings::m_AutoCloseDist>(kLogSubKey, u"AutoCloseDist"),
    Setting<&CLogSettings::m_PointsAuto>(kLogSubKey, u"PointsAuto"),
    Setting<&CLogSettings::m_PathAuto>(kLogSubKey, u"PathAuto"),
    Setting<&CLogSettings::m_BoundaryAuto>(kLogSubKey, u"BoundaryAuto"),
    Setting<&CRateLogSettings::m_SensorSetup>(kLogSubKey, u"SensorSetup"),
    Setting<&CRateLogSettings::m_VRASetup>(kLogSubKey, u"VRASetup"),
    Setting<&CRateLogSettings::m_DefaultRTSensor>(kLogSubKey, u"DefaultRTSensor"),
    Setting<&CRateLogSettings::m_VRAControl>(kLogSubKey, u"VRAControl"),
    Setting<&CRateLogSettings::m_SwathSwitchEnabled>(kLogSubKey, u"SwathSwitchEnabled"),
    Setting<&CRateLogSettings::m_BeepOnZoneChange>(kLogSubKey, u"BeepOnZoneChange"),
    Setting<&CRateLogSettings::m_DefaultLegend>(kLogSubKey, u"DefaultLegend"),
    Setting<&CRateLogSettings::m_AutoLegendNumColors>(kLogSubKey, u"AutoLegendNumColors"),
    Setting<&CRateLogSettings::m_DisplayType>(kLogSubKey, u"DisplayType"),
    Setting<&CRateLogSettings::m_AsAppliedOff>(kLogSubKey, u"AsAppliedOff"),
    Setting<&CLogSettings::m_ScrollStyle>(kLogSubKey, u"ScrollStyle"),
    Setting<&CLogSettings::m_StackLogs>(kLogSubKey, u"StackLogs")
        .SaveAs(+[](const CAppSettings& s) -> bool { return s.m_logging.GetAttributeFlag(); }),
    Setting<&CLogSettings::m_DefaultAttrToPrevLog>(kLogSubKey, u"DefaultAttrToPrevLog")
        .SaveAs(+[](const CAppSettings& s) -> bool { return s.m_logging.GetDefaultAttrToPrevLog(); }),
    Setting<&CLogSettings::m_AttrBeforeLog>(kLogSubKey, u"AttrBeforeLog")
        .SaveAs(+[](const CAppSettings& s) -> bool { return s.m_logging.GetAttrBeforeLog(); }),
    Setting<&CLogSettings::m_ImpSwitchEnabled>(kLogSubKey, u"ImpSwitchEnabled"),
    Setting<&CLogSettings::m_ImpSwitchOnGPS>(kLogSubKey, u"ImpSwitchOnGPS"),
    Setting<&CLogSettings::m_ImpSwitchPort>(kLogSubKey, u"ImpSwitchPort"),
    Setting<&CLogSettings::m_ImpSwitchRevLogic>(kLogSubKey, u"ImpSwitchRevLogic"),
    Setting<&CLogSettings::m_FieldTemplate>(kLogSubKey, u"FieldTemplate")
        .SaveAs(+[](const CAppSettings&) -> bool { return false; }),
    Setting<&CLogSettings::m_LaserRangeFinderPort>(kLogSubKey, u"LaserRangeFinderPort"),
    Setting<&CLogSettings::m_LaserRangeFinderBaud>(kLogSubKey, u"LaserRangeFinderBaud"),
    Setting<&CLogSettings::m_LaserRangeFinderAutostart>(kLogSubKey, u"LaserRangeFinderAutostart")
        .SaveAs(+[](const CAppSettings& s) -> bool { return s.m_logging.LaserRestartsAtStartup(); }),
    Setting<&CLogSettings::m_LastLogType>(kLogSubKey, u"LastLogType"),
    Setting<&CLogSettings::m_UseAVL>(kLogSubKey, u"UseAVL"),
    Setting<&CLogSettings::m_AVLHost>(kLogSubKey, u"AVLHost"),
    Setting<&CLogSettings::m_AVLPort>(kLogSubKey, u"AVLPort"),
    Setting<&CLogSettings::m_AVLID>(kLogSubKey, u"AVLID"),
    Setting<&CLogSettings::m_KxbType>(kLogSubKey, u"KxbType"),
    Setting<&CLogSettings::m_KxbPort>(kLogSubKey, u"KxbPort"),
    // GPS
    Setting<&CCommSettings::m_Port>(kGpsSubKey, u"Port"),
    Setting<&CCommSettings::m_Baud>(kGpsSubKey, u"Baud"),
    Setting<&CCommSettings::m_Parity>(kGpsSubKey, u"Parity"),
    Setting<&CCommSettings::m_WordSize>(kGpsSubKey, u"WordSize"),
    Setting<&CCommSettings::m_StopBits>(kGpsSubKey, u"StopBits"),
    Setting<&CCommSettings::m_SimPattern>(kGpsSubKey, u"SimPattern"),
    Setting<&CCommSettings::m_SimSpeed>(kGpsSubKey, u"SimSpeed"),
    Setting<&CCommSettings::m_SimSwath>(kGpsSubKey, u"SimSwath"),
    Setting<&CCommSettings::m_SimClearLog>(kGpsSubKey, u"SimClearLog"),
    Setting<&CCommSettings::m_DoDebugLog>(kGpsSubKey, u"DoDebugLog"),
    Setting<&CCommSettings::m_WinSockIP>(kGpsSubKey, u"WinSockIP"),
    Setting<&CCommSettings::m_WinSockPort>(kGpsSubKey, u"WinSockPort"),
    // Log
    Setting<&CCommSettings::m_MinGPSQuality>(kLogSubKey, u"MinGPSQuality"),
    Setting<&CCommSettings::m_RecordOnlyWithMaxHDOP>(kLogSubKey, u"RecordOnlyWithMaxHDOP"),
    Setting<&CCommSettings::m_MaxHDOP>(kLogSubKey, u"MaxHDOP"),
    // GPS
    Setting<&CCommSettings::m_OutputNMEA>(kGpsSubKey, u"OutputNMEA"),
    Setting<&CCommSettings::m_OutPort>(kGpsSubKey, u"OutPort"),
    Setting<&CCommSettings::m_OutBaud>(kGpsSubKey, u"OutBaud"),
    Setting<&CCommSettings::m_OutParity>(kGpsSubKey, u"OutParity"),
    Setting<&CCommSettings::m_OutWordSize>(kGpsSubKey, u"OutWordSize"),
    Setting<&CCommSettings::m_OutStopBits>(kGpsSubKey, u"OutStopBits"),
    Setting<&CCommSettings::m_HOffset>(kGpsSubKey, u"HOffset"),
    Setting<&CCommSettings::m_VOffset>(kGpsSubKey, u"VOffset"),
    Setting<&CCommSettings::m_HOffsetDist>(kGpsSubKey, u"HOffsetDist"),
    Setting<&CCommSettings::m_VOffsetDist>(kGpsSubKey, u"VOffsetDist"),
    Setting<&CCommSettings::m_AntennaHeight>(kGpsSubKey, u"AntennaHeight"),
    Setting<&CCommSettings::m_AcceptPortCommands>(kGpsSubKey, u"AcceptPortCommands").Storage(SettingStorage::kReadOnly),
    // Display\Boundary
    Setting<&CBoundaryDisplaySettings::m_Width>(kBoundaryDisplaySubKey, u"Width"),
    Setting<&CBoundaryDisplaySettings::m_Color>(kBoundaryDisplaySubKey, u"Color"),
    Setting<&CBoundaryDisplaySettings::m_OffsetColor>(kBoundaryDisplaySubKey, u"OffsetColor"),
    Setting<&CBoundaryDisplaySettings::m_DisplayType>(kBoundaryDisplaySubKey, u"DisplayType"),
    Setting<&CBoundaryDisplaySettings::m_DisplayTolerance>(kBoundaryDisplaySubKey, u"DisplayTolerance"),
    Setting<&CBoundaryDisplaySettings::m_ToleranceMult>(kBoundaryDisplaySubKey, u"ToleranceMult"),
    // Display\Path
    Setting<&CPathDisplaySettings::m_Width>(kPathDisplaySubKey, u"Width"),
    Setting<&CPathDisplaySettings::m_Color>(kPathDisplaySubKey, u"Color"),
    Setting<&CPathDisplaySettings::m_OffsetColor>(kPathDisplaySubKey, u"OffsetColor"),
    Setting<&CPathDisplaySettings::m_DisplayType>(kPathDisplaySubKey, u"DisplayType"),
    // Display\Point
    Setting<&CPointDisplaySettings::m_Width>(kPointDisplaySubKey, u"Width"),
    Setting<&CPointDisplaySettings::m_Color>(kPointDisplaySubKey, u"Color"),
    // UserPref
    Setting<&CUserPrefs::m_IsMetric>(kUserPrefSubKey, u"IsMetric"),
    // An older installation stored per-category unit codes: the unit setters
    // turn them into unit ids as they are loaded.
    Setting<&CUserPrefs::m_AreaUnits>(kUserPrefSubKey, u"AreaUnits")
        .LoadThrough(+[](CAppSettings& s, int value) { SetAreaUnit(s.m_userPrefs, value); }),
    Setting<&CUserPrefs::m_LengthUnits>(kUserPrefSubKey, u"LengthUnits")
        .LoadThrough(+[](CAppSettings& s, int value) { SetLengthUnit(s.m_userPrefs, value); }),
    Setting<&CUserPrefs::m_CutoffLengthUnits>(kUserPrefSubKey, u"CutoffLengthUnits")
        .LoadThrough(+[](CAppSettings& s, int value) { SetDistanceUnit(s.m_userPrefs, value); }),
    Setting<&CUserPrefs::m_DistCutoff>(kUserPrefSubKey, u"DistCutoff"),
    Setting<&CUserPrefs::m_FileDir>(kUserPrefSubKey, u"FileDir"),
    Setting<&CUserPrefs::m_AskExport>(kUserPrefSubKey, u"AskExport"),
    Setting<&CUserPrefs::m_ExportType>(kUserPrefSubKey, u"ExportType"),
    Setting<&CUserPrefs::m_Modules>(kUserPrefSubKey, u"Modules"),
    Setting<&CUserPrefs::m_WarnFlash>(kUserPrefSubKey, u"WarnFlash")
        .SaveAs(+[](const CAppSettings& s) -> bool { return s.m_userPrefs.FlashOnWarning(); }),
    Setting<&CUserPrefs::m_WarnBeep>(kUserPrefSubKey, u"WarnBeep")
        .SaveAs(+[](const CAppSettings& s) -> bool { return s.m_userPrefs.BeepOnWarning(); }),
    Setting<&CUserPrefs::m_LogBeep>(kUserPrefSubKey, u"LogBeep"),
    Setting<&CUserPrefs::m_CustName>(kUserPrefSubKey, u"CustName"),
    Setting<&CUserPrefs::m_CustUnit>(kUserPrefSubKey, u"CustUnit"),
    Setting<&CUserPrefs::m_CustConversion>(kUserPrefSubKey, u"CustConversion"),
    Setting<&CUserPrefs::m_LastTab>(kUserPrefSubKey, u"LastTab"),
    Setting<&CUserPrefs::m_UseFlags>(kUserPrefSubKey, u"UseFlags"),
    Setting<&CUserPrefs::m_UseLastJob>(kUserPrefSubKey, u"UseLastJob"),
    Setting<&CUserPrefs::m_VRAJob>(kUserPrefSubKey, u"VRAJob"),
    Setting<&CUserPrefs::m_SensorJob>(kUserPrefSubKey, u"SensorJob"),
    Setting<&CUserPrefs::m_UseRemoteSensor>(kUserPrefSubKey, u"UseRemoteSensor"),
    Setting<&CUserPrefs::m_LastTemplateName>(kUserPrefSubKey, u"LastTemplateName"),
    Setting<&CUserPrefs::m_AutoCompleteJobs>(kUserPrefSubKey, u"AutoCompleteJobs"),
    Setting<&CUserPrefs::m_ConfirmJobQtys>(kUserPrefSubKey, u"ConfirmJobQtys"),
    Setting<&CUserPrefs::m_KeyboardType>(kUserPrefSubKey, u"KeyboardType")
        .LoadThrough(+[](CAppSettings& s, int value) { s.m_userPrefs.SetKeyboardType(value); }),
    Setting<&CUserPrefs::m_OpenOpColWidths>(kUserPrefSubKey, u"OpenOpColWidths"),
    Setting<&CUserPrefs::m_HighResDisplay>(kUserPrefSubKey, u"HighResDisplay"),
    Setting<&CUserPrefs::m_Language>(kUserPrefSubKey, u"Language"),
    Setting<&CUserPrefs::m_HasConfig>(kUserPrefSubKey, u"HasConfig").Storage(SettingStorage::kReadOnly),
    // SampleGrid
    Setting<&CSampleGridSettings::m_GridShape>(kSampleGridSubKey, u"GridShape"),
    Setting<&CSampleGridSettings::m_GridSizeX>(kSampleGridSubKey, u"GridSizeX"),
    Setting<&CSampleGridSettings::m_GridSizeY>(kSampleGridSubKey, u"GridSizeY"),
    Setting<&CSampleGridSettings::m_SizeUnits>(kSampleGridSubKey, u"SizeUnits"),
    Setting<&CSampleGridSettings::m_Pattern>(kSampleGridSubKey, u"Pattern"),
    Setting<&CSampleGridSettings::m_ExportMode>(kSampleGridSubKey, u"ExportMode"),
    Setting<&CSampleGridSettings::m_AutoSettings>(kSampleGridSubKey, u"AutoSettings"),
    Setting<&CSampleGridSettings::m_ContinuousIDs>(kSampleGridSubKey, u"ContinuousIDs"),
    Setting<&CSampleGridSettings::m_StartID>(kSampleGridSubKey, u"StartID"),
    // Holmtrack
    Setting<&CGuidanceSettings::m_LastSwathWidth>(kGuidanceSubKey, u"LastSwathWidth"),
    Setting<&CGuidanceSettings::m_LastPattern>(kGuidanceSubKey, u"LastPattern"),
    Setting<&CGuidanceSettings::m_LookAheadDist>(kGuidanceSubKey, u"LookAheadDist")
        .SaveAs(+[](const CAppSettings& s) -> double { return s.m_guidance.GetLookAheadDist(); }),
    Setting<&CGuidanceSettings::m_IndicatorSizeOption>(kGuidanceSubKey, u"IndicatorSizeOption"),
    Setting<&CGuidanceSettings::m_IndicatorSizeDist>(kGuidanceSubKey, u"IndicatorSizeDist")
        .SaveAs(+[](const CAppSettings& s) -> double { return s.m_guidance.GetIndicatorSizeDist(); }),
    Setting<&CGuidanceSettings::m_IndicatorSizePixels>(kGuidanceSubKey, u"IndicatorSizePixels"),
    Setting<&CGuidanceSettings::m_IndicatorMovement>(kGuidanceSubKey, u"IndicatorMovement"),
    Setting<&CGuidanceSettings::m_HeadlandsCountdown>(kGuidanceSubKey, u"HeadlandsCountdown"),
    Setting<&CGuidanceSettings::m_HeadlandsDistance>(kGuidanceSubKey, u"HeadlandsDistance"),
    Setting<&CGuidanceSettings::m_HeadlandsAudible>(kGuidanceSubKey, u"HeadlandsAudible"),
    Setting<&CGuidanceSettings::m_ExternalLightbar>(kGuidanceSubKey, u"ExternalLightbar"),
    Setting<&CGuidanceSettings::m_ExternalLBOptions>(kGuidanceSubKey, u"ExternalLBOptions"),
    Setting<&CGuidanceSettings::m_ExternalLBCommPort>(kGuidanceSubKey, u"ExternalLBCommPort"),
    Setting<&CGuidanceSettings::m_ExternalLBBrightness>(kGuidanceSubKey, u"ExternalLBBrightness"),
    Setting<&CGuidanceSettings::m_ExternalLBBrightnessDay>(kGuidanceSubKey, u"ExternalLBBrightnessDay"),
    Setting<&CGuidanceSettings::m_ExternalLBBrightnessNight>(kGuidanceSubKey, u"ExternalLBBrightnessNight"),
    Setting<&CGuidanceSettings::m_OnScreenLightbar>(kGuidanceSubKey, u"OnScreenLightbar"),
    SettingAt<&CGuidanceSettings::m_OnScreenLBLightOffset, 0>(kGuidanceSubKey, u"OnScreenLBLightOffset0"),
    SettingAt<&CGuidanceSettings::m_OnScreenLBLightOffset, 1>(kGuidanceSubKey, u"OnScreenLBLightOffset1"),
    SettingAt<&CGuidanceSettings::m_OnScreenLBLightOffset, 2>(kGuidanceSubKey, u"OnScreenLBLightOffset2"),
    SettingAt<&CGuidanceSettings::m_OnScreenLBLightOffset, 3>(kGuidanceSubKey, u"OnScreenLBLightOffset3"),
    SettingAt<&CGuidanceSettings::m_OnScreenLBLightOffset, 4>(kGuidanceSubKey, u"OnScreenLBLightOffset4"),
    SettingAt<&CGuidanceSettings::m_OnScreenLBLightOffset, 5>(kGuidanceSubKey, u"OnScreenLBLightOffset5"),
    SettingAt<&CGuidanceSettings::m_OnScreenLBLightOffset, 6>(kGuidanceSubKey, u"OnScreenLBLightOffset6"),
    Setting<&CGuidanceSettings::m_OnScreenLightbarSwitched>(kGuidanceSubKey, u"OnScreenLightbarSwitched"),
    Setting<&CGuidanceSettings::m_OnScreenLightbarOnMap>(kGuidanceSubKey, u"OnScreenLightbarOnMap")
        .SaveAs(+[](const CAppSettings& s) -> bool {
          // The map flag counts only while the on-screen lightbar is on. With m_OnScreenLightbar
          // false and m_OnScreenLightbarOnMap true, this yields false, so the stored value differs
          // from the field. The record is const here and keeps its own true until it is loaded
          // again, after which the earlier choice is gone, even if the lightbar is switched on
          // later. A comparison of the record before saving and after loading has to allow for
          // this state.
          return s.m_guidance.m_OnScreenLightbar && s.m_guidance.m_OnScreenLightbarOnMap;
        }),
    Setting<&CGuidanceSettings::m_SwathPatterns>(kGuidanceSubKey, u"SwathPatterns"),
    Setting<&CGuidanceSettings::m_UseBeamrow>(kGuidanceSubKey, u"UseBeamrow"),
    Setting<&CGuidanceSettings::m_BeamrowCommPort>(kGuidanceSubKey, u"BeamrowCommPort"),
    Setting<&CGuidanceSettings::m_BeamrowCommBaud>(kGuidanceSubKey, u"BeamrowCommBaud"),
    Setting<&CGuidanceSettings::m_ShowHolmtrack>(kGuidanceSubKey, u"ShowHolmtrack"),
    // Sync
    Setting<&CSyncSettings::m_UseSync>(kSyncSubKey, u"UseSync"),
    Setting<&CSyncSettings::m_Organization>(kSyncSubKey, u"Organization"),
    Setting<&CSyncSettings::m_Password>(kSyncSubKey, u"Password").Storage(SettingStorage::kProtected),
    Setting<&CSyncSettings::m_SSOUsername>(kSyncSubKey, u"SSOUsername"),
    Setting<&CSyncSettings::m_SSOPassword>(kSyncSubKey, u"SSOPassword").Storage(SettingStorage::kProtected),
    Setting<&CSyncSettings::m_DeviceSN>(kSyncSubKey, u"DeviceSN"),
    Setting<&CSyncSettings::m_DevicePassword>(kSyncSubKey, u"DevicePassword").Storage(SettingStorage::kProtected),
    // Verdalux
    Setting<&CCropSensorSettings::m_ProductType>(kCropSensorSubKey, u"ProductType"),
    Setting<&CCropSensorSettings::m_Npercent>(kCropSensorSubKey, u"Npercent"),
    // AdvVRA
    Setting<&CAdvancedVraSettings::m_VraNumChannels>(kAdvancedVraSubKey, u"VraNumChannels"),
    SettingAt<&CAdvancedVraSettings::m_VraDbfCol, 0>(kAdvancedVraSubKey, u"VraDbfCol0"),
    SettingAt<&CAdvancedVraSettings::m_VraDefRate, 0>(kAdvancedVraSubKey, u"VraDefRate0"),
    SettingAt<&CAdvancedVraSettings::m_VraDbfCol, 1>(kAdvancedVraSubKey, u"VraDbfCol1"),
    SettingAt<&CAdvancedVraSettings::m_VraDefRate, 1>(kAdvancedVraSubKey, u"VraDefRate1"),
    Setting<&CAdvancedVraSettings::m_BoomType>(kAdvancedVraSubKey, u"BoomType"),
    Setting<&CAdvancedVraSettings::m_BoomOffsets>(kAdvancedVraSubKey, u"BoomOffsets"),
    // Run-time state, never stored.
    Setting<&CCommSettings::m_Source>(kGpsSubKey, u"Source").Storage(SettingStorage::kNotStored),
    Setting<&CCommSettings::m_CheckNmeaChecksum>(kGpsSubKey, u"CheckNmeaChecksum")
        .Storage(SettingStorage::kNotStored),
    Setting<&CRateLogSettings::m_CurrentSwathWidth>(kLogSubKey, u"CurrentSwathWidth")
        .Storage(SettingStorage::kNotStored),
    Setting<&CUserPrefs::m_ConfirmBoundaryClose>(kUserPrefSubKey, u"ConfirmBoundaryClose")
        .Storage(SettingStorage::kNotStored),
};

}  // namespace

// The span refers to the static table itself, so it costs no copy and stays valid for the whole
// run, and callers cannot alter the rows through it. It covers the kReadOnly and kNotStored rows
// as well, so a caller that wants only written settings must filter them, as
// ChangeEveryStoredField does with IsWritten(). Iteration follows the order of the rows.
std::span<const SettingDescriptor> GetSettingDescriptors() { return kSettings; }

// Looks up a row by its full sub-key and value name, ignoring case. MaxHDOP is found under
// kLogSubKey, where its row is listed, and not under kGpsSubKey, although the field lives in
// CCommSettings. A result says only that the setting is known: rows marked kNotStored are found
// too, so the caller has to look at the row's storage before treating it as a stored value. The
// result belongs to the table and must not be freed.
const SettingDescriptor* FindSettingDescriptor(std::u16string_view subKey, std::u16string_view valueName) {
  // The loop variable must stay a reference. With a copy, the address returned below would point
  // to a local object that is gone when the function returns. The scan is linear and a miss visits
  // the whole table, so code that handles many settings does better to walk
  // GetSettingDescriptors() once than to call this for each name.
  for (const SettingDescriptor& setting : kSettings) {
    // Both parts have to match because value names repeat across sub-keys: Width is listed for
    // boundaries, paths and points, and DisplayType for the log, boundaries and paths. Ignoring
    // case agrees with the Windows registry, where key and value names are not case-sensitive.
    if (platform::EqualsNoCase(setting.subKey, subKey) && platform::EqualsNoCase(setting.valueName, valueName)) {
      // Points at the element inside kSettings, so the pointer stays valid for the whole run and
      // can be kept. If two rows shared a sub-key and value name, the later one could never be
      // returned here, though iteration over the span would still reach it.
      return &setting;
    }
  }
  // Reached when no row has both names, which includes an empty value name, since every row has a
  // non-empty one. Callers must test for null before using the result.
  return nullptr;
}
