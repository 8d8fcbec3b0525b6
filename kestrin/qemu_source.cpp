// The QEMU source: the guest's shared RAM file, the device window fetched over QMP, and
// the descriptor-table registers read from QEMU's monitor.
#include "kestrin/qemu_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kestrin/qemu_monitor.h"
#include "kestrin/report.h"
#include "os2/boot/platform.h"

namespace kestrin {
namespace {

// The most of the RAM file in view: below 2 GB the file offset is the physical address.
constexpr uint64_t kMaxViewBytes = uint64_t{1} << 31;

// The options that give QEMU a guest RAM this source can map.
constexpr char kRamOptions[] =
    "-m 64M -object memory-backend-file,id=ram0,size=64M,mem-path=/dev/shm/guest-ram,share=on "
    "-machine memory-backend=ram0";

// The one line of a failed open: what is wrong, and the QEMU options that make it work.
std::string FixLine(const std::string& socket_path, const std::string& reason) {
  return Printable("KESTRIN: qemu:" + socket_path + ": " + reason + "; start QEMU with " +
                   kRamOptions + " -qmp unix:" + socket_path + ",server=on,wait=off");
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
    : socket_path_(std::move(socket_path)), scratch_dir_(std::move(scratch_dir)) {}

// Removes the private directory with QEMU's last copy of the device window.
QemuSource::~QemuSource() {
  unlink((scratch_dir_ + "/window").c_str());
  rmdir(scratch_dir_.c_str());
}

// The region of the RAM file in view, with the device window's copy in it.
HostView QemuSource::View() const { return HostView{region_->base(), view_size_}; }

// Follows QEMU going and coming back without waiting for it, and keeps the watched part
// of the device window current.
void QemuSource::Update(uint64_t now_ms, const std::vector<PhysRange>& mapped) {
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
    last_report_.clear();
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
  Report("KESTRIN: qemu:" + socket_path_ + ": " + why);
  next_attempt_ms_ = now_ms + retry_ms_;
  retry_ms_ = std::min(retry_ms_ * 2, kRetryMostMs);
}

// Asks the connected QEMU for its RAM file and maps it, unless the file in view is still
// the same one.
bool QemuSource::AttachRam(std::string* why) {
  std::string ram_path;
  if (!FindRamFile(qmp_, &ram_path, why)) return false;
  next_refresh_ms_ = 0;
  struct stat st;
  if (region_ && stat(ram_path.c_str(), &st) == 0 && st.st_dev == device_ &&
      st.st_ino == inode_ && static_cast<uint64_t>(st.st_size) == file_size_) {
    return true;
  }
  return MapRam(ram_path, why);
}

// Maps the RAM file at path into a new region: the file's whole pages shared and
// read-only, the device window and everything past the file reading 0xFF until fetched.
// The region in view stays on failure.
bool QemuSource::MapRam(const std::string& path, std::string* why) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = "cannot open the guest's RAM file " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *why = "the guest's RAM " + path + " is not a regular file (give mem-path a file)";
    return false;
  }
  uint64_t file_bytes = std::min(static_cast<uint64_t>(st.st_size), kMaxViewBytes);
  file_bytes = file_bytes / PageBytes() * PageBytes();
  uint64_t view_size = std::max<uint64_t>(file_bytes, kDeviceWindowEnd);
  std::string reason;
  std::unique_ptr<HostRegion> region = HostRegion::Reserve(view_size, kTailBytes, &reason);
  // Shows begin..end of the file where the file has it, 0xFF beyond.
  auto show_file = [&](uint64_t begin, uint64_t end) {
    uint64_t split = std::clamp(file_bytes, begin, end);
    return (split == begin || MapShared(region->base() + begin, split - begin, fd, begin)) &&
           region->FillUnpopulated(split, end - split);
  };
  bool mapped = region && show_file(0, kDeviceWindowBegin) &&
                region->FillUnpopulated(kDeviceWindowBegin, kDeviceWindowEnd - kDeviceWindowBegin) &&
                show_file(kDeviceWindowEnd, region->length());
  if (region && !mapped) reason = std::strerror(errno);
  close(fd);
  if (!mapped) {
    *why = "cannot map the guest's RAM file " + path + ": " + reason;
    return false;
  }
  region_ = std::move(region);
  view_size_ = view_size;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  file_size_ = static_cast<uint64_t>(st.st_size);
  return true;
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
      Report("KESTRIN: qemu:" + socket_path_ +
             ": cannot fetch the device window 0xA0000-0xBFFFF: " + why);
    }
    return true;
  }
  BYTE* at = region_->base() + begin;
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ssize_t got = fd >= 0 ? pread(fd, at, end - begin, 0) : -1;
  if (fd >= 0) close(fd);
  uint64_t kept = got > 0 ? static_cast<uint64_t>(got) : 0;
  std::memset(at + kept, 0xFF, end - begin - kept);
  return true;
}

// Reports a failure of a later Update once, not on every Update while it lasts.
void QemuSource::Report(const std::string& line) {
  std::string printable = Printable(line);
  if (printable == last_report_) return;
  last_report_ = printable;
  os2::PlatformReportError(printable);
}

}  // namespace kestrin
