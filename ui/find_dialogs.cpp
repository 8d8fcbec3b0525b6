// The find dialogs: a text or a byte sequence over a typed physical range.
#include <cstring>

#include "core/view_state.h"
#include "res/quandrel.h"
#include "ui/address_field.h"
#include "ui/dialogs.h"
#include "ui/hex_text.h"
#include "ui/range_find.h"
#include "ui/status_box.h"

namespace {

// Text buffers: the find-text dialog's and the find-hex dialog's.
constexpr SHORT kTextBufferSize = 18;
constexpr SHORT kHexBufferSize = 26;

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

// Ok of the find-text dialog: stores the range and the text, then searches.
USHORT AcceptText(HWND dialog) {
  StoreRangeFields(dialog, kTextFields);
  CHAR text[kTextBufferSize];
  ReadField(dialog, kTextFields.pattern, kTextBufferSize, text);
  if (text[0] == '\0') return 0;
  std::strcpy(viewState.searchText, text);
  return FindToStoredEnd(dialog, viewState.searchStart,
                         ExactPattern(reinterpret_cast<const BYTE*>(viewState.searchText),
                                      static_cast<SHORT>(std::strlen(viewState.searchText))),
                         STATUS_TEXT_NOT_FOUND);
}

// Ok of the find-hex dialog: stores the range and the bytes read, then searches.
USHORT AcceptHex(HWND dialog) {
  StoreRangeFields(dialog, kHexFields);
  CHAR text[kHexBufferSize];
  ReadField(dialog, kHexFields.pattern, kHexBufferSize, text);
  if (text[0] == '\0') return 0;
  USHORT values[MAX_HEX_GROUPS];
  USHORT count = ScanHexGroups(text, values);
  viewState.hexPatternLen = count;
  if (count == 0) return 0;
  for (USHORT i = 0; i < count; ++i) viewState.hexPattern[i] = static_cast<BYTE>(values[i]);
  return FindToStoredEnd(dialog, viewState.searchStart,
                         ExactPattern(viewState.hexPattern,
                                      static_cast<SHORT>(viewState.hexPatternLen)),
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
      InitField(hwnd, IDC_TEXT_STRING, 16, text);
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
      FormatHexBytes(viewState.hexPattern, viewState.hexPatternLen, text);
      InitField(hwnd, IDC_HEX_BYTES, 24, text);
      InitRangeFields(hwnd, kHexFields);
      return 0;
    }
    case WM_COMMAND:
      return HandleFindCommand(hwnd, mp1, AcceptHex);
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}
