// CLegend: colours a layer's objects by a numeric value through class breaks,
// and the legend file ".lgd" (the tag "LEGEND0001", then value and colour of
// every break, little-endian, in ascending order of value).
#pragma once

#include <cstdint>
#include <list>

#include "platform/cstring.h"
#include "platform/types.h"

// Grey: the colour of a new break and of values no class holds.
constexpr COLORREF kLegendGrey = 0xC0C0C0;
// The break value of the top class of a legend edited by hand; any value
// above kLegendSentinelLimit counts as that sentinel.
constexpr double kLegendSentinel = 999999.0;
constexpr double kLegendSentinelLimit = 999998.0;
// The most breaks a legend file may hold; a file with more is refused.
constexpr int kMaxLegendBreaks = 10000;
// Colours of an automatic legend, and the range of their number.
constexpr int kLegendPaletteSize = 10;
COLORREF LegendPaletteColour(int index);

// Legend kinds.
constexpr int kLegendAutoRanges = 0;    // automatic classes over ranges of values
constexpr int kLegendAutoValues = 1;    // automatic classes, one per distinct value
constexpr int kLegendFixed = 2;         // loaded from a file or edited by the user

struct CLegendBreak {
  double value = 0.0;  // upper bound of the class, inclusive
  COLORREF colour = kLegendGrey;
  double area = 0.0;
};

// Breaks in ascending order of value.
class CLegendBreakList {
 public:
  using Iterator = std::list<CLegendBreak>::iterator;
  using ConstIterator = std::list<CLegendBreak>::const_iterator;

  // Inserts before the first entry whose value is not less than the new one
  // (equal values go before the existing ones); returns the stored copy.
  CLegendBreak* AddInOrder(const CLegendBreak& entry);
  CLegendBreak* AddTail(const CLegendBreak& entry);
  // The entry with exactly this value, or null.
  CLegendBreak* FindValue(double value);
  void RemoveAll() { m_entries.clear(); }
  int GetCount() const { return static_cast<int>(m_entries.size()); }
  bool IsEmpty() const { return m_entries.empty(); }

  Iterator begin() { return m_entries.begin(); }
  Iterator end() { return m_entries.end(); }
  ConstIterator begin() const { return m_entries.begin(); }
  ConstIterator end() const { return m_entries.end(); }

 private:
  std::list<CLegendBreak> m_entries;
};

class CWnd;

class CLegend {
 public:
  CLegend();
  CLegend(const CLegend& other);
  CLegend& operator=(const CLegend& other);
  virtual ~CLegend();

  // Reads a legend file (a name beginning ".\" lies in the data folder). A
  // file that cannot be opened: false, breaks kept. A file with a wrong tag:
  // "Invalid legend file." is shown, breaks kept, false. Otherwise the breaks
  // are replaced by the file's (a partial last group is ignored), the kind
  // becomes fixed; true. A file of more than kMaxLegendBreaks breaks is
  // refused with a message, breaks kept.
  bool Load(const CString& path);
  // Writes the legend file through a temporary file; clears the changed
  // flag. False, with "Unable to open legend file." shown, when it cannot be
  // written.
  bool Save(const CString& path);

  void ClearBreaks();
  CLegendBreak* AddBreak(const CLegendBreak& entry);
  bool IsEmpty() const { return m_breaks.IsEmpty(); }

  // The class of a value: the first break at or above it, else the highest
  // break; null when there are no breaks.
  const CLegendBreak* FindBreak(double value) const;
  CLegendBreak* FindBreak(double value);
  // The colour of that class; grey without breaks.
  COLORREF GetColour(double value) const;

  void ResetStatistics();
  void AddSample(double value, double area);
  // Equal-count classes over the distinct sample values.
  void MakeAutoBreaks();

  // The legend window runs modally (ShowLegendWindow of the legend
  // dialogs); none stays open, so there is nothing to refresh or close.
  bool IsLegendWindowOpen() const { return false; }
  void RefreshLegendWindow() {}

  int GetKind() const { return m_kind; }
  void SetKind(int kind) { m_kind = kind; }
  int GetNumColours() const { return m_numColours; }
  void SetNumColours(int count);
  double GetTotalArea() const { return m_totalArea; }
  double GetTotalProduct() const { return m_totalProduct; }
  const CLegendBreakList& GetBreaks() const { return m_breaks; }
  const CLegendBreakList& GetStatistics() const { return m_statistics; }
  bool IsChanged() const { return m_changed; }
  void SetChanged(bool changed) { m_changed = changed; }

 private:
  int m_kind = kLegendAutoRanges;
  int m_numColours = kLegendPaletteSize;
  double m_totalArea = 0.0;
  double m_totalProduct = 0.0;
  CLegendBreakList m_breaks;
  CLegendBreakList m_statistics;
  bool m_changed = false;
};
