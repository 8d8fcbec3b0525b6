// The layering table and the resolution of quoted includes.
#include "tests/layering/include_rules.h"

#include <algorithm>
#include <initializer_list>

namespace layering {
namespace {

using Paths = std::vector<std::string>;

// Joins sets of allowed paths (folders end with a slash; anything else names one file).
Paths Join(std::initializer_list<Paths> parts) {
  Paths all;
  for (const Paths& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// What the program is: its five folders. It sees the platform only through <os2.h>.
const Paths kProgram = {"core/", "display/", "device/", "ui/", "res/"};
// The platform outside the window manager's own files.
const Paths kPlatformParts = {"os2/include/", "os2/doscalls/", "os2/boot/", "os2/vio/",
                              "screens/screen.h"};
// The chain of fault handlers that the hosts share: the driver's guard against a shrinking
// file and the terminal screen's crash handler both take part in it, so the step that hands
// a signal on is the platform's, written once.
const Paths kFaultChain = {"os2/boot/signal_chain.h"};
// What the platform offers drivers: the device and selector tables, the lines for
// standard error, the declaration of a setting (the driver declares its source) and the
// chain of fault handlers. Not the start-up, nor the screen contract through it.
const Paths kDriverSide = Join({{"os2/doscalls/devices.h", "os2/doscalls/selectors.h",
                                 "os2/boot/report.h", "os2/boot/setting.h"},
                                kFaultChain});
// What a screen may know of the platform: its clock, the declaration of a setting (the
// window screen declares its scale) and the chain of fault handlers.
const Paths kScreenSide = Join({{"os2/doscalls/clock.h", "os2/boot/setting.h"}, kFaultChain});
// The host side that a test harness plays: the driver's installation over a source (the
// test double of a source is a test header, not the driver's), the headers of the core
// files that the program's tests and the benchmarks write for the driver to open (one
// writer of them, a test header), the check that the host holds the sparse files of
// spaces of many GB (one check, a test header), the builder of page tables that the
// driver's tests and the benchmarks of linear spaces share (one builder, a test header),
// a headless desktop and its text.
const Paths kHostHarness = {"kestrin/kestrin.h", "tests/kestrin/buffer_source.h",
                            "tests/kestrin/core_headers.h", "tests/kestrin/sparse_files.h",
                            "tests/kestrin/page_tables.h",
                            "screens/headless/", "screens/cp437.h"};
// The helpers every test folder may share: golden files, a screen that owns the terminal.
const Paths kGolden = {"tests/golden.h", "tests/terminal_owning_screen.h"};

struct Row {
  std::string folder;
  Paths allowed;
};

// The table. A file is governed by the longest row that is a prefix of its path.
const std::vector<Row>& Table() {
  static const std::vector<Row> table = {
      // The program's folders stand in an order, none reaching up: ui/ (the windows, the
      // dialogs and the command table) above core/ (the view's state, its run rules and
      // the refresh cycle) above display/ and device/. The page's addresses and the
      // mapping the text-cell window makes are the device's, so display/ may use device/;
      // device/ uses none of the others. res/ holds the identifiers of the menu and the
      // dialogs, which ui/ and core/ name.
      {"ui/", kProgram},
      {"core/", {"core/", "display/", "device/", "res/"}},
      {"display/", {"display/", "device/"}},
      {"device/", {"device/"}},
      {"res/", {"res/"}},
      // The window manager: the whole platform and the screen contract.
      {"os2/pmwin/", {"os2/", "screens/screen.h"}},
      // Advanced VIO draws into windows: the window manager's window header alone.
      {"os2/vio/", Join({kPlatformParts, {"os2/pmwin/private/window.h"}})},
      {"os2/", kPlatformParts},
      {"screens/", Join({{"screens/"}, kScreenSide})},
      {"kestrin/", Join({{"kestrin/"}, kDriverSide})},
      // The configuration wires drivers and screens together and reads the command line;
      // it checks the start address with the program's own reader of addresses
      // (ui/hex_text.h), so that the option takes exactly what the address fields take.
      {"config/", {""}},
      {"tools/", {"tools/"}},
      {"bench/", Join({{"bench/"}, kProgram, kPlatformParts, kHostHarness, {"kestrin/"}})},
      {"tests/", Join({kGolden, {"screens/screen.h"}})},
      {"tests/layering/", {"tests/layering/"}},
      {"tests/os2/boot/", Join({kPlatformParts, {"tests/os2/boot/"}})},
      {"tests/os2/doscalls/", Join({kPlatformParts, {"tests/os2/doscalls/"}, kGolden})},
      // The window manager's tests: its row, its harness, a headless desktop, the
      // program's resource identifiers (golden dialogs are the program's own).
      {"tests/os2/pmwin/", Join({{"os2/", "screens/", "res/quandrel.h", "tests/os2/pmwin/"},
                                 kGolden})},
      {"tests/os2/vio/", Join({kPlatformParts, {"os2/pmwin/private/window.h", "screens/",
                                                "tests/os2/pmwin/wm_harness.h"}})},
      // The driver's tests start the platform on a clock of their own.
      {"tests/kestrin/", Join({{"kestrin/", "tests/kestrin/", "os2/doscalls/clock.h",
                                "os2/boot/platform.h"}, kDriverSide})},
      // The resource compiler's tests read what it writes: the window manager's formats.
      {"tests/tools/", {"tools/", "tests/tools/", "os2/pmwin/private/resource.h",
                        "os2/pmwin/private/pointer.h"}},
      // The program's tests: the program, the platform (what its start-up may include),
      // the driver's installation over a source, a headless desktop, and their harness.
      {"tests/program/", Join({kProgram, kPlatformParts, kHostHarness, {"tests/program/"},
                               kGolden})},
      {"tests/screens/", Join({{"screens/", "tests/screens/", "kestrin/kestrin.h",
                                "os2/boot/platform.h"}, kScreenSide, kGolden})},
      // The end-to-end tests over a sparse file of 16 GB check the host for it as the
      // driver's tests do (tests/kestrin/sparse_files.h); the one of a search that takes
      // seconds writes its core of millions of segments with the one writer of such cores
      // (tests/kestrin/core_headers.h), which the program's tests and the benchmarks use.
      {"tests/e2e/", Join({{"tests/e2e/", "tests/screens/window_test_support.h",
                            "screens/cp437.h", "screens/terminal/terminal_screen.h",
                            "tests/kestrin/sparse_files.h", "tests/kestrin/core_headers.h"},
                           kGolden})},
      // The linear spaces of the paging guests are searched with the program's own search,
      // as the viewer searches them (device/range_search.h over device/memory_device.h);
      // the descriptor guests' tables are read with the program's own decoder, whose
      // fields their header states (display/descriptor_rows.h).
      {"tests/qemu/", Join({{"tests/qemu/", "tests/e2e/viewer_session.h",
                             "tests/e2e/terminal_test_data.h", "kestrin/",
                             "device/memory_device.h", "device/range_search.h",
                             "display/descriptor_rows.h", "os2/doscalls/clock.h",
                             "os2/boot/platform.h"}, kDriverSide,
                            kGolden})},
      // The configuration's tests read its command line and its settings, which the
      // platform's start-up plan carries.
      {"tests/config/", {"config/", "tests/config/", "os2/boot/platform.h",
                         "os2/boot/setting.h"}},
  };
  return table;
}

// Folders whose build puts the window manager's private folder on the include path.
const std::vector<std::string> kPrivatePathFolders = {"os2/", "tests/os2/", "tests/tools/"};
constexpr std::string_view kPrivateFolder = "os2/pmwin/private/";

// True when s begins with prefix.
bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The folder part of a path, with its slash ("" at the root).
std::string_view FolderOf(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// Removes "." and resolves ".." in a relative path; empty when it climbs above the root.
std::string Normalise(std::string_view path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    std::string part(path.substr(at, slash - at));
    at = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return "";
      parts.pop_back();
    } else {
      parts.push_back(part);
    }
  }
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// The longest row whose folder (or file) begins the path; nullptr when none does.
const Row* FindRow(std::string_view from) {
  const Row* best = nullptr;
  for (const Row& row : Table()) {
    if (StartsWith(from, row.folder) && (!best || row.folder.size() > best->folder.size())) {
      best = &row;
    }
  }
  return best;
}

}  // namespace

// The including file's folder, the private folder where the build has it, the root.
std::string ResolveInclude(std::string_view from, std::string_view spelled,
                           const FileExists& exists) {
  std::vector<std::string> candidates = {Normalise(std::string(FolderOf(from)) +
                                                   std::string(spelled))};
  for (const std::string& folder : kPrivatePathFolders) {
    if (StartsWith(from, folder)) {
      candidates.push_back(Normalise(std::string(kPrivateFolder) + std::string(spelled)));
    }
  }
  candidates.push_back(Normalise(spelled));
  for (const std::string& c : candidates) {
    if (!c.empty() && exists(c)) return c;
  }
  return "";
}

// The folder or file of the governing row.
std::string RowOf(std::string_view from) {
  const Row* row = FindRow(from);
  return row ? row->folder : "";
}

// A target is allowed when it lies in an allowed folder or is an allowed file.
bool IncludeAllowed(std::string_view from, std::string_view target) {
  const Row* row = FindRow(from);
  if (!row) return false;
  return std::any_of(row->allowed.begin(), row->allowed.end(), [&](const std::string& a) {
    return a.empty() || a.ends_with('/') ? StartsWith(target, a) : target == a;
  });
}

// Lines of the form #include "…", spaces allowed around the hash.
std::vector<IncludeLine> QuotedIncludes(std::string_view source) {
  std::vector<IncludeLine> found;
  int number = 0;
  size_t at = 0;
  while (at < source.size()) {
    size_t end = source.find('\n', at);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(at, end - at);
    at = end + 1;
    ++number;
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string_view::npos || line[i] != '#') continue;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string_view::npos || line.substr(i, 7) != "include") continue;
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string_view::npos || line[i] != '"') continue;
    size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos) continue;
    found.push_back({number, std::string(line.substr(i + 1, close - i - 1))});
  }
  return found;
}

// Resolves each quoted include and holds it against the table.
std::vector<Breach> CheckSource(std::string_view from, std::string_view source,
                                const FileExists& exists) {
  std::vector<Breach> breaches;
  for (const IncludeLine& inc : QuotedIncludes(source)) {
    std::string target = ResolveInclude(from, inc.spelled, exists);
    std::string where = std::string(from);
    if (target.empty()) {
      breaches.push_back({where, inc.line, "#include \"" + inc.spelled +
                                               "\" names no file of the tree"});
    } else if (!IncludeAllowed(from, target)) {
      std::string row = RowOf(from);
      breaches.push_back({where, inc.line,
                          "#include \"" + inc.spelled + "\" reaches " + target + ", which " +
                              (row.empty() ? std::string("no row of the table") : row) +
                              " may not include"});
    }
  }
  return breaches;
}

}  // namespace layering
