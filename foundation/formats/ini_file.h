// CIniFile: one INI file held in memory.
//
// Sections of key=value lines, looked up without regard to case and kept in
// sorted order (section names, and keys within each section, compared as
// lower case). Opening reads the whole file; every change marks the object
// changed and the destructor writes the file back when it was changed. All
// values are texts; doubles are written with "%.8lf". The file is 8-bit text,
// each character stored as its low byte, lines ended with CR LF, and written
// through a temporary file that is synced and renamed into place.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/containers/linked_list.h"
#include "platform/cstring.h"
#include "platform/types.h"

struct CIniEntry {
  CString key;
  CString value;
};

class CIniSection {
 public:
  explicit CIniSection(const CString& name) : name_(name) {}
  const CString& GetName() const { return name_; }
  // The first entry whose key equals the given one ignoring case, or null.
  CIniEntry* FindEntry(const char16_t* key);
  // The entries in sorted order.
  const std::vector<CIniEntry>& GetEntries() const { return entries_; }
  // The keys in sorted order.
  const CTextList& GetKeys();

 private:
  friend class CIniFile;
  // Sets the key's value; a new key goes to its sorted place.
  void Set(const CString& key, const CString& value);
  bool Remove(const char16_t* key);

  CString name_;
  std::vector<CIniEntry> entries_;
  CTextList keys_;
  bool keysStale_ = true;
};

class CIniFile {
 public:
  // The most bytes an INI file may hold, and a layer's side file (".gpe", a
  // picture's placement): a larger one is reported and neither read nor
  // written over.
  static constexpr size_t kMaxBytes = 16u << 20;
  static constexpr size_t kSideFileMaxBytes = 1u << 20;

  // A name beginning with ".\" lies in the data folder; with addExtension,
  // ".ini" is appended unless the path already ends in exactly ".ini".
  explicit CIniFile(const CString& fileName, bool addExtension = false, size_t maxBytes = kMaxBytes);
  // Writes the file back when it was changed.
  ~CIniFile();
  CIniFile(const CIniFile&) = delete;
  CIniFile& operator=(const CIniFile&) = delete;

  // Reads the file and merges its sections and entries into those held. A
  // missing file reads as empty; any other failure is reported (a file over
  // the size limit is not read at all, and Save then refuses to replace it).
  void Load();
  // Writes every section and entry, replacing the file; clears the changed
  // flag whatever the outcome. False, with the failure reported, when the
  // file could not be written; the file already there then stays as it was.
  bool Save();
  // As Save, without waiting for the medium (WriteFileAtomicallySyncingSoon):
  // in place at once, synced by the background syncer before what is handed
  // to it after (for a mark that records written next rely on).
  bool SaveSoon();

  // The value; the default when the section or the key is missing.
  CString GetString(const char16_t* section, const char16_t* key, const CString& defaultValue) const;
  // Creates the section when missing and sets the entry; marks changed.
  // Refused (false, reported, nothing changed) when the file could not give
  // the text back as written: a line break or zero byte anywhere, "]" in the
  // section name, "=" in the key or "[" at its start, a control character
  // at the end of the value.
  bool WriteString(const char16_t* section, const char16_t* key, const char16_t* value);
  // WriteString of the value formatted "%.8lf".
  void WriteDouble(const char16_t* section, const char16_t* key, double value);
  // Removes the entry when both exist; marks changed in any case.
  void DeleteKey(const char16_t* section, const char16_t* key);
  // Inserts a new empty section at its sorted place, even when one of that
  // name exists (the new one comes first and is found from then on); marks
  // changed. Null, reported, for a name WriteString refuses.
  CIniSection* AddSection(const char16_t* name);
  CIniSection* InsertSection(const char16_t* name) { return AddSection(name); }
  // Removes the first section of that name with its entries; marks changed.
  void DeleteSection(const char16_t* name);
  // The section names in sorted order.
  const CTextList& GetSectionNames();
  // The keys of the section in sorted order; null when the section is missing.
  const CTextList* GetSectionKeys(const char16_t* section);
  // The first section whose name equals the given one ignoring case, or null.
  CIniSection* FindSection(const char16_t* name) const;

  const CString& GetPath() const { return path_; }
  bool IsChanged() const { return changed_; }
  // Forgets the changes: the destructor writes nothing (for text that is
  // written by other means, Serialize).
  void DiscardChanges() { changed_ = false; }
  int GetSectionCount() const { return static_cast<int>(sections_.size()); }
  CIniSection* GetSection(int index) const { return sections_[static_cast<size_t>(index)].get(); }

  // Merges the sections and entries of INI text as Load does with a file's
  // bytes; true when a section name occurred twice.
  bool Parse(std::string_view bytes);
  // The file's bytes as Save writes them.
  std::string Serialize() const;

  // True when the bytes read ended inside a line: every line this program
  // writes ends with a line end, so the file was cut (or written by hand).
  bool EndsInsideALine() const { return endsInsideALine_; }

 private:
  size_t SortedPlace(std::u16string_view name) const;
  CIniSection* Find(std::u16string_view name) const;
  void ReportError(const char16_t* reason, DWORD error) const;
  void ReportRefused(std::u16string_view section, std::u16string_view key) const;

  std::vector<std::unique_ptr<CIniSection>> sections_;
  CString path_;
  CTextList sectionNames_;
  bool changed_ = false;
  bool namesStale_ = true;
  size_t maxBytes_ = kMaxBytes;
  bool tooLarge_ = false;  // the file was refused for its size: it is never written over
  bool endsInsideALine_ = false;
};
