/*
 * Keeps the class breaks of a legend, finds the class and colour of a value, and reads and writes
 * breaks as a tagged binary file. Samples go into a second list with one entry per distinct value
 * and its summed area, from which MakeAutoBreaks() builds classes. Lookup and class building both
 * scan from the lowest value upwards, so the two lists have to stay in ascending order. For
 * automatic classes the statistics are reset, the samples added and the breaks made, in this
 * order; a loaded file replaces the breaks and makes the legend fixed.
 */
#include "mapdoc/legend/legend.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/settings/app_settings.h"
#include "foundation/settings/folders.h"
#include "foundation/text/translate.h"
#include "mapdoc/objects/object_services.h"
#include "platform/files.h"
#include "platform/window.h"

namespace {

constexpr char kLegendTag[] = "LEGEND0001";
// The ten characters of the tag without the terminating zero, which is not part of the file.
constexpr size_t kTagSize = 10;
// Eight bytes for the value and four for the colour; the area is not stored.
constexpr size_t kBreakSize = 12;

// Red goes into the lowest byte, as COLORREF wants it: Rgb(255, 0, 0) is 0x0000FF.
constexpr COLORREF Rgb(int r, int g, int b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}

constexpr COLORREF kPalette[kLegendPaletteSize] = {
    Rgb(255, 0, 255), Rgb(255, 0, 0),   Rgb(128, 0, 0), Rgb(255, 255, 0), Rgb(128, 128, 0),
    Rgb(0, 255, 0),   Rgb(0, 128, 0),   Rgb(0, 255, 255), Rgb(0, 0, 255), Rgb(0, 0, 128),
};

void ShowLegendMessage(const char16_t* text) {
  CWnd* owner = GetMessageOwner();
  MessageBoxW(owner ? owner->GetSafeHwnd() : nullptr, TranslateText(text), TranslateText(u"#10048842:Legend"),
              MB_OK | MB_ICONEXCLAMATION);
}

// Gives 1 for zero or a negative count and 10 for 25. MakeAutoBreaks() divides by the result, so
// it must not be zero.
int ClampColourCount(int count) { return std::clamp(count, 1, kLegendPaletteSize); }

}  // namespace

// Wraps past the end, so 12 gives the colour of 2. The index must not be negative, since % would
// keep the sign.
COLORREF LegendPaletteColour(int index) { return kPalette[index % kLegendPaletteSize]; }


// ---- break list

CLegendBreak* CLegendBreakList::AddInOrder(const CLegendBreak& entry) {
  auto place = std::find_if(m_entries.begin(), m_entries.end(),
                            [&](const CLegendBreak& e) { return !(e.value < entry.value); });
  // The entries live in a std::list, so the returned pointer stays valid while others are
  // inserted, until its own entry is removed.
  return &*m_entries.insert(place, entry);
}

// Does not check the order: the caller has to add values in ascending order, as Load() and
// MakeAutoBreaks() do.
CLegendBreak* CLegendBreakList::AddTail(const CLegendBreak& entry) {
  m_entries.push_back(entry);
  return &m_entries.back();
}

CLegendBreak* CLegendBreakList::FindValue(double value) {
  for (CLegendBreak& e : m_entries)
    if (e.value == value) return &e;
  return nullptr;
}

// ---- legend

CLegend::CLegend() : m_numColours(ClampColourCount(GetAppSettings()->m_rateLogging.m_AutoLegendNumColors)) {}

CLegend::CLegend(const CLegend& other)
    : m_kind(other.m_kind),
      m_numColours(other.m_numColours),
      m_totalArea(other.m_totalArea),
      m_totalProduct(other.m_totalProduct),
      m_breaks(other.m_breaks),
      m_changed(other.m_changed) {}

// Leaves the target's own number of colours and its sample statistics as they are, while the copy
// constructor takes over the number and starts with empty statistics.
CLegend& CLegend::operator=(const CLegend& other) {
  if (this == &other) return *this;
  m_kind = other.m_kind;
  m_totalArea = other.m_totalArea;
  m_totalProduct = other.m_totalProduct;
  m_breaks = other.m_breaks;
  m_changed = other.m_changed;
  return *this;
}

CLegend::~CLegend() {
  m_breaks.RemoveAll();
  m_statistics.RemoveAll();
}

void CLegend::SetNumColours(int count) { m_numColours = ClampColourCount(count); }

bool CLegend::Load(const CString& path) {
  std::string bytes;
  // A file larger than the most breaks a legend holds is refused before it is read.
  constexpr size_t kMaxFileBytes = kTagSize + static_cast<size_t>(kMaxLegendBreaks) * kBreakSize + kBreakSize - 1;
  // The limit is 10 + 10000 * 12 + 11 = 120021 bytes: a full legend plus the longest partial group
  // that is still ignored.
  if (!platform::ReadWholeFile(ResolveDataPath(path), bytes, kMaxFileBytes)) {
    if (GetLastError() == ERROR_FILE_TOO_LARGE) {
      CString text;
      text.Format(u"The legend file holds more than %d classes; a legend holds at most %d.", kMaxLegendBreaks,
                  kMaxLegendBreaks);
      ShowLegendMessage(text.GetString());
      return false;
    }
    m_changed = true;
    return false;
  }
  if (bytes.size() < kTagSize || std::memcmp(bytes.data(), kLegendTag, kTagSize) != 0) {
    // A foreign file would replace the classes with arbitrary numbers: the
    // breaks stay as they were.
    ShowLegendMessage(u"#10048841:Invalid legend file.");
    return false;
  }
  // Whole groups only: a file of 40 bytes has 30 after the tag, which makes 2 breaks and leaves 6
  // bytes unused.
  const size_t count = (bytes.size() - kTagSize) / kBreakSize;
  if (count > static_cast<size_t>(kMaxLegendBreaks)) {
    CString text;
    text.Format(u"The legend file holds %d classes; a legend holds at most %d.", static_cast<int>(count),
                kMaxLegendBreaks);
    ShowLegendMessage(text.GetString());
    return false;
  }
  // Collected apart from m_breaks, so the present classes stay untouched until the whole file has
  // been read.
  std::vector<CLegendBreak> entries;
  entries.reserve(count);
  for (size_t at = kTagSize; at + kBreakSize <= bytes.size(); at += kBreakSize) {
    CLegendBreak entry;
    uint64_t bits = 0;
    uint32_t colour = 0;
    // Puts the bytes together from the highest down, which gives the same number on any host byte
    // order; the bits are then copied into the double unchanged.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(bytes[at + i]);
    for (int i = 3; i >= 0; --i) colour = (colour << 8) | static_cast<unsigned char>(bytes[at + 8 + i]);
    std::memcpy(&entry.value, &bits, sizeof bits);
    entry.colour = colour;
    entries.push_back(entry);
  }
  // One sort gives the order of inserting the breaks one by one: ascending,
  // a later break of an equal value before an earlier one; a value that is
  // not a number goes first.
  std::reverse(entries.begin(), entries.end());
  std::stable_sort(entries.begin(), entries.end(), [](const CLegendBreak& a, const CLegendBreak& b) {
    // NaN compares false with everything, which would break the ordering that std::stable_sort
    // requires; this line ranks NaN below all numbers and equal to itself.
    if (std::isnan(a.value) || std::isnan(b.value)) return std::isnan(a.value) && !std::isnan(b.value);
    return a.value < b.value;
  });
  m_breaks.RemoveAll();
  for (const CLegendBreak& entry : entries) m_breaks.AddTail(entry);
  m_kind = kLegendFixed;
  m_changed = true;
  return true;
}

bool CLegend::Save(const CString& path) {
  m_changed = false;
  std::string bytes(kLegendTag, kTagSize);
  for (const CLegendBreak& entry : m_breaks) {
    uint64_t bits = 0;
    std::memcpy(&bits, &entry.value, sizeof bits);
    // Writes the lowest byte first, matching Load(): the grey 0xC0C0C0 becomes C0 C0 C0 00.
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((entry.colour >> (8 * i)) & 0xFF));
  }
  if (!platform::WriteFileAtomically(ResolveDataPath(path), bytes.data(), bytes.size())) {
    ShowLegendMessage(u"#10048843:Unable to open legend file.");
    return false;
  }
  return true;
}

void CLegend::ClearBreaks() {
  m_breaks.RemoveAll();
  m_changed = true;
}

CLegendBreak* CLegend::AddBreak(const CLegendBreak& entry) {
  m_changed = true;
  return m_breaks.AddInOrder(entry);
}

// With breaks 10, 20 and 30 the value 15 gives 20, 20 gives 20, and 35 gives 30, as the highest
// class also takes what lies above it.
CLegendBreak* CLegend::FindBreak(double value) {
  CLegendBreak* last = nullptr;
  for (CLegendBreak& entry : m_breaks) {
    if (entry.value >= value) return &entry;
    last = &entry;
  }
  return last;
}

// The cast is harmless because the other overload changes nothing itself; the result is const
// again.
const CLegendBreak* CLegend::FindBreak(double value) const { return const_cast<CLegend*>(this)->FindBreak(value); }

COLORREF CLegend::GetColour(double value) const {
  const CLegendBreak* entry = FindBreak(value);
  return entry ? entry->colour : kLegendGrey;
}

// The classes themselves stay; only their areas, the totals and the samples go.
void CLegend::ResetStatistics() {
  m_totalArea = 0.0;
  m_totalProduct = 0.0;
  for (CLegendBreak& entry : m_breaks) entry.area = 0.0;
  m_statistics.RemoveAll();
}

void CLegend::AddSample(double value, double area) {
  m_totalProduct += value * area;
  m_totalArea += area;
  // Values are matched exactly, so each distinct value counts once in MakeAutoBreaks() however
  // many samples have it.
  if (CLegendBreak* stat = m_statistics.FindValue(value))
    stat->area += area;
  else
    m_statistics.AddInOrder(CLegendBreak{value, kLegendGrey, area});
  // Also credits the present class, if there is one, so areas stay current without building the
  // breaks again.
  if (CLegendBreak* entry = FindBreak(value)) entry->area += area;
}

void CLegend::MakeAutoBreaks() {
  // Without samples this is 0: the old breaks are removed, the loop does not run, and no division
  // by n takes place.
  const int n = m_statistics.GetCount();
  const int k = ClampColourCount(m_numColours);
  m_kind = n <= k ? kLegendAutoValues : kLegendAutoRanges;
  m_breaks.RemoveAll();
  double accumulated = 0.0;
  int j = 1;
  int palette = 0;
  int i = 0;
  for (const CLegendBreak& stat : m_statistics) {
    ++i;
    // Compares the share of values seen with the share due for class j, in whole percent. With n =
    // 5 and k = 2, values 1 and 2 give 20 and 40, below 50; value 3 gives 60 and closes the first
    // class, and value 5 gives 100 and closes the second. The highest value reaches 100 and so
    // always closes a class.
    if (i * 100 / n < j * 100 / k) {
      accumulated += stat.area;
      continue;
    }
    CLegendBreak entry{stat.value, kLegendGrey, stat.area + accumulated};
    // A palette of k colours closes at most k classes, so it never runs out.
    if (stat.value > 0.0) entry.colour = kPalette[palette++ % kLegendPaletteSize];
    m_breaks.AddTail(entry);
    ++j;
    accumulated = 0.0;
  }
  m_changed = true;
}

