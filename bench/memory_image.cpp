// The search benchmarks' image, built from one fixed seed.
#include "bench/memory_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <tuple>

namespace bench {
namespace {

constexpr ULONG kPage = 0x1000;
// The byte that ends every present pattern and lies nowhere else, and the byte that ends
// every absent one and lies nowhere at all.
constexpr BYTE kOnlyInNeedles = 0x9B;
constexpr BYTE kNowhere = 0xB9;
// Where the present patterns lie: one per 256 bytes of the last page.
constexpr ULONG kNeedles = kImageBytes - kPage;
constexpr ULONG kZeroHeavyNeedle = kImageBytes - 0x400;

// Ends the benchmarks with one line on standard error.
[[noreturn]] void Fail(const std::string& line) {
  std::fprintf(stderr, "quandrel_bench: %s\n", line.c_str());
  std::exit(2);
}

// A random byte as random pages hold them: anything but the two reserved bytes.
BYTE RandomByte(std::mt19937& random) {
  BYTE b = static_cast<BYTE>(random());
  return b == kOnlyInNeedles || b == kNowhere ? static_cast<BYTE>(b ^ 0x40) : b;
}

// Writes a page of English-like text: words, spaces and line ends.
void TextPage(BYTE* page, std::mt19937& random) {
  static const char* const kWords[] = {
      "memory", "the", "of", "page", "address", "and", "a", "to", "in", "is", "byte",
      "segment", "table", "driver", "interrupt", "vector", "for", "with", "read", "write",
      "buffer", "screen", "timer", "kernel", "task", "descriptor", "window", "search"};
  ULONG at = 0;
  int column = 0;
  while (at < kPage) {
    const char* word = kWords[random() % (sizeof kWords / sizeof kWords[0])];
    for (const char* c = word; *c && at < kPage; ++c, ++column) page[at++] = static_cast<BYTE>(*c);
    bool line_end = column > 64;
    if (at < kPage) page[at++] = line_end ? '\n' : ' ';
    column = line_end ? 0 : column + 1;
  }
}

// Lays out the pages from the fixed seed and plants the present patterns near the end.
Bytes MakeImage() {
  std::mt19937 random(1988);
  Bytes image(kImageBytes);
  unsigned kind = 0;
  for (ULONG page = 0; page < kImageBytes; page += kPage) {
    BYTE* p = image.data() + page;
    // 40 % zero pages, 20 % 0xFF, 20 % text, 20 % random bytes and the last 64 KB, but
    // no random bytes right after zeros, where they would begin zero-heavy patterns.
    bool after_zeros = kind < 4;
    kind = page >= kImageBytes - 16 * kPage ? 9 : random() % 10;
    if (after_zeros && kind >= 8) kind = 6;
    if (kind < 4) {
      std::memset(p, 0x00, kPage);
    } else if (kind < 6) {
      std::memset(p, 0xFF, kPage);
    } else if (kind < 8) {
      TextPage(p, random);
    } else {
      for (ULONG i = 0; i < kPage; ++i) p[i] = RandomByte(random);
    }
  }
  for (int length = 1; length <= 16; ++length) {
    Bytes needle = PresentPattern(length);
    std::memcpy(image.data() + kNeedles + 0x100 * (length - 1), needle.data(), needle.size());
  }
  Bytes zeros = ZeroHeavyPresent();
  std::memcpy(image.data() + kZeroHeavyNeedle, zeros.data(), zeros.size());
  return image;
}

// length - 1 random bytes from a generator of its own, then last.
Bytes PatternEndingIn(int length, BYTE last, unsigned seed) {
  std::mt19937 random(seed + static_cast<unsigned>(length));
  Bytes pattern;
  for (int i = 1; i < length; ++i) pattern.push_back(RandomByte(random));
  pattern.push_back(last);
  return pattern;
}

}  // namespace

// Built once, at first use.
const Bytes& Image() {
  static const Bytes image = MakeImage();
  return image;
}

// Random bytes from seed 100 on, ending in kOnlyInNeedles.
Bytes PresentPattern(int length) { return PatternEndingIn(length, kOnlyInNeedles, 100); }

// Random bytes from seed 200 on, ending in kNowhere.
Bytes AbsentPattern(int length) { return PatternEndingIn(length, kNowhere, 200); }

// Planted at kZeroHeavyNeedle.
Bytes ZeroHeavyPresent() { return {0x00, 0x00, 0x00, 0x01}; }

// Held nowhere: random pages never follow zero pages.
Bytes ZeroHeavyAbsent() { return {0x00, 0x00, 0x00, 0x02}; }

// Written once; the file goes with the static object at exit.
const std::string& ImageFile() {
  static const TempFile file(Image());
  return file.path();
}

// One file for each count of copies, written at first use.
const std::string& RepeatedImageFile(int copies) {
  static std::map<int, std::unique_ptr<TempFile>> files;
  std::unique_ptr<TempFile>& file = files[copies];
  if (!file) file = std::make_unique<TempFile>(Image(), copies);
  return file->path();
}

// One file for each shape, written at first use.
const std::string& SparseImageFile(uint64_t space_bytes, int pieces, uint64_t piece_bytes) {
  static std::map<std::tuple<uint64_t, int, uint64_t>, std::unique_ptr<TempFile>> files;
  std::unique_ptr<TempFile>& file = files[{space_bytes, pieces, piece_bytes}];
  if (file) return file->path();
  file = std::make_unique<TempFile>(Bytes());
  file->Resize(space_bytes);
  for (int n = 0; n < pieces; ++n) {
    const uint64_t from = n * piece_bytes % kImageBytes;
    file->WriteAt(space_bytes / pieces * n, Image().data() + from, piece_bytes);
  }
  return file->path();
}

// Written at first use, 16 MB at a time, from a fixed seed; kRandomAbsent is turned into
// the byte below it.
const std::string& RandomGigabyteFile() {
  static std::unique_ptr<TempFile> file;
  if (file) return file->path();
  file = std::make_unique<TempFile>(Bytes());
  std::mt19937_64 random(22);
  Bytes piece(kImageBytes);
  for (uint64_t at = 0; at < (uint64_t{1} << 30); at += piece.size()) {
    for (size_t i = 0; i < piece.size(); i += 8) {
      const uint64_t word = random();
      std::memcpy(&piece[i], &word, 8);
    }
    for (BYTE& b : piece) b = b == kRandomAbsent ? kRandomAbsent - 1 : b;
    file->WriteAt(at, piece.data(), piece.size());
  }
  return file->path();
}

// Makes the file in $TMPDIR (or /tmp) and writes the bytes into it, copies times.
TempFile::TempFile(const Bytes& bytes, int copies) {
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir && *dir ? dir : "/tmp") + "/quandrel-bench-XXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0) Fail("cannot make a temporary file " + name + ": " + std::strerror(errno));
  path_ = name;
  for (int copy = 0; copy < copies; ++copy) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) Fail("cannot write " + path_ + ": " + std::strerror(errno));
      done += static_cast<size_t>(n);
    }
  }
  close(fd);
}

// Removes the file.
TempFile::~TempFile() { unlink(path_.c_str()); }

void TempFile::WriteAt(uint64_t offset, const BYTE* bytes, size_t length) const {
  const int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
  for (size_t done = 0; fd >= 0 && done < length;) {
    const ssize_t n = pwrite(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
    if (n <= 0) Fail("cannot write " + path_ + ": " + std::strerror(errno));
    done += static_cast<size_t>(n);
  }
  if (fd < 0) Fail("cannot open " + path_ + ": " + std::strerror(errno));
  close(fd);
}

void TempFile::Resize(uint64_t size) const {
  if (truncate(path_.c_str(), static_cast<off_t>(size)) != 0) {
    Fail("cannot make " + path_ + " " + std::to_string(size) +
         " bytes long: " + std::strerror(errno));
  }
}

}  // namespace bench
