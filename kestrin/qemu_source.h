// A running QEMU guest as a memory source, found through its QMP socket.
//
// The guest's RAM must be a memory-backend-file with share=on that is the machine's
// memory backend; its file is mapped whole, read-only and shared. The file must be the
// guest's: where the process at the other end of the socket can be seen, it must map that
// file itself; where it cannot (another PID namespace, another user), the file must hold
// at least the guest's RAM size as QEMU gives it. A FIFO or other special file is refused
// without being waited for.
//
// Where each byte of the guest's physical address space comes from is QEMU's memory map,
// the flat view of "info mtree -f" (qemu_memory_map.h, guest_layout.h): the RAM file's
// ranges at their addresses and file offsets (above 4 GB too: a pc guest's RAM at
// 0x100000000 is at offset 0xC0000000 of the file, a q35 guest's at 0x80000000); other
// memory (ROM such as pc.bios, pc.rom and option ROMs, a card's video RAM, the VGA window
// 0xA0000-0xBFFFF) fetched from QEMU; I/O ranges and gaps reading 0xFF, never asked of
// QEMU. The map is read at connect, each time QEMU comes back, at the first mapping after
// each Update (a move of the view, or the first chunk of a search: its other chunks keep
// that map) unless a fetch is still posted then, before a fetch that a mapping waits for
// when it has not been read since the last Update, and at most once every kMapRefreshMs
// while a fetched range is mapped; a range that the latest map does not call RAM or ROM is
// never fetched. A map that cannot be read or read
// through (or that shows none of the RAM file) leaves the layout of a source without a
// map, with one line on standard error: the RAM file below 2 GB at offset = address (true
// below the first gap on QEMU's pc and q35 machines), the VGA window fetched. The last
// address is that of the space up to the end of the map's highest range in the RAM file
// at connect (LastAddress of address_space.h: a 64 MB guest's stays 0x3FFFFFF, the BIOS
// at the top of 4 GB lies past it).
//
// A fetched range is fetched in the parts that mappings cover (pmemsave into a private
// directory, /tmp/kestrin-qemu-PID-XXXXXX). The copies of the device window are kept in
// the RAM file mapping's place for the file's bytes at those offsets, which are never
// shown (so below the first gap the RAM and the device window lie in one stretch of host
// memory, and a mapping across them needs no copy of its own); before its first copy the
// device window reads 0xFF. The copies of other ranges are kept in chunks of
// kCopyChunkBytes; what no copy holds is a hole. While mappings cover parts of fetched
// ranges, Update asks QEMU for one of those parts (in turn, a part of each range the
// mappings cover) at most kDeviceRefreshMs apart, without waiting: the copy is taken on
// the Update that finds QEMU's answer in, and one that is not answered within
// kQmpTimeoutMs ends the connection, as any request that runs out of time does. A new
// mapping that covers a part with no current copy (one that no mapping covered at the
// last Update and no fetch has brought in since) waits for QEMU's copy of that part
// before it is handed out (BringIn, at most kQmpTimeoutMs), so the first look after a
// move and each chunk of a search read the guest's bytes; when that fetch fails, the copy
// stays as it was. The chunks that no mapping covered at an Update are let go then.
// The descriptor-table requests read the GDT and IDT registers of the CPU asked for from
// QEMU and, with paging on, translate their linear bases to physical ones through that
// CPU (gva2gpa); an unmapped base, or a QEMU that does not answer within the timeout,
// fails the request. The processor state is QEMU's list of CPUs (query-cpus-fast) and
// each CPU's registers, asked of QEMU when the driver asks.
//
// QEMU quitting is noticed on Update; the view then keeps the guest's last bytes. While
// the socket is missing, each Update looks for it (no connection is tried) and connects
// as soon as it is there again. A failure to reach QEMU pauses the next attempt, each
// pause longer than the last (kRetryFirstMs to kRetryMostMs); a socket that comes back
// starts again from the shortest, so that an attempt made while the new QEMU is still
// starting (its socket is made before its guest's RAM) is followed by another soon. A new
// QEMU on the same socket is followed: its RAM file, when it is a different file, is
// mapped anew (the memory moves, and the driver re-points its selectors), and its map is
// read.
//
// Opening a source also removes the private directories that this user's ended processes
// left (after a crash or a kill): each named for a process that no longer exists, not a
// link, emptied of the one file a source writes there.
#ifndef QUANDREL_KESTRIN_QEMU_SOURCE_H
#define QUANDREL_KESTRIN_QEMU_SOURCE_H

#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kestrin/followed_file.h"
#include "kestrin/guest_layout.h"
#include "kestrin/memory_source.h"
#include "kestrin/peer_maps.h"
#include "kestrin/qmp_client.h"
#include "kestrin/report.h"

namespace kestrin {

// The shortest time between two fetches while mappings cover fetched ranges.
constexpr uint64_t kDeviceRefreshMs = 250;
// The shortest time between two readings of the map while mappings cover fetched ranges.
constexpr uint64_t kMapRefreshMs = 1000;
// The size and alignment of the chunks in which copies of fetched ranges are kept.
constexpr uint64_t kCopyChunkBytes = 0x10000;
// The pauses between attempts to reach QEMU again after it has gone.
constexpr uint64_t kRetryFirstMs = 250;
constexpr uint64_t kRetryMostMs = 2000;
// The longest wait for each exchange with QEMU.
constexpr int kQmpTimeoutMs = 500;

// Physical addresses from begin up to end; empty when begin >= end.
struct PhysSpan {
  uint64_t begin = 0;
  uint64_t end = 0;
};

// The socket path of a "qemu:" setting's value: "PATH" or QEMU's own "unix:PATH".
std::string QemuSocketPath(const std::string& value);

class QemuSource final : public MemorySource {
 public:
  // Connects to the QMP socket at socket_path, maps the guest's RAM file and reads the
  // map; nullptr with one line in *why, which gives the QEMU options to use, when it
  // cannot. peer_maps tells whether QEMU's process maps a file.
  static std::unique_ptr<QemuSource> Open(const std::string& socket_path, std::string* why,
                                          PeerMapsFn peer_maps = PeerMapsFile);
  ~QemuSource() override;

  // The runs of the whole 64-bit space, as the layout says (above 4 GB too).
  HostRun RunAt(uint64_t address) const override;
  void Update(uint64_t now_ms, const std::vector<PhysRange>& mapped) override;
  bool BringIn(const PhysRange& range) override;
  // The physical address of a CPU's descriptor table, wherever it lies: NO_ERROR, or an
  // error code when QEMU does not answer or the table's base does not translate.
  USHORT FindTable(DescriptorTable table, size_t cpu, uint64_t* address) override;
  // The number of CPUs QEMU lists (query-cpus-fast), and a CPU's registers ("info
  // registers" with that CPU current); ERROR_NOT_READY while QEMU has gone.
  USHORT CountCpus(size_t* count) override;
  USHORT ReadCpu(size_t cpu, CpuState* state) override;
  // True from QEMU's going until a QEMU is connected again.
  bool PeerGone() const override;
  // The last address of the space up to RamEnd(), rounded (address_space.h).
  uint64_t LastAddress() const override;
  // The RAM file's pages behind the addresses where the layout's pieces of the RAM file
  // show them, at the pieces' offsets; the copies of fetched ranges keep their memory.
  void Release(uint64_t address, uint64_t length) override;
  // Snapshots are QEMU's dump-guest-memory (paging false, in the background) into the
  // driver's file, handed to QEMU with getfd; their progress is query-dump's.
  bool WritesOwnSnapshots() const override { return true; }
  bool BeginOwnSnapshot(int fd, std::string* why) override;
  OwnSnapshotProgress PollOwnSnapshot(std::string* why) override;
  // One past the highest address of the RAM file in the layout (above 4 GB too).
  uint64_t RamEnd() const { return layout_.ram_end; }

 private:
  // QEMU's copies of parts of one fetched piece: chunks by their address, each
  // kCopyChunkBytes long, the bytes that no copy gave reading 0xFF.
  struct Copies {
    PhysSpan held;     // the part that the latest copy gave
    PhysSpan current;  // the part whose copy is current: held and mapped at the last
                       // Update, or brought in since
    std::map<uint64_t, std::unique_ptr<BYTE[]>> chunks;
  };

  QemuSource(std::string socket_path, std::string scratch_dir, PeerMapsFn peer_maps);
  void Reconnect(uint64_t now_ms);
  void RetryLater(uint64_t now_ms, const std::string& why);
  bool AttachRam(std::string* why);
  bool IsGuestsRam(const struct stat& st, const std::string& path, std::string* why);
  bool ShowRam(int fd, const struct stat& st, const std::string& path, std::string* why);
  void ReadMap();
  void Adopt(GuestLayout layout);
  const GuestPiece* PieceAt(uint64_t address, size_t* index) const;
  const BYTE* MappedAt(const GuestPiece& piece, uint64_t address, uint64_t* length) const;
  HostRun CopyRun(const GuestPiece& piece, const Copies& copies, uint64_t address) const;
  std::vector<PhysSpan> Watched(const std::vector<PhysRange>& mapped) const;
  std::vector<PhysSpan> Missing(const PhysRange& range) const;
  void FollowCopies(uint64_t now_ms, const std::vector<PhysRange>& mapped);
  void LetGoUnwatched(const std::vector<PhysSpan>& watched);
  bool FetchNow(size_t piece, PhysSpan part, bool posted);
  bool TakePostedCopy();
  void PostFetch(PhysSpan part);
  void TakeCopy();
  void Report(const std::string& why);
  void ReportFetchFailure(PhysSpan part, const std::string& why);

  std::string socket_path_;
  std::string scratch_dir_;  // private directory for QEMU's copies
  PeerMapsFn peer_maps_;
  QmpClient qmp_{kQmpTimeoutMs};
  FollowedFile ram_;     // the RAM file, mapped whole
  std::string backend_;  // the name of the memory backend's region ("ram0")
  GuestLayout layout_;
  std::vector<Copies> copies_;   // one for each piece of the layout (none for the RAM file's)
  std::vector<Copies> retired_;  // of pieces that a new map took away, until the next Update
  bool map_read_ = false;        // the map has been read since the last Update
  uint64_t now_ms_ = 0;          // the time of the last Update
  uint64_t next_map_ms_ = 0;     // the earliest time an Update reads the map again
  uint64_t next_refresh_ms_ = 0;
  size_t next_watched_ = 0;  // where the turn of the watched pieces goes on
  PhysSpan asked_;           // the part asked for last
  uint64_t next_attempt_ms_ = 0;
  uint64_t retry_ms_ = kRetryFirstMs;
  bool socket_missing_ = false;  // the socket was not there at the last look
  ReportOnce report_;
};

}  // namespace kestrin

#endif  // QUANDREL_KESTRIN_QEMU_SOURCE_H
