// The host's /dev/mem, mapped once where the kernel allows it: what the first MB shows as
// memory, and the RAM.
#include "kestrin/devmem_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <iterator>
#include <set>
#include <tuple>

#include "kestrin/host_file.h"
#include "kestrin/pages.h"

namespace kestrin {
namespace {

// Ranges that the kernel refuses whole are tried in blocks of this size.
constexpr uint64_t kBlockBytes = 0x10000;
// The most of /proc/iomem that is read.
constexpr size_t kMostIomemBytes = 1 << 20;

// The hexadecimal number that text starts with; false when it does not start with one.
bool ParseHex(std::string_view* text, uint64_t* value) {
  const char* end = text->data() + text->size();
  auto [at, error] = std::from_chars(text->data(), end, *value, 16);
  if (error != std::errc() || at == text->data()) return false;
  text->remove_prefix(static_cast<size_t>(at - text->data()));
  return true;
}

// The name of the host's RAM in /proc/iomem.
constexpr std::string_view kSystemRam = "System RAM";
// The names of what is read of the first MB where no line inside them names more.
constexpr std::string_view kFirstMbNames[] = {kSystemRam, "Reserved", "Video ROM", "System ROM",
                                              "Adapter ROM"};

// One line of /proc/iomem: "  begin-last : name", where the lines inside a line follow it
// with more spaces before them.
struct IomemLine {
  size_t depth = 0;  // the spaces before it
  uint64_t begin = 0;
  uint64_t last = 0;  // the last address, included
  std::string_view name;
};

// The line of /proc/iomem that text is, when it parses and its addresses are not both 0.
bool ParseLine(std::string_view text, IomemLine* line) {
  line->depth = std::min(text.find_first_not_of(' '), text.size());
  text.remove_prefix(line->depth);
  if (!ParseHex(&text, &line->begin) || !text.starts_with('-')) return false;
  text.remove_prefix(1);
  constexpr std::string_view kColon = " : ";
  if (!ParseHex(&text, &line->last) || !text.starts_with(kColon)) return false;
  line->name = text.substr(kColon.size());
  return (line->begin != 0 || line->last != 0) && line->last >= line->begin;
}

// The lines of the text of /proc/iomem that parse, in its order.
std::vector<IomemLine> LinesOf(std::string_view iomem) {
  std::vector<IomemLine> lines;
  while (!iomem.empty()) {
    size_t eol = std::min(iomem.find('\n'), iomem.size());
    IomemLine line;
    if (ParseLine(iomem.substr(0, eol), &line)) lines.push_back(line);
    iomem.remove_prefix(std::min(eol + 1, iomem.size()));
  }
  return lines;
}

// True when a line of this name, as the deepest line that holds a byte of the first MB,
// makes the byte one that is read.
bool ReadInTheFirstMb(std::string_view name) {
  return std::find(std::begin(kFirstMbNames), std::end(kFirstMbNames), name) !=
         std::end(kFirstMbNames);
}

// The bytes of the first MB that are read, sorted and joined: those that a System RAM line
// holds, at any depth (what the kernel lists inside RAM is RAM), and those whose deepest
// lines all bear a name of kFirstMbNames (a device inside Reserved is not read).
std::vector<RamRange> FirstMbOf(const std::vector<IomemLine>& lines) {
  // Each line below 1 MB opens at its begin and closes past its last byte; between two
  // edges, the lines open decide.
  struct Edge {
    uint64_t at;
    size_t line;
    bool opens;
  };
  std::vector<Edge> edges;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].begin >= DevMemSource::kLowBytes) continue;
    edges.push_back({lines[i].begin, i, true});
    edges.push_back({std::min(lines[i].last, DevMemSource::kLowBytes - 1) + 1, i, false});
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.at < b.at; });
  // The open lines, deepest last and, at one depth, those not read after those read.
  std::set<std::tuple<size_t, bool, size_t>> open;
  size_t ram_open = 0;
  std::vector<RamRange> read;
  for (size_t k = 0; k < edges.size();) {
    const uint64_t at = edges[k].at;
    for (; k < edges.size() && edges[k].at == at; ++k) {
      const IomemLine& line = lines[edges[k].line];
      const auto key = std::make_tuple(line.depth, !ReadInTheFirstMb(line.name), edges[k].line);
      const bool ram = line.name == kSystemRam;
      if (edges[k].opens) {
        open.insert(key);
        ram_open += ram;
      } else {
        open.erase(key);
        ram_open -= ram;
      }
    }
    const bool is_read = ram_open > 0 || (!open.empty() && !std::get<1>(*open.rbegin()));
    if (k == edges.size() || !is_read) continue;
    if (!read.empty() && read.back().end == at) {
      read.back().end = edges[k].at;
    } else {
      read.push_back({at, edges[k].at});
    }
  }
  return read;
}

// The pages that hold the ranges (sorted and apart), in ranges that do not overlap.
std::vector<RamRange> PagesOf(const std::vector<RamRange>& ranges) {
  std::vector<RamRange> pages;
  for (const RamRange& range : ranges) {
    const RamRange rounded = {PageDown(range.begin), PageUp(range.end)};
    if (!pages.empty() && rounded.begin <= pages.back().end) {
      pages.back().end = rounded.end;
    } else {
      pages.push_back(rounded);
    }
  }
  return pages;
}

// What the mapped pieces show: below 1 MB only their bytes in first_mb, above it all.
std::vector<SpacePiece> Shown(const std::vector<SpacePiece>& mapped,
                              const std::vector<RamRange>& first_mb) {
  std::vector<SpacePiece> shown;
  for (const SpacePiece& piece : mapped) {
    if (piece.address >= DevMemSource::kLowBytes) {
      shown.push_back(piece);
      continue;
    }
    for (const RamRange& range : first_mb) {
      const uint64_t begin = std::max(piece.address, range.begin);
      const uint64_t end = std::min(piece.address + piece.memory_bytes, range.end);
      if (begin < end) shown.push_back({begin, end - begin, begin, end - begin});
    }
  }
  return shown;
}

// The pieces sorted, with pieces that touch made one.
std::vector<SpacePiece> Joined(std::vector<SpacePiece> pieces) {
  std::sort(pieces.begin(), pieces.end(),
            [](const SpacePiece& a, const SpacePiece& b) { return a.address < b.address; });
  std::vector<SpacePiece> joined;
  for (const SpacePiece& piece : pieces) {
    if (!joined.empty() && joined.back().address + joined.back().memory_bytes == piece.address) {
      joined.back().memory_bytes += piece.memory_bytes;
      joined.back().file_bytes += piece.file_bytes;
    } else {
      joined.push_back(piece);
    }
  }
  return joined;
}

}  // namespace

HostMemory HostMemoryOf(std::string_view iomem) {
  const std::vector<IomemLine> lines = LinesOf(iomem);
  HostMemory memory;
  for (const IomemLine& line : lines) {
    if (line.name == kSystemRam && line.begin < kSpaceEnd) {
      memory.ram.push_back({line.begin, std::min(line.last, kSpaceEnd - 1) + 1});
    }
  }
  memory.first_mb = lines.empty() ? std::vector<RamRange>{{0, DevMemSource::kLowBytes}}
                                  : FirstMbOf(lines);
  return memory;
}

HostMemory ReadHostMemory(const char* path) {
  struct stat st;
  FileFailure failure;
  int fd = OpenHostFile(path, FileKind::kRegular, Links::kFollow, &st, &failure);
  if (fd < 0) return HostMemoryOf("");
  std::string text(kMostIomemBytes, '\0');
  text.resize(ReadUpTo(fd, 0, text.data(), text.size()));
  close(fd);
  return HostMemoryOf(text);
}

std::unique_ptr<DevMemSource> DevMemSource::Open(const char* path, const HostMemory& memory,
                                                 std::string* why, MapFn map) {
  struct stat st;
  FileFailure failure;
  int fd = OpenHostFile(path, FileKind::kCharDevice, Links::kFollow, &st, &failure);
  if (fd < 0) {
    *why = FailureLine(path, FileKind::kCharDevice, failure);
    if (failure.error == EACCES || failure.error == EPERM) {
      *why += " (reading the host's memory needs root)";
    }
    return nullptr;
  }
  return Adopt(fd, path, memory, why, map);
}

std::unique_ptr<DevMemSource> DevMemSource::Adopt(int fd, const std::string& path,
                                                  const HostMemory& memory,
                                                  std::string* why, MapFn map) {
  uint64_t ram_end = 0;
  for (const RamRange& range : memory.ram) ram_end = std::max(ram_end, range.end);
  std::string reason;
  std::unique_ptr<HostRegion> region =
      HostRegion::Reserve(std::max(ram_end, kLowBytes), kTailBytes, &reason);
  if (!region) {
    *why = FailureLine(path, FileKind::kCharDevice, {FileFailure::Fault::kMap, reason});
    close(fd);
    return nullptr;
  }
  std::unique_ptr<DevMemSource> source(new DevMemSource(fd, ram_end, std::move(region)));
  for (const RamRange& pages : PagesOf(memory.first_mb)) {
    source->MapRange(pages.begin, pages.end, map);
  }
  for (const RamRange& range : memory.ram) {
    uint64_t begin = PageUp(std::max(range.begin, kLowBytes));
    uint64_t end = PageDown(range.end);
    if (begin < end) source->MapRange(begin, end, map);
  }
  source->held_ = PieceMap(Joined(Shown(source->mapped_, memory.first_mb)));
  return source;
}

DevMemSource::DevMemSource(int fd, uint64_t ram_end, std::unique_ptr<HostRegion> region)
    : fd_(fd), ram_end_(ram_end), region_(std::move(region)), held_(std::vector<SpacePiece>()) {}

DevMemSource::~DevMemSource() {
  region_.reset();
  close(fd_);
}

void DevMemSource::Update(uint64_t /*now_ms*/, const std::vector<PhysRange>& /*mapped*/) {}

uint64_t DevMemSource::LastAddress() const { return kestrin::LastAddress(ram_end_); }

// Maps the page-aligned range begin..end in one piece, else block by block; when the
// kernel maps some of its blocks, the refused ones are tried page by page.
void DevMemSource::MapRange(uint64_t begin, uint64_t end, MapFn map) {
  if (TryMap(begin, end, map)) return;
  std::vector<uint64_t> refused;
  bool some_mapped = false;
  for (uint64_t block = begin; block < end;) {
    uint64_t next = std::min(end, (block / kBlockBytes + 1) * kBlockBytes);
    if (TryMap(block, next, map)) {
      some_mapped = true;
    } else {
      refused.push_back(block);
    }
    block = next;
  }
  const uint64_t page = PageBytes();
  for (uint64_t block : refused) {
    uint64_t block_end = std::min(end, (block / kBlockBytes + 1) * kBlockBytes);
    for (uint64_t at = block; at < block_end; at += page) {
      if (!some_mapped || !TryMap(at, at + page, map)) ++refused_pages_;
    }
  }
}

// Maps begin..end from the device at the same offset of the region; when the kernel
// refuses, gives the range back to the reservation (a refused fixed mapping may have
// taken away what was there) and returns false.
bool DevMemSource::TryMap(uint64_t begin, uint64_t end, MapFn map) {
  if (map(region_->base() + begin, end - begin, fd_, begin)) {
    mapped_.push_back({begin, end - begin, begin, end - begin});
    return true;
  }
  region_->Vacate(begin, end - begin);
  return false;
}

}  // namespace kestrin
