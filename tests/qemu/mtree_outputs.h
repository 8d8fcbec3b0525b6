// QEMU's outputs of "info mtree -f" kept in mtree/ for the tests of the map's reader, of
// the layout and of the source over fake QEMUs that answer them: what QEMU 7.2 printed here (qemu-system-x86_64 -accel tcg -nodefaults,
// the RAM a memory-backend-file ram0 but in pc_64m_pc_ram_start; q35_5g_kvm_start under
// -accel kvm), the long flat view of AS "I/O" cut to its first ranges; and later_form.txt,
// the form that QEMU's later sources print, for a q35 guest under KVM with flash firmware,
// an assigned card and non-volatile memory.
#ifndef QUANDREL_TESTS_QEMU_MTREE_OUTPUTS_H
#define QUANDREL_TESTS_QEMU_MTREE_OUTPUTS_H

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "fake_peer.h"

namespace qemu_test {

// The lines of the output kept as mtree/NAME.txt, each ending in "\n" (what a fake QEMU
// answers, FakeGuest::mtree).
inline std::string MtreeLines(const std::string& name) {
  std::ifstream in(std::string(QUANDREL_MTREE_DIR) + "/" + name + ".txt");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

// The output kept as mtree/NAME.txt as QEMU's monitor sends it, its lines ending in "\r\n".
inline std::string MtreeOutput(const std::string& name) { return MonitorText(MtreeLines(name)); }

// A fake QEMU's guest whose RAM is the file at ram_path of ram_bytes, whose map is the
// output kept as mtree/NAME.txt, whose pmemsave writes copy 0 of what it is asked for, and
// whose requests go to log.
inline FakeGuest MappedGuest(const std::string& ram_path, uint64_t ram_bytes,
                             const std::string& name, QmpLog* log) {
  FakeGuest guest = {.mem_path = ram_path, .ram_bytes = ram_bytes};
  guest.mtree = [lines = MtreeLines(name)] { return lines; };
  guest.pmemsave = [](const nlohmann::json& request) {
    WriteCopy(request, 0);
    return "\"return\": {}";
  };
  guest.log = log;
  return guest;
}

}  // namespace qemu_test

#endif  // QUANDREL_TESTS_QEMU_MTREE_OUTPUTS_H
