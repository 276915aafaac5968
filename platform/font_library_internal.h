// The fonts as the canvas draws with them (SDL_ttf handles); only platform/ sees this.
#pragma once
#include <SDL_ttf.h>

#include <string>
#include <string_view>

namespace brova::platform {

// The file fontconfig picks for a family and weight; empty when none.
std::string FindFontFile(const std::string& family, bool bold, bool italic);
TTF_Font* OpenFamily(const std::string& family, uint8_t style, int32_t size);
TTF_Font* OpenFont(std::string_view fontName, uint8_t style, int32_t size);
// The font a UTF-8 text is drawn with: the named one, or the fallback when the named one
// lacks some glyph of the text.
TTF_Font* FontFor(std::string_view fontName, uint8_t style, int32_t size, const std::string& utf8);
bool AllGlyphsProvided(TTF_Font* font, const std::string& utf8);

} // namespace brova::platform
