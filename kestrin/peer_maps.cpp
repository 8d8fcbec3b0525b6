// A process's mappings, read from /proc/PID/maps one line at a time.
#include "kestrin/peer_maps.h"

#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace kestrin {

PeerMaps PeerMapsFile(pid_t pid, dev_t device, ino_t inode) {
  if (pid <= 0) return PeerMaps::kCannotTell;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  if (!maps || !std::getline(maps, line)) return PeerMaps::kCannotTell;
  do {
    if (MapsLineIsFile(line, device, inode)) return PeerMaps::kYes;
  } while (std::getline(maps, line));
  return PeerMaps::kNo;
}

bool MapsLineIsFile(std::string_view line, dev_t device, ino_t inode) {
  std::string text(line.substr(0, 200));  // the fields before the path are far shorter
  unsigned major = 0, minor = 0;
  unsigned long long number = 0;
  int end = 0;
  if (std::sscanf(text.c_str(), "%*s %*s %*s %x:%x %llu%n", &major, &minor, &number, &end) != 3) {
    return false;
  }
  if (static_cast<size_t>(end) < text.size() && text[static_cast<size_t>(end)] != ' ') return false;
  return number != 0 && number == inode && makedev(major, minor) == device;
}

}  // namespace kestrin
