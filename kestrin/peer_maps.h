// Whether the process at the far end of a QMP socket maps a file itself, seen in the
// process's /proc/PID/maps: how the QEMU source tells that the RAM file a peer names is
// the one its guest runs in.
#ifndef QUANDREL_KESTRIN_PEER_MAPS_H
#define QUANDREL_KESTRIN_PEER_MAPS_H

#include <sys/types.h>

#include <string_view>

namespace kestrin {

// What a process's mappings say of a file.
enum class PeerMaps { kYes, kNo, kCannotTell };

// Whether process pid maps the file of the given device and inode. kCannotTell when pid is
// 0 (a process in another PID namespace) or its maps cannot be read (it has gone, or it
// is not this user's to look at).
PeerMaps PeerMapsFile(pid_t pid, dev_t device, ino_t inode);

// The same question, as the QEMU source asks it (tests give their own answer).
using PeerMapsFn = PeerMaps (*)(pid_t pid, dev_t device, ino_t inode);

// True when one line of a maps file ("start-end perms offset MAJOR:MINOR INODE path") maps
// the file of the given device and inode.
bool MapsLineIsFile(std::string_view line, dev_t device, ino_t inode);

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_PEER_MAPS_H
