// A small program that drives the terminal screen for the tmux tests. It shows a page of
// every byte value, a few colours, picture cells and memory full of escape sequences,
// and logs each event it receives to a file, one line each.
//
// Usage: terminal_probe LOG [--grid=COLSxROWS]
// The grid follows the terminal's size unless --grid fixes it. Row 0 starts with "PROBE"
// and the number of the page (PROBE1 first, one more after each resize and each 'c'), so
// that a test can wait until the terminal shows a given page. Keys: 'r' presents the
// same grid again, 'c' changes one word; a Close event ends the probe with status 0. It
// never leaves a core file: the tests send it crash signals.
#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <string>

#include "screens/terminal/terminal_screen.h"
#include "terminal_test_data.h"

namespace {

using screens::Cell;
using screens::CellGrid;
using screens::Event;
using screens::MouseInput;
using e2e::kEscapes;


// Writes text into the grid from (col, row), clipped at the right edge.
void Put(CellGrid* grid, int col, int row, const std::string& text, uint8_t attr) {
  if (row < 0 || row >= grid->rows) return;
  for (size_t i = 0; i < text.size() && col + static_cast<int>(i) < grid->cols; ++i) {
    grid->at(col + static_cast<int>(i), row) = Cell{static_cast<uint8_t>(text[i]), attr, 0};
  }
}

// The probe's page for a grid of cols x rows.
CellGrid MakePage(int cols, int rows) {
  CellGrid grid{cols, rows, std::vector<Cell>(static_cast<size_t>(cols) * rows)};
  for (int b = 0; b < 256; ++b) {
    if (b % 32 < cols && 1 + b / 32 < rows) {
      grid.at(b % 32, 1 + b / 32) = Cell{static_cast<uint8_t>(b), 0xF0, 0};
    }
  }
  const uint8_t kColours[] = {0xF0, 0x1F, 0x70, 0x07, 0x4E, 0x9F, 0x08};
  for (size_t i = 0; i < std::size(kColours); ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", kColours[i]);
    Put(&grid, static_cast<int>(i) * 3, 10, hex, kColours[i]);
  }
  const uint16_t kPicts[] = {0x1FF, 0x101, 0x100, 0x10F};
  for (size_t i = 0; i < std::size(kPicts) && static_cast<int>(i) < cols && rows > 11; ++i) {
    grid.at(static_cast<int>(i), 11) = Cell{0x20, 0x1F, kPicts[i]};
  }
  std::string escapes(kEscapes, sizeof kEscapes - 1);
  for (int row = 13; row < 17; ++row) {
    std::string line;
    while (static_cast<int>(line.size()) < cols) line += escapes;
    Put(&grid, 0, row, line, 0x07);
  }
  Put(&grid, 0, rows - 1, "END", 0x07);
  Put(&grid, cols - 1, rows - 1, "#", 0x07);
  return grid;
}

// One line of the log for an event.
std::string Describe(const Event& e) {
  char line[128];
  switch (e.kind) {
    case Event::Kind::Key:
      std::snprintf(line, sizeof line, "key flags=%04x ch=%02x vk=%02x ctrl=%c", e.key.flags,
                    e.key.ch, e.key.vk, e.key.ctrl_letter ? e.key.ctrl_letter : '-');
      return line;
    case Event::Kind::Mouse: {
      static const char* const kActions[] = {"move", "press", "release", "wheelup", "wheeldown"};
      std::snprintf(line, sizeof line, "mouse %s b=%d x=%d y=%d",
                    kActions[static_cast<int>(e.mouse.action)], e.mouse.button, e.mouse.x,
                    e.mouse.y);
      return line;
    }
    case Event::Kind::Resize: return "resize";
    case Event::Kind::Close: return "close";
  }
  return "?";
}

}  // namespace

// Runs the probe until a Close event.
int main(int argc, char** argv) {
  struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);  // the tests send crash signals on purpose
  if (argc < 2) {
    std::fputs("usage: terminal_probe LOG [--grid=COLSxROWS]\n", stderr);
    return 2;
  }
  FILE* log = std::fopen(argv[1], "w");
  if (!log) {
    std::perror(argv[1]);
    return 2;
  }
  int fixed_cols = 0;
  int fixed_rows = 0;
  if (argc > 2 && std::sscanf(argv[2], "--grid=%dx%d", &fixed_cols, &fixed_rows) != 2) {
    std::fputs("terminal_probe: the grid is --grid=COLSxROWS\n", stderr);
    return 2;
  }
  std::string why;
  std::unique_ptr<screens::Screen> screen = screens::MakeTerminalScreen(&why);
  if (!screen) {
    std::fprintf(stderr, "terminal_probe: %s\n", why.c_str());
    return 1;
  }
  int pages = 0;
  auto show_new_page = [&](CellGrid* grid) {
    Put(grid, 0, 0, "PROBE" + std::to_string(++pages), 0x07);
    screen->Present(*grid);
  };
  auto page = [&] {
    screens::DesktopSize size = screen->Size();
    return fixed_cols > 0 ? MakePage(fixed_cols, fixed_rows) : MakePage(size.cols, size.rows);
  };
  CellGrid grid = page();
  show_new_page(&grid);
  screens::DesktopSize size = screen->Size();
  std::fprintf(log, "ready %dx%d %dx%d\n", size.cols, size.rows, size.width_px, size.height_px);
  std::fflush(log);
  for (;;) {
    Event e;
    if (!screen->WaitEvent(-1, &e)) continue;
    std::fprintf(log, "%s\n", Describe(e).c_str());
    if (e.kind == Event::Kind::Close) break;
    if (e.kind == Event::Kind::Resize) {
      size = screen->Size();
      grid = page();
      show_new_page(&grid);
      std::fprintf(log, "size %dx%d %dx%d\n", size.cols, size.rows, size.width_px, size.height_px);
    } else if (e.kind == Event::Kind::Key && e.key.ch == 'r') {
      screen->Present(grid);
      std::fprintf(log, "presented\n");
    } else if (e.kind == Event::Kind::Key && e.key.ch == 'c') {
      Put(&grid, 10, 0, "CHANGED", 0x1F);
      show_new_page(&grid);
      std::fprintf(log, "presented\n");
    }
    std::fflush(log);
  }
  screen.reset();
  std::fprintf(log, "restored\n");
  std::fclose(log);
  return 0;
}
