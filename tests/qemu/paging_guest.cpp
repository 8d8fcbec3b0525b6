// Booting the paging guests and commanding them.
#include "paging_guest.h"

namespace qemu_test {

GuestOptions PagingGuestOptions(const PagingGuest& guest, int cpus) {
  GuestOptions options;
  options.cpus = cpus;
  options.image = std::string(QUANDREL_PAGING_GUEST_DIR) + "/" + guest.image;
  options.ram = guest.ram;
  options.cpu = guest.cpu;
  return options;
}

bool StopAndSave(GuestMachine& machine, const std::string& core_path,
                 const std::string& raw_path, std::string* why) {
  // The stop comes first so that both files hold the same memory; a failed step skips the rest and
  // does not resume the guest.
  return machine.Stop(why) && machine.Dump(core_path, false, why) &&
         machine.SaveRam(raw_path, why);
}

bool SendGuestCommand(GuestMachine& machine, GuestCommand command, std::string* why) {
  // Repeating the last command succeeds without a new acknowledgement: after kRemapMarker, kAckAt
  // already holds 1.
  return machine.WriteRamWord(kCommandAt, command, why) && machine.WaitWord(kAckAt, command, why);
}

}  // namespace qemu_test
