// An ELF core of a source's held runs, its headers written at once and its bytes in steps.
#include "kestrin/core_writer.h"

#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace kestrin {
namespace {

// The runs of stored bytes are looked at in pieces of at most this many bytes, so that a
// sparse file's holes (which its source tells of at their start) are found within them.
constexpr uint64_t kPlanChunkBytes = uint64_t{1} << 20;
// The alignment of each segment's data in the file.
constexpr uint64_t kPageBytes = 0x1000;
// The most bytes one write takes.
constexpr uint64_t kWriteBytes = uint64_t{1} << 20;
// The most program headers an ELF header counts without the extended numbering.
constexpr size_t kMostSegments = PN_XNUM - 1;

// The length of the stored bytes of the source's run of n bytes from address: all n, or
// fewer where a flat source's run carries on into the tail of 0xFF past its end.
uint64_t StoredLength(const MemorySource& source, uint64_t address, uint64_t n) {
  if (source.RunAt(address + n - 1).bytes) return n;
  // The byte at address is stored and the one at address + gone is not.
  uint64_t stored = 0, gone = n - 1;
  while (gone - stored > 1) {
    const uint64_t middle = stored + (gone - stored) / 2;
    (source.RunAt(address + middle).bytes ? stored : gone) = middle;
  }
  return gone;
}

// Adds run after the runs, joining it to the last one when it goes on from it in kind.
void Append(std::vector<HeldRun>* runs, const HeldRun& run) {
  if (!runs->empty()) {
    HeldRun& last = runs->back();
    if (last.zeros == run.zeros && last.address + last.length == run.address) {
      last.length += run.length;
      return;
    }
  }
  runs->push_back(run);
}

// Writes n bytes at offset of fd, going on after an interrupted or a short write; false
// with errno set when a write fails.
bool WriteAll(int fd, const void* bytes, uint64_t n, uint64_t offset) {
  const char* at = static_cast<const char*>(bytes);
  while (n > 0) {
    const ssize_t wrote = pwrite(fd, at, n, static_cast<off_t>(offset));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = EIO;
      return false;
    }
    at += wrote;
    offset += static_cast<uint64_t>(wrote);
    n -= static_cast<uint64_t>(wrote);
  }
  return true;
}

// The line for a write that failed, with errno's words.
std::string WriteFailure() { return std::string("cannot write the snapshot: ") + std::strerror(errno); }

}  // namespace

std::vector<HeldRun> HeldRuns(const MemorySource& source, uint64_t end) {
  std::vector<HeldRun> runs;
  for (uint64_t at = 0; at < end;) {
    BYTE fill = 0xFF;
    const uint64_t span = std::min(source.UnheldSpan(at, &fill), end - at);
    if (span > 0) {
      if (fill == 0x00) Append(&runs, {at, span, true});
      at += span;
      continue;
    }
    const uint64_t chunk = kPlanChunkBytes - at % kPlanChunkBytes;
    const uint64_t n =
        StoredLength(source, at, std::min({source.RunAt(at).length, end - at, chunk}));
    Append(&runs, {at, n, false});
    at += n;
  }
  return runs;
}

bool CoreWriter::Begin(const MemorySource* source, uint64_t end, int fd, std::string* why) {
  source_ = source;
  fd_ = fd;
  const std::vector<HeldRun> runs = HeldRuns(*source, end);
  // Runs that go on from each other make one segment.
  std::vector<Elf64_Phdr> segments;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (i == 0 || runs[i - 1].address + runs[i - 1].length != runs[i].address) {
      Elf64_Phdr segment{};
      segment.p_type = PT_LOAD;
      segment.p_flags = PF_R | PF_W | PF_X;
      segment.p_paddr = runs[i].address;
      segment.p_align = kPageBytes;
      segments.push_back(segment);
    }
    segments.back().p_filesz += runs[i].length;
    segments.back().p_memsz += runs[i].length;
  }
  if (segments.size() > kMostSegments) {
    *why = "cannot write the snapshot: the source holds more than " +
           std::to_string(kMostSegments) + " runs of bytes";
    return false;
  }
  uint64_t offset = sizeof(Elf64_Ehdr) + segments.size() * sizeof(Elf64_Phdr);
  size_t run = 0;
  for (Elf64_Phdr& segment : segments) {
    offset = (offset + kPageBytes - 1) / kPageBytes * kPageBytes;
    segment.p_offset = offset;
    for (; run < runs.size() && runs[run].address < segment.p_paddr + segment.p_memsz; ++run) {
      const uint64_t at = offset + (runs[run].address - segment.p_paddr);
      if (!runs[run].zeros) {
        copies_.push_back({runs[run].address, runs[run].length, at});
        total_bytes_ += runs[run].length;
      }
    }
    offset += segment.p_filesz;
  }
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_CORE;
  header.e_machine = EM_X86_64;
  header.e_version = EV_CURRENT;
  header.e_phoff = segments.empty() ? 0 : sizeof(Elf64_Ehdr);
  header.e_ehsize = sizeof(Elf64_Ehdr);
  header.e_phentsize = sizeof(Elf64_Phdr);
  header.e_phnum = static_cast<uint16_t>(segments.size());
  file_bytes_ = offset;
  if (!WriteAll(fd, &header, sizeof header, 0) ||
      !WriteAll(fd, segments.data(), segments.size() * sizeof(Elf64_Phdr), sizeof header) ||
      !Finish()) {
    *why = WriteFailure();
    return false;
  }
  return true;
}

// Once every byte is written, makes the file as long as the core, whose last bytes may be
// zeros never written; true before then.
bool CoreWriter::Finish() {
  return !finished() || ftruncate(fd_, static_cast<off_t>(file_bytes_)) == 0;
}

bool CoreWriter::Step(uint64_t budget_bytes, PhysRange* written, std::string* why) {
  static std::array<BYTE, 0x10000> filled;
  *written = {};
  if (finished()) return true;
  const Copy& copy = copies_[next_];
  const uint64_t begin = copy.address + next_done_;
  const uint64_t left = std::min(budget_bytes, copy.length - next_done_);
  for (uint64_t done = 0; done < left;) {
    const HostRun run = source_->RunAt(begin + done);
    uint64_t n = std::min({run.length, left - done, kWriteBytes});
    const BYTE* bytes = run.bytes;
    if (!bytes) {
      // Bytes that the source no longer stores (a file cut short since the plan).
      n = std::min<uint64_t>(n, filled.size());
      filled.fill(run.fill);
      bytes = filled.data();
    }
    if (!WriteAll(fd_, bytes, n, copy.file_offset + next_done_ + done)) {
      *why = WriteFailure();
      return false;
    }
    done += n;
  }
  *written = {begin, left};
  next_done_ += left;
  done_bytes_ += left;
  if (next_done_ == copy.length) {
    ++next_;
    next_done_ = 0;
  }
  if (Finish()) return true;
  *why = WriteFailure();
  return false;
}

}  // namespace kestrin
