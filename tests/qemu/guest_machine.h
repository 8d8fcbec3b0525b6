// A guest of our own (guest/guest.asm, or a paging guest: paging_guest.h) booted in a real
// QEMU for the tests: its RAM in a shared file, one QMP socket for the driver and one for
// the test's own look at the guest.
// Every QEMU started here is killed when its GuestMachine goes, and dies with the test
// process if that ends first.
#ifndef QUANDREL_TESTS_QEMU_GUEST_MACHINE_H
#define QUANDREL_TESTS_QEMU_GUEST_MACHINE_H

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fake_peer.h"
#include "kestrin/qmp_client.h"

namespace qemu_test {

// Where the guest leaves what the tests look for (see guest/guest.asm).
constexpr uint32_t kLowTextAt = 0x00060000;
constexpr uint32_t kHighTextAt = 0x00200000;
constexpr uint32_t kCounterAt = 0x00300000;
constexpr uint32_t kReadyTextAt = 0x00300010;
constexpr uint32_t kGdtPhysical = 0x00011000;
constexpr uint32_t kIdtPhysical = 0x00012000;
constexpr uint32_t kScreenAt = 0x000B8000;
constexpr char kLowText[] = "QUANDREL GUEST: TEXT BELOW 1 MB";
constexpr char kHighText[] = "QUANDREL GUEST: TEXT ABOVE 1 MB";
constexpr char kScreenText[] = "QUANDREL GUEST SCREEN";
constexpr char kReadyText[] = "QUANDREL GUEST READY";

// How a guest is started.
struct GuestOptions {
  std::string image = QUANDREL_GUEST_IMAGE;  // the disk image to boot
  bool share_ram = true;                     // share=on on the RAM backend
  std::string machine = "pc";                // QEMU's machine type
  std::string ram = "32M";                   // the size of its RAM, as -m takes it
  bool stopped = false;                      // stopped before the firmware's first step (-S)
  int cpus = 1;                              // the number of processors (-smp)
  std::string cpu;                           // -cpu: the model and its flags; empty: QEMU's own
};

// A line of QEMU's "info tlb": a present page of the current CPU's tables.
struct TlbEntry {
  uint64_t linear = 0;    // where the page starts
  uint64_t physical = 0;  // its frame
  // QEMU's letters "XGPDACTUW", '-' for each bit clear: NX, G, PS, D, A, PCD, PWT, US, RW.
  std::string flags;
};

// The hexadecimal fields that follow "name=" in QEMU's "info registers" text, up to the
// next register's name: {base, limit} for "GDT", {value} for "CR3"; none when it is not there.
std::vector<uint64_t> RegisterFields(const std::string& registers, const std::string& name);

// The bytes of a whole file; none when it cannot be read.
std::vector<uint8_t> ReadBytes(const std::string& path);

class GuestMachine {
 public:
  // Starts QEMU with its files in dir: dir/ram, dir/qmp.sock (the driver's), dir/test.sock.
  GuestMachine(const std::string& dir, const GuestOptions& options = {});
  ~GuestMachine();
  GuestMachine(const GuestMachine&) = delete;
  GuestMachine& operator=(const GuestMachine&) = delete;

  std::string driver_socket() const { return dir_ + "/qmp.sock"; }
  std::string ram_path() const { return dir_ + "/ram"; }

  // Waits until QEMU answers and the guest has written its ready text and counts; false
  // with the reason (and QEMU's own output) when either takes more than 20 seconds.
  bool WaitReady(std::string* why);

  // Waits until QEMU answers on the test's socket; false with the reason (and QEMU's own
  // output) after 20 seconds.
  bool WaitMonitor(std::string* why);

  // The bytes at a physical address as QEMU itself reads them (monitor "xp").
  std::vector<uint8_t> Xp(uint64_t address, int count);

  // Runs a line of QEMU's human monitor with cpu (0 for the first) as its current CPU, the
  // one that "x", "gva2gpa", "info registers" and "info tlb" speak of; its text, or empty
  // when QEMU does not answer.
  std::string Monitor(const std::string& line, int cpu = 0);

  // The bytes at a linear address of cpu, through that CPU's page tables (monitor "x"), up
  // to the first that no page maps.
  std::vector<uint8_t> X(uint64_t linear, int count, int cpu = 0);

  // The physical address that a linear address of cpu translates to (monitor "gva2gpa");
  // none when no page maps it.
  std::optional<uint64_t> Gva2Gpa(uint64_t linear, int cpu = 0);

  // The present pages of cpu's page tables (monitor "info tlb"), in linear order.
  std::vector<TlbEntry> Tlb(int cpu = 0);

  // Writes a 32-bit word, little-endian, into the guest's RAM file at a physical address
  // below the PCI hole (where the file's offsets are the guest's addresses), as a peer
  // that shares the RAM would; false with the reason.
  bool WriteRamWord(uint64_t address, uint32_t value, std::string* why);

  // Waits until the 32-bit word at a physical address reads value (monitor "xp"); false
  // with the reason after 20 seconds.
  bool WaitWord(uint64_t address, uint32_t value, std::string* why);

  // Copies the RAM file to path, its holes left holes: a raw image of the guest's memory
  // (take it while the guest is stopped for one that stays as the guest was); false with
  // the reason.
  bool SaveRam(const std::string& path, std::string* why);

  // QEMU's memory map as its monitor prints it ("info mtree -f"); empty when it does not
  // answer.
  std::string MemoryMap();

  // Lets a guest started stopped run (QMP "cont"); false with the reason.
  bool Continue(std::string* why);

  // Asks QEMU to quit and waits until it has gone.
  void Quit();

  // Stops the guest's processors (QMP "stop"), so that its memory stays as it is while
  // QEMU goes on answering; false with the reason.
  bool Stop(std::string* why);

  // Writes the guest's memory to path as an ELF core file (QMP "dump-guest-memory", run in
  // the background and followed with "query-dump" for up to two minutes, as a large guest
  // takes longer than one exchange may), its segments the guest's own linear mappings when
  // paging is true; false with the reason.
  bool Dump(const std::string& path, bool paging, std::string* why);

  // Stops QEMU's process, so that it answers nothing, and lets it go on again.
  void Freeze();
  void Thaw();

  // For a failure's message: whether QEMU still runs, or how it ended and what it wrote.
  std::string ExitReport();

 private:
  // Kills QEMU if it still runs and reaps it.
  void Kill();

  // The bytes that a monitor command of the "xp" kind ("xp" or "x") shows from address.
  std::vector<uint8_t> Bytes(const char* command, uint64_t address, int count, int cpu);

  std::string dir_;
  pid_t pid_ = -1;
  kestrin::QmpClient monitor_{5000};
};

}  // namespace qemu_test

#endif  // QUANDREL_TESTS_QEMU_GUEST_MACHINE_H
