// The program's start-up failure message, the longest text it shows in a message box:
// four lines, each ended by a line feed.
#ifndef QUANDREL_TESTS_OS2_PMWIN_STARTUP_TEXT_H
#define QUANDREL_TESTS_OS2_PMWIN_STARTUP_TEXT_H

namespace wmtest {

constexpr char kDriverText[] =
    "QUANDREL cannot run unless the device driver KESTRIN.SYS is installed.  To install it "
    "follow this procedure:\n"
    "(1) copy KESTRIN.SYS to the root directory of drive C:.\n"
    "(2) Edit CONFIG.SYS to include the line, \"DEVICE=C:\\KESTRIN.SYS\".\n"
    "(3) Reboot the system.\n";

}  // namespace wmtest

#endif  // QUANDREL_TESTS_OS2_PMWIN_STARTUP_TEXT_H
