// The overlay as the host window drives it (SDL types); only platform/ sees this.
#pragma once
#include <SDL.h>

namespace brova::platform {

// Made with the window and its renderer; false when ImGui cannot start (the window then
// works without menus).
bool InitOverlay(SDL_Window* window, SDL_Renderer* renderer);
void ShutdownOverlay();
// Hands a window event to the overlay; true when the overlay keeps it from the game.
bool OverlayTakesEvent(const SDL_Event& event);
// Draws the overlay onto the window's renderer, over the picture just copied there.
void DrawOverlay();
// Whether anything of the overlay shows, or showed at the last drawing (which must then be
// drawn away).
bool OverlayNeedsDrawing();
// The renderer lost its textures (device reset): the font atlas and the info window's
// picture are made again.
void ResetOverlayTextures();

} // namespace brova::platform
