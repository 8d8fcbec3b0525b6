// The driver's installation: the setting chooses the memory source.
#include <string_view>

#include "kestrin/core_source.h"
#include "kestrin/devmem_source.h"
#include "kestrin/driver.h"
#include "kestrin/file_source.h"
#include "kestrin/kestrin.h"
#include "kestrin/qemu_source.h"
#include "kestrin/simulated_pc.h"

namespace kestrin {
namespace {

// The source a setting names; nullptr with one line in *why when there is none.
std::unique_ptr<MemorySource> OpenSource(std::string_view setting, std::string* why) {
  // Each prefix includes its colon, so a bare "file" matches none of them and ends in the
  // unknown-source message.
  constexpr std::string_view kFile = "file:";
  constexpr std::string_view kQemu = "qemu:";
  constexpr std::string_view kCore = "core:";
  if (setting.empty() || setting == "sim") return std::make_unique<SimulatedPc>();
  if (setting == "devmem") return DevMemSource::Open(kDevMemPath, ReadSystemRam(kIomemPath), why);
  // substr clamps its count, so a setting shorter than the prefix just compares unequal; for
  // "file:" alone, substr(5) starts at the end and gives an empty path, not an exception.
  if (setting.substr(0, kFile.size()) == kFile) {
    std::string path(setting.substr(kFile.size()));
    if (path.empty()) {
      *why = "KESTRIN: file: needs the path of a memory file, as in file:/tmp/guest.ram";
      return nullptr;
    }
    return FileSource::Open(path, why);
  }
  if (setting.substr(0, kCore.size()) == kCore) {
    std::string path(setting.substr(kCore.size()));
    if (path.empty()) {
      *why = "KESTRIN: core: needs the path of a core file, as in core:/tmp/guest.core";
      return nullptr;
    }
    return CoreSource::Open(path, why);
  }
  if (setting.substr(0, kQemu.size()) == kQemu) {
    // The emptiness test is on what QemuSocketPath returns, not on the raw text:
    // "qemu:unix:/tmp/qmp.sock" passes it "unix:/tmp/qmp.sock".
    std::string socket = QemuSocketPath(std::string(setting.substr(kQemu.size())));
    if (socket.empty()) {
      *why = "KESTRIN: qemu: needs the path of QEMU's QMP socket, as in qemu:/tmp/qmp.sock";
      return nullptr;
    }
    return QemuSource::Open(socket, why);
  }
  *why = "KESTRIN: unknown memory source \"" + std::string(setting) +
         "\"; use sim, file:PATH, qemu:SOCKET, core:PATH, devmem or none";
  return nullptr;
}

}  // namespace

// A null setting counts as empty and so selects the simulated PC. "none" is handled before
// OpenSource, which would reject it as unknown, and succeeds without registering anything or
// touching *why.
bool Install(const char* setting, std::string* why) {
  std::string_view value = setting ? setting : "";
  if (value == "none") return true;
  std::unique_ptr<MemorySource> source = OpenSource(value, why);
  // OpenSource has the reason in *why by now; returning here keeps a null source from reaching the
  // driver.
  if (!source) return false;
  InstallSource(std::move(source));
  return true;
}

// Ownership of the source moves into the Driver, and the Driver's into the device registration.
void InstallSource(std::unique_ptr<MemorySource> source) {
  os2::DevRegister(kDeviceName, std::make_unique<Driver>(std::move(source)));
}

}  // namespace kestrin
