// The QEMU source: the guest's shared RAM file laid out by QEMU's memory map, the other
// memory fetched over QMP, and the descriptor-table registers read from QEMU's monitor.
#include "kestrin/qemu_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "kestrin/qemu_memory_map.h"
#include "kestrin/qemu_monitor.h"

namespace kestrin {
namespace {

// Where the private directories are made, and how their names begin: the prefix, the
// process's PID, a dash, and six characters of mkdtemp's.
constexpr char kScratchParent[] = "/tmp";
constexpr char kScratchPrefix[] = "kestrin-qemu-";
// The one file a source writes in its private directory: QEMU's copy of a fetched part.
constexpr char kWindowFile[] = "window";

// The RAM file, mapped whole at its offsets, but for the device window's offsets: that part
// of the mapping holds the copies of the device window, and reaches at least to its end.
// Below the first gap of QEMU's pc and q35 machines the file offset is the physical
// address, so there the RAM and the device window lie in one stretch of host memory.
constexpr FollowedFile::Shape kRamShape = {.max_file_bytes = UINT64_MAX,
                                           .min_view_bytes = kDeviceWindowEnd,
                                           .hole_begin = kDeviceWindowBegin,
                                           .hole_end = kDeviceWindowEnd};
// The monitor command that prints QEMU's memory map.
constexpr char kMapCommand[] = "info mtree -f";

// The options that give QEMU a guest RAM this source can map.
constexpr char kRamOptions[] =
    "-m 64M -object memory-backend-file,id=ram0,size=64M,mem-path=/dev/shm/guest-ram,share=on "
    "-machine memory-backend=ram0";

// The one line of a failed open: what is wrong, and the QEMU options that make it work.
std::string FixLine(const std::string& socket_path, const std::string& reason) {
  return "KESTRIN: qemu:" + socket_path + ": " + reason + "; start QEMU with " + kRamOptions +
         " -qmp unix:" + socket_path + ",server=on,wait=off";
}

// Reads one property of a QOM object as the JSON value QEMU gives.
bool QomGet(QmpClient& qmp, const std::string& path, const std::string& property,
            nlohmann::json* value, std::string* why) {
  return qmp.Execute("qom-get", {{"path", path}, {"property", property}}, value, why);
}

// Finds the path of the guest's RAM file and the name of its region in the map (the
// backend object's own name, "ram0" of "/objects/ram0"): the machine's memory backend,
// which must be a memory-backend-file with share=on.
bool FindRamFile(QmpClient& qmp, std::string* ram_path, std::string* region,
                 std::string* why) {
  nlohmann::json backend, type, share, path;
  std::string reason;
  if (!QomGet(qmp, "/machine", "memory-backend", &backend, &reason)) {
    *why = "QEMU does not name the machine's memory backend (" + reason + ")";
    return false;
  }
  if (!backend.is_string() || backend.get<std::string>().empty()) {
    *why = "the machine has no memory backend";
    return false;
  }
  std::string object = backend.get<std::string>();
  if (!QomGet(qmp, object, "type", &type, &reason) || !type.is_string()) {
    *why = "QEMU does not say what the guest's RAM is (" + reason + ")";
    return false;
  }
  if (type.get<std::string>() != "memory-backend-file") {
    *why = "the guest's RAM is a " + type.get<std::string>() + ", not a memory-backend-file";
    return false;
  }
  if (!QomGet(qmp, object, "share", &share, &reason) || !share.is_boolean() ||
      !share.get<bool>()) {
    *why = "the guest's RAM file is not shared (share=on is missing)";
    return false;
  }
  if (!QomGet(qmp, object, "mem-path", &path, &reason) || !path.is_string()) {
    *why = "QEMU does not give the guest's RAM file (" + reason + ")";
    return false;
  }
  if (path.get<std::string>().rfind('/', 0) != 0) {
    *why = "the guest's RAM file " + path.get<std::string>() +
           " is named relative to QEMU's directory (give mem-path an absolute path)";
    return false;
  }
  *ram_path = path.get<std::string>();
  *region = object.substr(object.rfind('/') + 1);
  return true;
}

// The reason the guest's RAM file at path cannot be opened or mapped.
std::string RamFailure(const std::string& path, const FileFailure& failure) {
  std::string reason = FailureReason({"the guest's RAM file " + path, "the guest's RAM " + path},
                                     FileKind::kRegular, failure);
  return failure.fault == FileFailure::Fault::kKind ? reason + " (give mem-path a file)" : reason;
}

// The bytes of the guest's RAM as QEMU counts them: its base memory and any plugged in.
bool GuestRamBytes(QmpClient& qmp, uint64_t* bytes, std::string* why) {
  nlohmann::json summary;
  std::string reason = "no base-memory in its answer";
  if (!qmp.Execute("query-memory-size-summary", nullptr, &summary, &reason) ||
      !summary.is_object() || !summary.contains("base-memory") ||
      !summary["base-memory"].is_number_unsigned()) {
    *why = "QEMU does not give the size of the guest's RAM (" + reason + ")";
    return false;
  }
  uint64_t base = summary["base-memory"].get<uint64_t>();
  const nlohmann::json& plugged_memory = summary.value("plugged-memory", nlohmann::json());
  uint64_t plugged = plugged_memory.is_number_unsigned() ? plugged_memory.get<uint64_t>() : 0;
  *bytes = plugged > std::numeric_limits<uint64_t>::max() - base
               ? std::numeric_limits<uint64_t>::max()
               : base + plugged;
  return true;
}

// The PID in the name of a private directory ("kestrin-qemu-PID-XXXXXX"), or 0 when the
// name is not one of them.
pid_t ScratchPid(std::string_view name) {
  std::string_view prefix = kScratchPrefix;
  if (name.substr(0, prefix.size()) != prefix) return 0;
  name.remove_prefix(prefix.size());
  size_t digits = name.find('-');  // npos when there is no dash
  if (digits == 0 || digits > 9 || name.size() != digits + 7) return 0;
  pid_t pid = 0;
  for (char c : name.substr(0, digits)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

// Removes the private directories of this user's processes that have ended: a directory
// whose process no longer exists loses the one file a source writes and then itself.
// Anything else stays: links, other users' directories, directories of live processes
// and directories that hold other files.
void RemoveStaleScratchDirs() {
  DIR* parent = opendir(kScratchParent);
  if (!parent) return;
  while (const dirent* entry = readdir(parent)) {
    pid_t pid = ScratchPid(entry->d_name);
    if (pid <= 0 || kill(pid, 0) == 0 || errno != ESRCH) continue;
    int dir = openat(dirfd(parent), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) continue;
    struct stat st;
    bool ours = fstat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
    if (ours) unlinkat(dir, kWindowFile, 0);
    close(dir);
    if (ours) unlinkat(dirfd(parent), entry->d_name, AT_REMOVEDIR);
  }
  closedir(parent);
}

// Opens QEMU's copy of a fetched part without waiting or following a link; -1 with the
// reason in *why unless it is a regular file.
int OpenWindowCopy(const std::string& path, std::string* why) {
  struct stat st;
  FileFailure failure;
  int fd = OpenHostFile(path, FileKind::kRegular, Links::kRefuse, &st, &failure);
  if (fd < 0) {
    const std::string name = "QEMU's copy " + path;
    *why = FailureReason({name, name}, FileKind::kRegular, failure);
  }
  return fd;
}

// True when a span holds no byte.
bool Empty(PhysSpan span) { return span.begin >= span.end; }

// The bytes that both spans hold.
PhysSpan Meet(PhysSpan a, PhysSpan b) {
  return {std::max(a.begin, b.begin), std::min(a.end, b.end)};
}

// The span from the lower begin of two spans to the higher end; either may be empty.
PhysSpan Hull(PhysSpan a, PhysSpan b) {
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return {std::min(a.begin, b.begin), std::max(a.end, b.end)};
}

// True when outer holds every byte of inner, which is not empty.
bool Covers(PhysSpan outer, PhysSpan inner) {
  return outer.begin <= inner.begin && inner.end <= outer.end;
}

// The span of a piece.
PhysSpan SpanOf(const GuestPiece& piece) { return {piece.begin, piece.end}; }

// The span of a mapping.
PhysSpan SpanOf(const PhysRange& range) { return {range.address, range.address + range.length}; }

// True when a span lies in the device window, where the copies of a fetched piece are kept
// in the RAM file mapping's place for it.
bool InDeviceWindow(PhysSpan span) {
  return span.begin >= kDeviceWindowBegin && span.end <= kDeviceWindowEnd;
}

// The memory of a chunk of copies, made (reading 0xFF) when there is none yet.
BYTE* ChunkAt(std::map<uint64_t, std::unique_ptr<BYTE[]>>* chunks, uint64_t chunk) {
  std::unique_ptr<BYTE[]>& memory = (*chunks)[chunk];
  if (!memory) {
    memory = std::make_unique_for_overwrite<BYTE[]>(kCopyChunkBytes);
    std::memset(memory.get(), 0xFF, kCopyChunkBytes);
  }
  return memory.get();
}

// True when two layouts' pieces are one fetched range of QEMU's, whose copies stay good.
bool SameFetched(const GuestPiece& a, const GuestPiece& b) {
  return a.use == RangeUse::kFetched && a == b;
}

// The address as a line of standard error writes it ("0xB8000").
std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof(text), "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// The name under which the driver hands QEMU a snapshot's file (getfd).
constexpr char kSnapshotFdName[] = "quandrel-snapshot";

// How QEMU's dump goes, from its answer to query-dump: "active" running, "completed" done,
// anything else failed.
OwnSnapshotProgress DumpProgressOf(const nlohmann::json& answer, std::string* why) {
  OwnSnapshotProgress progress;
  const bool counted = answer.is_object() && answer.contains("status") &&
                       answer["status"].is_string() && answer.contains("completed") &&
                       answer["completed"].is_number_unsigned() && answer.contains("total") &&
                       answer["total"].is_number_unsigned();
  if (!counted) {
    *why = "QEMU's answer to query-dump is not QMP";
    return progress;
  }
  const std::string status = answer["status"].get<std::string>();
  progress.done_bytes = answer["completed"].get<uint64_t>();
  progress.total_bytes = answer["total"].get<uint64_t>();
  if (status == "active") {
    progress.state = OwnSnapshotProgress::State::kRunning;
  } else if (status == "completed") {
    progress.state = OwnSnapshotProgress::State::kDone;
  } else {
    *why = "QEMU's dump of the guest " + status;
  }
  return progress;
}

}  // namespace

std::string QemuSocketPath(const std::string& value) {
  const std::string unix_prefix = "unix:";
  return value.rfind(unix_prefix, 0) == 0 ? value.substr(unix_prefix.size()) : value;
}

std::unique_ptr<QemuSource> QemuSource::Open(const std::string& socket_path, std::string* why,
                                             PeerMapsFn peer_maps) {
  RemoveStaleScratchDirs();
  std::string scratch = std::string(kScratchParent) + "/" + kScratchPrefix +
                        std::to_string(getpid()) + "-XXXXXX";
  if (!mkdtemp(scratch.data())) {
    *why = FixLine(socket_path, std::string("cannot make a private directory in /tmp: ") +
                                    std::strerror(errno));
    return nullptr;
  }
  std::unique_ptr<QemuSource> source(new QemuSource(socket_path, scratch, peer_maps));
  std::string reason;
  if (!source->qmp_.Connect(socket_path, &reason) || !source->AttachRam(&reason)) {
    *why = FixLine(socket_path, reason);
    return nullptr;
  }
  return source;
}

// A source not yet connected, with its private directory made.
QemuSource::QemuSource(std::string socket_path, std::string scratch_dir, PeerMapsFn peer_maps)
    : socket_path_(std::move(socket_path)),
      scratch_dir_(std::move(scratch_dir)),
      peer_maps_(peer_maps),
      ram_(kRamShape) {}

// Removes the private directory with QEMU's last copy.
QemuSource::~QemuSource() {
  unlink((scratch_dir_ + "/" + kWindowFile).c_str());
  rmdir(scratch_dir_.c_str());
}

HostRun QemuSource::RunAt(uint64_t address) const {
  size_t index = 0;
  const GuestPiece* piece = PieceAt(address, &index);
  if (!piece) {
    // A hole up to the next piece, or to the top of the space (a piece lies below, as an
    // open source's layout is never empty, so the length does not wrap).
    if (index < layout_.pieces.size()) return {nullptr, layout_.pieces[index].begin - address};
    return {nullptr, UINT64_MAX - address + 1};
  }
  uint64_t length = 0;
  const BYTE* bytes = MappedAt(*piece, address, &length);
  if (!bytes && piece->use == RangeUse::kFetched) {
    return CopyRun(*piece, copies_[index], address);
  }
  if (!bytes) return {nullptr, piece->end - address};
  // The run goes on through the pieces whose bytes follow on in the mapping.
  for (size_t i = index + 1; i < layout_.pieces.size(); ++i) {
    const GuestPiece& next = layout_.pieces[i];
    uint64_t more = 0;
    if (next.begin != address + length || MappedAt(next, next.begin, &more) != bytes + length) {
      break;
    }
    length += more;
    if (more < next.end - next.begin) break;
  }
  return {bytes, length};
}

// Where the bytes of piece from address on lie in the RAM file's mapping, with how many of
// them in *length: a piece of the RAM file as far as the mapping reaches, and a fetched
// piece in the device window, whose copies are kept in the mapping's place for it; nullptr
// for the rest.
const BYTE* QemuSource::MappedAt(const GuestPiece& piece, uint64_t address,
                                 uint64_t* length) const {
  if (piece.use == RangeUse::kFetched) {
    if (!InDeviceWindow(SpanOf(piece))) return nullptr;
    *length = piece.end - address;
    return ram_.base() + address;
  }
  const uint64_t at = piece.file_offset + (address - piece.begin);
  if (at >= ram_.view_bytes()) return nullptr;
  *length = std::min(piece.end - address, ram_.view_bytes() - at);
  return ram_.base() + at;
}

// The piece that holds address, with its index in *index; nullptr when none does, with the
// index of the next piece above it (the number of pieces when there is none) in *index.
const GuestPiece* QemuSource::PieceAt(uint64_t address, size_t* index) const {
  const std::vector<GuestPiece>& pieces = layout_.pieces;
  auto after = std::upper_bound(pieces.begin(), pieces.end(), address,
                                [](uint64_t a, const GuestPiece& p) { return a < p.begin; });
  *index = static_cast<size_t>(after - pieces.begin());
  if (after == pieces.begin() || address >= std::prev(after)->end) return nullptr;
  --*index;
  return &*std::prev(after);
}

// The run at address of a fetched piece: its chunk of copies up to the chunk's or the
// piece's end, or a hole up to the next chunk.
HostRun QemuSource::CopyRun(const GuestPiece& piece, const Copies& copies,
                            uint64_t address) const {
  const uint64_t chunk = address / kCopyChunkBytes * kCopyChunkBytes;
  auto it = copies.chunks.lower_bound(chunk);
  if (it != copies.chunks.end() && it->first == chunk) {
    return {it->second.get() + (address - chunk),
            std::min(chunk + kCopyChunkBytes, piece.end) - address};
  }
  const uint64_t next = it != copies.chunks.end() ? std::min(it->first, piece.end) : piece.end;
  return {nullptr, next - address};
}

// Follows QEMU going and coming back without waiting for it, maps again the pages a brief
// truncation of the RAM file took away, and keeps the copies that mappings cover current.
void QemuSource::Update(uint64_t now_ms, const std::vector<PhysRange>& mapped) {
  now_ms_ = now_ms;
  ram_.RestorePatched();
  retired_.clear();
  map_read_ = false;
  std::string why;
  bool was_ready = qmp_.ready();
  if (qmp_.open() && !qmp_.Poll(&why)) {
    if (was_ready) {
      next_attempt_ms_ = now_ms;  // QEMU has gone: look for a new one at once
    } else {
      RetryLater(now_ms, why);
    }
  }
  if (!qmp_.open()) Reconnect(now_ms);
  if (!qmp_.ready()) return;
  if (!was_ready) {
    if (!AttachRam(&why)) {
      qmp_.Close();
      RetryLater(now_ms, why);
      return;
    }
    retry_ms_ = kRetryFirstMs;
    report_.Clear();
  }
  FollowCopies(now_ms, mapped);
}

// Reads the CPU's table register (or TR, or LDTR) from QEMU and, with paging on,
// translates its linear base through that CPU's tables.
USHORT QemuSource::FindTable(DescriptorTable table, size_t cpu, uint64_t* address) {
  if (!qmp_.ready()) return ERROR_NOT_READY;
  std::string text, why;
  CpuTables tables;
  const int index = static_cast<int>(cpu);
  if (!qmp_.HumanCommand("info registers", &text, &why, index) ||
      !ParseCpuTables(text, &tables)) {
    return ERROR_GEN_FAILURE;
  }
  uint64_t physical = 0;
  const USHORT rc = TableBase(StateOf(tables), table, &physical);
  if (rc != NO_ERROR) return rc;
  if (tables.paging) {
    char line[40];
    std::snprintf(line, sizeof(line), "gva2gpa 0x%llx", static_cast<unsigned long long>(physical));
    if (!qmp_.HumanCommand(line, &text, &why, index) || !ParseGuestPhysical(text, &physical)) {
      return ERROR_GEN_FAILURE;
    }
  }
  *address = physical;
  return NO_ERROR;
}

// Asks QEMU for its CPUs.
USHORT QemuSource::CountCpus(size_t* count) {
  if (!qmp_.ready()) return ERROR_NOT_READY;
  nlohmann::json cpus;
  std::string why;
  if (!qmp_.Execute("query-cpus-fast", nlohmann::json::object(), &cpus, &why) ||
      !cpus.is_array() || cpus.empty()) {
    return ERROR_GEN_FAILURE;
  }
  *count = cpus.size();
  return NO_ERROR;
}

// Reads the CPU's registers from QEMU.
USHORT QemuSource::ReadCpu(size_t cpu, CpuState* state) {
  if (!qmp_.ready()) return ERROR_NOT_READY;
  std::string text, why;
  CpuTables tables;
  if (!qmp_.HumanCommand("info registers", &text, &why, static_cast<int>(cpu)) ||
      !ParseCpuTables(text, &tables)) {
    return ERROR_GEN_FAILURE;
  }
  *state = StateOf(tables);
  return NO_ERROR;
}

bool QemuSource::PeerGone() const { return !qmp_.ready(); }

// QEMU takes the file by name and dumps into it in the background; a dump it refuses gives
// the file back. QEMU stops a running guest for the dump and lets it run again after it
// (dump_init and dump_cleanup), and leaves a stopped one stopped, so the driver neither
// stops nor resumes it.
bool QemuSource::BeginOwnSnapshot(int fd, std::string* why) {
  nlohmann::json result;
  if (!qmp_.ExecuteWithFd("getfd", {{"fdname", kSnapshotFdName}}, fd, &result, why)) return false;
  const nlohmann::json dump = {{"paging", false},
                               {"protocol", std::string("fd:") + kSnapshotFdName},
                               {"detach", true}};
  if (qmp_.Execute("dump-guest-memory", dump, &result, why)) return true;
  std::string ignored;
  qmp_.Execute("closefd", {{"fdname", kSnapshotFdName}}, &result, &ignored);
  return false;
}

OwnSnapshotProgress QemuSource::PollOwnSnapshot(std::string* why) {
  nlohmann::json answer;
  if (!qmp_.Execute("query-dump", nullptr, &answer, why)) return {};
  return DumpProgressOf(answer, why);
}

uint64_t QemuSource::LastAddress() const { return kestrin::LastAddress(layout_.ram_end); }

void QemuSource::Release(uint64_t address, uint64_t length) {
  const PhysSpan released = {address, address + length};
  for (const GuestPiece& piece : layout_.pieces) {
    const PhysSpan part = Meet(released, SpanOf(piece));
    if (piece.use != RangeUse::kRamFile || Empty(part)) continue;
    ram_.Release(piece.file_offset + (part.begin - piece.begin), part.end - part.begin);
  }
}

// Starts a connection to QEMU when it is time: at once when the socket is there again
// after it was missing (a new QEMU, which gets the shortest pauses again), otherwise once
// the pause after the last failure is over. While the socket is missing it only looks.
void QemuSource::Reconnect(uint64_t now_ms) {
  struct stat st;
  if (stat(socket_path_.c_str(), &st) != 0 && errno == ENOENT) {
    Report(std::string("cannot connect: ") + std::strerror(ENOENT));
    socket_missing_ = true;
    return;
  }
  if (socket_missing_) {
    socket_missing_ = false;
    next_attempt_ms_ = now_ms;
    retry_ms_ = kRetryFirstMs;
  }
  std::string why;
  if (now_ms >= next_attempt_ms_ && !qmp_.BeginConnect(socket_path_, &why)) {
    RetryLater(now_ms, why);
  }
}

// Reports a failed attempt to reach QEMU and sets the time of the next, each pause longer
// than the last up to kRetryMostMs.
void QemuSource::RetryLater(uint64_t now_ms, const std::string& why) {
  Report(why);
  next_attempt_ms_ = now_ms + retry_ms_;
  retry_ms_ = std::min(retry_ms_ * 2, kRetryMostMs);
}

// Writes a failure of the source for standard error, unless it is the last one written.
void QemuSource::Report(const std::string& why) {
  report_.Report("KESTRIN: qemu:" + socket_path_ + ": " + why);
}

// Asks the connected QEMU for its RAM file, checks that it is the guest's and maps it,
// unless the file in view is still the same one at the same size, then reads the map. The
// file in view stays on failure.
bool QemuSource::AttachRam(std::string* why) {
  std::string ram_path;
  if (!FindRamFile(qmp_, &ram_path, &backend_, why)) return false;
  struct stat st;
  FileFailure failure;
  int fd = OpenHostFile(ram_path, FileKind::kRegular, Links::kFollow, &st, &failure);
  if (fd < 0) {
    *why = RamFailure(ram_path, failure);
    return false;
  }
  if (!IsGuestsRam(st, ram_path, why)) {
    close(fd);
    return false;
  }
  if (!ShowRam(fd, st, ram_path, why)) return false;
  ReadMap();
  return true;
}

// True when the regular file of status st is the guest's RAM: a file that QEMU's process
// maps, or, where that process cannot be seen, one that holds the guest's RAM.
bool QemuSource::IsGuestsRam(const struct stat& st, const std::string& path, std::string* why) {
  pid_t pid = qmp_.PeerPid();
  switch (peer_maps_(pid, st.st_dev, st.st_ino)) {
    case PeerMaps::kYes:
      return true;
    case PeerMaps::kNo:
      *why = "QEMU (process " + std::to_string(pid) + ") does not map the guest's RAM file " + path;
      return false;
    case PeerMaps::kCannotTell:
      break;
  }
  uint64_t ram_bytes = 0;
  if (!GuestRamBytes(qmp_, &ram_bytes, why)) return false;
  if (static_cast<uint64_t>(st.st_size) < ram_bytes) {
    *why = "the guest's RAM file " + path + " holds " + std::to_string(st.st_size) +
           " bytes, less than the guest's " + std::to_string(ram_bytes);
    return false;
  }
  return true;
}

// Shows the file open at fd, of status st, unless it is shown already at the same size;
// the source takes fd either way. No copy is current any more either way: this is another
// QEMU, or the same one again.
bool QemuSource::ShowRam(int fd, const struct stat& st, const std::string& path,
                         std::string* why) {
  next_refresh_ms_ = 0;
  for (Copies& copies : copies_) copies.held = copies.current = {};
  if (ram_.InView(st) && !ram_.Resized()) {
    close(fd);
    return true;
  }
  FileFailure failure;
  if (ram_.Adopt(fd, &failure)) return true;
  *why = RamFailure(path, failure);
  return false;
}

// Reads QEMU's memory map and lays the space out by it; where the map cannot be read or
// read through, or shows none of the RAM file, lays it out as without a map and says so.
// A QEMU that has gone meanwhile leaves the layout as it was.
void QemuSource::ReadMap() {
  map_read_ = true;
  next_map_ms_ = now_ms_ + kMapRefreshMs;
  std::string text, why;
  std::vector<MapRange> ranges;
  if (!qmp_.HumanCommand(kMapCommand, &text, &why)) {
    if (!qmp_.ready()) return;
  } else if (ParseMemoryMap(text, &ranges, &why)) {
    GuestLayout layout = LayOut(ranges, backend_);
    if (layout.ram_end > 0) {
      Adopt(std::move(layout));
      return;
    }
    why = "it shows no range of the RAM file's region " + backend_;
  }
  Report("cannot read the guest's memory map (" + why +
         "); showing the RAM file below 2 GB at offset = address and the device window "
         "0xA0000-0xBFFFF");
  Adopt(LayOutWithoutMap(ram_.file_bytes()));
}

// Lays the space out anew: the copies of each fetched range that the new layout keeps stay
// with it; the others are let go at the next Update, as mappings may still point at them.
void QemuSource::Adopt(GuestLayout layout) {
  if (layout == layout_) return;
  std::vector<Copies> copies(layout.pieces.size());
  for (size_t i = 0; i < layout.pieces.size(); ++i) {
    for (size_t j = 0; j < layout_.pieces.size(); ++j) {
      if (SameFetched(layout.pieces[i], layout_.pieces[j])) copies[i] = std::move(copies_[j]);
    }
  }
  for (Copies& gone : copies_) {
    if (!gone.chunks.empty()) retired_.push_back(std::move(gone));
  }
  layout_ = std::move(layout);
  copies_ = std::move(copies);
}

// The part of each fetched piece that mappings cover, from the lowest byte of it that one
// covers to the highest; empty for the others.
std::vector<PhysSpan> QemuSource::Watched(const std::vector<PhysRange>& mapped) const {
  std::vector<PhysSpan> watched(layout_.pieces.size());
  for (size_t i = 0; i < layout_.pieces.size(); ++i) {
    if (layout_.pieces[i].use != RangeUse::kFetched) continue;
    for (const PhysRange& range : mapped) {
      const PhysSpan part = Meet(SpanOf(layout_.pieces[i]), SpanOf(range));
      if (!Empty(part)) watched[i] = Hull(watched[i], part);
    }
  }
  return watched;
}

// The part of each fetched piece that a new mapping of range covers and whose copy is not
// current; empty for the others.
std::vector<PhysSpan> QemuSource::Missing(const PhysRange& range) const {
  std::vector<PhysSpan> missing = Watched({range});
  for (size_t i = 0; i < missing.size(); ++i) {
    if (!Empty(missing[i]) && Covers(copies_[i].current, missing[i])) missing[i] = {};
  }
  return missing;
}

// Takes in QEMU's copy when its answer has come, reads the map when it is time, and asks
// for the next copy when it is time and none still waits.
void QemuSource::FollowCopies(uint64_t now_ms, const std::vector<PhysRange>& mapped) {
  const bool waiting = TakePostedCopy();
  std::vector<PhysSpan> watched = Watched(mapped);
  const auto none = [](const std::vector<PhysSpan>& spans) {
    return std::all_of(spans.begin(), spans.end(), Empty);
  };
  if (!waiting && !none(watched) && now_ms >= next_map_ms_) {
    ReadMap();
    watched = Watched(mapped);
  }
  for (size_t i = 0; i < copies_.size(); ++i) {
    copies_[i].current = Meet(watched[i], copies_[i].held);
  }
  LetGoUnwatched(watched);
  if (waiting || now_ms < next_refresh_ms_ || none(watched)) return;
  for (size_t turn = 0; turn < watched.size(); ++turn) {
    const size_t i = (next_watched_ + turn) % watched.size();
    if (Empty(watched[i])) continue;
    PostFetch(watched[i]);
    next_watched_ = i + 1;
    break;
  }
  next_refresh_ms_ = now_ms + kDeviceRefreshMs;
}

// Lets go of the chunks of copies that no mapping covers; what the latest copy gave is
// then held only where mappings cover it.
void QemuSource::LetGoUnwatched(const std::vector<PhysSpan>& watched) {
  for (size_t i = 0; i < copies_.size(); ++i) {
    std::erase_if(copies_[i].chunks, [&](const auto& chunk) {
      return Empty(Meet(watched[i], {chunk.first, chunk.first + kCopyChunkBytes}));
    });
    copies_[i].held = Meet(copies_[i].held, watched[i]);
  }
}

// Fetches the parts of fetched ranges that a new mapping covers, waiting for QEMU's
// copies, unless their copies are current. The map is read first unless it has been since
// the last Update. A fetch still posted is answered first and may have left its copy
// already, so the file stays and its part is fetched again with the parts of its range.
bool QemuSource::BringIn(const PhysRange& range) {
  if (!qmp_.ready()) return false;
  bool posted = TakePostedCopy();
  const bool read_map = !map_read_ && !posted;
  if (read_map) ReadMap();
  std::vector<PhysSpan> missing = Missing(range);
  if (std::all_of(missing.begin(), missing.end(), Empty)) return posted || read_map;
  if (!map_read_) {
    ReadMap();
    missing = Missing(range);
  }
  size_t index = 0;
  const GuestPiece* piece = posted ? PieceAt(asked_.begin, &index) : nullptr;
  if (piece && piece->use == RangeUse::kFetched) {
    missing[index] = Hull(missing[index], Meet(asked_, SpanOf(*piece)));
  }
  for (size_t i = 0; i < missing.size() && qmp_.ready(); ++i) {
    if (!Empty(missing[i]) && FetchNow(i, missing[i], posted)) posted = false;
  }
  return true;
}

// Fetches part of piece, waiting for QEMU's copy, and takes it in; false, the copy left
// as it was, when QEMU refuses or does not answer. posted: a fetch is still posted, whose
// file must stay; its answer is dropped, as this copy replaces it.
bool QemuSource::FetchNow(size_t piece, PhysSpan part, bool posted) {
  const std::string file = scratch_dir_ + "/" + kWindowFile;
  if (!posted) unlink(file.c_str());
  nlohmann::json ignored;
  std::string why;
  if (!qmp_.Execute("pmemsave",
                    {{"val", part.begin}, {"size", part.end - part.begin}, {"filename", file}},
                    &ignored, &why)) {
    ReportFetchFailure(part, why);
    return false;
  }
  qmp_.TakePosted(&ignored, &why);
  asked_ = part;
  TakeCopy();
  copies_[piece].current = part;
  return true;
}

// Takes in the answer to the posted fetch, if it has come; true while it still waits.
bool QemuSource::TakePostedCopy() {
  nlohmann::json ignored;
  std::string why;
  switch (qmp_.TakePosted(&ignored, &why)) {
    case QmpClient::Posted::kWaiting:
      return true;
    case QmpClient::Posted::kReturned:
      TakeCopy();
      break;
    case QmpClient::Posted::kFailed:
      ReportFetchFailure(asked_, why);
      break;
    case QmpClient::Posted::kNone:
      break;
  }
  return false;
}

// Asks QEMU for a part of a fetched range, into a fresh file, without waiting.
void QemuSource::PostFetch(PhysSpan part) {
  std::string file = scratch_dir_ + "/" + kWindowFile;
  unlink(file.c_str());
  std::string why;
  const nlohmann::json arguments = {
      {"val", part.begin}, {"size", part.end - part.begin}, {"filename", file}};
  if (qmp_.Post("pmemsave", arguments, &why)) asked_ = part;
}

// Copies QEMU's copy of the part asked for into the memory of the fetched piece that holds
// it (none when a new map has taken the piece away meanwhile): the device window's place in
// the mapping, or chunks; what the file does not hold reads 0xFF.
void QemuSource::TakeCopy() {
  size_t index = 0;
  const GuestPiece* piece = PieceAt(asked_.begin, &index);
  if (!piece || piece->use != RangeUse::kFetched || !Covers(SpanOf(*piece), asked_)) return;
  std::string why;
  int fd = OpenWindowCopy(scratch_dir_ + "/" + kWindowFile, &why);
  if (fd < 0) ReportFetchFailure(asked_, why);
  Copies& copies = copies_[index];
  const bool in_place = InDeviceWindow(asked_);
  for (uint64_t at = asked_.begin; at < asked_.end;) {
    const uint64_t chunk = at / kCopyChunkBytes * kCopyChunkBytes;
    const uint64_t n = std::min(chunk + kCopyChunkBytes, asked_.end) - at;
    BYTE* place = in_place ? ram_.base() + at : ChunkAt(&copies.chunks, chunk) + (at - chunk);
    CopyOrFill(fd, at - asked_.begin, place, n);
    at += n;
  }
  if (fd >= 0) close(fd);
  copies.held = asked_;
}

// Writes a failure to fetch a part for standard error, as Report does: the device window,
// or the range of the region that holds the part.
void QemuSource::ReportFetchFailure(PhysSpan part, const std::string& why) {
  size_t index = 0;
  const GuestPiece* piece = PieceAt(part.begin, &index);
  const PhysSpan range = piece ? SpanOf(*piece) : part;
  const std::string name = InDeviceWindow(range) ? "the device window"
                                         : "the guest's " + (piece ? piece->region : "memory");
  Report("cannot fetch " + name + " " + Hex(range.begin) + "-" + Hex(range.end - 1) + ": " + why);
}

}  // namespace kestrin
