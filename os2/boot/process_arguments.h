// The arguments of a process as the kernel keeps them in /proc/PID/cmdline: each argument
// followed by a NUL byte, the program's name first.
#ifndef QUANDREL_OS2_BOOT_PROCESS_ARGUMENTS_H
#define QUANDREL_OS2_BOOT_PROCESS_ARGUMENTS_H

#include <string>
#include <string_view>
#include <vector>

namespace os2 {

// The path of this process's own arguments.
constexpr char kOwnArgumentsPath[] = "/proc/self/cmdline";

// The arguments in bytes of that form. Empty arguments are kept; bytes after the last NUL
// are one more argument.
std::vector<std::string> SplitArguments(std::string_view bytes);

// Reads the arguments from the file at path into *args; false with one line in *why
// ("cannot read the command line from PATH: REASON") when the file cannot be read.
bool ReadProcessArguments(const char* path, std::vector<std::string>* args, std::string* why);

}  // namespace os2

#endif  // QUANDREL_OS2_BOOT_PROCESS_ARGUMENTS_H
