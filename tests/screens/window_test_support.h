// What the window screen's tests share: SDL events made as a desktop session would send
// them, what a host window shows, read through SDL, and golden images of the desktop kept
// as gzip-compressed PPM files in tests/screens/golden/.
//
// After a deliberate change of what is drawn, regenerate the golden images with
//   QUANDREL_UPDATE_GOLDEN=1 build/tests/test_screens --gtest_filter='Window*'
// and look at each (zcat NAME.ppm.gz | convert ppm:- NAME.png) before committing them.
#ifndef QUANDREL_TESTS_SCREENS_WINDOW_TEST_SUPPORT_H
#define QUANDREL_TESTS_SCREENS_WINDOW_TEST_SUPPORT_H

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "screens/screen.h"

namespace window_test {

// An image of 0xAARRGGBB pixels, row by row from the top.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Makes SDL use its offscreen video driver and software renderer, drawing straight into
// the window's memory (no display needed, no GL library loaded), whatever desktop the
// tests run on.
void UseOffscreenVideo();

// Events for the host window with SDL id window_id. Positions are host window pixels.
SDL_Event KeyEvent(uint32_t window_id, Uint32 type, SDL_Keycode sym, Uint16 mod, bool repeat);
SDL_Event TextEvent(uint32_t window_id, const char* text);
SDL_Event MouseEvent(uint32_t window_id, Uint32 type, int x, int y, Uint8 button = 0);
SDL_Event WheelEvent(uint32_t window_id, int y, Uint32 direction = SDL_MOUSEWHEEL_NORMAL);
SDL_Event WindowEvent(uint32_t window_id, Uint8 what);

// Puts an event in SDL's queue, as the desktop session would.
void Push(SDL_Event event);

// What the host window with this SDL id shows.
Image ReadWindow(uint32_t window_id);

// A binary PPM image, gzip-compressed or plain; an empty image when it cannot be read.
Image ReadPpm(const std::string& path);

// The desktop of a grid drawn cell by cell with the console font, one pixel per desktop
// pixel.
Image DesktopImage(const screens::CellGrid& grid);

// Where the window's pixels, scale host pixels to a desktop pixel, first differ from the
// desktop image; empty when they do not.
std::string FirstDifference(const Image& window, const Image& desktop, int scale);

// Compares the window, at scale, with the golden image tests/screens/golden/NAME.ppm.gz;
// empty when equal, else where they differ (the window's desktop is then written next to
// the build as NAME.actual.ppm.gz). With QUANDREL_UPDATE_GOLDEN=1 it writes the golden
// image instead and answers empty.
std::string CompareWithGolden(const Image& window, int scale, const std::string& name);

}  // namespace window_test

#endif  // QUANDREL_TESTS_SCREENS_WINDOW_TEST_SUPPORT_H
