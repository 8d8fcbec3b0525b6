// Helpers of the driver's tests: a temporary directory, the device as the program uses it,
// byte patterns, and the checks that every source shares.
#ifndef QUANDREL_TESTS_KESTRIN_KESTRIN_TEST_H
#define QUANDREL_TESTS_KESTRIN_KESTRIN_TEST_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <os2.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "kestrin/kestrin.h"
#include "tests/kestrin/sparse_files.h"

namespace kestrin_test {

// The bytes one mapping shows: a 64 KB segment.
constexpr size_t kWindow = 0x10000;

// A directory of its own under the system's temporary directory, removed with its files.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrin-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : "";
    EXPECT_FALSE(path_.empty()) << "mkdtemp: " << std::strerror(errno);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // The directory's path, and the path of name inside it.
  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  // Writes bytes as the whole of the file name; returns its path.
  std::string Write(const std::string& name, const std::vector<BYTE>& bytes) const {
    std::string path = Path(name);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0) << path;
    if (!bytes.empty()) {
      EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size())) << path;
    }
    close(fd);
    return path;
  }

 private:
  std::string path_;
};

// A path that names no regular file, with the line that refuses it.
struct NotARegularFile {
  std::string path;
  std::string line;
};

// Paths in dir that name no regular file (nothing, a directory, a FIFO, which is not
// waited for), each with its line.
inline std::vector<NotARegularFile> NotRegularFiles(const TempDir& dir) {
  EXPECT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  return {{dir.Path("missing"),
           "KESTRIN: cannot open " + dir.Path("missing") + ": No such file or directory"},
          {dir.Path(""), "KESTRIN: " + dir.Path("") + " is not a regular file"},
          {dir.Path("fifo"), "KESTRIN: " + dir.Path("fifo") + " is not a regular file"}};
}

// Bytes that differ from their neighbours and from 0xFF runs: (i * 7 + seed) mod 251.
inline std::vector<BYTE> Pattern(size_t size, unsigned seed = 0) {
  std::vector<BYTE> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>((i * 7 + seed) % 251);
  return bytes;
}

// What n bytes from an address read in a source of these bytes: the byte, or 0xFF past
// the end, with addresses going on at 0 past 0xFFFFFFFF.
inline std::vector<BYTE> Expected(const std::vector<BYTE>& bytes, uint64_t address, size_t n) {
  std::vector<BYTE> out(n, 0xFF);
  for (size_t i = 0; i < n; ++i) {
    uint64_t at = (address + i) & 0xFFFFFFFF;
    if (at < bytes.size()) out[i] = bytes[at];
  }
  return out;
}

// The device opened as the program opens it, with one call per request. The 32-bit
// requests take a ULONG address, their 64-bit forms (the names ending in 64) a ULONGLONG.
class Device {
 public:
  // Opens "KESTRIN$"; the result of DosOpen.
  USHORT Open() {
    USHORT action = 0;
    return DosOpen("KESTRIN$", &handle_, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                   OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, 0);
  }
  USHORT Close() { return DosClose(handle_); }
  // Sends function with the address packet of its form.
  template <typename Address>
  USHORT Request(USHORT function, Address* address, FARPTR* ptr) {
    return DosDevIOCtl(ptr, address, function, kestrin::kCategory, handle_);
  }
  // Maps address; the pointer, 0 on failure.
  FARPTR Map(ULONG address) { return MapBy(kestrin::kFnMap, address); }
  FARPTR Map64(ULONGLONG address) { return MapBy(kestrin::kFnMap64, address); }
  USHORT Unmap(ULONG address, FARPTR ptr) { return Request(kestrin::kFnUnmap, &address, &ptr); }
  USHORT Unmap64(ULONGLONG address, FARPTR ptr) {
    return Request(kestrin::kFnUnmap64, &address, &ptr);
  }
  // The n bytes at a physical address, through a mapping made and released for the read.
  std::vector<BYTE> ReadAt(ULONG address, size_t n) {
    return ReadBy(kestrin::kFnMap, kestrin::kFnUnmap, address, n);
  }
  std::vector<BYTE> ReadAt64(ULONGLONG address, size_t n) {
    return ReadBy(kestrin::kFnMap64, kestrin::kFnUnmap64, address, n);
  }
  // The n bytes at ptr, or nothing when the pointer does not resolve.
  static std::vector<BYTE> Read(FARPTR ptr, size_t n) {
    const BYTE* bytes = ResolveFarPtr(ptr, static_cast<ULONG>(n));
    if (!bytes) return {};
    return std::vector<BYTE>(bytes, bytes + n);
  }
  HFILE handle() const { return handle_; }

 private:
  template <typename Address>
  FARPTR MapBy(USHORT function, Address address) {
    FARPTR ptr = 0;
    EXPECT_EQ(Request(function, &address, &ptr), NO_ERROR) << std::hex << address;
    return ptr;
  }
  template <typename Address>
  std::vector<BYTE> ReadBy(USHORT map, USHORT unmap, Address address, size_t n) {
    FARPTR ptr = MapBy(map, address);
    std::vector<BYTE> bytes = Read(ptr, n);
    EXPECT_EQ(Request(unmap, &address, &ptr), NO_ERROR) << std::hex << address;
    return bytes;
  }

  HFILE handle_ = 0;
};

// The device as the program uses it, with the requests of processor state.
class CpuDevice : public Device {
 public:
  template <typename Parms, typename Data>
  USHORT Ask(USHORT function, Parms* parms, Data* data) {
    return DosDevIOCtl(data, parms, function, kestrin::kCategory, handle());
  }
  USHORT QueryCpus(ULONG* count) { return Ask(kestrin::kFnQueryCpus, count, count); }
  USHORT SetSpace(USHORT cpu, bool linear, kestrin::SPACEINFO* info) {
    *info = {cpu, static_cast<USHORT>(linear ? 1 : 0), 0, 0, 0, 0};
    return Ask<kestrin::SPACEINFO, void>(kestrin::kFnSetSpace, info, nullptr);
  }
  USHORT Pair(USHORT function, ULONGLONG in, ULONGLONG* out) {
    kestrin::ADDRPAIR pair = {in, 0x5A5A};
    const USHORT rc = Ask<kestrin::ADDRPAIR, void>(function, &pair, nullptr);
    *out = pair.out;
    return rc;
  }
  USHORT Walk(ULONGLONG linear, kestrin::WALKINFO* info) {
    return Ask(kestrin::kFnWalk, &linear, info);
  }
  USHORT QueryTables(kestrin::TABLESINFO* info) {
    ULONG unused = 0;
    return Ask(kestrin::kFnQueryTables, &unused, info);
  }
  kestrin::SOURCEINFO SourceInfo() {
    kestrin::SOURCEINFO info;
    std::memset(&info, 0x5A, sizeof(info));
    ULONG unused = 0;
    EXPECT_EQ(Ask(kestrin::kFnSourceInfo, &unused, &info), NO_ERROR);
    return info;
  }
  // The span of unheld bytes at a linear address, through a mapping made for it.
  ULONGLONG SpanAt(ULONGLONG address, BYTE* fill) {
    const FARPTR ptr = Map64(address);
    const ULONGLONG span = UnheldSpan(ptr, fill);
    EXPECT_EQ(Unmap64(address, ptr), NO_ERROR);
    return span;
  }
};

// A physical address to look at, named for failure messages.
struct Place {
  const char* name;
  ULONG address;
};

// Checks the window at each place against a source of these bytes: the byte there, 0xFF
// past the end.
inline void ExpectWindows(Device& device, const std::vector<BYTE>& bytes,
                          std::initializer_list<Place> places) {
  for (const Place& place : places) {
    EXPECT_EQ(device.ReadAt(place.address, kWindow), Expected(bytes, place.address, kWindow))
        << place.name;
  }
}

// The run of bytes not stored that a 64-bit mapping tells of at an address (UnheldSpan):
// its length (0: the byte is stored) and what it reads.
struct SpanAt {
  const char* name;
  ULONGLONG address;
  ULONGLONG span;
  BYTE fill;
};

// Checks the run at each place through a mapping made for it, and the holes UnheldRun
// tells of within the window: the run's bytes when it reads 0xFF, none when it reads 0.
inline void ExpectSpans(Device& device, std::initializer_list<SpanAt> places) {
  for (const SpanAt& place : places) {
    const FARPTR ptr = device.Map64(place.address);
    BYTE fill = 0x5A;
    EXPECT_EQ(UnheldSpan(ptr, &fill), place.span) << place.name;
    if (place.span > 0) {
      EXPECT_EQ(fill, place.fill) << place.name;
    }
    const ULONGLONG holes = place.fill == 0xFF ? std::min<ULONGLONG>(place.span, kWindow) : 0;
    EXPECT_EQ(UnheldRun(ptr, kWindow), holes) << place.name;
    EXPECT_EQ(device.Unmap64(place.address, ptr), NO_ERROR) << place.name;
  }
}

// Checks both descriptor-table requests over a source of these bytes that has no tables:
// each fails with ERROR_BAD_COMMAND, leaves the address as it was and maps it afresh.
inline void ExpectNoTablesAndTheAddressMappedAgain(Device& device, const std::vector<BYTE>& bytes,
                                                   ULONG address) {
  for (USHORT function : {kestrin::kFnMapGdt, kestrin::kFnMapIdt}) {
    ULONG at = address;
    FARPTR ptr = 0;
    EXPECT_EQ(device.Request(function, &at, &ptr), ERROR_BAD_COMMAND) << function;
    EXPECT_EQ(at, address) << function;
    EXPECT_EQ(Device::Read(ptr, 0x100), Expected(bytes, address, 0x100)) << function;
    EXPECT_EQ(device.Unmap(address, ptr), NO_ERROR) << function;
  }
}

}  // namespace kestrin_test

#endif  // QUANDREL_TESTS_KESTRIN_KESTRIN_TEST_H
