// The QEMU source: the guest's shared RAM file, the device window fetched over QMP, and
// the descriptor-table registers read from QEMU's monitor.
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

#include "kestrin/qemu_monitor.h"

namespace kestrin {
namespace {

// Where the private directories are made, and how their names begin: the prefix, the
// process's PID, a dash, and six characters of mkdtemp's.
constexpr char kScratchParent[] = "/tmp";
constexpr char kScratchPrefix[] = "kestrin-qemu-";
// The one file a source writes in its private directory: QEMU's copy of the device window.
constexpr char kWindowFile[] = "window";

// The RAM file in view: below 2 GB the file offset is the physical address; the device
// window is QEMU's to fill, and the view reaches at least to its end.
constexpr FollowedFile::Shape kRamShape = {.max_file_bytes = uint64_t{1} << 31,
                                           .min_view_bytes = kDeviceWindowEnd,
                                           .hole_begin = kDeviceWindowBegin,
                                           .hole_end = kDeviceWindowEnd};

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

// Finds the path of the guest's RAM file: the machine's memory backend, which must be a
// memory-backend-file with share=on.
bool FindRamFile(QmpClient& qmp, std::string* ram_path, std::string* why) {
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

// Opens QEMU's copy of the device window without waiting or following a link; -1 with the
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

// The part of the device window that ranges cover, from the lowest byte of it that one
// covers to the highest.
DeviceSpan DevicePart(const std::vector<PhysRange>& ranges) {
  DeviceSpan part = {kDeviceWindowEnd, kDeviceWindowBegin};
  for (const PhysRange& range : ranges) {
    uint64_t b = std::max<uint64_t>(range.address, kDeviceWindowBegin);
    uint64_t e = std::min<uint64_t>(uint64_t{range.address} + range.length, kDeviceWindowEnd);
    if (b >= e) continue;
    part.begin = std::min(part.begin, b);
    part.end = std::max(part.end, e);
  }
  return part;
}

// True when a span holds no byte.
bool Empty(DeviceSpan span) { return span.begin >= span.end; }

// The bytes that both spans hold.
DeviceSpan Meet(DeviceSpan a, DeviceSpan b) {
  return {std::max(a.begin, b.begin), std::min(a.end, b.end)};
}

// The span from the lower begin of two spans that are not empty to the higher end.
DeviceSpan Hull(DeviceSpan a, DeviceSpan b) {
  return {std::min(a.begin, b.begin), std::max(a.end, b.end)};
}

// True when outer holds every byte of inner, which is not empty.
bool Covers(DeviceSpan outer, DeviceSpan inner) {
  return outer.begin <= inner.begin && inner.end <= outer.end;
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

// Removes the private directory with QEMU's last copy of the device window.
QemuSource::~QemuSource() {
  unlink((scratch_dir_ + "/" + kWindowFile).c_str());
  rmdir(scratch_dir_.c_str());
}

// The region of the RAM file in view, with the device window's copy in it.
HostView QemuSource::View() const { return HostView{ram_.base(), ram_.view_bytes()}; }

// Follows QEMU going and coming back without waiting for it, maps again the pages a brief
// truncation of the RAM file took away, and keeps the watched part of the device window
// current.
void QemuSource::Update(uint64_t now_ms, const std::vector<PhysRange>& mapped) {
  ram_.RestorePatched();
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
  FollowDeviceWindow(now_ms, mapped);
}

// Reads the table's register from QEMU and, with paging on, translates its linear base.
USHORT QemuSource::FindTable(DescriptorTable table, ULONG* address) {
  if (!qmp_.ready()) return ERROR_NOT_READY;
  std::string text, why;
  CpuTables tables;
  if (!qmp_.HumanCommand("info registers", &text, &why) || !ParseCpuTables(text, &tables)) {
    return ERROR_GEN_FAILURE;
  }
  uint64_t physical = table == DescriptorTable::kGdt ? tables.gdt_base : tables.idt_base;
  if (tables.paging) {
    char line[40];
    std::snprintf(line, sizeof(line), "gva2gpa 0x%llx", static_cast<unsigned long long>(physical));
    if (!qmp_.HumanCommand(line, &text, &why) || !ParseGuestPhysical(text, &physical)) {
      return ERROR_GEN_FAILURE;
    }
  }
  if (physical > 0xFFFFFFFFu) return ERROR_GEN_FAILURE;
  *address = static_cast<ULONG>(physical);
  return NO_ERROR;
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
// unless the file in view is still the same one at the same size. The file in view stays
// on failure.
bool QemuSource::AttachRam(std::string* why) {
  std::string ram_path;
  if (!FindRamFile(qmp_, &ram_path, why)) return false;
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
  return ShowRam(fd, st, ram_path, why);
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

// Shows the file open at fd, of status st, in view, unless it is in view already at the
// same size; the source takes fd either way. The device window's copy is no longer current
// either way: this is another QEMU, or the same one again.
bool QemuSource::ShowRam(int fd, const struct stat& st, const std::string& path,
                         std::string* why) {
  next_refresh_ms_ = 0;
  held_ = current_ = {};
  if (ram_.InView(st) && !ram_.Resized()) {
    close(fd);
    return true;
  }
  FileFailure failure;
  if (ram_.Adopt(fd, &failure)) return true;
  *why = RamFailure(path, failure);
  return false;
}

// Takes in QEMU's copy of the device window when its answer has come, and asks for the
// next one when it is time and none still waits.
void QemuSource::FollowDeviceWindow(uint64_t now_ms, const std::vector<PhysRange>& mapped) {
  const DeviceSpan watched = DevicePart(mapped);
  const bool waiting = TakePostedWindow();
  current_ = Meet(watched, held_);
  if (waiting || now_ms < next_refresh_ms_ || Empty(watched)) return;
  FetchDeviceWindow(watched);
  next_refresh_ms_ = now_ms + kDeviceRefreshMs;
}

// Fetches the part of the device window that a new mapping covers, waiting for QEMU's
// copy, unless the copy in view is current there. A fetch still posted is answered first
// and may have left its copy already, so the file stays and this fetch takes that part in
// as well.
void QemuSource::BringIn(const PhysRange& range) {
  const DeviceSpan part = DevicePart({range});
  if (Empty(part) || !qmp_.ready() || Covers(current_, part)) return;
  const bool posted = TakePostedWindow();
  const DeviceSpan fetch = posted ? Hull(part, asked_) : part;
  const std::string file = scratch_dir_ + "/" + kWindowFile;
  if (!posted) unlink(file.c_str());
  nlohmann::json ignored;
  std::string why;
  if (!qmp_.Execute("pmemsave",
                    {{"val", fetch.begin}, {"size", fetch.end - fetch.begin}, {"filename", file}},
                    &ignored, &why)) {
    ReportFetchFailure(why);
    return;
  }
  qmp_.TakePosted(&ignored, &why);  // the posted fetch's answer: this copy replaces it
  asked_ = fetch;
  TakeDeviceWindow();
  current_ = fetch;
}

// Takes in the answer to the posted fetch, if it has come; true while it still waits.
bool QemuSource::TakePostedWindow() {
  nlohmann::json ignored;
  std::string why;
  switch (qmp_.TakePosted(&ignored, &why)) {
    case QmpClient::Posted::kWaiting:
      return true;
    case QmpClient::Posted::kReturned:
      TakeDeviceWindow();
      break;
    case QmpClient::Posted::kFailed:
      ReportFetchFailure(why);
      break;
    case QmpClient::Posted::kNone:
      break;
  }
  return false;
}

// Asks QEMU for a part of the device window, into a fresh copy, without waiting.
void QemuSource::FetchDeviceWindow(DeviceSpan part) {
  std::string file = scratch_dir_ + "/" + kWindowFile;
  unlink(file.c_str());
  std::string why;
  const nlohmann::json arguments = {
      {"val", part.begin}, {"size", part.end - part.begin}, {"filename", file}};
  if (qmp_.Post("pmemsave", arguments, &why)) asked_ = part;
}

// Copies QEMU's copy of the part of the device window asked for into the view; what the
// copy does not hold reads 0xFF.
void QemuSource::TakeDeviceWindow() {
  std::string why;
  int fd = OpenWindowCopy(scratch_dir_ + "/" + kWindowFile, &why);
  if (fd < 0) ReportFetchFailure(why);
  CopyOrFill(fd, 0, ram_.base() + asked_.begin, asked_.end - asked_.begin);
  if (fd >= 0) close(fd);
  held_ = asked_;
}

// Writes a failure to fetch the device window for standard error, as Report does.
void QemuSource::ReportFetchFailure(const std::string& why) {
  Report("cannot fetch the device window 0xA0000-0xBFFFF: " + why);
}

}  // namespace kestrin
