/*
 * Starts the viewer in a tmux pane over a generated memory image and reads its state back from the
 * text and colours on the screen. The constructor writes the image, and Start puts its path into
 * the environment and launches the binary. From then on the readers take a fresh screen capture
 * per call, and the waits repeat a reader or a search until it gives the wanted result. Expected
 * rows are built as text in the same form that the page parser returns, so the two sides compare
 * as plain strings.
 */
#include "viewer_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>

#include "terminal_test_data.h"

namespace e2e {
namespace {

// The items of the viewer's menu bar, left to right.
const char* const kBarItems[] = {"Address",    "Find",          "F8=Stop scan!",
                                 "F9=Freeze!", "F10=UnFreeze!", "F1=About..."};

// The address column's widths: 8 digits, up to 13 in a space past 4 GB, 16 in a linear view
// of long mode.
constexpr size_t kFewestDigits = 8;
constexpr size_t kMostDigits = 16;

// The page row that a screen line shows whole, if it shows one: the first run of 8 to 16
// hex digits followed by a bar, the hex column and another bar, then the glyphs.
bool ParsePageRow(const std::string& line, PageRow* row) {
  // Split into characters because the bars and many glyphs take several bytes in UTF-8; the fixed
  // distances below count characters.
  std::vector<std::string> c = Utf8Chars(line);
  auto join = [&](size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i) text += c[i];
    return text;
  };
  auto hex_digit = [&](size_t k) {
    return c[k].size() == 1 && std::isxdigit(static_cast<unsigned char>(c[k][0]));
  };
  for (size_t i = 0; i < c.size(); ++i) {
    size_t digits = 0;
    while (digits < kMostDigits && i + digits < c.size() && hex_digit(i + digits)) ++digits;
    const size_t bar = i + digits;
    // From the first bar on, a row takes 65 characters: the bar, 47 of hex (16 pairs and 15
    // separators), the second bar at +48 and 16 glyphs at +49 to +64. With 8 digits starting at
    // column 1, the bar is at 9 and the line needs at least 74 characters. A row cut off at the
    // right edge is therefore not reported.
    if (digits < kFewestDigits || bar + 65 > c.size()) continue;
    if (c[bar] != "│" || c[bar + 48] != "│") continue;
    *row = {join(i, bar), join(bar + 1, bar + 48), join(bar + 49, bar + 65)};
    return true;
  }
  return false;
}

}  // namespace

std::string ViewerPath() { return QUANDREL_VIEWER; }

std::vector<uint8_t> TestImage() {
  std::vector<uint8_t> image(kImageSize, 0);
  for (int b = 0; b < 256; ++b) image[b] = static_cast<uint8_t>(b);
  std::string escapes = kEscapes;
  for (uint32_t i = 0; i < 0x100; ++i) image[kEscapesAt + i] = escapes[i % escapes.size()];
  // The -1 leaves out the string's closing null.
  for (uint32_t at : kNeedleAt) std::copy(kNeedle, kNeedle + sizeof kNeedle - 1, &image[at]);
  for (uint32_t at : kHexPatternAt) {
    std::copy(std::begin(kHexPattern), std::end(kHexPattern), &image[at]);
  }
  // Each character takes two bytes, itself and then the colour byte 0x1F, so character 3 is at
  // 0xB8006. The bound stops before the closing null.
  for (size_t i = 0; i + 1 < sizeof kScreenText; ++i) {
    image[kTextScreenAt + 2 * i] = static_cast<uint8_t>(kScreenText[i]);
    image[kTextScreenAt + 2 * i + 1] = 0x1F;
  }
  return image;
}

std::vector<uint8_t> ImageBytes(uint32_t address, size_t count) {
  // Built once and kept for later calls. The range is not checked, so address + count must not
  // pass kImageSize.
  static const std::vector<uint8_t> kImage = TestImage();
  return std::vector<uint8_t>(kImage.begin() + address, kImage.begin() + address + count);
}

void PatchFile(const std::string& path, uint32_t offset, const std::string& bytes) {
  // Opened without truncation, so the file keeps its size and its other bytes.
  int fd = open(path.c_str(), O_WRONLY);
  if (fd < 0) return;
  ssize_t written = pwrite(fd, bytes.data(), bytes.size(), offset);
  (void)written;  // a short write shows as a failed wait in the test
  close(fd);
}

std::string AddressText(uint64_t address, int digits) {
  char text[24];
  // The width is a minimum: 0x10 gives 00000010, while 0x123456789 at width 8 keeps all nine
  // digits.
  std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(address));
  return text;
}

PageRow ExpectedRow(uint64_t address, const uint8_t* bytes, int digits) {
  PageRow row{AddressText(address, digits), "", ""};
  for (int j = 0; j < 16; ++j) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X", bytes[j]);
    row.hex += pair;
    if (j < 15) row.hex += j == 7 ? "·" : " ";
    row.chars += Glyph(bytes[j]);
  }
  return row;
}

std::string ScreenText(const TmuxSession& tmux) {
  std::string text;
  for (const std::string& line : tmux.ScreenLines()) text += line + "\n";
  return text;
}

std::vector<std::string> NonEmptyLines(const TmuxSession& tmux) {
  std::vector<std::string> lines;
  for (const std::string& line : tmux.ScreenLines()) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

CellPos Find(const std::vector<std::string>& lines, const std::string& text) {
  for (size_t r = 0; r < lines.size(); ++r) {
    size_t at = lines[r].find(text);
    if (at != std::string::npos) {
      // The find gives a byte offset; counting the characters before it turns that into a column.
      // In "│≡" the second sign is at byte 3 but in column 1.
      return {static_cast<int>(Utf8Chars(lines[r].substr(0, at)).size()), static_cast<int>(r)};
    }
  }
  return {};
}

// The path needs the session's directory, so tmux_ must stay declared before image_ in the class.
Viewer::Viewer() : image_(tmux_.dir() + "/memory.img") {
  std::vector<uint8_t> bytes = TestImage();
  std::ofstream(image_, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool Viewer::Start(const TmuxOptions& options, const std::vector<std::string>& args) {
  TmuxOptions with_image = options;
  with_image.environment = {"KESTRIN=file:" + image_, "QUANDREL_SCREEN=terminal"};
  // The caller's settings go in last, so that a test can replace the defaults, as with
  // KESTRIN=none.
  with_image.environment.insert(with_image.environment.end(), options.environment.begin(),
                                options.environment.end());
  std::vector<std::string> argv = {ViewerPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return tmux_.Start(argv, with_image);
}

std::vector<PageRow> Viewer::Page() const {
  std::vector<PageRow> rows;
  for (const std::string& line : tmux_.ScreenLines()) {
    PageRow row;
    if (ParsePageRow(line, &row)) rows.push_back(row);
  }
  return rows;
}

bool Viewer::WaitForPageAt(uint64_t address) const {
  return tmux_.WaitUntil([&] {
    std::vector<PageRow> rows = Page();
    return rows.size() == 16 && rows[0].address == AddressText(address, digits_);
  });
}

bool Viewer::ShowsPage(uint64_t address, const std::vector<uint8_t>& bytes) const {
  std::vector<PageRow> rows = Page();
  // Fewer than 256 bytes check just the leading rows, yet the screen must still show all 16.
  if (rows.size() != 16 || bytes.empty() || bytes.size() > 256 || bytes.size() % 16) {
    return false;
  }
  for (uint32_t r = 0; r < bytes.size() / 16; ++r) {
    PageRow want = ExpectedRow(address + 16 * r, &bytes[16 * r], digits_);
    if (rows[r].address != want.address || rows[r].hex != want.hex ||
        rows[r].chars != want.chars) {
      return false;
    }
  }
  return true;
}

bool Viewer::WaitForPage(uint64_t address, const std::vector<uint8_t>& bytes) const {
  return tmux_.WaitUntil([&] { return ShowsPage(address, bytes); });
}

bool Viewer::WaitForRow(uint64_t address, const std::vector<uint8_t>& bytes) const {
  // Reads 16 bytes with no check of the size, so the caller must pass at least that many.
  PageRow want = ExpectedRow(address, bytes.data(), digits_);
  return tmux_.WaitUntil([&] {
    for (const PageRow& row : Page()) {
      if (row.address == want.address) return row.hex == want.hex && row.chars == want.chars;
    }
    return false;
  });
}

std::vector<Viewer::BarItem> Viewer::MenuBar() const {
  // Text and colours come from one capture, so a redraw cannot put them out of step.
  std::vector<std::vector<StyledCell>> cells = tmux_.StyledScreen();
  std::vector<std::string> lines;
  for (const std::vector<StyledCell>& row : cells) {
    std::string line;
    for (const StyledCell& cell : row) line += cell.text;
    lines.push_back(line);
  }
  std::vector<BarItem> items;
  // The last item locates the bar's row; without it the list is empty.
  CellPos bar = Find(lines, kBarItems[5]);
  if (!bar.found()) return items;
  for (const char* text : kBarItems) {
    // Searches the bar's row alone, since a word such as Find may also stand elsewhere. The row
    // found is then 0, hence bar.row below.
    std::vector<std::string> row(lines.begin() + bar.row, lines.begin() + bar.row + 1);
    CellPos at = Find(row, text);
    if (!at.found()) continue;
    // The last character: never a mnemonic, so it has the item's own colours.
    const StyledCell& last = cells[bar.row].at(at.col + Utf8Chars(text).size() - 1);
    items.push_back({text, last.fg != 8, last.bg == 0});
  }
  return items;
}

std::string Viewer::HighlightedBarItem() const {
  for (const BarItem& item : MenuBar()) {
    if (item.highlighted) return item.text;
  }
  return "";
}

bool Viewer::WaitForRunItems(bool stop, bool freeze, bool unfreeze) const {
  return tmux_.WaitUntil([&] {
    std::vector<BarItem> bar = MenuBar();
    // MenuBar leaves out items it does not find, so only a full six makes indexes 2 to 4 the F8,
    // F9 and F10 items.
    return bar.size() == 6 && !bar[2].highlighted && !bar[3].highlighted && !bar[4].highlighted &&
           bar[2].enabled == stop && bar[3].enabled == freeze && bar[4].enabled == unfreeze;
  });
}

bool Viewer::WaitForTextGone(const std::string& text) const {
  return tmux_.WaitUntil([&] { return !Find(tmux_.ScreenLines(), text).found(); });
}

// The ASCII title between the two marks, trimmed.
std::string Viewer::Title() const {
  const std::string menu = "≡", button = "▼";
  for (const std::string& line : tmux_.ScreenLines()) {
    const size_t left = line.find(menu), right = line.rfind(button);
    if (left == std::string::npos || right == std::string::npos || right < left) continue;
    // All offsets here are in bytes, so the menu sign's own length is skipped, not one character.
    const std::string text = line.substr(left + menu.size(), right - left - menu.size());
    const size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
  }
  return "";
}

bool Viewer::WaitForFlash(const std::string& text) const {
  // The order matters: before the flash appears the text is absent too, and waiting for that first
  // would succeed at once.
  return tmux_.WaitForText(text) && WaitForTextGone(text);
}

}  // namespace e2e
