// The system configuration of this installation (os2::kSystemConfig, defined in
// config_sys.cpp): its drivers, its screens and the settings of its command line.
#ifndef QUANDREL_CONFIG_CONFIG_SYS_H
#define QUANDREL_CONFIG_CONFIG_SYS_H

#include "config/command_line.h"

namespace config {

// The settings of the program's command line, in the order of the help and of the checks:
// the driver's source, its CPU for a source without one, its reference and the directory
// of its snapshots, the screen, the window's scale (where this build has the window
// screen), the change marks and the start address.
Settings ProgramSettings();

}  // namespace config

#endif  // QUANDREL_CONFIG_CONFIG_SYS_H
