// The QEMU source: the guest's shared RAM file, the device window fetched over QMP, and
// the descriptor-table registers read from QEMU's monitor.
#include "kestrin/qemu_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kestrin/qemu_monitor.h"

namespace kestrin {
namespace {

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

// The reason the guest's RAM file at path cannot be mapped.
std::string RamFailure(const std::string& path, const FollowedFile::Failure& failure) {
  switch (failure.fault) {
    case FollowedFile::Fault::kOpen:
      return "cannot open the guest's RAM file " + path + ": " + failure.detail;
    case FollowedFile::Fault::kSize:
    case FollowedFile::Fault::kNotRegular:
      return "the guest's RAM " + path + " is not a regular file (give mem-path a file)";
    case FollowedFile::Fault::kMap:
      break;
  }
  return "cannot map the guest's RAM file " + path + ": " + failure.detail;
}

}  // namespace

std::string QemuSocketPath(const std::string& value) {
  const std::string unix_prefix = "unix:";
  return value.rfind(unix_prefix, 0) == 0 ? value.substr(unix_prefix.size()) : value;
}

std::unique_ptr<QemuSource> QemuSource::Open(const std::string& socket_path, std::string* why) {
  char scratch[] = "/tmp/kestrin-qemu-XXXXXX";
  if (!mkdtemp(scratch)) {
    *why = FixLine(socket_path, std::string("cannot make a private directory in /tmp: ") +
                                    std::strerror(errno));
    return nullptr;
  }
  std::unique_ptr<QemuSource> source(new QemuSource(socket_path, scratch));
  std::string reason;
  if (!source->qmp_.Connect(socket_path, &reason) || !source->AttachRam(&reason)) {
    *why = FixLine(socket_path, reason);
    return nullptr;
  }
  return source;
}

// A source not yet connected, with its private directory made.
QemuSource::QemuSource(std::string socket_path, std::string scratch_dir)
    : socket_path_(std::move(socket_path)),
      scratch_dir_(std::move(scratch_dir)),
      ram_(kRamShape) {}

// Removes the private directory with QEMU's last copy of the device window.
QemuSource::~QemuSource() {
  unlink((scratch_dir_ + "/window").c_str());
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
  if (!qmp_.open() && now_ms >= next_attempt_ms_ && !qmp_.BeginConnect(socket_path_, &why)) {
    RetryLater(now_ms, why);
  }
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
  if (now_ms >= next_refresh_ms_ && RefreshDeviceWindow(mapped)) {
    next_refresh_ms_ = now_ms + kDeviceRefreshMs;
  }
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

// Reports a failed attempt to reach QEMU and sets the time of the next, each pause longer
// than the last up to kRetryMostMs.
void QemuSource::RetryLater(uint64_t now_ms, const std::string& why) {
  report_.Report("KESTRIN: qemu:" + socket_path_ + ": " + why);
  next_attempt_ms_ = now_ms + retry_ms_;
  retry_ms_ = std::min(retry_ms_ * 2, kRetryMostMs);
}

// Asks the connected QEMU for its RAM file and maps it, unless the file in view is still
// the same one at the same size. The file in view stays on failure.
bool QemuSource::AttachRam(std::string* why) {
  std::string ram_path;
  if (!FindRamFile(qmp_, &ram_path, why)) return false;
  next_refresh_ms_ = 0;
  if (ram_.Look(ram_path) == FollowedFile::AtPath::kSameFile && !ram_.Resized()) return true;
  FollowedFile::Failure failure;
  if (ram_.Map(ram_path, &failure)) return true;
  *why = RamFailure(ram_path, failure);
  return false;
}

// Fetches from QEMU the part of the device window that the live mappings cover; false
// when they cover none of it.
bool QemuSource::RefreshDeviceWindow(const std::vector<PhysRange>& mapped) {
  uint64_t begin = kDeviceWindowEnd, end = kDeviceWindowBegin;
  for (const PhysRange& range : mapped) {
    uint64_t b = std::max<uint64_t>(range.address, kDeviceWindowBegin);
    uint64_t e = std::min<uint64_t>(uint64_t{range.address} + range.length, kDeviceWindowEnd);
    if (b >= e) continue;
    begin = std::min(begin, b);
    end = std::max(end, e);
  }
  if (begin >= end) return false;
  std::string file = scratch_dir_ + "/window";
  nlohmann::json ignored;
  std::string why;
  if (!qmp_.Execute("pmemsave", {{"val", begin}, {"size", end - begin}, {"filename", file}},
                    &ignored, &why)) {
    if (qmp_.ready()) {
      report_.Report("KESTRIN: qemu:" + socket_path_ +
                     ": cannot fetch the device window 0xA0000-0xBFFFF: " + why);
    }
    return true;
  }
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  CopyOrFill(fd, 0, ram_.base() + begin, end - begin);
  if (fd >= 0) close(fd);
  return true;
}

}  // namespace kestrin
