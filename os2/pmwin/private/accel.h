// Accelerator tables: which entry a keystroke matches. Only os2/pmwin includes this.
#ifndef QUANDREL_OS2_PMWIN_PRIVATE_ACCEL_H
#define QUANDREL_OS2_PMWIN_PRIVATE_ACCEL_H

#include <os2.h>

#include "resource.h"
#include "screens/screen.h"

namespace os2 {

// The index of the first entry of a table that the keystroke matches, or -1. Key-up
// strokes match nothing. AF_VIRTUALKEY entries match the virtual key with exactly the
// Shift, Ctrl and Alt states they name. AF_CHAR entries match the character regardless
// of case, with the Ctrl and Alt states they name (Shift only when they name it); a
// control character (0x01 to 0x1A with Ctrl) counts as its letter, and a key that
// doubles as Ctrl+letter (KeyInput::ctrl_letter) also counts as Ctrl and that letter.
int MatchAccel(const AccelTemplate* entries, USHORT count, const screens::KeyInput& key);

// The window manager's own accelerators for frames with a system menu: Alt+F4 Close,
// Alt+F5 Restore, Alt+F7 Move, Alt+F8 Size, Alt+F9 Minimize, as AF_SYSCOMMAND entries.
const AccelTableTemplate& SystemAccelTable();

}  // namespace os2

#endif  // QUANDREL_OS2_PMWIN_PRIVATE_ACCEL_H
