// Text: faces found through fontconfig, glyphs rendered by FreeType (8-bit
// coverage, cached), drawn by blending in the text colour.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "platform/gdi/gdi_internal.h"
#include "platform/loaded_library.h"

namespace platform::gdi {

// One rendered character as 8-bit coverage, width bytes to a row without padding. left and top
// place it against the pen, top counting pixels up from the baseline. A character that cannot be
// loaded keeps the zeros, so it draws nothing and takes no room.
struct Glyph {
  int left = 0, top = 0, width = 0, height = 0;
  int advance = 0;          // pixels along the baseline
  std::vector<std::uint8_t> bits;
};

// One face as asked for by family, bold and italic, shared by the fonts that ask for the same.
// face is null when nothing could be opened. currentSize and currentEsc mirror what was last set
// on the FT_Face and start at values no request uses, so the first UseSize sets both.
struct FontFace {
  FT_Face face = nullptr;
  bool synthBold = false;
  bool synthItalic = false;
  int currentSize = 0;
  int currentEsc = -1;
  // (pixel size, escapement, code point) -> glyph
  std::unordered_map<std::uint64_t, Glyph> glyphs;
  std::map<int, std::pair<int, int>> metrics;  // size -> (ascent, descent)
};

namespace {

// fontconfig and FreeType are loaded when text is first measured or drawn,
// so a run that never shows a window parses no font configuration before its
// receiver is open and maps neither library at start.
#define PLOTMARK_FONTCONFIG_FUNCTIONS(X) \
  X(FcInit) \
  X(FcFini) \
  X(FcPatternCreate) \
  X(FcPatternAddString) \
  X(FcPatternAddInteger) \
  X(FcPatternAddBool) \
  X(FcConfigSubstitute) \
  X(FcDefaultSubstitute) \
  X(FcFontMatch) \
  X(FcPatternGetString) \
  X(FcPatternGetInteger) \
  X(FcPatternDestroy)

// A name added to either list gets a member in FontFunctions and is bound in LoadFonts. A single
// name that cannot be bound leaves the whole run without text.
#define PLOTMARK_FREETYPE_FUNCTIONS(X) \
  X(FT_Init_FreeType) \
  X(FT_New_Face) \
  X(FT_Set_Pixel_Sizes) \
  X(FT_Set_Transform) \
  X(FT_Load_Char) \
  X(FT_Outline_Embolden) \
  X(FT_Render_Glyph)

struct FontFunctions {
// decltype only takes the type from the library's header, so the program needs no link to the
// function itself. The member has the function's own name, hence the leading :: to reach the
// global one.
#define PLOTMARK_FONT_MEMBER(name) decltype(&::name) name = nullptr;
  PLOTMARK_FONTCONFIG_FUNCTIONS(PLOTMARK_FONT_MEMBER)
  PLOTMARK_FREETYPE_FUNCTIONS(PLOTMARK_FONT_MEMBER)
#undef PLOTMARK_FONT_MEMBER
};

// The functions, or null when either library is missing: text then has no
// face and is neither measured nor drawn, and the run says so once.
const FontFunctions* LoadFonts() {
  // The lambda runs once, on the first call. A failure is kept like a success, so the libraries
  // are not tried again.
  static const FontFunctions* loaded = []() -> const FontFunctions* {
    std::string error;
    void* fontconfig = platform::detail::OpenSystemLibrary("libfontconfig.so.1", error);
    // FreeType is not opened once fontconfig has failed, so error still holds the reason for the
    // first failure.
    void* freetype = fontconfig ? platform::detail::OpenSystemLibrary("libfreetype.so.6", error) : nullptr;
    static FontFunctions table;
    bool all = fontconfig && freetype;
    void* handle = fontconfig;
    if (all) {
// The macro uses whatever handle holds at that point, so handle has to change to freetype between
// the two lists. After one failure the && skips the remaining lookups.
#define PLOTMARK_FONT_BIND(name) all = all && platform::detail::BindFunction(handle, #name, table.name);
      PLOTMARK_FONTCONFIG_FUNCTIONS(PLOTMARK_FONT_BIND)
      handle = freetype;
      PLOTMARK_FREETYPE_FUNCTIONS(PLOTMARK_FONT_BIND)
#undef PLOTMARK_FONT_BIND
      if (!all) error = "the font libraries lack a function the program uses";
    }
    if (!all) {
      std::fprintf(stderr, "plotmark: text cannot be shown: %s\n", error.c_str());
      return nullptr;
    }
    return &table;
  }();
  return loaded;
}

// Only called once LoadFonts succeeded.
const FontFunctions& Fonts() { return *LoadFonts(); }

// Guards the FreeType library, the face table and the caches and current settings of each face. It
// is recursive because the functions nest: DrawTextRun holds it while it calls FaceFor and
// MeasureText, which lock it again.
std::recursive_mutex g_fontMutex;
FT_Library g_ft = nullptr;
// Faces live for the whole run (fonts hold pointers to them).
std::map<std::tuple<std::string, bool, bool>, FontFace*>& Faces() {
  static auto* m = new std::map<std::tuple<std::string, bool, bool>, FontFace*>;
  return *m;
}

FT_Library Library() {
  if (!g_ft) Fonts().FT_Init_FreeType(&g_ft);
  return g_ft;
}

// Lets names that differ only in case share one FontFace. The cast matters because tolower is
// undefined for the negative values a plain char may hold.
std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Asks fontconfig for the file that best fits family, weight and slant. It answers with the
// nearest font it has, so success does not mean that the named family is installed. On failure
// file and index are left as they were.
bool Match(const std::string& family, bool bold, bool italic, std::string& file, int& index) {
  static const bool ready = [] {
    if (!LoadFonts() || !Fonts().FcInit()) return false;
    // fontconfig's own tables go at exit, so that leak checks see only ours.
    std::atexit([] { Fonts().FcFini(); });
    return true;
  }();
  if (!ready) return false;
  FcPattern* pat = Fonts().FcPatternCreate();
  Fonts().FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  Fonts().FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  Fonts().FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  Fonts().FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  // Both substitutions complete the pattern with configured aliases and defaults, and FcFontMatch
  // needs them done first.
  Fonts().FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  Fonts().FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* m = Fonts().FcFontMatch(nullptr, pat, &res);
  bool ok = false;
  if (m) {
    FcChar8* f = nullptr;
    int idx = 0;
    if (Fonts().FcPatternGetString(m, FC_FILE, 0, &f) == FcResultMatch && f) {
      // f points into m, so the path is copied before m is destroyed.
      file = reinterpret_cast<const char*>(f);
      Fonts().FcPatternGetInteger(m, FC_INDEX, 0, &idx);
      index = idx;
      ok = true;
    }
    Fonts().FcPatternDestroy(m);
  }
  Fonts().FcPatternDestroy(pat);
  return ok;
}

// Returns the face for font, looking it up on the first call and keeping it in font->face. That
// first call also sets font->pixelSize, so callers come through here before they read it.
FontFace* FaceFor(HFONT font) {
  if (font->face) return font->face;
  std::lock_guard<std::recursive_mutex> lock(g_fontMutex);
  std::string family = platform::ToUtf8(std::u16string_view(font->lf.lfFaceName));
  if (family.empty()) family = "Arial";
  bool bold = font->lf.lfWeight >= 600;
  bool italic = font->lf.lfItalic != 0;
  auto key = std::make_tuple(Lower(family), bold, italic);
  auto it = Faces().find(key);
  if (it != Faces().end()) {
    font->face = it->second;
  } else {
    // A failed match is stored too, with a null face, so the search is not repeated for every font
    // of that name.
    auto* ff = new FontFace;
    std::string file;
    int index = 0;
    // Match has to come first: it fails when the libraries are not loaded, and Library() would
    // then go through a null table.
    if (Match(family, bold, italic, file, index) && Library() &&
        Fonts().FT_New_Face(Library(), file.c_str(), index, &ff->face) == 0) {
      // Bold or slant is imitated only where it was asked for and the matched face lacks it.
      ff->synthBold = bold && !(ff->face->style_flags & FT_STYLE_FLAG_BOLD);
      ff->synthItalic = italic && !(ff->face->style_flags & FT_STYLE_FLAG_ITALIC);
    } else {
      ff->face = nullptr;
    }
    Faces()[key] = ff;
    font->face = ff;
  }
  // Size: negative heights are the character height, positive ones the cell height.
  LONG h = font->lf.lfHeight;
  FT_Face f = font->face->face;
  if (h < 0) {
    font->pixelSize = -h;
  } else if (h > 0 && f && f->units_per_EM > 0 && (f->ascender - f->descender) > 0) {
    // FreeType sizes the em square, so a cell height is scaled by em over ascender minus
    // descender. With 2048 units per em, ascender 1900 and descender -500, a height of 24 gives 24
    // * 2048 / 2400 = 20.48, hence 20.
    font->pixelSize = std::max(1, static_cast<int>(std::lround(static_cast<double>(h) * f->units_per_EM /
                                                               (f->ascender - f->descender))));
  } else {
    font->pixelSize = 12;
  }
  return font->face;
}

// Sets size and rotation on the face, skipping what is already in force. They act on glyphs loaded
// afterwards, so this precedes FT_Load_Char. ff->face must not be null.
void UseSize(FontFace* ff, int size, int esc) {
  if (ff->currentSize != size) {
    Fonts().FT_Set_Pixel_Sizes(ff->face, 0, static_cast<FT_UInt>(size));
    ff->currentSize = size;
  }
  if (ff->currentEsc != esc) {
    if (esc == 0 && !ff->synthItalic) {
      Fonts().FT_Set_Transform(ff->face, nullptr, nullptr);
    } else {
      // esc is in tenths of a degree and the matrix in 16.16 fixed point. An imitated italic at
      // esc 0 gives xx = yy = 65536, yx = 0 and xy = 13107, which moves a point 10 pixels above
      // the baseline 2 pixels to the right.
      double a = esc / 10.0 * M_PI / 180.0;
      double c = std::cos(a), s = std::sin(a);
      double sh = ff->synthItalic ? 0.2 : 0.0;
      // rotation * shear
      FT_Matrix m;
      m.xx = static_cast<FT_Fixed>(c * 65536);
      m.xy = static_cast<FT_Fixed>((c * sh - s) * 65536);
      m.yx = static_cast<FT_Fixed>(s * 65536);
      m.yy = static_cast<FT_Fixed>((s * sh + c) * 65536);
      Fonts().FT_Set_Transform(ff->face, &m, nullptr);
    }
    ff->currentEsc = esc;
  }
}

// Returns the cached glyph, rendering it on a miss. The pointer stays valid while the cache grows,
// because unordered_map does not move its elements and nothing here erases them.
const Glyph* GetGlyph(FontFace* ff, int size, int esc, char32_t ch) {
  // Size sits from bit 48 up, the escapement in bits 32 to 47 and the code point below, so the
  // three do not overlap while size fits in 16 bits.
  std::uint64_t key = (static_cast<std::uint64_t>(size) << 48) ^ (static_cast<std::uint64_t>(esc & 0xffff) << 32) ^ ch;
  auto it = ff->glyphs.find(key);
  if (it != ff->glyphs.end()) return &it->second;
  Glyph g;
  if (ff->face) {
    UseSize(ff, size, esc);
    if (Fonts().FT_Load_Char(ff->face, ch, FT_LOAD_DEFAULT | (esc ? FT_LOAD_NO_HINTING : 0)) == 0) {
      FT_GlyphSlot slot = ff->face->glyph;
      // Emboldening changes the outline, so it has to come before rendering. The strength is in
      // 1/64 pixel: sizes up to 16 get 32, half a pixel, and size 24 gets 48.
      if (ff->synthBold && slot->format == FT_GLYPH_FORMAT_OUTLINE)
        Fonts().FT_Outline_Embolden(&slot->outline, std::max<FT_Pos>(32, size * 2));
      if (Fonts().FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.width = static_cast<int>(slot->bitmap.width);
        g.height = static_cast<int>(slot->bitmap.rows);
        g.bits.resize(static_cast<size_t>(g.width) * g.height);
        // The next load reuses the slot's bitmap, so the pixels are copied out. Source rows are
        // pitch bytes apart, which need not equal the width.
        for (int y = 0; y < g.height; ++y)
          for (int x = 0; x < g.width; ++x)
            g.bits[static_cast<size_t>(y) * g.width + x] = slot->bitmap.buffer[y * slot->bitmap.pitch + x];
      }
      if (esc == 0) {
        // The advance is in 1/64 pixel, and adding 32 rounds it to the nearest whole one: 461 (7.2
        // pixels) gives 493 >> 6 = 7.
        g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        if (ff->synthBold) g.advance += 1;
      }
    }
  }
  if (esc != 0) {
    // Advances come from the unrotated glyph so that measuring agrees with drawing.
    const Glyph* plain = GetGlyph(ff, size, 0, ch);
    g.advance = plain->advance;
  }
  return &ff->glyphs.emplace(key, std::move(g)).first->second;
}

// Ascent and descent in pixels, both positive and rounded up: 693 / 64 = 10.8 becomes (693 + 63)
// >> 6 = 11. FreeType's descender is normally negative, hence the sign change. Without a face,
// size 12 is estimated as 10 and 3.
std::pair<int, int> Metrics(FontFace* ff, int size) {
  auto it = ff->metrics.find(size);
  if (it != ff->metrics.end()) return it->second;
  std::pair<int, int> m{size * 9 / 10, size / 4};
  if (ff->face) {
    // The size metrics do not depend on the transform, so the current rotation is left in place.
    UseSize(ff, size, ff->currentEsc < 0 ? 0 : ff->currentEsc);
    m.first = static_cast<int>((ff->face->size->metrics.ascender + 63) >> 6);
    m.second = static_cast<int>((-ff->face->size->metrics.descender + 63) >> 6);
  }
  ff->metrics[size] = m;
  return m;
}

// Reads one character at i and moves i past it; i must be inside s. A surrogate pair is joined, so
// D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired half is returned as it stands.
char32_t NextCodePoint(std::u16string_view s, size_t& i) {
  char32_t c = s[i++];
  if (c >= 0xD800 && c <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
    c = 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00);
  }
  return c;
}

}  // namespace

// Stands in wherever no font is given or selected. It is made once and kept; lf starts zeroed, so
// the copied name keeps its terminator.
HFONT DefaultFont() {
  static HFONT font = [] {
    LOGFONTW lf{};
    lf.lfHeight = -12;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    const char16_t* name = u"Arial";
    for (int i = 0; name[i]; ++i) lf.lfFaceName[i] = name[i];
    HFONT f = CreateFontIndirectW(&lf);
    f->stock = true;
    return f;
  }();
  return font;
}

int FontAscent(HFONT font) {
  std::lock_guard<std::recursive_mutex> lock(g_fontMutex);
  FontFace* ff = FaceFor(font ? font : DefaultFont());
  return Metrics(ff, (font ? font : DefaultFont())->pixelSize).first;
}

int FontLineHeight(HFONT font) {
  std::lock_guard<std::recursive_mutex> lock(g_fontMutex);
  font = font ? font : DefaultFont();
  FontFace* ff = FaceFor(font);
  auto m = Metrics(ff, font->pixelSize);
  return m.first + m.second;
}

// Adds up whole-pixel unrotated advances without kerning, the same steps by which DrawTextRun
// moves its pen. This lets LayoutText and GetTextExtentExPointW sum widths piece by piece.
int MeasureText(HFONT font, std::u16string_view text) {
  std::lock_guard<std::recursive_mutex> lock(g_fontMutex);
  font = font ? font : DefaultFont();
  FontFace* ff = FaceFor(font);
  int w = 0;
  for (size_t i = 0; i < text.size();) w += GetGlyph(ff, font->pixelSize, 0, NextCodePoint(text, i))->advance;
  return w;
}

// Draws one line with its cell's top-left corner at logical (x, y).
void DrawTextRun(HDC dc, int x, int y, std::u16string_view text, int underlineIndex) {
  std::lock_guard<std::recursive_mutex> lock(g_fontMutex);
  HFONT font = dc->s.font ? dc->s.font : DefaultFont();
  FontFace* ff = FaceFor(font);
  int size = font->pixelSize;
  // Brings the angle into 0 to 3599, so -900 becomes 2700 and equal angles share their cached
  // glyphs.
  int esc = static_cast<int>(((font->lf.lfEscapement % 3600) + 3600) % 3600);
  auto [ascent, descent] = Metrics(ff, size);
  POINT t = ToTarget(dc, x, y);
  double a = esc / 10.0 * M_PI / 180.0;
  double ca = std::cos(a), sa = std::sin(a);
  // Baseline origin: the cell's top-left corner moved down the rotated cell by the ascent.
  double ox = t.x + ascent * sa, oy = t.y + ascent * ca;
  double pen = 0;
  bool opaque = dc->s.bkMode == OPAQUE;
  // The background is filled in level spans, so only unrotated text gets one. It comes before the
  // glyphs, which blend over it.
  if (opaque && esc == 0) {
    int w = MeasureText(font, text);
    HBRUSH bk = CreateSolidBrush(dc->s.bkColor);
    for (int yy = t.y; yy < t.y + ascent + descent; ++yy) BrushSpan(dc, yy, t.x, t.x + w, bk, R2_COPYPEN);
    DeleteObject(bk);
  }
  size_t index = 0;
  for (size_t i = 0; i < text.size(); ++index) {
    char32_t ch = NextCodePoint(text, i);
    const Glyph* g = GetGlyph(ff, size, esc, ch);
    // Each glyph's position is rounded from the exact pen position, so rounding errors do not add
    // up along a rotated line. Target rows count downward, hence the minus for y.
    int gx = static_cast<int>(std::lround(ox + pen * ca));
    int gy = static_cast<int>(std::lround(oy - pen * sa));
    for (int row = 0; row < g->height; ++row)
      BlendSpan(dc, gy - g->top + row, gx + g->left, g->bits.data() + static_cast<size_t>(row) * g->width, g->width,
                dc->s.textColor);
    if (static_cast<int>(index) == underlineIndex && esc == 0) {
      // At least one pixel wide, even when the marked letter has no advance.
      std::vector<std::uint8_t> line(static_cast<size_t>(std::max(1, g->advance)), 255);
      BlendSpan(dc, gy + 1 + std::max(0, descent / 3), gx, line.data(), static_cast<int>(line.size()),
                dc->s.textColor);
    }
    pen += g->advance;
  }
  if (font->lf.lfUnderline && esc == 0) {
    std::vector<std::uint8_t> line(static_cast<size_t>(std::max(0, static_cast<int>(pen))), 255);
    BlendSpan(dc, static_cast<int>(oy) + 1, static_cast<int>(ox), line.data(), static_cast<int>(line.size()),
              dc->s.textColor);
  }
}

}  // namespace platform::gdi

using namespace platform::gdi;

namespace {

// underline is an index into text, or -1 for none. width is kept so that DrawTextW can align the
// line without measuring it again.
struct Line {
  std::u16string text;
  int underline = -1;
  int width = 0;
};

// Removes the "&" prefixes; returns the index (in the result) of the underlined letter.
std::u16string StripPrefix(std::u16string_view in, int& underline) {
  // "Save && E&xit" becomes "Save & Exit" with underline 8. Only the first marked letter counts,
  // and a single & at the very end is dropped.
  std::u16string out;
  underline = -1;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == u'&' && i + 1 < in.size()) {
      ++i;
      if (in[i] != u'&' && underline < 0) underline = static_cast<int>(out.size());
    } else if (in[i] == u'&') {
      continue;
    }
    out += in[i];
  }
  return out;
}

// Turns text into measured lines in a fixed order: tabs, line breaks, prefixes, then wrapping to
// width. Prefixes go before wrapping so that they take no room, and the underline index is then
// shifted to the line that holds it. Even empty text gives one line.
std::vector<Line> LayoutText(HFONT font, std::u16string_view text, UINT format, int width) {
  std::u16string s(text);
  if (format & DT_EXPANDTABS) {
    std::u16string t;
    for (char16_t c : s) {
      if (c == u'\t') t.append(8, u' ');
      else t += c;
    }
    s = t;
  }
  std::vector<std::u16string> paragraphs;
  if (format & DT_SINGLELINE) {
    std::u16string one;
    for (char16_t c : s)
      if (c != u'\r' && c != u'\n') one += c;
    paragraphs.push_back(one);
  } else {
    std::u16string cur;
    for (size_t i = 0; i < s.size(); ++i) {
      // A CR LF pair ends one paragraph, and so does either character alone. Text that ends in a
      // break gets an empty last line from the push after the loop.
      if (s[i] == u'\r' || s[i] == u'\n') {
        paragraphs.push_back(cur);
        cur.clear();
        if (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') ++i;
      } else {
        cur += s[i];
      }
    }
    paragraphs.push_back(cur);
  }
  std::vector<Line> lines;
  for (auto& para : paragraphs) {
    int ul = -1;
    std::u16string p = (format & DT_NOPREFIX) ? para : StripPrefix(para, ul);
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) {
      lines.push_back({p, ul, MeasureText(font, p)});
      continue;
    }
    // Word wrap: break after spaces; a word wider than the line stays whole.
    size_t start = 0;
    while (start <= p.size()) {
      size_t end = start, lastBreak = std::u16string::npos;
      int w = 0;
      while (end < p.size()) {
        int cw = MeasureText(font, std::u16string_view(p).substr(end, 1));
        // end > start lets the first character through even if it is wider than the line, so every
        // pass moves on. A space that does not fit still serves as the break, since the words
        // before it do fit.
        if (w + cw > width && end > start) {
          if (p[end] == u' ') lastBreak = end;
          break;
        }
        w += cw;
        if (p[end] == u' ') lastBreak = end;
        ++end;
      }
      if (end >= p.size()) {
        std::u16string l = p.substr(start);
        int lu = (ul >= static_cast<int>(start)) ? ul - static_cast<int>(start) : -1;
        lines.push_back({l, lu, MeasureText(font, l)});
        break;
      }
      // With 10-pixel characters and a width of 50, "one two" stops at the w; the last space is at
      // 3, so the line is "one" and the next starts at 4. Without a space the cut falls at the
      // character that did not fit.
      size_t cut = (lastBreak != std::u16string::npos && lastBreak >= start) ? lastBreak : end;
      if (cut == start) cut = end;
      std::u16string l = p.substr(start, cut - start);
      while (!l.empty() && l.back() == u' ') l.pop_back();
      int lu = (ul >= static_cast<int>(start) && ul < static_cast<int>(cut)) ? ul - static_cast<int>(start) : -1;
      lines.push_back({l, lu, MeasureText(font, l)});
      start = cut;
      while (start < p.size() && p[start] == u' ') ++start;
      // Spaces at the end of a paragraph do not produce an extra empty line.
      if (start >= p.size()) break;
    }
  }
  return lines;
}

}  // namespace

// Lays the text out with LayoutText, then either reports its size or draws it line by line through
// DrawTextRun. A negative count means that text ends at its terminator.
int DrawTextW(HDC dc, LPCWSTR text, int count, RECT* r, UINT format) {
  if (!dc || !text || !r) return 0;
  std::u16string_view sv = count < 0 ? std::u16string_view(text) : std::u16string_view(text, static_cast<size_t>(count));
  Record(dc, "DrawText", {r->left, r->top, r->right, r->bottom, static_cast<long>(format)}, sv.data(),
         static_cast<int>(sv.size()));
  HFONT font = dc->s.font ? dc->s.font : DefaultFont();
  int lineH = FontLineHeight(font);
  std::vector<Line> lines = LayoutText(font, sv, format, r->right - r->left);
  int textH = lineH * static_cast<int>(lines.size());
  int maxW = 0;
  for (auto& l : lines) maxW = std::max(maxW, l.width);
  if (format & DT_CALCRECT) {
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE) || maxW > r->right - r->left || sv.empty())
      r->right = r->left + maxW;
    else
      r->right = r->left + maxW;
    r->bottom = r->top + textH;
    return textH;
  }
  int y = r->top;
  if (format & DT_SINGLELINE) {
    // Vertical placement applies to single-line text only. For a rectangle from 10 to 40 and a
    // 16-pixel line, y is 10 + (30 - 16) / 2 = 17.
    if (format & DT_VCENTER) y = r->top + (r->bottom - r->top - textH) / 2;
    else if (format & DT_BOTTOM) y = r->bottom - textH;
  }
  int saved = 0;
  // The call is already recorded, so the log is taken off the DC while the parts are drawn and put
  // back at the end.
  auto* log = dc->log;
  dc->log = nullptr;
  if (!(format & DT_NOCLIP)) {
    saved = SaveDC(dc);
    IntersectClipRect(dc, r->left, r->top, r->right, r->bottom);
  }
  for (auto& l : lines) {
    int x = r->left;
    if (format & DT_CENTER) x = r->left + (r->right - r->left - l.width) / 2;
    else if (format & DT_RIGHT) x = r->right - l.width;
    DrawTextRun(dc, x, y, l.text, l.underline);
    y += lineH;
  }
  if (saved) RestoreDC(dc, saved);
  dc->log = log;
  // y is now below the last line, so this is the distance from the rectangle's top to the bottom
  // of the text: 23 for the line placed at 17 in a rectangle starting at 10.
  if (format & (DT_VCENTER | DT_BOTTOM)) return y - r->top;
  return textH;
}

// Fills, clips and draws as options ask; the first two need r. Null text counts as empty, so a
// call can serve just to fill a rectangle.
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* r, LPCWSTR text, UINT count, const INT* dx) {
  if (!dc) return FALSE;
  std::u16string_view sv = text ? std::u16string_view(text, count) : std::u16string_view();
  Record(dc, "ExtTextOut", {x, y, static_cast<long>(options)}, sv.data(), static_cast<int>(sv.size()));
  auto* log = dc->log;
  dc->log = nullptr;
  if (r && (options & ETO_OPAQUE)) {
    HBRUSH bk = CreateSolidBrush(dc->s.bkColor);
    FillRect(dc, r, bk);
    DeleteObject(bk);
  }
  int saved = 0;
  if (r && (options & ETO_CLIPPED)) {
    saved = SaveDC(dc);
    IntersectClipRect(dc, r->left, r->top, r->right, r->bottom);
  }
  int oldMode = dc->s.bkMode;
  // The rectangle is already filled, so DrawTextRun must not paint its own background over it. The
  // old mode is put back below.
  if (r && (options & ETO_OPAQUE)) dc->s.bkMode = TRANSPARENT;
  // With dx the caller's spacing replaces the font's advances, one entry for each UTF-16 unit, so
  // the units are drawn one at a time.
  if (dx) {
    int px = x;
    for (size_t i = 0; i < sv.size(); ++i) {
      DrawTextRun(dc, px, y, sv.substr(i, 1), -1);
      px += dx[i];
    }
  } else {
    DrawTextRun(dc, x, y, sv, -1);
  }
  dc->s.bkMode = oldMode;
  if (saved) RestoreDC(dc, saved);
  dc->log = log;
  return TRUE;
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
  if (!dc || !text) return FALSE;
  if (count < 0) count = static_cast<int>(std::u16string_view(text).size());
  Record(dc, "TextOut", {x, y}, text, count);
  auto* log = dc->log;
  // ExtTextOutW makes a record of its own; without the log on the DC, the call stays a single
  // TextOut entry.
  dc->log = nullptr;
  BOOL r = ExtTextOutW(dc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
  dc->log = log;
  return r;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size) {
  if (!dc || !text || !size) return FALSE;
  // A negative count is taken as 0, which gives no width but still a full line height.
  std::u16string_view sv(text, static_cast<size_t>(std::max(0, count)));
  HFONT font = dc->s.font ? dc->s.font : DefaultFont();
  size->cx = MeasureText(font, sv);
  size->cy = FontLineHeight(font);
  return TRUE;
}

// dx receives running totals and fit the last prefix no wider than maxExtent: advances 7, 7 and 3
// with a limit of 15 give 7, 14, 17 and fit 2. size covers all count units, not just those that
// fit.
BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int maxExtent, INT* fit, INT* dx, SIZE* size) {
  if (!dc || !text) return FALSE;
  HFONT font = dc->s.font ? dc->s.font : DefaultFont();
  int w = 0, n = 0;
  for (int i = 0; i < count; ++i) {
    w += MeasureText(font, std::u16string_view(text + i, 1));
    if (dx) dx[i] = w;
    if (w <= maxExtent) n = i + 1;
  }
  if (fit) *fit = n;
  if (size) {
    size->cx = w;
    size->cy = FontLineHeight(font);
  }
  return TRUE;
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* tm) {
  if (!dc || !tm) return FALSE;
  HFONT font = dc->s.font ? dc->s.font : DefaultFont();
  // These calls go through FaceFor, which sets the pixelSize used for the internal leading below.
  int asc = FontAscent(font), h = FontLineHeight(font);
  tm->tmHeight = h;
  tm->tmAscent = asc;
  tm->tmDescent = h - asc;
  tm->tmInternalLeading = std::max(0, h - font->pixelSize);
  tm->tmExternalLeading = 0;
  tm->tmAveCharWidth = MeasureText(font, u"x");
  tm->tmMaxCharWidth = MeasureText(font, u"W");
  tm->tmWeight = font->lf.lfWeight;
  return TRUE;
}

namespace platform {
// Gives the path fontconfig picks, or an empty string when there is none. The path may belong to a
// substitute for the named face.
std::string ResolveFontFile(const CString& faceName, bool bold, bool italic) {
  std::lock_guard<std::recursive_mutex> lock(g_fontMutex);
  std::string file;
  int index = 0;
  if (!Match(ToUtf8(faceName.view()), bold, italic, file, index)) return {};
  return file;
}
}  // namespace platform
