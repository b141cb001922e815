// Translation of the program's texts from the language file "PMLang.dat".
//
// A translatable text is "#", a decimal id, ":" and the English text
// ("#10054842:Language"). Each id is looked up in the language file at most
// once per run; the answer, or the English text when the file has none, is
// kept for the rest of the run, so the pointers handed out stay valid until exit.
#pragma once

#include <mutex>

#include "foundation/containers/avl_tree.h"
#include "platform/cstring.h"
#include "platform/types.h"

// The user's-language text for a translatable text, its English text when the
// language file lacks the id, and any text that does not begin with "#"
// unchanged (the same pointer). The result points into the argument or into
// the translation cache; the caller neither frees nor changes it. Never fails.
const char16_t* TranslateText(const char16_t* text);

// The one cache of translated texts, keyed by the id as a signed 32-bit
// number. Entries are only ever added.
class CTranslationCache {
 public:
  CTranslationCache() = default;
  CTranslationCache(const CTranslationCache&) = delete;
  CTranslationCache& operator=(const CTranslationCache&) = delete;

  // The cached text for the id; on a miss the language file's text, or else
  // the English text, is read, kept and returned.
  const char16_t* LookupTranslation(UINT id, const char16_t* english);

 private:
  std::mutex lock_;
  CAvlTree<int, CString> texts_;
};

// The cache, created on first use and destroyed at exit.
CTranslationCache& GetTranslationCache();

// Reads the id's text from the language file into `text`; true only when it
// was read. Every read of the file's header with a text kind above 0 also sets
// the UI charset. Without a language folder nothing is read (English).
bool ReadLanguageText(UINT id, CString& text);

// The font character set for translated texts: decided by the language file,
// else by the device's ANSI code page.
BYTE GetUiCharset();
void SetUiCharset(BYTE charset);

// Where the language file is looked for: by default the application's
// language folder (GetLanguageFolder); a test seam. Returns the previous source; null
// restores the default.
using LanguageFolderSource = CString (*)();
LanguageFolderSource SetLanguageFolderSource(LanguageFolderSource source);
