// The layers of the tree: every quoted include of every tracked source against the table,
// and the table's decisions on planted breaches.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/layering/include_rules.h"

namespace layering {
namespace {

// The tracked files of the source tree (git ls-files); where the tree is no checkout,
// every file outside build folders and hidden ones.
std::set<std::string> TrackedFiles() {
  std::set<std::string> files;
  // The macro is a string literal that the compiler joins to its neighbours; the single quotes
  // keep a root with spaces one argument. Outside a checkout git complains on standard error,
  // which is dropped because the exit status below already tells it.
  std::string command = "git -C '" QUANDREL_SOURCE_DIR "' ls-files 2>/dev/null";
  if (FILE* p = popen(command.c_str(), "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
      std::string path(line);
      // fgets keeps the newline, and a name that still carried it would match neither a suffix in
      // IsSource nor a resolved include.
      if (!path.empty() && path.back() == '\n') path.pop_back();
      files.insert(path);
    }
    // The exit status is known only once the pipe is closed, after the lines are read. A list
    // counts only when git succeeded and named something; no git, no checkout or an empty index
    // all lead to the walk below.
    if (pclose(p) == 0 && !files.empty()) return files;
  }
  // Lines read from a git that then failed must not mix with what the walk finds.
  files.clear();
  namespace fs = std::filesystem;
  const fs::path root(QUANDREL_SOURCE_DIR);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
    std::string name = it->path().filename().string();
    // Matched by the folder's own name at every depth, so "build", "build-debug" and ".git" are
    // all passed over. The call has to come before the loop's ++it, which would otherwise step
    // into the folder.
    if (it->is_directory() && (name.starts_with('.') || name.starts_with("build"))) {
      it.disable_recursion_pending();
    } else if (it->is_regular_file()) {
      // Root-relative with forward slashes, the form git prints and the table's prefixes are
      // written in.
      files.insert(fs::relative(it->path(), root).generic_string());
    }
  }
  return files;
}

// True for the sources whose includes the table governs.
bool IsSource(const std::string& path) {
  // A file with another ending, such as .hpp or .cc, is neither read nor required to have a row.
  return path.ends_with(".cpp") || path.ends_with(".h") || path.ends_with(".c");
}

// The whole text of a file of the tree.
std::string ReadSource(const std::string& path) {
  // A path that cannot be opened gives an empty text, hence no includes and no breaches; such a
  // file is still held to having a row.
  std::ifstream in(std::string(QUANDREL_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Holds the real tree against the table. The checks inside the loop do not stop the test, so one
// run lists every breach and every ungoverned file.
TEST(Layering, EveryIncludeOfTheTreeKeepsToItsLayer) {
  std::set<std::string> files = TrackedFiles();
  ASSERT_FALSE(files.empty());
  // Includes are resolved against the same list, not the disk: in a checkout, a quoted include of
  // an untracked file, such as a generated header, counts as naming no file of the tree.
  auto exists = [&files](const std::string& path) { return files.count(path) > 0; };
  int checked = 0;
  for (const std::string& path : files) {
    if (!IsSource(path)) continue;
    ++checked;
    // Asked separately because CheckSource reports only includes: a source without quoted ones
    // would pass unnoticed in a folder that has no row.
    EXPECT_FALSE(RowOf(path).empty()) << path << ": no row of the layering table governs it";
    for (const Breach& b : CheckSource(path, ReadSource(path), exists)) {
      ADD_FAILURE() << b.file << ":" << b.line << ": " << b.text;
    }
  }
  // Without this, a list that holds files but no sources would pass with nothing checked.
  EXPECT_GT(checked, 0);
}

// A small tree for the table's decisions.
const std::set<std::string> kFixture = {
    "core/view_state.cpp",         "core/view_state.h",
    "os2/pmwin/private/wm_state.h", "os2/pmwin/private/window.h",
    "os2/pmwin/menu.cpp",          "os2/vio/vio.cpp",
    "os2/doscalls/selectors.cpp",  "os2/doscalls/devices.h",
    "os2/boot/platform.h",         "os2/boot/report.h",
    "os2/boot/setting.h",          "kestrin/driver.cpp",
    "kestrin/simulated_pc.h",      "ui/main.cpp",
    "screens/screen.h",            "screens/headless/headless_screen.h",
    "tests/os2/vio/vio_test.cpp",  "tests/os2/pmwin/wm_harness.h",
    "tests/program/view_state_test.cpp", "tests/program/whole_program.h",
    "device/memory_device.h",      "device/range_search.cpp",
    "display/dump_page.h",         "display/text_cell_window.cpp",
    "ui/status_box.h",             "ui/commands.cpp",
    "res/quandrel.h",              "os2/boot/signal_chain.h",
    "screens/terminal/terminal_screen.cpp", "kestrin/memory_source.h",
    "tests/kestrin/buffer_source.h",
};

// One planted include and what is expected of it. An empty resolved goes with allowed false, since
// an include that names no file is a breach too; a path with allowed false shows that the lookup
// succeeded and the table refused it.
struct Case {
  const char* from;
  const char* spelled;
  const char* resolved;  // "" when nothing is found
  bool allowed;
};

class TableDecides : public ::testing::TestWithParam<Case> {};

TEST_P(TableDecides, OneInclude) {
  const Case& c = GetParam();
  auto exists = [](const std::string& path) { return kFixture.count(path) > 0; };
  std::string source = "// a file\n#include <os2.h>\n  #  include \"" + std::string(c.spelled) +
                       "\"  // why\n";
  EXPECT_EQ(ResolveInclude(c.from, c.spelled, exists), c.resolved);
  std::vector<Breach> breaches = CheckSource(c.from, source, exists);
  // The source holds one quoted include, so there is one breach or none. The message guards its
  // index because the check also fails when a breach was expected and none came.
  EXPECT_EQ(breaches.empty(), c.allowed) << (breaches.empty() ? "" : breaches[0].text);
  if (!breaches.empty()) {
    EXPECT_EQ(breaches[0].file, c.from);
    EXPECT_EQ(breaches[0].line, 3) << "the line of the include";
  }
}

// A target expected to resolve must stand in kFixture, or the lookup yields "". For example,
// "window.h" from os2/doscalls/selectors.cpp is not beside it, is then found in
// os2/pmwin/private/, and is refused by the row "os2/"; "wm_state.h" from core/ gets no private
// folder and resolves to nothing; "../../etc/passwd" from ui/ climbs above the root and is
// dropped. The cases have no name generator, so the test names carry their position, and one
// inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableDecides,
    ::testing::Values(
        // The program sees the platform only through <os2.h>.
        Case{"core/view_state.cpp", "os2/pmwin/private/wm_state.h",
             "os2/pmwin/private/wm_state.h", false},
        Case{"core/view_state.cpp", "wm_state.h", "", false},
        Case{"core/view_state.cpp", "kestrin/simulated_pc.h", "kestrin/simulated_pc.h", false},
        Case{"core/view_state.cpp", "os2/doscalls/devices.h", "os2/doscalls/devices.h", false},
        Case{"core/view_state.cpp", "device/memory_device.h", "device/memory_device.h", true},
        Case{"core/view_state.cpp", "view_state.h", "core/view_state.h", true},
        Case{"ui/main.cpp", "../kestrin/simulated_pc.h", "kestrin/simulated_pc.h", false},
        Case{"ui/main.cpp", "../core/view_state.h", "core/view_state.h", true},
        Case{"ui/main.cpp", "../../etc/passwd", "", false},
        // The program's folders in their order: each includes only those below it.
        Case{"ui/commands.cpp", "core/view_state.h", "core/view_state.h", true},
        Case{"ui/commands.cpp", "display/dump_page.h", "display/dump_page.h", true},
        Case{"ui/commands.cpp", "res/quandrel.h", "res/quandrel.h", true},
        Case{"core/view_state.cpp", "ui/status_box.h", "ui/status_box.h", false},
        Case{"core/view_state.cpp", "../ui/status_box.h", "ui/status_box.h", false},
        Case{"core/view_state.cpp", "display/dump_page.h", "display/dump_page.h", true},
        Case{"core/view_state.cpp", "res/quandrel.h", "res/quandrel.h", true},
        Case{"display/text_cell_window.cpp", "device/memory_device.h", "device/memory_device.h",
             true},
        Case{"display/text_cell_window.cpp", "core/view_state.h", "core/view_state.h", false},
        Case{"display/text_cell_window.cpp", "ui/status_box.h", "ui/status_box.h", false},
        Case{"display/text_cell_window.cpp", "res/quandrel.h", "res/quandrel.h", false},
        Case{"device/range_search.cpp", "memory_device.h", "device/memory_device.h", true},
        Case{"device/range_search.cpp", "core/view_state.h", "core/view_state.h", false},
        Case{"device/range_search.cpp", "display/dump_page.h", "display/dump_page.h", false},
        Case{"device/range_search.cpp", "ui/status_box.h", "ui/status_box.h", false},
        Case{"device/range_search.cpp", "res/quandrel.h", "res/quandrel.h", false},
        // The window manager's private folder: its own files, and VIO's window header.
        Case{"os2/pmwin/menu.cpp", "wm_state.h", "os2/pmwin/private/wm_state.h", true},
        Case{"os2/vio/vio.cpp", "window.h", "os2/pmwin/private/window.h", true},
        Case{"os2/vio/vio.cpp", "wm_state.h", "os2/pmwin/private/wm_state.h", false},
        Case{"os2/doscalls/selectors.cpp", "window.h", "os2/pmwin/private/window.h", false},
        Case{"os2/doscalls/selectors.cpp", "screens/headless/headless_screen.h",
             "screens/headless/headless_screen.h", false},
        // Drivers see the device and selector tables, the lines for standard error and
        // the setting's declaration, not the start-up.
        Case{"kestrin/driver.cpp", "os2/doscalls/devices.h", "os2/doscalls/devices.h", true},
        Case{"kestrin/driver.cpp", "os2/boot/report.h", "os2/boot/report.h", true},
        Case{"kestrin/driver.cpp", "os2/boot/setting.h", "os2/boot/setting.h", true},
        Case{"kestrin/driver.cpp", "os2/boot/platform.h", "os2/boot/platform.h", false},
        Case{"screens/headless/headless_screen.h", "os2/boot/setting.h", "os2/boot/setting.h",
             true},
        Case{"screens/headless/headless_screen.h", "os2/boot/platform.h",
             "os2/boot/platform.h", false},
        Case{"kestrin/driver.cpp", "os2/pmwin/private/window.h", "os2/pmwin/private/window.h",
             false},
        Case{"kestrin/driver.cpp", "screens/screen.h", "screens/screen.h", false},
        // The chain of fault handlers is the platform's, shared by drivers and screens.
        Case{"kestrin/driver.cpp", "os2/boot/signal_chain.h", "os2/boot/signal_chain.h", true},
        Case{"screens/terminal/terminal_screen.cpp", "os2/boot/signal_chain.h",
             "os2/boot/signal_chain.h", true},
        Case{"screens/terminal/terminal_screen.cpp", "os2/boot/platform.h", "os2/boot/platform.h",
             false},
        // Tests: a folder's test sees what the folder does, with its harness.
        Case{"tests/os2/vio/vio_test.cpp", "../pmwin/wm_harness.h",
             "tests/os2/pmwin/wm_harness.h", true},
        Case{"tests/program/view_state_test.cpp", "os2/boot/platform.h", "os2/boot/platform.h",
             true},
        Case{"tests/program/view_state_test.cpp", "os2/pmwin/private/window.h",
             "os2/pmwin/private/window.h", false},
        Case{"tests/program/view_state_test.cpp", "kestrin/simulated_pc.h",
             "kestrin/simulated_pc.h", false},
        // The test double of a source is a test header; the driver's own header of sources
        // is not the program's tests' to include.
        Case{"tests/program/view_state_test.cpp", "tests/kestrin/buffer_source.h",
             "tests/kestrin/buffer_source.h", true},
        Case{"tests/program/view_state_test.cpp", "kestrin/memory_source.h",
             "kestrin/memory_source.h", false},
        Case{"tests/program/whole_program.h", "screens/headless/headless_screen.h",
             "screens/headless/headless_screen.h", true}));

// Of the five lines only the first and last count: the second starts with a slash, the third with
// other code though it contains an include's text, and the fourth has an angle bracket where the
// quote must be.
TEST(Layering, FindsOnlyIncludeLinesOutsideComments) {
  std::vector<IncludeLine> found = QuotedIncludes(
      "#include \"a.h\"\n// #include \"b.h\"\nout << \"#include \\\"c.h\\\"\";\n"
      "#include <d.h>\n# include \"e.h\"");
  // Stops the test on a wrong count, since the lines below index both entries.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].spelled, "a.h");
  EXPECT_EQ(found[0].line, 1);
  EXPECT_EQ(found[1].spelled, "e.h");
  EXPECT_EQ(found[1].line, 5);
}

}  // namespace
}  // namespace layering
