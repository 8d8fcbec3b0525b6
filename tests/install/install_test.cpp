// What an install lays and an uninstall removes, in a temporary DESTDIR: the program, its
// manual page (which renders without warnings and lists the options --help lists), its
// desktop entry (as desktop-file-validate judges it) and its 32 x 32 PNG icon.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char kSourceDir[] = QUANDREL_SOURCE_DIR;
const char kBinaryDir[] = QUANDREL_BINARY_DIR;
const char kManPage[] = QUANDREL_SOURCE_DIR "/docs/quandrel.1";

// What a shell command wrote on standard output (and on standard error, with "2>&1"),
// and its exit status (-1 when it did not exit).
struct Output {
  std::string text;
  int status = -1;
};

// Runs a command through /bin/sh.
Output Shell(const std::string& command) {
  Output out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.text.append(buffer, n);
  const int status = pclose(pipe);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// Quotes a word for /bin/sh.
std::string Quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The whole text of a file, empty when it cannot be read.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The options a text names: "-x" and "--name" where a word begins.
std::set<std::string> OptionsIn(const std::string& text) {
  auto letter = [&](size_t i) { return i < text.size() && std::isalpha(uint8_t(text[i])); };
  auto word_char = [&](size_t i) { return i < text.size() && std::isalnum(uint8_t(text[i])); };
  std::set<std::string> found;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool starts_word = i == 0 || std::isspace(uint8_t(text[i - 1])) ||
                             std::string_view(",([").find(text[i - 1]) != std::string_view::npos;
    if (text[i] != '-' || !starts_word) continue;
    size_t end = i + 1;
    if (end < text.size() && text[end] == '-' && letter(end + 1)) {
      for (end += 1; letter(end) || (end < text.size() && text[end] == '-'); ++end) {
      }
    } else if (letter(end)) {
      ++end;
    }
    if (end > i + 1 && !word_char(end)) found.insert(text.substr(i, end - i));
    i = end - 1;
  }
  return found;
}

// The lines of a rendered manual page's section, without its heading.
std::string Section(const std::string& page, const std::string& heading) {
  std::istringstream in(page);
  std::string section;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && !std::isspace(static_cast<unsigned char>(line[0]))) {
      inside = line == heading;
    } else if (inside) {
      section += line + "\n";
    }
  }
  return section;
}

TEST(ManualPage, RendersWithoutWarnings) {
  Output out = Shell("groff -man -ww -z " + Quoted(kManPage) + " 2>&1");
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.text, "");
}

TEST(ManualPage, ListsTheOptionsThatHelpLists) {
  Output help = Shell(Quoted(QUANDREL_VIEWER) + " --help");
  ASSERT_EQ(help.status, 0);
  // Wide lines and no hyphenation, so that no option is broken across lines.
  Output page = Shell("groff -man -Tascii -P-cbou -rLL=250n " + Quoted(kManPage));
  ASSERT_EQ(page.status, 0);
  std::set<std::string> listed = OptionsIn(help.text);
  EXPECT_EQ(listed, (std::set<std::string>{"-s", "--source", "--screen", "--scale", "--marks",
                                           "-h", "--help", "-V", "--version"}))
      << help.text;
  EXPECT_EQ(OptionsIn(Section(page.text, "OPTIONS")), listed) << page.text;
}

TEST(ManualPage, NamesTheVersionThatVersionPrints) {
  Output version = Shell(Quoted(QUANDREL_VIEWER) + " --version");
  ASSERT_EQ(version.status, 0);
  ASSERT_FALSE(version.text.empty());
  const std::string line = version.text.substr(0, version.text.find('\n'));
  std::istringstream page(ReadText(kManPage));
  std::string title;
  while (std::getline(page, title) && title.rfind(".TH ", 0) != 0) {
  }
  EXPECT_NE(title.find("\"" + line + "\""), std::string::npos) << title;
}

// The files under a directory, as paths relative to it.
std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
  }
  return files;
}

// The names of a program's debugging sections (.debug_info and the like), one a line.
std::string DebugSections(const std::string& program) {
  return Shell("readelf -S -W " + Quoted(program) + " | grep -o '\\.debug_[a-z_]*'").text;
}

// A temporary DESTDIR of the test's own, with two files of other programs in it.
class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "quandrel_install_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    for (const char* other : kOthers) {
      fs::create_directories((root_ / other).parent_path());
      std::ofstream(root_ / other) << "another program's\n";
    }
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs a command with DESTDIR set to the test's directory.
  Output WithDestdir(const std::string& command) const {
    return Shell("DESTDIR=" + Quoted(root_.string()) + " " + command + " 2>&1");
  }

  static constexpr const char* kOthers[] = {"usr/local/bin/other",
                                            "usr/local/share/applications/other.desktop"};
  fs::path root_;
};

TEST_F(Install, LaysTheFourFilesStrippedAndUninstallRemovesThemAlone) {
  const std::string manifest = std::string(kBinaryDir) + "/install_manifest_quandrel.txt";
  Output install = WithDestdir("cmake --install " + Quoted(kBinaryDir) +
                               " --prefix /usr/local --component quandrel");
  ASSERT_EQ(install.status, 0) << install.text;
  const std::set<std::string> laid = {
      "usr/local/bin/quandrel", "usr/local/share/man/man1/quandrel.1",
      "usr/local/share/applications/quandrel.desktop",
      "usr/local/share/icons/hicolor/32x32/apps/quandrel.png"};
  std::set<std::string> want(std::begin(kOthers), std::end(kOthers));
  want.insert(laid.begin(), laid.end());
  EXPECT_EQ(FilesUnder(root_), want);
  std::set<std::string> listed;
  for (std::istringstream in(ReadText(manifest)); !in.eof();) {
    std::string line;
    if (std::getline(in, line) && !line.empty()) listed.insert(line.substr(1));
  }
  EXPECT_EQ(listed, laid) << "the manifest, without DESTDIR";

  const fs::path prefix = root_ / "usr/local";
  EXPECT_EQ(DebugSections(QUANDREL_VIEWER).empty(), false) << "the build keeps its debugging";
  EXPECT_EQ(DebugSections((prefix / "bin/quandrel").string()), "") << "the installed program";
  Output version = Shell(Quoted((prefix / "bin/quandrel").string()) + " --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.text.rfind("quandrel ", 0), 0u) << version.text;
  EXPECT_EQ(ReadText(prefix / "share/man/man1/quandrel.1"), ReadText(kManPage));

  const fs::path desktop = prefix / "share/applications/quandrel.desktop";
  Output valid = Shell("desktop-file-validate " + Quoted(desktop.string()) + " 2>&1");
  EXPECT_EQ(valid.status, 0) << valid.text;
  EXPECT_EQ(valid.text, "");
  const std::string entry = ReadText(desktop);
  for (const char* line : {"\nExec=quandrel --screen=window\n", "\nTerminal=false\n",
                           "\nIcon=quandrel\n"}) {
    EXPECT_NE(entry.find(line), std::string::npos) << line;
  }

  const fs::path icon = prefix / "share/icons/hicolor/32x32/apps/quandrel.png";
  Output identified = Shell("identify -format '%m %w %h' " + Quoted(icon.string()) + " 2>&1");
  EXPECT_EQ(identified.status, 0);
  EXPECT_EQ(identified.text, "PNG 32 32");

  Output uninstall = WithDestdir("cmake -DMANIFEST=" + Quoted(manifest) + " -P " +
                                 Quoted(std::string(kSourceDir) + "/scripts/uninstall.cmake"));
  EXPECT_EQ(uninstall.status, 0) << uninstall.text;
  EXPECT_EQ(FilesUnder(root_), std::set<std::string>(std::begin(kOthers), std::end(kOthers)));
}

// The program configures where the test libraries are missing (as make run finds a fresh
// machine), with its own targets and none of the tests' or the benchmarks'.
TEST_F(Install, TheProgramConfiguresWithoutTheTestLibraries) {
  const fs::path build = root_ / "build";
  Output configure = Shell("cmake -S " + Quoted(kSourceDir) + " -B " + Quoted(build.string()) +
                           " -DQUANDREL_TESTS=OFF -DQUANDREL_BENCHMARKS=OFF"
                           " -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"
                           " -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON 2>&1");
  ASSERT_EQ(configure.status, 0) << configure.text;
  Output targets = Shell("cmake --build " + Quoted(build.string()) + " --target help 2>&1");
  ASSERT_EQ(targets.status, 0) << targets.text;
  for (const char* wanted : {"... quandrel\n", "... quandrel_png\n"}) {
    EXPECT_NE(targets.text.find(wanted), std::string::npos) << wanted << " in\n" << targets.text;
  }
  for (const char* unwanted : {"test_", "gtest", "bench"}) {
    EXPECT_EQ(targets.text.find(unwanted), std::string::npos) << unwanted << " in\n"
                                                               << targets.text;
  }
}

}  // namespace
