// Events, reading host windows, drawing desktops and keeping golden images for the window
// tests.
#include "window_test_support.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "screens/window/cell_pixels.h"
#include "screens/window/psf_font.h"

namespace window_test {
namespace {

// Writes an image as a gzip-compressed binary PPM; false when the file cannot be written.
bool WritePpmGz(const std::string& path, const Image& image) {
  // Mode 9 is zlib's strongest compression, which suits images that are kept with the sources.
  gzFile file = gzopen(path.c_str(), "wb9");
  if (!file) return false;
  // Exactly one newline may stand between 255 and the pixels, because ReadPpm() skips exactly one
  // byte there.
  std::string data = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) +
                     "\n255\n";
  // Pixels are 0xAARRGGBB; PPM has no alpha, so just red, green and blue go out, in that order.
  for (uint32_t pixel : image.pixels) {
    data += static_cast<char>(pixel >> 16 & 0xFF);
    data += static_cast<char>(pixel >> 8 & 0xFF);
    data += static_cast<char>(pixel & 0xFF);
  }
  // gzwrite() returns the count of uncompressed bytes it took, or 0 on an error, so anything but
  // the full size is a failure.
  const bool written = gzwrite(file, data.data(), static_cast<unsigned>(data.size())) ==
                       static_cast<int>(data.size());
  // Closing comes first in the expression, so the file is closed even after a failed write. Its
  // result counts because the last data goes out at that point.
  return gzclose(file) == Z_OK && written;
}

// The window at one pixel per desktop pixel.
Image Desktop(const Image& window, int scale) {
  // Keeps the top left pixel of each scale x scale block; window pixels beyond a whole block are
  // left out.
  Image desktop{window.width / scale, window.height / scale, {}};
  for (int y = 0; y < desktop.height; ++y) {
    for (int x = 0; x < desktop.width; ++x) desktop.pixels.push_back(window.at(x * scale, y * scale));
  }
  return desktop;
}

}  // namespace

// Every failure, from a missing file to a wrong length, gives an image without pixels, which is
// what CompareWithGolden() checks for.
Image ReadPpm(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) return Image{};
  std::string data;
  char buffer[65536];
  // The loop ends on 0 at the end of the file and on -1 after an error; data cut short that way
  // fails the length check below.
  int got = 0;
  while ((got = gzread(file, buffer, sizeof buffer)) > 0) data.append(buffer, static_cast<size_t>(got));
  gzclose(file);
  std::istringstream header(data);
  std::string magic;
  Image image;
  int max_value = 0;
  header >> magic >> image.width >> image.height >> max_value;
  if (!header || magic != "P6" || max_value != 255) return Image{};
  // Reading 255 stops right behind it, and the 1 steps over the newline. For a 256 x 136 image the
  // header "P6\n256 136\n255\n" ends at 14 + 1 = 15.
  const size_t offset = static_cast<size_t>(header.tellg()) + 1;
  const size_t count = static_cast<size_t>(image.width) * image.height;
  // Checked before any pixel is read, so the loop cannot run past the data. In the same example
  // the file must hold 15 + 3 * 34816 = 104463 bytes.
  if (data.size() != offset + 3 * count) return Image{};
  for (size_t i = 0; i < count; ++i) {
    // Seen as unsigned, since a colour byte above 0x7F could otherwise turn negative and spill
    // into the other channels when shifted.
    const auto* rgb = reinterpret_cast<const unsigned char*>(data.data() + offset + 3 * i);
    // Alpha is filled in as opaque, so these pixels can be compared directly with the ARGB ones of
    // ReadWindow().
    image.pixels.push_back(0xFF000000u | rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
  }
  return image;
}

// SDL reads these when video starts, so a call made after a screen has opened comes too late for
// it.
void UseOffscreenVideo() {
  // No desktop either: SDL would open a D-Bus connection, whose library keeps memory
  // until the process ends.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  // Drawing in software keeps the pixels independent of the machine's graphics hardware.
  setenv("SDL_RENDER_DRIVER", "software", 1);
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
}

SDL_Event KeyEvent(uint32_t window_id, Uint32 type, SDL_Keycode sym, Uint16 mod, bool repeat) {
  SDL_Event event{};
  event.type = type;
  event.key.windowID = window_id;
  // Derived from the type, so an event cannot say down in one field and up in the other.
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat;
  event.key.keysym.sym = sym;
  event.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
  event.key.keysym.mod = mod;
  return event;
}

SDL_Event TextEvent(uint32_t window_id, const char* text) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  event.text.windowID = window_id;
  // Copies at most one byte less than the field holds; longer text is cut there, even in the
  // middle of a UTF-8 character.
  std::strncpy(event.text.text, text, sizeof event.text.text - 1);
  return event;
}

SDL_Event MouseEvent(uint32_t window_id, Uint32 type, int x, int y, Uint8 button) {
  SDL_Event event{};
  event.type = type;
  // Motion and button events are different members of SDL's union with different layouts, so just
  // the one that fits the type is filled in.
  if (type == SDL_MOUSEMOTION) {
    event.motion.windowID = window_id;
    event.motion.x = x;
    event.motion.y = y;
  } else {
    event.button.windowID = window_id;
    event.button.button = button;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
  }
  return event;
}

SDL_Event WheelEvent(uint32_t window_id, int y, Uint32 direction) {
  SDL_Event event{};
  event.type = SDL_MOUSEWHEEL;
  event.wheel.windowID = window_id;
  // Positive is away from the user, which SDL_MOUSEWHEEL_FLIPPED turns round.
  event.wheel.y = y;
  event.wheel.direction = direction;
  return event;
}

SDL_Event WindowEvent(uint32_t window_id, Uint8 what) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.windowID = window_id;
  event.window.event = what;
  return event;
}

void Push(SDL_Event event) {
  // Works on its own copy, so the tests can push events out of constant tables.
  event.common.timestamp = SDL_GetTicks();
  // SDL returns 1 when the event was queued, 0 when a filter dropped it and a negative number on
  // an error. The assertion leaves Push() alone; the test that called it goes on.
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

Image ReadWindow(uint32_t window_id) {
  Image image;
  SDL_Renderer* renderer = SDL_GetRenderer(SDL_GetWindowFromID(window_id));
  // The size comes from the renderer's output, which is what the pixels below are read from. On
  // failure the empty image then makes the caller's comparison fail as well.
  if (!renderer || SDL_GetRendererOutputSize(renderer, &image.width, &image.height) != 0) {
    ADD_FAILURE() << "no renderer for window " << window_id << ": " << SDL_GetError();
    return Image{};
  }
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  // In this format each uint32_t reads 0xAARRGGBB, and a row is width * 4 bytes with no padding.
  if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, image.pixels.data(),
                           image.width * 4) != 0) {
    ADD_FAILURE() << "cannot read the window: " << SDL_GetError();
  }
  return image;
}

Image DesktopImage(const screens::CellGrid& grid) {
  screens::Font8x8 font{};
  std::string why;
  // Loads the font at every call. A failure is recorded and drawing goes on with the zeroed font.
  EXPECT_TRUE(screens::LoadCp437Font(screens::kConsoleFontDir, &font, &why)) << why;
  constexpr int kCell = screens::kCellPixels;
  Image image{grid.cols * kCell, grid.rows * kCell, {}};
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  for (int row = 0; row < grid.rows; ++row) {
    for (int col = 0; col < grid.cols; ++col) {
      // Gets the address of the cell's top left pixel and the image width as the step to the next
      // row. In an image 256 wide, cell (1, 2) starts at 2 * 8 * 256 + 8 = 4104.
      screens::DrawCell(font, grid.at(col, row),
                        &image.pixels[static_cast<size_t>(row) * kCell * image.width + col * kCell],
                        image.width);
    }
  }
  return image;
}

std::string FirstDifference(const Image& window, const Image& desktop, int scale) {
  // Has to come first: equal sizes are what keeps the lookups below inside both images.
  if (window.width != desktop.width * scale || window.height != desktop.height * scale) {
    return "the window is " + std::to_string(window.width) + "x" + std::to_string(window.height) +
           ", not " + std::to_string(desktop.width) + "x" + std::to_string(desktop.height) +
           " at scale " + std::to_string(scale);
  }
  for (int y = 0; y < window.height; ++y) {
    for (int x = 0; x < window.width; ++x) {
      // At scale 2, window pixel (17, 33) is desktop pixel (8, 16), in cell (1, 2). Every pixel of
      // a block is compared, so uneven scaling is found too.
      const uint32_t want = desktop.at(x / scale, y / scale);
      if (window.at(x, y) == want) continue;
      std::ostringstream out;
      // Coordinates are written before the stream switches to hex, so they stay decimal.
      out << "window pixel (" << x << ", " << y << ") in cell (" << x / scale / screens::kCellPixels
          << ", " << y / scale / screens::kCellPixels << ") is 0x" << std::hex << window.at(x, y)
          << ", not 0x" << want;
      return out.str();
    }
  }
  return "";
}

std::string CompareWithGolden(const Image& window, int scale, const std::string& name) {
  const std::string golden_path = QUANDREL_SOURCE_DIR "/tests/screens/golden/" + name + ".ppm.gz";
  // Stored at one pixel per desktop pixel, so the golden files do not depend on the scale of the
  // window.
  const Image desktop = Desktop(window, scale);
  // In this mode the image is replaced and nothing is compared, so the result is empty as soon as
  // the file could be written.
  if (const char* update = std::getenv("QUANDREL_UPDATE_GOLDEN"); update && *update == '1') {
    return WritePpmGz(golden_path, desktop) ? "" : "cannot write " + golden_path;
  }
  const Image golden = ReadPpm(golden_path);
  if (golden.pixels.empty()) return "cannot read " + golden_path;
  // Takes the whole window and not the reduced desktop, which would hide errors inside a block.
  std::string difference = FirstDifference(window, golden, scale);
  if (!difference.empty()) {
    const std::string actual_path = QUANDREL_BINARY_DIR "/" + name + ".actual.ppm.gz";
    // The result is not looked at, because the difference is reported either way.
    WritePpmGz(actual_path, desktop);
    difference += "; the window's desktop is in " + actual_path;
  }
  return difference;
}

}  // namespace window_test
