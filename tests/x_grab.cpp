// A region of the X display as a PNG, for the real-window tests: what the user sees on the
// screen, menus and margins included (the player's own screenshot holds only the game's
// picture). Also prints the colour of one pixel as RRGGBB.
//
//   x_grab OUT.png X Y WIDTH HEIGHT [PX PY]
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/picture_file.h"

int main(int argc, char** argv) {
  if (argc != 6 && argc != 8) {
    std::fprintf(stderr, "usage: x_grab OUT.png X Y WIDTH HEIGHT [PX PY]\n");
    return 2;
  }
  int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
  unsigned w = static_cast<unsigned>(std::atoi(argv[4])), h = static_cast<unsigned>(std::atoi(argv[5]));
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "x_grab: no display\n");
    return 1;
  }
  Window root = DefaultRootWindow(display);
  auto grab = [&](int gx, int gy, unsigned gw, unsigned gh, brova::platform::TPicture& out) {
    XImage* image = XGetImage(display, root, gx, gy, gw, gh, AllPlanes, ZPixmap);
    if (!image) return false;
    out.width = static_cast<int32_t>(gw);
    out.height = static_cast<int32_t>(gh);
    out.pixels.resize(size_t(gw) * gh);
    for (unsigned row = 0; row < gh; ++row)
      for (unsigned col = 0; col < gw; ++col)
        out.pixels[size_t(row) * gw + col] = 0xFF000000u | (XGetPixel(image, int(col), int(row)) & 0xFFFFFFu);
    XDestroyImage(image);
    return true;
  };
  brova::platform::TPicture region;
  std::string error;
  if (!grab(x, y, w, h, region) || !brova::platform::SavePngFile(argv[1], region, error)) {
    std::fprintf(stderr, "x_grab: cannot grab or write the region %s\n", error.c_str());
    return 1;
  }
  if (argc == 8) {
    brova::platform::TPicture pixel;
    if (!grab(std::atoi(argv[6]), std::atoi(argv[7]), 1, 1, pixel)) return 1;
    std::printf("%06X\n", pixel.pixels[0] & 0xFFFFFFu);
  }
  XCloseDisplay(display);
  return 0;
}
