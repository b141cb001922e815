/*
 * Works out which encoding the texts of a DBF table are in and turns their bytes into wide text.
 * DbfTextEncoding takes the code page name given for the table, then the header's language driver
 * byte, and falls back to UTF-8 or code page 1252 when neither gives a usable encoding.
 * CTextDecoder takes an encoding name and picks one of three routes: the platform's 1252
 * conversion, its UTF-8 conversion, or an iconv descriptor that it keeps open until it is
 * destroyed.
 */
#include "foundation/formats/code_page.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>

#include "foundation/formats/dbf_file.h"
#include "platform/files.h"

namespace {

// Empty text does not count as a number, so a bare "8859" is not taken for an ISO part with its
// number left out.
bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Opens a descriptor only to learn whether iconv knows the name, and closes it at once.
bool Readable(const std::string& encoding) {
  iconv_t cd = iconv_open("UTF-8", encoding.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

bool IsCp1252(const std::string& encoding) {
  const std::string u = Upper(encoding);
  return u == "CP1252" || u == "WINDOWS-1252";
}

}  // namespace

// Turns a code page name into one for iconv: "ANSI 1252" loses its prefix and becomes "CP1252",
// "8859_2" becomes "ISO-8859-2". A blank name gives an empty result, and a name of no known form
// is returned trimmed but otherwise as written, so the caller still has to test it.
std::string CodePageEncoding(std::string_view cpg) {
  std::string name(cpg);
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.erase(0, 1);
  if (name.empty()) return {};
  if (IsUtf8CodePage(name)) return "UTF-8";
  std::string upper = Upper(name);
  // "ANSI 1252", "OEM 850": the number is the code page.
  for (const char* prefix : {"ANSI ", "OEM "})
    if (upper.rfind(prefix, 0) == 0) upper.erase(0, std::char_traits<char>::length(prefix));
  // ISO 8859 parts as ESRI writes them: "88592", "8859_2", "8859-15".
  if (upper.rfind("8859", 0) == 0) {
    // This has to come before the plain number rule below, which would make "CP88592" of "88592".
    std::string part = upper.substr(4);
    if (!part.empty() && (part[0] == '_' || part[0] == '-')) part.erase(0, 1);
    if (AllDigits(part)) return "ISO-8859-" + part;
  }
  if (AllDigits(upper)) return upper == "65001" ? "UTF-8" : "CP" + upper;
  return name;
}

std::string LanguageDriverEncoding(unsigned char id) {
  // The language driver ids of dBase and ESRI, by the code page each stands for.
  static const struct {
    unsigned char id;
    const char* encoding;
  } kDrivers[] = {
      {0x01, "CP437"},  {0x02, "CP850"},  {0x03, "CP1252"}, {0x04, "MACINTOSH"}, {0x08, "CP865"},
      {0x09, "CP437"},  {0x0A, "CP850"},  {0x0B, "CP437"},  {0x0D, "CP437"},     {0x0E, "CP850"},
      {0x0F, "CP437"},  {0x10, "CP850"},  {0x11, "CP437"},  {0x12, "CP850"},     {0x13, "CP932"},
      {0x14, "CP850"},  {0x15, "CP437"},  {0x16, "CP850"},  {0x17, "CP865"},     {0x18, "CP437"},
      {0x19, "CP437"},  {0x1A, "CP850"},  {0x1B, "CP437"},  {0x1C, "CP863"},     {0x1D, "CP850"},
      {0x1F, "CP852"},  {0x22, "CP852"},  {0x23, "CP852"},  {0x24, "CP860"},     {0x25, "CP850"},
      {0x26, "CP866"},  {0x37, "CP850"},  {0x40, "CP852"},  {0x4D, "CP936"},     {0x4E, "CP949"},
      {0x4F, "CP950"},  {0x50, "CP874"},  {0x57, "ISO-8859-1"}, {0x58, "CP1252"}, {0x59, "CP1252"},
      {0x64, "CP852"},  {0x65, "CP866"},  {0x66, "CP865"},  {0x67, "CP861"},     {0x6A, "CP737"},
      {0x6B, "CP857"},  {0x6C, "CP863"},  {0x78, "CP950"},  {0x79, "CP949"},     {0x7A, "CP936"},
      {0x7B, "CP932"},  {0x7C, "CP874"},  {0x86, "CP737"},  {0x87, "CP852"},     {0x88, "CP857"},
      {0xC8, "CP1250"}, {0xC9, "CP1251"}, {0xCA, "CP1254"}, {0xCB, "CP1253"},    {0xCC, "CP1257"},
  };
  for (const auto& d : kDrivers)
    if (d.id == id) return d.encoding;
  // An id not in the table, 0 among them, gives an empty name, which DbfTextEncoding treats as no
  // answer.
  return {};
}

namespace {

// The ".cpg" beside the table is there (whatever it holds).
bool HasCodePageFile(const CString& tablePath) {
  std::u16string path(tablePath.view());
  const size_t slash = path.find_last_of(u"\\/");
  const size_t dot = path.find_last_of(u'.');
  // Only a dot after the last slash starts an extension: "fields.dbf" loses ".dbf", while the dot
  // in "v1.2/fields" belongs to the folder and stays.
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) path.erase(dot);
  return GetFileAttributesW((CString(path.c_str()) + u".cpg").GetString()) != INVALID_FILE_ATTRIBUTES;
}

// True when every byte above 127 of the table's records belongs to a whole
// UTF-8 sequence and there is at least one such sequence.
bool RecordsReadAsUtf8(const CString& tablePath) {
  std::string bytes;
  constexpr size_t kMaxScan = 64u << 20;
  if (!platform::ReadWholeFile(tablePath, bytes, kMaxScan) || bytes.size() < 32) return false;
  // The header length is stored low byte first: 0x61 then 0x01 gives 353. The scan starts there,
  // so the field descriptors are not judged.
  const size_t headerLength =
      static_cast<unsigned char>(bytes[8]) | static_cast<size_t>(static_cast<unsigned char>(bytes[9])) << 8;
  bool multiByte = false;
  for (size_t at = headerLength; at < bytes.size();) {
    const unsigned char lead = static_cast<unsigned char>(bytes[at]);
    // The lead byte gives the sequence length. Continuation bytes, 0xC0, 0xC1 and anything from
    // 0xF5 up cannot start a sequence and give 0. In 1252 text, 0xE9 followed by "r" asks for
    // three bytes and fails on the second, as 0x72 & 0xC0 is 0x40.
    const size_t length = lead < 0x80                  ? 1
                          : lead >= 0xC2 && lead < 0xE0 ? 2
                          : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xF0 && lead < 0xF5 ? 4
                                                        : 0;
    if (length == 0 || at + length > bytes.size()) return false;
    for (size_t i = 1; i < length; ++i)
      if ((static_cast<unsigned char>(bytes[at + i]) & 0xC0) != 0x80) return false;
    multiByte = multiByte || length > 1;
    at += length;
  }
  // Plain ASCII proves nothing about the encoding, so it counts as false.
  return multiByte;
}

}  // namespace

std::string DbfTextEncoding(const CString& tablePath) {
  std::string encoding = CodePageEncoding(DbfCodePage(tablePath));
  if (encoding.empty()) {
    // The header's language driver byte (offset 29).
    HANDLE file = CreateFileW(tablePath.GetString(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      unsigned char header[32];
      DWORD got = 0;
      // A file shorter than the 32 header bytes leaves the encoding empty, as does one that cannot
      // be opened.
      if (ReadFile(file, header, sizeof header, &got, nullptr) && got == sizeof header)
        encoding = LanguageDriverEncoding(header[29]);
      CloseHandle(file);
    }
  }
  // UTF-8 is not tried with iconv because the decoder converts it without iconv. A language driver
  // encoding that iconv cannot open ends up here as well.
  if (encoding.empty() || (encoding != "UTF-8" && !Readable(encoding))) {
    // A ".cpg" that is there but names nothing readable is most often one cut
    // short ("UTF" of "UTF-8"): texts that read whole as UTF-8 are taken so,
    // as other GIS programs pass them on, rather than turned into other letters.
    if (HasCodePageFile(tablePath) && RecordsReadAsUtf8(tablePath)) return "UTF-8";
    return "CP1252";
  }
  return encoding;
}

CTextDecoder::CTextDecoder(std::string encoding) : encoding_(std::move(encoding)) {
  if (IsUtf8CodePage(encoding_)) {
    kind_ = Kind::Utf8;
  } else if (!IsCp1252(encoding_)) {
    // The descriptor and Kind::Other are set together, so a failed open does not send Decode to
    // iconv.
    iconv_t cd = iconv_open("UTF-8", encoding_.c_str());
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      iconv_ = cd;
      kind_ = Kind::Other;
    }
  }
}

CTextDecoder::~CTextDecoder() {
  if (iconv_) iconv_close(static_cast<iconv_t>(iconv_));
}

// The iconv route changes the descriptor's state and scratch_, so one decoder must not be used by
// two threads at the same time.
CString CTextDecoder::Decode(std::string_view bytes) {
  if (kind_ == Kind::Cp1252) return platform::AnsiCodePageToWide(bytes);
  if (kind_ == Kind::Utf8) return platform::FromUtf8(bytes);
  iconv_t cd = static_cast<iconv_t>(iconv_);
  // Puts the descriptor back in its initial state, so nothing left from an earlier text affects
  // this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // Ten input bytes get 48 bytes of room. The buffer is sized before its address is taken, since
  // resizing it later could move it.
  scratch_.assign(bytes.size() * 4 + 8, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* out = scratch_.data();
  size_t outLeft = scratch_.size();
  while (inLeft > 0) {
    // Success means all input was consumed. On an error, iconv leaves the pointers and counts at
    // the byte it stopped on, so the text converted so far is kept. A double-byte character cut
    // off at the end of a field also stops here, and its lone first byte is handled below.
    if (iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) break;  // four bytes a byte are room for any code page
    // A byte the code page does not have: as code page 1252 has it.
    const std::string one = platform::ToUtf8(platform::AnsiCodePageToWide(std::string_view(in, 1)).view());
    if (one.size() > outLeft) break;
    for (char c : one) *out++ = c;
    outLeft -= one.size();
    ++in;
    --inLeft;
    // The byte after the replaced one has to be read as the start of a new character.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return platform::FromUtf8(std::string_view(scratch_.data(), static_cast<size_t>(out - scratch_.data())));
}
