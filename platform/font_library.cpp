/*
 * Turns script font names into open SDL_ttf fonts. A name is converted to UTF-8, and Windows
 * Japanese face names are mapped to IPA families. Fontconfig picks a file for the family, weight
 * and slant, and SDL_ttf opens it at 96 dpi. TFonts, shared by the whole process, caches both the
 * file for each family and style and the open font for each family, style and size, misses
 * included, so a failing lookup is not repeated. FontFor falls back to IPAPGothic when a text has
 * a glyph the named font lacks.
 */
#include "platform/font_library.h"

#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <map>
#include <memory>
#include <tuple>

#include "platform/font_library_internal.h"
#include "platform/text_encoding.h"

namespace brova::platform {
namespace {

struct TFontKey {
  std::string family;
  uint8_t style;
  int32_t size;
  auto operator<=>(const TFontKey&) const = default;
};

struct TFontCloser {
  void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
};

struct TFonts {
  bool initialised = false;
  bool failed = false;
  std::map<std::string, std::string> files; // family + style -> file
  std::map<TFontKey, std::unique_ptr<TTF_Font, TFontCloser>> open;
};

TFonts& Fonts() {
  static TFonts fonts;
  return fonts;
}

// Calls TTF_Init at most once. After it fails, every later open returns null at once.
bool Init() {
  TFonts& f = Fonts();
  if (f.initialised) return true;
  if (f.failed) return false;
  if (TTF_WasInit() == 0 && TTF_Init() != 0) {
    f.failed = true;
    return false;
  }
  f.initialised = true;
  return true;
}

} // namespace

std::string FindFontFile(const std::string& family, bool bold, bool italic) {
  TFonts& f = Fonts();
  // The key marks the style: "Arial|bi", "Arial|b", "Arial|i" or "Arial|".
  std::string key = family + (bold ? "|b" : "|") + (italic ? "i" : "");
  if (auto it = f.files.find(key); it != f.files.end()) return it->second;
  std::string file;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // The configuration's and fontconfig's default substitutions fill in what the pattern leaves
  // open before FcFontMatch ranks the installed fonts against it.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* path = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
      file = reinterpret_cast<const char*>(path);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  // An empty result is cached too, so a family with no file is not searched for again.
  f.files.emplace(key, file);
  return file;
}

std::string FontFamilyFor(std::string_view name) {
  std::string utf8 = ToDisplayText(name);
  if (utf8.empty()) return "Arial";
  // Full-width and half-width spellings of the Windows Japanese faces.
  static const std::pair<const char*, const char*> kJapanese[] = {
      {"ＭＳ Ｐゴシック", "IPAPGothic"}, {"MS PGothic", "IPAPGothic"},
      {"ＭＳ ゴシック", "IPAGothic"},    {"MS Gothic", "IPAGothic"},
      {"ＭＳ Ｐ明朝", "IPAPMincho"},     {"MS PMincho", "IPAPMincho"},
      {"ＭＳ 明朝", "IPAMincho"},        {"MS Mincho", "IPAMincho"},
      {"メイリオ", "IPAPGothic"},        {"Meiryo", "IPAPGothic"},
  };
  for (const auto& [windows, ipa] : kJapanese)
    if (utf8 == windows) return ipa;
  return utf8;
}

TTF_Font* OpenFont(std::string_view fontName, uint8_t style, int32_t size) {
  return OpenFamily(FontFamilyFor(fontName), style, size);
}

TTF_Font* OpenFamily(const std::string& family, uint8_t style, int32_t size) {
  if (!Init()) return nullptr;
  TFonts& f = Fonts();
  TFontKey key{family, style, size};
  if (auto it = f.open.find(key); it != f.open.end()) return it->second.get();
  // Windows sizes are points at 96 dots per inch.
  std::string file = FindFontFile(family, style & kFontBold, style & kFontItalic);
  TTF_Font* font = file.empty() ? nullptr : TTF_OpenFontDPI(file.c_str(), size, 96, 96);
  if (font) {
    // A family without its own bold or italic face is emboldened or slanted by SDL_ttf.
    const char* faceName = TTF_FontFaceStyleName(font);
    std::string face = faceName ? faceName : "";
    int ttfStyle = (style & kFontUnderline) ? TTF_STYLE_UNDERLINE : 0;
    // A face whose style name already contains "Bold", "Italic" or "Oblique" gets no synthetic
    // style, so it is not emboldened or slanted a second time.
    if ((style & kFontBold) && face.find("Bold") == std::string::npos) ttfStyle |= TTF_STYLE_BOLD;
    if ((style & kFontItalic) && face.find("Italic") == std::string::npos &&
        face.find("Oblique") == std::string::npos)
      ttfStyle |= TTF_STYLE_ITALIC;
    TTF_SetFontStyle(font, ttfStyle);
  }
  // A null font is stored as well, so a failed open is not retried.
  f.open.emplace(key, std::unique_ptr<TTF_Font, TFontCloser>(font));
  return font;
}

TTF_Font* FontFor(std::string_view fontName, uint8_t style, int32_t size, const std::string& utf8) {
  TTF_Font* font = OpenFont(fontName, style, size);
  if (font && AllGlyphsProvided(font, utf8)) return font;
  // Tried when the named font is missing or lacks a glyph. If the fallback cannot be opened
  // either, the named font, possibly null, is returned.
  TTF_Font* fallback = OpenFamily("IPAPGothic", style, size);
  return fallback ? fallback : font;
}

bool AllGlyphsProvided(TTF_Font* font, const std::string& utf8) {
  size_t i = 0;
  while (i < utf8.size()) {
    uint8_t c = static_cast<uint8_t>(utf8[i]);
    uint32_t cp = c;
    // The lead byte gives the sequence length: 0xF0 and above starts four bytes, 0xE0 three, 0xC0
    // two, and the lead keeps 0x3F >> extra of its bits. For 0xC3 0xA9, 0xC3 & 0x1F = 3, and (3 <<
    // 6) | 0x29 = 0xE9.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) cp = c & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    i += 1 + extra;
    // Code points below 0x20 are skipped, so control characters never force the fallback.
    if (cp >= 0x20 && !TTF_GlyphIsProvided32(font, cp)) return false;
  }
  return true;
}

bool MeasureText(std::string_view text, std::string_view fontName, uint8_t style, int32_t size,
                 int32_t& width, int32_t& height) {
  width = height = 0;
  std::string utf8 = ToDisplayText(text);
  TTF_Font* font = FontFor(fontName, style, size, utf8);
  if (!font) return false;
  int w = 0, h = 0;
  if (TTF_SizeUTF8(font, utf8.c_str(), &w, &h) != 0) return false;
  width = w;
  height = h;
  return true;
}

// Only open fonts are closed; the file cache and the Init state remain.
void CloseFonts() { Fonts().open.clear(); }

} // namespace brova::platform
