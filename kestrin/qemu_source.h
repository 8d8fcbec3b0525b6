// A running QEMU guest as a memory source, found through its QMP socket.
//
// The guest's RAM must be a memory-backend-file with share=on that is the machine's
// memory backend; its file is mapped read-only and shared, physical address = file
// offset (true below 2 GB on QEMU's pc and q35 machines; the view ends there). The file
// must be the guest's: where the process at the other end of the socket can be seen, it
// must map that file itself; where it cannot (another PID namespace, another user), the
// file must hold at least the guest's RAM size as QEMU gives it. A FIFO or other special
// file is refused without being waited for.
//
// The window 0xA0000 to 0xBFFFF is device memory (the colour text screen at 0xB8000
// among it) that the file does not hold: while a mapping covers part of it, Update asks
// QEMU for that part (pmemsave into a private directory, /tmp/kestrin-qemu-PID-XXXXXX)
// at most kDeviceRefreshMs apart, without waiting: the copy is taken on the Update that
// finds QEMU's answer in, and one that is not answered within kQmpTimeoutMs ends the
// connection, as any request that runs out of time does. A new mapping that covers a part
// with no current copy (one that no mapping covered at the last Update and no fetch has
// brought in since) waits for QEMU's copy of that part before it is handed out (BringIn,
// at most kQmpTimeoutMs), so the first look after a move reads the device's bytes; when
// that fetch fails, the view stays as it was. The descriptor-table requests
// read the GDT and IDT registers from QEMU and, with paging on, translate their linear
// bases to physical ones; an unmapped base, or a QEMU that does not answer within the
// timeout, fails the request.
//
// QEMU quitting is noticed on Update; the view then keeps the guest's last bytes. While
// the socket is missing, each Update looks for it (no connection is tried) and connects
// as soon as it is there again. A failure to reach QEMU pauses the next attempt, each
// pause longer than the last (kRetryFirstMs to kRetryMostMs); a socket that comes back
// starts again from the shortest, so that an attempt made while the new QEMU is still
// starting (its socket is made before its guest's RAM) is followed by another soon. A new
// QEMU on the same socket is followed: its RAM file, when it is a different file, is
// mapped anew (the view moves, and the driver re-points its selectors).
//
// Opening a source also removes the private directories that this user's ended processes
// left (after a crash or a kill): each named for a process that no longer exists, not a
// link, emptied of the one file a source writes there.
#ifndef QUANDREL_KESTRIN_QEMU_SOURCE_H
#define QUANDREL_KESTRIN_QEMU_SOURCE_H

#include <sys/stat.h>

#include <memory>
#include <string>

#include "kestrin/followed_file.h"
#include "kestrin/memory_source.h"
#include "kestrin/peer_maps.h"
#include "kestrin/qmp_client.h"
#include "kestrin/report.h"

namespace kestrin {

// The device window that the RAM file does not hold.
constexpr ULONG kDeviceWindowBegin = 0xA0000;
constexpr ULONG kDeviceWindowEnd = 0xC0000;
// The shortest time between two fetches of the device window.
constexpr uint64_t kDeviceRefreshMs = 250;
// The pauses between attempts to reach QEMU again after it has gone.
constexpr uint64_t kRetryFirstMs = 250;
constexpr uint64_t kRetryMostMs = 2000;
// The longest wait for each exchange with QEMU.
constexpr int kQmpTimeoutMs = 500;

// A part of the device window, from begin up to end; empty when begin >= end.
struct DeviceSpan {
  uint64_t begin = 0;
  uint64_t end = 0;
};

// The socket path of a "qemu:" setting's value: "PATH" or QEMU's own "unix:PATH".
std::string QemuSocketPath(const std::string& value);

class QemuSource final : public FlatSource {
 public:
  // Connects to the QMP socket at socket_path and maps the guest's RAM file; nullptr with
  // one line in *why, which gives the QEMU options to use, when it cannot. peer_maps tells
  // whether QEMU's process maps a file.
  static std::unique_ptr<QemuSource> Open(const std::string& socket_path, std::string* why,
                                          PeerMapsFn peer_maps = PeerMapsFile);
  ~QemuSource() override;

  HostView View() const override;
  void Update(uint64_t now_ms, const std::vector<PhysRange>& mapped) override;
  void BringIn(const PhysRange& range) override;
  USHORT FindTable(DescriptorTable table, ULONG* address) override;

 private:
  QemuSource(std::string socket_path, std::string scratch_dir, PeerMapsFn peer_maps);
  void Reconnect(uint64_t now_ms);
  void RetryLater(uint64_t now_ms, const std::string& why);
  bool AttachRam(std::string* why);
  bool IsGuestsRam(const struct stat& st, const std::string& path, std::string* why);
  bool ShowRam(int fd, const struct stat& st, const std::string& path, std::string* why);
  void FollowDeviceWindow(uint64_t now_ms, const std::vector<PhysRange>& mapped);
  bool TakePostedWindow();
  void FetchDeviceWindow(DeviceSpan part);
  void TakeDeviceWindow();
  void Report(const std::string& why);
  void ReportFetchFailure(const std::string& why);

  std::string socket_path_;
  std::string scratch_dir_;  // private directory for QEMU's copies of the device window
  PeerMapsFn peer_maps_;
  QmpClient qmp_{kQmpTimeoutMs};
  FollowedFile ram_;  // the RAM file in view, with the device window's copy in its hole
  uint64_t next_refresh_ms_ = 0;
  DeviceSpan asked_;    // the part of the device window asked for last
  DeviceSpan held_;     // the part whose copy is in view
  DeviceSpan current_;  // the part whose copy is current: held and mapped at the last
                        // Update, or brought in since
  uint64_t next_attempt_ms_ = 0;
  uint64_t retry_ms_ = kRetryFirstMs;
  bool socket_missing_ = false;  // the socket was not there at the last look
  ReportOnce report_;
};

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_QEMU_SOURCE_H
