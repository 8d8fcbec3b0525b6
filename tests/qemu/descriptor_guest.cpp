// Booting the descriptor guests, commanding them, and comparing decoded entries.
#include "descriptor_guest.h"

#include <sstream>
#include <tuple>

namespace qemu_test {

// Helpers that boot the descriptor guests, send them the DPL command, save their memory and
// compare decoded entries with the expected tables. A number the table does not list is expected
// to be a null entry of the given size, so a table need only list its gates.
// SharedDescriptorGuests keeps one running guest for each name. Calls that can fail return false
// or null and pass the reason through why.
DescriptorFields ExpectedEntry(std::span<const TableEntry> table, USHORT number, int size_bytes) {
  for (const TableEntry& entry : table) {
    if (entry.number == number) return entry.fields;
  }
  return NullEntry(size_bytes);
}

// The members of an entry's fields as one tuple, for comparing them.
static auto Members(const DescriptorFields& f) {
  // The tuple holds references into f, so it must not outlive it. A member left out here would be
  // ignored by SameFields.
  return std::tie(f.kind, f.sizeBytes, f.typeNumber, f.base, f.limit, f.selector, f.offset,
                  f.paramCount, f.ist, f.dpl, f.present, f.accessed, f.readable, f.conforming,
                  f.writable, f.expandDown, f.defaultBig, f.longCode, f.available, f.granular,
                  f.widthBits);
}

bool SameFields(const DescriptorFields& a, const DescriptorFields& b) {
  return Members(a) == Members(b);
}

std::string FieldsText(const DescriptorFields& f) {
  std::ostringstream text;
  // Small integers are widened to int, because a byte-sized one would print as a character. All
  // numbers are hex but the width.
  text << std::hex << "kind " << static_cast<int>(f.kind) << " size " << f.sizeBytes << " type "
       << int{f.typeNumber} << " base " << f.base << " limit " << f.limit << " selector "
       << f.selector << " offset " << f.offset << " parm " << int{f.paramCount} << " ist "
       << int{f.ist} << " dpl " << int{f.dpl} << " p " << f.present << " a " << f.accessed
       << " r " << f.readable << " c " << f.conforming << " w " << f.writable << " e "
       << f.expandDown << " d/b " << f.defaultBig << " l " << f.longCode << " avl "
       << f.available << " g " << f.granular << " width " << std::dec << int{f.widthBits};
  return text.str();
}

GuestOptions DescriptorGuestOptions(const DescriptorGuest& guest, int cpus) {
  GuestOptions options;
  options.cpus = cpus;
  options.image = std::string(QUANDREL_DESCRIPTOR_GUEST_DIR) + "/" + guest.image;
  return options;
}

bool SendSetDpl(GuestMachine& machine, BYTE dpl, std::string* why) {
  // The guest echoes the command as its acknowledgement: for DPL 2 both words are 0x12. The wait
  // is skipped when the write fails.
  return machine.WriteRamWord(kCommandAt, kSetDpl + dpl, why) &&
         machine.WaitWord(kAckAt, kSetDpl + dpl, why);
}

std::string HexDigits(uint64_t value, int digits) {
  std::string text(static_cast<size_t>(digits), '0');
  // Fills from the right, so short values keep leading zeros and digits that do not fit are
  // dropped: 0x1A2 gives "01A2" in four digits and "A2" in two.
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[i] = "0123456789ABCDEF"[value & 0xF];
  return text;
}

// The guest runs again whether the dump worked or not.
bool SaveCore(GuestMachine& machine, const std::string& path, std::string* why) {
  if (!machine.Stop(why)) return false;
  // The dump's reason is held apart until the guest runs again. A failure to continue is reported
  // first, even after a good dump.
  std::string dump_why;
  const bool dumped = machine.Dump(path, false, &dump_why);
  if (!machine.Continue(why)) return false;
  if (!dumped) *why = dump_why;
  return dumped;
}

// Ready means the first CPU's ready text and the second CPU's ready word.
GuestMachine* SharedDescriptorGuests::Get(const DescriptorGuest& guest, std::string* why) {
  // Creates an empty slot on first use; a failed boot leaves it null, so the next call boots
  // afresh.
  std::unique_ptr<Booted>& booted = guests_[guest.name];
  if (booted) return booted->machine.get();
  booted = std::make_unique<Booted>();
  // The machine works in the slot's own directory, which Booted declares first, so the machine is
  // destroyed before it.
  booted->machine =
      std::make_unique<GuestMachine>(booted->dir.path(), DescriptorGuestOptions(guest, 2));
  if (!booted->machine->WaitReady(why) ||
      !booted->machine->WaitWord(kSecondCpuReadyAt, kSecondCpuReadyValue, why)) {
    booted.reset();
    return nullptr;
  }
  return booted->machine.get();
}

std::string SharedDescriptorGuests::Dir(const DescriptorGuest& guest) const {
  // Looks up without adding a slot. One left null by a failed boot also gives "".
  const auto found = guests_.find(guest.name);
  return found == guests_.end() || !found->second ? "" : found->second->dir.path();
}

}  // namespace qemu_test
