// The frame's title and its application.
#include "core/title.h"

#include <vector>

#include "core/reference_view.h"
#include "core/view_state.h"
#include "display/text_cell_window.h"

namespace {

const CHAR kProgramName[] = "Quandrel";
const CHAR kSeparator[] = " - ";

// The upper-case hex digits of a 64-bit value, all 16 of them.
std::string Hex16(ULONGLONG value) {
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) text[i] = "0123456789ABCDEF"[value & 0xF];
  return text;
}

// The space part of the view slot: empty for CPU 0's physical view.
std::string SpaceText(const TitleInputs& in) {
  const std::string cpu = "CPU " + std::to_string(in.cpu);
  if (!in.linear) return in.cpu == 0 ? "" : cpu;
  if (in.mode == PAGING_OFF) return cpu + " linear paging off";
  return cpu + " linear CR3 " + Hex16(in.cr3);
}

// The view slot: the space, then what a decoded page shows.
std::string ViewSlot(const TitleInputs& in) {
  const std::string space = SpaceText(in);
  if (in.decoded[0] == '\0') return space;
  return space.empty() ? in.decoded : space + ", " + in.decoded;
}

// The state slot: the peer's loss outranks the freeze.
std::string StateSlot(const TitleInputs& in) {
  if (in.gone) return "QEMU gone";
  return in.frozen ? "frozen" : "";
}

// The reference slot: the reference's name after "against ", empty while none is set.
std::string ReferenceSlot(const TitleInputs& in) {
  if (in.reference[0] == '\0') return "";
  return std::string("against ") + in.reference;
}

// The program's name and the slots that are not empty.
std::string Joined(const std::vector<std::string>& slots) {
  std::string title = kProgramName;
  for (const std::string& slot : slots) {
    if (!slot.empty()) title += kSeparator + slot;
  }
  return title;
}

// The title bar's width in cells.
int TitleBarCells(HWND frame) {
  RECTL rect = {};
  WinQueryWindowRect(WinWindowFromID(frame, FID_TITLEBAR), &rect);
  return static_cast<int>((rect.xRight - rect.xLeft) / CELL_CX);
}

}  // namespace

// The slots in their order; the leftmost go first while the title is too long.
std::string TitleText(const TitleInputs& in) {
  std::vector<std::string> slots = {in.source, ViewSlot(in), ReferenceSlot(in)};
  if (slots[0].empty() && slots[1].empty() && slots[2].empty()) return kProgramName;
  slots.push_back(StateSlot(in));
  std::string title = Joined(slots);
  for (size_t dropped = 0; dropped < 3 && static_cast<int>(title.size()) > in.widthCells;
       ++dropped) {
    slots[dropped].clear();
    title = Joined(slots);
  }
  return title;
}

// The frame's text is compared first, so that an unchanged title is never written.
void ApplyTitle(HWND window) {
  HWND frame = WinQueryWindow(window, QW_PARENT, FALSE);
  SOURCEINFO source = {};
  QuerySourceInfo(&source);
  const TitleInputs inputs = {source.name,
                              viewState.cpu,
                              viewState.linear,
                              viewState.pagingMode,
                              viewState.cr3,
                              DecodedTitleText(viewState.decoded.reading),
                              referenceView.info.set ? referenceView.info.name : "",
                              viewState.frozen,
                              source.gone,
                              TitleBarCells(frame)};
  const std::string title = TitleText(inputs);
  CHAR shown[128] = {};
  WinQueryWindowText(frame, sizeof shown, shown);
  if (title != shown) WinSetWindowText(frame, title.c_str());
}
