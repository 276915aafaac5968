// Fonts found by name: fontconfig resolves a family (the Japanese names games use map to the
// installed IPA fonts), SDL_ttf opens it at a pixel size, and a fallback font supplies the
// glyphs a font lacks. Texts arrive as single-byte code-page text and are converted here.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace brova::platform {

enum TFontStyleBits : uint8_t { kFontBold = 1, kFontItalic = 2, kFontUnderline = 4 };

// The family fontconfig should look for: Japanese names become IPA families, an empty
// name the default (Arial).
std::string FontFamilyFor(std::string_view name);

// The text's extent in pixels; (0, 0) when no font can be opened.
bool MeasureText(std::string_view text, std::string_view fontName, uint8_t style, int32_t size,
                 int32_t& width, int32_t& height);

// Closes every opened font (at exit, and in tests).
void CloseFonts();

} // namespace brova::platform
