// The find dialogs: a text or a byte sequence over a typed physical range.
#include <cstring>

#include "core/view_state.h"
#include "res/quandrel.h"
#include "ui/address_field.h"
#include "ui/dialogs.h"
#include "ui/hex_text.h"
#include "ui/range_find.h"
#include "ui/search_patterns.h"
#include "ui/status_box.h"

namespace {

// Text buffers: the find-text dialog's and the find-hex dialog's.
constexpr SHORT kTextBufferSize = SEARCH_TEXT_SIZE;
constexpr SHORT kHexBufferSize = 26;
// The most characters the byte field holds.
constexpr SHORT kHexFieldChars = 24;

// The fields of one dialog.
struct FindFields {
  USHORT pattern;
  USHORT start;
  USHORT end;
};

const FindFields kTextFields = {IDC_TEXT_STRING, IDC_TEXT_START, IDC_TEXT_END};
const FindFields kHexFields = {IDC_HEX_BYTES, IDC_HEX_START, IDC_HEX_END};

// Limits a field to limit characters and puts text into it.
void InitField(HWND dialog, USHORT id, SHORT limit, PCSZ text) {
  WinSendMsg(WinWindowFromID(dialog, id), EM_SETTEXTLIMIT, MPFROMSHORT(limit), 0);
  WinSetDlgItemText(dialog, id, text);
}

// Shows the stored range in the start and end fields.
void InitRangeFields(HWND dialog, const FindFields& fields) {
  InitAddressFields(dialog,
                    {{fields.start, viewState.searchStart}, {fields.end, viewState.searchEnd}});
}

// Reads a field; the text is empty when the field is.
void ReadField(HWND dialog, USHORT id, SHORT bufferSize, PSZ text) {
  text[0] = '\0';
  WinQueryDlgItemText(dialog, id, bufferSize, text);
  text[bufferSize - 1] = '\0';
}

// Stores the start and end fields into the range; a field that is empty, or in which no
// digit can be read, keeps the stored value.
void StoreRangeFields(HWND dialog, const FindFields& fields) {
  ReadAddressField(dialog, fields.start, &viewState.searchStart);
  ReadAddressField(dialog, fields.end, &viewState.searchEnd);
}

// Ok of the find-text dialog: stores the range and the text, then searches. A text that
// is only the caseless prefix is as an empty one: nothing to search for, nothing stored.
USHORT AcceptText(HWND dialog) {
  StoreRangeFields(dialog, kTextFields);
  CHAR text[kTextBufferSize];
  ReadField(dialog, kTextFields.pattern, kTextBufferSize, text);
  text[TakenTextLength(text)] = '\0';
  const SearchPattern pattern = TextPattern(text);
  if (pattern.length == 0) return 0;
  std::strcpy(viewState.searchText, text);
  return FindToStoredEnd(dialog, viewState.searchStart, pattern, STATUS_TEXT_NOT_FOUND);
}

// Ok of the find-hex dialog: stores the range and the pattern read, then searches. A
// malformed pattern is flashed and leaves the stored pattern as it was; a text in which
// no group can be read empties it.
USHORT AcceptHex(HWND dialog) {
  StoreRangeFields(dialog, kHexFields);
  CHAR text[kHexBufferSize];
  ReadField(dialog, kHexFields.pattern, kHexBufferSize, text);
  if (text[0] == '\0') return 0;
  HexPattern pattern = {};
  switch (ReadHexPattern(text, &pattern)) {
    case HexReading::Malformed:
      ShowStatus(dialog, STATUS_HEX_MALFORMED, STATUS_FLASH);
      return 0;
    case HexReading::Nothing:
      viewState.hexPatternLen = 0;
      return 0;
    case HexReading::Pattern:
      break;
  }
  StoreHexPattern(pattern);
  return FindToStoredEnd(dialog, viewState.searchStart, StoredHexSearchPattern(),
                         STATUS_DATA_NOT_FOUND);
}

// The part both dialogs share: Ok runs accept and ends with its result, Cancel with 0.
MRESULT HandleFindCommand(HWND dialog, MPARAM mp1, USHORT (*accept)(HWND)) {
  if (SHORT1FROMMP(mp1) == DID_OK) {
    WinDismissDlg(dialog, accept(dialog));
  } else if (SHORT1FROMMP(mp1) == DID_CANCEL) {
    WinDismissDlg(dialog, 0);
  }
  return 0;
}

}  // namespace

// Shows the last text and range; Ok searches.
MRESULT EXPENTRY FINDTEXTDLG(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG: {
      CHAR text[kTextBufferSize];
      std::strcpy(text, viewState.searchText);
      InitField(hwnd, IDC_TEXT_STRING, TEXT_FIELD_CHARS, text);
      InitRangeFields(hwnd, kTextFields);
      return 0;
    }
    case WM_COMMAND:
      return HandleFindCommand(hwnd, mp1, AcceptText);
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

// Shows the last byte sequence and range; Ok searches.
MRESULT EXPENTRY FINDHEXDLG(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG: {
      CHAR text[kHexBufferSize];
      FormatHexPattern(StoredHexPattern(), text);
      InitField(hwnd, IDC_HEX_BYTES, kHexFieldChars, text);
      InitRangeFields(hwnd, kHexFields);
      return 0;
    }
    case WM_COMMAND:
      return HandleFindCommand(hwnd, mp1, AcceptHex);
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}
