// The simulated PC's memory: laid out once, with its clock-driven bytes set on Update.
#include "kestrin/simulated_pc.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kestrin {
namespace {

constexpr ULONG kBaseRamEnd = 0xA0000;  // 640 KB
constexpr ULONG kExtendedRam = 0x100000;
constexpr ULONG kExtendedRamEnd = 0x400000;  // 3 MB of extended memory
constexpr ULONG kBootSector = 0x7C00;
constexpr ULONG kTextScreen = 0xB8000;
constexpr ULONG kTextScreenBytes = 0x8000;
constexpr ULONG kVideoRom = 0xC0000;
constexpr ULONG kVideoRomBytes = 0x8000;
constexpr ULONG kRom = 0xF0000;
constexpr ULONG kRomBytes = 0x10000;
constexpr ULONG kRomAlias = 0xFF0000;
constexpr ULONG kKernelCode = 0x100000;
constexpr ULONG kTss = 0x111000;
constexpr ULONG kFaultTss = 0x111040;
constexpr ULONG kLdt = 0x111100;
constexpr ULONG kTssLimit = 0x002B;  // a 16-bit TSS
constexpr ULONG kLdtLimit = 0x003F;
constexpr ULONG kKernelData = 0x120000;
constexpr ULONG kKernelStack = 0x130000;
constexpr ULONG kUserCode = 0x140000;
constexpr ULONG kUserData = 0x150000;
constexpr ULONG kText = 0x200000;
constexpr ULONG kTables = 0x300000;

// Selectors of the GDT below.
constexpr USHORT kSelKernelCode = 0x18;
constexpr USHORT kSelKernelData = 0x20;
constexpr USHORT kSelKernelStack = 0x28;
constexpr USHORT kSelLdt = 0x48;
constexpr USHORT kSelTss = 0x50;
constexpr USHORT kSelFaultTss = 0x58;
constexpr USHORT kSelUserCode = 0x63;  // DPL 3
constexpr USHORT kSelUserData = 0x6B;

// The machine was switched on at 09:30:00.
constexpr uint64_t kBootTimeOfDayMs = (9 * 3600 + 30 * 60) * 1000ULL;
constexpr uint64_t kDayMs = 24 * 3600 * 1000ULL;
// The timer ticks at 1193182 / 65536 Hz (18.2 per second); the count wraps at midnight.
constexpr uint64_t kTimerHz = 1193182;
constexpr ULONG kTicksPerDay = 0x1800B0;

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;
constexpr BYTE kFrameAttr = 0x1B;   // light cyan on blue
constexpr BYTE kWindowAttr = 0x1F;  // bright white on blue
constexpr BYTE kBarAttr = 0x70;     // black on light grey

// The kernel's task table: name and priority of each task.
struct Task {
  const char* name;
  BYTE priority;
};
constexpr Task kTasks[] = {{"kernel", 0}, {"init", 2}, {"shell", 3}, {"viewer", 3}, {"idle", 7}};
constexpr int kTaskCount = static_cast<int>(sizeof kTasks / sizeof kTasks[0]);
constexpr ULONG kTaskTable = kKernelData + 0x200;
constexpr ULONG kTaskEntryBytes = 32;
// Tasks switch every 20 ms.
constexpr uint64_t kTaskSliceMs = 20;

// Little-endian writes into the machine's memory.
class Memory {
 public:
  explicit Memory(BYTE* bytes) : m_(bytes) {}
  void Byte(ULONG a, BYTE v) { m_[a] = v; }
  void Word(ULONG a, USHORT v) {
    m_[a] = static_cast<BYTE>(v);
    m_[a + 1] = static_cast<BYTE>(v >> 8);
  }
  void Dword(ULONG a, ULONG v) {
    Word(a, static_cast<USHORT>(v));
    Word(a + 2, static_cast<USHORT>(v >> 16));
  }
  void Bytes(ULONG a, std::initializer_list<BYTE> bytes) {
    for (BYTE b : bytes) m_[a++] = b;
  }
  void Text(ULONG a, std::string_view text) {
    for (char c : text) m_[a++] = static_cast<BYTE>(c);
  }
  void Fill(ULONG a, ULONG n, BYTE v) {
    for (ULONG i = 0; i < n; ++i) m_[a + i] = v;
  }
  void Copy(ULONG to, ULONG from, ULONG n) {
    for (ULONG i = 0; i < n; ++i) m_[to + i] = m_[from + i];
  }
  BYTE At(ULONG a) const { return m_[a]; }

 private:
  BYTE* m_;
};

// Writes text on the colour screen at row, col in attribute attr.
void ScreenText(Memory& m, int row, int col, std::string_view text, BYTE attr) {
  ULONG at = kTextScreen + static_cast<ULONG>(row * kScreenCols + col) * 2;
  for (char c : text) {
    m.Byte(at++, static_cast<BYTE>(c));
    m.Byte(at++, attr);
  }
}

// Eight upper-case hex digits of v.
std::string Hex8(ULONG v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(v));
  return text;
}

// HH:MM:SS of a number of milliseconds, the hours wrapping at 100.
std::string Clock(uint64_t ms) {
  uint64_t s = ms / 1000;
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", static_cast<unsigned>(s / 3600 % 100),
                static_cast<unsigned>(s / 60 % 60), static_cast<unsigned>(s % 60));
  return text;
}

// A 286 segment descriptor: limit, 24-bit base, access byte, reserved word 0.
void Descriptor(Memory& m, ULONG at, ULONG base, USHORT limit, BYTE access) {
  m.Word(at, limit);
  m.Word(at + 2, static_cast<USHORT>(base));
  m.Byte(at + 4, static_cast<BYTE>(base >> 16));
  m.Byte(at + 5, access);
  m.Word(at + 6, 0);
}

// A 286 gate: target offset and selector, parameter word count, access byte, reserved 0.
void Gate(Memory& m, ULONG at, USHORT selector, USHORT offset, BYTE access, BYTE words) {
  m.Word(at, offset);
  m.Word(at + 2, selector);
  m.Byte(at + 4, words);
  m.Byte(at + 5, access);
  m.Word(at + 6, 0);
}

// The fields of a 286 task-state segment that a task starts with; the rest are 0.
struct TaskFields {
  USHORT sp0, ss0, ip, flags, sp, es, cs, ss, ds, ldt;
};

// A 286 task-state segment of 44 bytes.
void TaskState(Memory& m, ULONG at, const TaskFields& t) {
  m.Fill(at, 44, 0);
  m.Word(at + 2, t.sp0);
  m.Word(at + 4, t.ss0);
  m.Word(at + 14, t.ip);
  m.Word(at + 16, t.flags);
  m.Word(at + 26, t.sp);
  m.Word(at + 34, t.es);
  m.Word(at + 36, t.cs);
  m.Word(at + 38, t.ss);
  m.Word(at + 40, t.ds);
  m.Word(at + 42, t.ldt);
}

// The real-mode interrupt vectors the ROM BIOS left behind (segment:offset pairs).
void BuildVectors(Memory& m) {
  constexpr USHORT kIret = 0xFF53;
  for (ULONG v = 0; v < 0x20; ++v) m.Dword(v * 4, 0xF0000000u | kIret);
  struct Vector {
    BYTE number;
    USHORT segment, offset;
  };
  const Vector vectors[] = {
      {0x02, 0xF000, 0xE2C3}, {0x05, 0xF000, 0xFF54}, {0x08, 0xF000, 0xFEA5},
      {0x09, 0xF000, 0xE987}, {0x0E, 0xF000, 0xEF57}, {0x10, 0xC000, 0x0200},
      {0x11, 0xF000, 0xF84D}, {0x12, 0xF000, 0xF841}, {0x13, 0xF000, 0xE3FE},
      {0x14, 0xF000, 0xE739}, {0x15, 0xF000, 0xF859}, {0x16, 0xF000, 0xE82E},
      {0x17, 0xF000, 0xEFD2}, {0x18, 0xF000, 0x0200}, {0x19, 0xF000, 0xE6F2},
      {0x1A, 0xF000, 0xFE6E}, {0x1D, 0xF000, 0xF0A4}, {0x1E, 0xF000, 0xEFC7},
      {0x1F, 0x0000, 0x0000}, {0x40, 0xF000, 0xEC59}, {0x41, 0xF000, 0xE401},
      {0x46, 0xF000, 0xE401}, {0x70, 0xF000, 0xFF00}, {0x71, 0xF000, 0xFF23},
      {0x72, 0xF000, 0xFF23}, {0x73, 0xF000, 0xFF23}, {0x74, 0xF000, 0xFF23},
      {0x75, 0xF000, 0xFF23}, {0x76, 0xF000, 0xFF23}, {0x77, 0xF000, 0xFF23},
  };
  for (const Vector& v : vectors) {
    m.Dword(v.number * 4u, static_cast<ULONG>(v.segment) << 16 | v.offset);
  }
}

// The BIOS data area at 0x400: ports, equipment, memory size, keyboard and video state.
void BuildBiosData(Memory& m) {
  m.Word(0x400, 0x03F8);  // COM1
  m.Word(0x402, 0x02F8);  // COM2
  m.Word(0x408, 0x0378);  // LPT1
  m.Word(0x410, 0x0063);  // equipment: 2 diskette drives, colour 80 x 25, coprocessor absent
  m.Word(0x413, 640);     // base memory in KB
  m.Byte(0x417, 0x20);    // keyboard flags: Num Lock on
  m.Word(0x41A, 0x001E);  // keyboard buffer head
  m.Word(0x41C, 0x001E);  // keyboard buffer tail: empty
  m.Fill(0x41E, 32, 0);
  m.Byte(0x43E, 0x01);  // diskette recalibrated
  m.Byte(0x449, 0x03);  // video mode 3: colour text 80 x 25
  m.Word(0x44A, kScreenCols);
  m.Word(0x44C, 0x1000);  // bytes per screen page
  m.Word(0x44E, 0x0000);  // page 0
  m.Word(0x450, 0x1800);  // cursor of page 0: row 24, column 0
  m.Word(0x460, 0x0607);  // cursor shape
  m.Byte(0x462, 0);
  m.Word(0x463, 0x03D4);  // CRT controller port
  m.Byte(0x465, 0x29);
  m.Byte(0x466, 0x30);
  m.Word(0x472, 0x1234);  // warm boot flag
  m.Byte(0x475, 1);       // one hard disk
  m.Word(0x480, 0x001E);  // keyboard buffer start
  m.Word(0x482, 0x003E);  // keyboard buffer end
  m.Byte(0x484, kScreenRows - 1);
  m.Word(0x485, 16);  // character height
  m.Bytes(0x522, {0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08});
}

// A diskette boot sector that prints its greeting through the video BIOS and halts.
void BuildBootSector(Memory& m) {
  ULONG b = kBootSector;
  m.Bytes(b, {0xEB, 0x3C, 0x90});
  m.Text(b + 3, "QUANDREL");
  // Parameter block of a 1.44 MB diskette.
  m.Word(b + 0x0B, 512);
  m.Byte(b + 0x0D, 1);
  m.Word(b + 0x0E, 1);
  m.Byte(b + 0x10, 2);
  m.Word(b + 0x11, 224);
  m.Word(b + 0x13, 2880);
  m.Byte(b + 0x15, 0xF0);
  m.Word(b + 0x16, 9);
  m.Word(b + 0x18, 18);
  m.Word(b + 0x1A, 2);
  m.Byte(b + 0x26, 0x29);
  m.Dword(b + 0x27, 0x19880401);
  m.Text(b + 0x2B, "QUANDREL   FAT12   ");
  m.Bytes(b + 0x3E,
          {0xFA, 0x31, 0xC0, 0x8E, 0xD8, 0x8E, 0xD0, 0xBC, 0x00, 0x7C, 0xFB, 0xBE, 0x60, 0x7C,
           0xAC, 0x08, 0xC0, 0x74, 0x06, 0xB4, 0x0E, 0xCD, 0x10, 0xEB, 0xF5, 0xF4, 0xEB, 0xFD});
  m.Text(b + 0x60, "Starting the Quandrel kernel...\r\n");
  m.Byte(b + 0x60 + 33, 0);
  m.Bytes(b + 0x1FE, {0x55, 0xAA});
}

// The colour text screen: a framed window with this machine's memory map, a title bar
// with the clock (set by ShowTime) and a status bar. Pages 1 to 7 are blank.
void BuildScreen(Memory& m) {
  for (ULONG a = kTextScreen; a < kTextScreen + kTextScreenBytes; a += 2) {
    m.Byte(a, ' ');
    m.Byte(a + 1, 0x07);
  }
  std::string blank(kScreenCols, ' ');
  ScreenText(m, 0, 0, blank, kBarAttr);
  ScreenText(m, 0, 1, "Quandrel Simulated PC", kBarAttr);
  std::string top = "\xC9" + std::string(kScreenCols - 2, '\xCD') + "\xBB";
  std::string bottom = "\xC8" + std::string(kScreenCols - 2, '\xCD') + "\xBC";
  ScreenText(m, 1, 0, top, kFrameAttr);
  for (int row = 2; row < kScreenRows - 2; ++row) {
    ScreenText(m, row, 0, "\xBA", kFrameAttr);
    ScreenText(m, row, 1, std::string(kScreenCols - 2, ' '), kWindowAttr);
    ScreenText(m, row, kScreenCols - 1, "\xBA", kFrameAttr);
  }
  ScreenText(m, kScreenRows - 2, 0, bottom, kFrameAttr);
  ScreenText(m, 1, 3, " Memory map ", kFrameAttr);
  struct Line {
    ULONG address;
    const char* what;
  };
  const Line lines[] = {
      {0x00000000, "real-mode interrupt vectors"},
      {0x00000400, "BIOS data area, timer ticks at 0000046C"},
      {kBootSector, "boot sector"},
      {kTextScreen, "this screen: colour text, 80 x 25"},
      {kVideoRom, "video ROM"},
      {kRom, "ROM BIOS: date at 000FFFF5, model byte at 000FFFFE"},
      {kKernelCode, "kernel code"},
      {SimulatedPc::kGdtAddress, "global descriptor table"},
      {SimulatedPc::kIdtAddress, "interrupt descriptor table"},
      {kKernelData, "kernel data: uptime in milliseconds, then the task table"},
      {kText, "a text about this machine"},
      {kTables, "data tables: CRC-32, squares, a ramp"},
      {kRomAlias, "the ROM BIOS again, at the top of the 16 MB space"},
  };
  int row = 3;
  for (const Line& line : lines) {
    ScreenText(m, row, 3, Hex8(line.address), 0x1E);
    ScreenText(m, row, 13, line.what, kWindowAttr);
    ++row;
  }
  ScreenText(m, row + 1, 3, "Everywhere else nothing is installed, and every byte reads FF.", 0x17);
  ScreenText(m, kScreenRows - 1, 0, blank, kBarAttr);
}

// The video ROM: option-ROM header, a short initialisation that takes over INT 10h, the
// INT 10h entry, its name, and a checksum that makes its bytes add up to 0.
void BuildVideoRom(Memory& m) {
  ULONG r = kVideoRom;
  m.Bytes(r, {0x55, 0xAA, kVideoRomBytes / 512, 0xE9, 0xFA, 0x00});
  m.Text(r + 0x10, "Quandrel Colour Text Adapter BIOS 1.00");
  m.Bytes(r + 0x100, {0x1E, 0x31, 0xC0, 0x8E, 0xD8, 0xC7, 0x06, 0x40, 0x00, 0x00, 0x02, 0x8C, 0x0E,
                      0x42, 0x00, 0x1F, 0xCB});
  m.Bytes(r + 0x200, {0xFB, 0x1E, 0x06, 0x55, 0x8B, 0xEC, 0x5D, 0x07, 0x1F, 0xCF});
  BYTE sum = 0;
  for (ULONG a = r; a < r + kVideoRomBytes - 1; ++a) sum = static_cast<BYTE>(sum + m.At(a));
  m.Byte(r + kVideoRomBytes - 1, static_cast<BYTE>(0x100 - sum));
}

// The ROM BIOS at 0xF0000: entry points at their customary offsets, the copyright text,
// start-up messages, parameter tables, the reset jump, the date, the model byte and a
// checksum that makes its 64 KB add up to 0; then its alias at the top of memory.
void BuildRom(Memory& m) {
  ULONG r = kRom;
  m.Text(r, "QUANDREL SIMULATED PC ROM");
  // Bootstrap: read the first sector of the diskette to 0000:7C00 and jump there.
  m.Bytes(r + 0x100,
          {0xFB, 0x31, 0xC0, 0x8E, 0xC0, 0xBB, 0x00, 0x7C, 0xB8, 0x01, 0x02, 0xB9, 0x01, 0x00,
           0xBA, 0x00, 0x00, 0xCD, 0x13, 0x72, 0x05, 0xEA, 0x00, 0x7C, 0x00, 0x00, 0xCD, 0x18});
  // No boot device: show the message and wait for a key.
  m.Bytes(r + 0x200,
          {0xFB, 0xBE, 0x60, 0x04, 0xE8, 0xF9, 0x00, 0x31, 0xC0, 0xCD, 0x16, 0xCD, 0x19});
  // Print the text at CS:SI through the video BIOS.
  m.Bytes(r + 0x300,
          {0x2E, 0xAC, 0x08, 0xC0, 0x74, 0x06, 0xB4, 0x0E, 0xCD, 0x10, 0xEB, 0xF4, 0xC3});
  m.Text(r + 0x400, "Memory test: 640K base, 3072K extended OK");
  m.Text(r + 0x430, "Keyboard error");
  m.Text(r + 0x440, "Press F1 to continue");
  m.Text(r + 0x460, "No boot device: insert a boot disk and press a key");
  m.Text(r + 0xE000, "Quandrel AT BIOS 1.00  Copyright (C) The Quandrel Authors");
  // Power-on entry: set up a stack below the boot sector and bootstrap.
  m.Bytes(r + 0xE05B, {0xFA, 0xFC, 0x31, 0xC0, 0x8E, 0xD0, 0xBC, 0x00, 0x7C, 0xFB, 0xCD, 0x19});
  m.Bytes(r + 0xE6F2, {0xE9, 0x0B, 0x1A});  // INT 19h: jump to the bootstrap at 0100
  // Configuration table: 8 bytes follow; model FC, submodel 01, revision 00.
  m.Bytes(r + 0xE6F5, {0x08, 0x00, 0xFC, 0x01, 0x00, 0x70, 0x00, 0x00, 0x00, 0x00});
  // Service entries: save registers, return.
  const USHORT services[] = {0xE2C3, 0xE3FE, 0xE739, 0xE82E, 0xE987, 0xEC59, 0xEF57,
                             0xEFD2, 0xF841, 0xF84D, 0xF859, 0xFE6E, 0xFF54};
  for (USHORT offset : services) {
    m.Bytes(r + offset, {0xFB, 0x1E, 0x06, 0x55, 0x8B, 0xEC, 0x5D, 0x07, 0x1F, 0xCF});
  }
  // Fixed disk parameters: 615 cylinders, 4 heads, 17 sectors.
  m.Bytes(r + 0xE401, {0x67, 0x02, 0x04, 0x00, 0x00, 0x2C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x67,
                       0x02, 0x11, 0x00});
  // Diskette parameters.
  m.Bytes(r + 0xEFC7, {0xDF, 0x02, 0x25, 0x02, 0x0F, 0x1B, 0xFF, 0x54, 0xF6, 0x0F, 0x08});
  // Video parameters of the 80-column colour modes (CRT controller registers).
  m.Bytes(r + 0xF0A4, {0x71, 0x50, 0x5A, 0x0A, 0x1F, 0x06, 0x19, 0x1C, 0x02, 0x07, 0x06, 0x07, 0x00,
                       0x00, 0x00, 0x00});
  // Timer interrupt: count the tick at 0040:006C, call INT 1Ch, end the interrupt.
  m.Bytes(r + 0xFEA5,
          {0xFB, 0x1E, 0x50, 0xB8, 0x40, 0x00, 0x8E, 0xD8, 0xFF, 0x06, 0x6C, 0x00, 0x75, 0x04,
           0xFF, 0x06, 0x6E, 0x00, 0xCD, 0x1C, 0xB0, 0x20, 0xE6, 0x20, 0x58, 0x1F, 0xCF});
  // Real-time clock interrupt, and the default for the second interrupt controller.
  m.Bytes(r + 0xFF00, {0xFB, 0x50, 0xB0, 0x20, 0xE6, 0xA0, 0xE6, 0x20, 0x58, 0xCF});
  m.Bytes(r + 0xFF23, {0xFB, 0x50, 0xB0, 0x20, 0xE6, 0xA0, 0xE6, 0x20, 0x58, 0xCF});
  m.Byte(r + 0xFF53, 0xCF);                             // IRET for vectors that do nothing
  m.Bytes(r + 0xFFF0, {0xEA, 0x5B, 0xE0, 0x00, 0xF0});  // reset: JMP F000:E05B
  m.Text(r + 0xFFF5, "04/01/88");
  m.Byte(r + 0xFFFD, 0x00);
  m.Byte(r + 0xFFFE, 0xFC);  // model: AT
  BYTE sum = 0;
  for (ULONG a = r; a < r + kRomBytes - 1; ++a) sum = static_cast<BYTE>(sum + m.At(a));
  m.Byte(r + kRomBytes - 1, static_cast<BYTE>(0x100 - sum));
  m.Copy(kRomAlias, kRom, kRomBytes);
}

// The kernel: a common interrupt handler and one entry per vector, the GDT, the IDT,
// two task-state segments and a local descriptor table.
void BuildKernel(Memory& m) {
  // Common handler: save, count the interrupt in kernel data, restore, drop the vector.
  // The data selector loaded is 0x20, the kernel data.
  m.Bytes(kKernelCode, {0x60, 0x1E, 0x06, 0xB8, 0x20, 0x00, 0x8E, 0xD8, 0x8E, 0xC0, 0xFF,
                        0x06, 0x0C, 0x00, 0x07, 0x1F, 0x61, 0x83, 0xC4, 0x02, 0xCF});
  // Entry of vector v at 0100 + 8v: PUSH v, JMP to the common handler.
  for (ULONG v = 0; v < 256; ++v) {
    ULONG at = kKernelCode + 0x100 + v * 8;
    USHORT jump = static_cast<USHORT>(0x10000 - (0x100 + v * 8 + 5));
    m.Bytes(at, {0x6A, static_cast<BYTE>(v), 0xE9, static_cast<BYTE>(jump),
                 static_cast<BYTE>(jump >> 8), 0x90, 0x90, 0x90});
  }
  // Double-fault task: halt.
  m.Bytes(kKernelCode + 0x0900, {0xFA, 0xF4, 0xEB, 0xFD});
  // System call gate target: return to the caller, dropping its two parameter words.
  m.Bytes(kKernelCode + 0x0A00, {0x55, 0x8B, 0xEC, 0x31, 0xC0, 0x5D, 0xCA, 0x04, 0x00});

  ULONG gdt = SimulatedPc::kGdtAddress;
  m.Fill(gdt, SimulatedPc::kGdtLimit + 1, 0);
  Descriptor(m, gdt + 0x08, SimulatedPc::kGdtAddress, SimulatedPc::kGdtLimit, 0x92);
  Descriptor(m, gdt + 0x10, SimulatedPc::kIdtAddress, SimulatedPc::kIdtLimit, 0x92);
  Descriptor(m, gdt + kSelKernelCode, kKernelCode, 0xFFFF, 0x9A);
  Descriptor(m, gdt + kSelKernelData, kKernelData, 0xFFFF, 0x92);
  Descriptor(m, gdt + kSelKernelStack, kKernelStack, 0xFFFF, 0x92);
  Descriptor(m, gdt + 0x30, kTextScreen, kTextScreenBytes - 1, 0x92);
  Descriptor(m, gdt + 0x38, 0x400, 0x00FF, 0x92);
  Descriptor(m, gdt + 0x40, kRom, 0xFFFF, 0x90);
  Descriptor(m, gdt + kSelLdt, kLdt, kLdtLimit, 0x82);
  Descriptor(m, gdt + kSelTss, kTss, kTssLimit, 0x83);  // busy: the running task
  Descriptor(m, gdt + kSelFaultTss, kFaultTss, kTssLimit, 0x81);
  Descriptor(m, gdt + (kSelUserCode & ~3), kUserCode, 0xFFFF, 0xFA);
  Descriptor(m, gdt + (kSelUserData & ~3), kUserData, 0xFFFF, 0xF2);
  Gate(m, gdt + 0x70, kSelKernelCode, 0x0A00, 0xE4, 2);  // call gate for DPL 3
  Descriptor(m, gdt + 0x78, kText, 0xFFFF, 0x90);
  Descriptor(m, gdt + 0x80, kTables, 0xFFFF, 0x90);

  ULONG idt = SimulatedPc::kIdtAddress;
  for (ULONG v = 0; v < 256; ++v) {
    USHORT entry = static_cast<USHORT>(0x100 + v * 8);
    BYTE access = 0x86;                     // interrupt gate
    if (v < 0x20 && v != 2) access = 0x87;  // exceptions: trap gates
    if (v == 0x30) access = 0xE7;           // system call: trap gate for DPL 3
    Gate(m, idt + v * 8, kSelKernelCode, entry, access, 0);
  }
  Gate(m, idt + 8 * 8, kSelFaultTss, 0, 0x85, 0);  // double fault: task gate

  // The running task's state segment (a task in user mode), then the double-fault task's.
  TaskState(m, kTss,
            {0xFFFE, kSelKernelStack, 0x0010, 0x0202, 0xFFF0, kSelUserData, kSelUserCode,
             kSelUserData, kSelUserData, kSelLdt});
  TaskState(m, kFaultTss,
            {0x8000, kSelKernelStack, 0x0900, 0x0002, 0x8000, kSelKernelData, kSelKernelCode,
             kSelKernelStack, kSelKernelData, 0});
  m.Fill(kLdt, 0x40, 0);
  Descriptor(m, kLdt + 0x08, kUserCode, 0xFFFF, 0xFA);
  Descriptor(m, kLdt + 0x10, kUserData, 0xFFFF, 0xF2);

  // A user program: ask the kernel for the time through the call gate, forever.
  m.Bytes(kUserCode + 0x10, {0x6A, 0x00, 0x6A, 0x01, 0x9A, 0x00, 0x00, 0x73, 0x00, 0xEB, 0xF5});
  m.Text(kUserData, "viewer");

  m.Text(kKernelData + 0x100, "Quandrel simulated kernel 1.0, protected mode, 286 descriptors");
  for (int i = 0; i < kTaskCount; ++i) {
    ULONG at = kTaskTable + static_cast<ULONG>(i) * kTaskEntryBytes;
    m.Text(at, kTasks[i].name);
    m.Word(at + 16, static_cast<USHORT>(i + 1));  // task id
    m.Byte(at + 19, kTasks[i].priority);
    m.Word(at + 24, i == 0 ? kSelKernelCode : kSelUserCode);
    m.Word(at + 26, i == 0 ? kSelKernelStack : kSelUserData);
  }
}

// A text about the machine, in extended memory.
void BuildText(Memory& m) {
  m.Text(kText,
         "THE QUANDREL SIMULATED PC\r\n"
         "\r\n"
         "This machine does not exist. It is a 16 MB AT-class computer that the\r\n"
         "Quandrel memory driver builds when no other memory source is chosen, so\r\n"
         "that there is always something worth looking at.\r\n"
         "\r\n"
         "Its memory moves with the clock. The BIOS timer count at 0000046C goes up\r\n"
         "about eighteen times a second, the clock on the text screen at 000B8000\r\n"
         "shows the time of day, and the kernel data at 00120000 counts the\r\n"
         "milliseconds since the machine was switched on and the task switches.\r\n"
         "\r\n"
         "The kernel runs in protected mode. Its global descriptor table is at\r\n"
         "00110000 and its interrupt descriptor table at 00110800; the descriptors\r\n"
         "are in the 80286 format, eight bytes each. The ROM BIOS at 000F0000 is\r\n"
         "seen again at 00FF0000, where the processor starts after a reset.\r\n"
         "\r\n"
         "Search for a text such as \"Copyright\" or for a byte sequence such as\r\n"
         "55 AA, and the view moves to the first place it is found.\r\n");
}

// Data tables in extended memory: the CRC-32 table, the squares of 0 to 4095, and a ramp.
void BuildTables(Memory& m) {
  for (ULONG n = 0; n < 256; ++n) {
    ULONG c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    m.Dword(kTables + n * 4, c);
  }
  for (ULONG n = 0; n < 4096; ++n) m.Dword(kTables + 0x1000 + n * 4, n * n);
  for (ULONG n = 0; n < 0x1000; ++n) m.Byte(kTables + 0x5000 + n, static_cast<BYTE>(n));
}

}  // namespace

SimulatedPc::SimulatedPc() : memory_(kAddressSpace + kTailBytes, 0xFF) {
  Memory m(memory_.data());
  m.Fill(0, kBaseRamEnd, 0);
  m.Fill(kExtendedRam, kExtendedRamEnd - kExtendedRam, 0);
  BuildVectors(m);
  BuildBiosData(m);
  BuildBootSector(m);
  BuildScreen(m);
  BuildVideoRom(m);
  BuildRom(m);
  BuildKernel(m);
  BuildText(m);
  BuildTables(m);
  ShowTime(0);
}

HostView SimulatedPc::View() const { return HostView{memory_.data(), kAddressSpace}; }

void SimulatedPc::Update(uint64_t now_ms, const std::vector<PhysRange>& /*mapped*/) {
  ShowTime(now_ms);
}

// With paging off a table's linear base is its physical address.
USHORT SimulatedPc::FindTable(DescriptorTable table, size_t cpu, uint64_t* address) {
  CpuState state;
  ReadCpu(cpu, &state);
  return TableBase(state, table, address);
}

USHORT SimulatedPc::CountCpus(size_t* count) {
  *count = 1;
  return NO_ERROR;
}

USHORT SimulatedPc::ReadCpu(size_t /*cpu*/, CpuState* state) {
  constexpr uint64_t kCr0ProtectedMode = 1;
  *state = {{kCr0ProtectedMode, 0, 0, false},
            true,
            kGdtAddress,
            kGdtLimit,
            kIdtAddress,
            kIdtLimit,
            SystemSegment{kSelTss, kTss, kTssLimit},
            SystemSegment{kSelLdt, kLdt, kLdtLimit}};
  return NO_ERROR;
}

// Writes every byte that depends on the time: the BIOS tick count and midnight flag, the
// clocks on the screen, and the kernel's counters and task table.
void SimulatedPc::ShowTime(uint64_t now_ms) {
  Memory m(memory_.data());
  uint64_t time_of_day_ms = (kBootTimeOfDayMs + now_ms) % kDayMs;
  uint64_t ticks_today = time_of_day_ms * kTimerHz / 65536000;
  ULONG ticks = static_cast<ULONG>(ticks_today < kTicksPerDay ? ticks_today : kTicksPerDay - 1);
  m.Dword(0x46C, ticks);
  m.Byte(0x470, kBootTimeOfDayMs + now_ms >= kDayMs ? 1 : 0);

  ULONG ticks_since_boot = static_cast<ULONG>(now_ms * kTimerHz / 65536000);
  ScreenText(m, 0, kScreenCols - 9, Clock(time_of_day_ms), kBarAttr);
  ScreenText(m, kScreenRows - 1, 1,
             "Ticks " + Hex8(ticks) + "   Up " + Clock(now_ms) + "   Memory 640K + 3072K",
             kBarAttr);

  ULONG switches = static_cast<ULONG>(now_ms / kTaskSliceMs);
  m.Dword(kKernelData + 0x00, static_cast<ULONG>(now_ms));
  m.Dword(kKernelData + 0x04, ticks_since_boot);
  m.Dword(kKernelData + 0x08, switches);
  m.Dword(kKernelData + 0x0C, ticks_since_boot);  // interrupts handled
  m.Word(kKernelData + 0x10, static_cast<USHORT>(switches % kTaskCount + 1));
  for (int i = 0; i < kTaskCount; ++i) {
    ULONG at = kTaskTable + static_cast<ULONG>(i) * kTaskEntryBytes;
    ULONG slices = (switches + static_cast<ULONG>(kTaskCount - 1 - i)) / kTaskCount;
    m.Byte(at + 18, static_cast<BYTE>(switches % kTaskCount == static_cast<ULONG>(i) ? 'R' : 'S'));
    m.Dword(at + 20, slices * static_cast<ULONG>(kTaskSliceMs));  // CPU time in ms
  }
}

}  // namespace kestrin
