// What an install lays and an uninstall removes, in a temporary DESTDIR: the program
// (stripped), its manual page (which renders without warnings and lists the options --help lists), its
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

// The options a text names: "-x" and "--name" (a letter, then letters, digits and hyphens)
// where a word begins.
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
      for (end += 1; word_char(end) || (end < text.size() && text[end] == '-'); ++end) {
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
  EXPECT_EQ(listed, (std::set<std::string>{"-s", "--source", "--cr3", "--paging", "--against",
                                           "--snapshots", "--screen", "--scale", "--marks",
                                           "--address", "--search-threads", "-h", "--help",
                                           "-V", "--version"}))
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

// The files and links under a directory, as paths relative to it.
std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (!fs::is_directory(entry.symlink_status())) {
      files.insert(entry.path().lexically_relative(root).string());
    }
  }
  return files;
}

// The names of a program's debugging sections (.debug_info and the like), one a line.
std::string DebugSections(const std::string& program) {
  return Shell("readelf -S -W " + Quoted(program) + " | grep -o '\\.debug_[a-z_]*'").text;
}

// A temporary DESTDIR of the test's own, with two files of other programs in it, and the
// Makefile's install and uninstall run from this build with a record of the test's own.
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

  // Runs a target of the Makefile (install-files or uninstall) with the given make
  // arguments, as a user's shell would pass them, outside any make that runs the test.
  Output Make(const std::string& target, const std::string& arguments) const {
    return Shell("env -u MAKEFLAGS -u MAKELEVEL -u MFLAGS make -s -C " + Quoted(kSourceDir) +
                 " " + target + " BUILD=" + Quoted(kBinaryDir) +
                 " RECORD=" + Quoted((root_ / "record").string()) + " " + arguments + " 2>&1");
  }
  // The make argument that sets DESTDIR to the test's directory.
  std::string Destdir() const { return "DESTDIR=" + Quoted(root_.string()); }
  // The files under the test's directory, but the record.
  std::set<std::string> Files() const {
    std::set<std::string> files = FilesUnder(root_);
    files.erase("record");
    return files;
  }
  // The other programs' files, with the given ones.
  static std::set<std::string> OthersAnd(const std::set<std::string>& more) {
    std::set<std::string> all(std::begin(kOthers), std::end(kOthers));
    all.insert(more.begin(), more.end());
    return all;
  }

  static constexpr const char* kOthers[] = {"usr/local/bin/other",
                                            "usr/local/share/applications/other.desktop"};
  fs::path root_;
};

// The four files an install lays under a prefix (given without its leading slash).
std::set<std::string> LaidUnder(const std::string& prefix) {
  return {prefix + "/bin/quandrel", prefix + "/share/man/man1/quandrel.1",
          prefix + "/share/applications/quandrel.desktop",
          prefix + "/share/icons/hicolor/32x32/apps/quandrel.png"};
}

TEST_F(Install, LaysTheFourFilesStrippedAndUninstallRemovesThemAlone) {
  Output install = Make("install-files", Destdir());
  ASSERT_EQ(install.status, 0) << install.text;
  const std::set<std::string> laid = LaidUnder("usr/local");
  EXPECT_EQ(Files(), OthersAnd(laid));
  std::set<std::string> listed;
  std::istringstream record(ReadText(root_ / "record"));
  std::string line;
  std::getline(record, line);
  EXPECT_EQ(line, "destdir=" + root_.string());
  std::getline(record, line);
  EXPECT_EQ(line, "prefix=/usr/local");
  while (std::getline(record, line)) listed.insert(line.substr(line.find(" /") + 2));
  EXPECT_EQ(listed, laid) << "the record, without DESTDIR";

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
  for (const char* want : {"\nExec=quandrel --screen=window\n", "\nTerminal=false\n",
                           "\nIcon=quandrel\n"}) {
    EXPECT_NE(entry.find(want), std::string::npos) << want;
  }

  const fs::path icon = prefix / "share/icons/hicolor/32x32/apps/quandrel.png";
  Output identified = Shell("identify -format '%m %w %h' " + Quoted(icon.string()) + " 2>&1");
  EXPECT_EQ(identified.status, 0);
  EXPECT_EQ(identified.text, "PNG 32 32");

  Output uninstall = Make("uninstall", Destdir());
  EXPECT_EQ(uninstall.status, 0) << uninstall.text;
  EXPECT_EQ(Files(), OthersAnd({}));
}

// A prefix reaches the install as the user wrote it: no shell or make text runs or expands
// in it, and uninstall removes what it laid there.
TEST_F(Install, APrefixIsDataWhateverItHolds) {
  struct Case {
    const char* argument;  // PREFIX as a make argument
    const char* laid_in;   // the prefix the files are then under, without its leading slash
  };
  const Case cases[] = {
      {"/opt/a\"b", "opt/a\"b"},
      {"/o/`echo INJECTED`", "o/`echo INJECTED`"},
      {"/o/$(echo INJECTED)x", "o/x"},  // a reference to a make variable, which is empty
      {"/o/$$HOME", "o/$HOME"},         // $$ is make's own spelling of one $
      {"/o/it's here", "o/it's here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    Output install = Make("install-files", Destdir() + " PREFIX=" + Quoted(c.argument));
    ASSERT_EQ(install.status, 0) << install.text;
    EXPECT_EQ(Files(), OthersAnd(LaidUnder(c.laid_in)));
    Output uninstall = Make("uninstall", "");
    EXPECT_EQ(uninstall.status, 0) << uninstall.text;
    EXPECT_EQ(Files(), OthersAnd({})) << uninstall.text;
    fs::remove_all(root_ / std::string(c.laid_in).substr(0, std::string(c.laid_in).find('/')));
  }
}

// Values the install cannot lay files under as written are refused before anything is
// laid, with one line; a victim's file named by part of such a prefix stays.
TEST_F(Install, RefusesAPrefixOrDestdirItCannotRecord) {
  std::ofstream(root_ / "victim") << "the user's\n";
  const std::string destdir = root_.string();
  const std::pair<std::string, std::string> cases[] = {
      {"PREFIX='/victim;x' DESTDIR=" + Quoted(destdir),
       "make install: PREFIX must not hold ';' or a line end: '/victim;x'\n"},
      {"PREFIX=usr/local DESTDIR=" + Quoted(destdir),
       "make install: PREFIX must be an absolute path, not 'usr/local'\n"},
      {"DESTDIR=" + Quoted(destdir + ";x"),
       "make install: DESTDIR must not hold ';' or a line end: '" + destdir + ";x'\n"},
      {"DESTDIR=relative/dir", "make install: DESTDIR must be an absolute path, not 'relative/dir'\n"},
  };
  for (const auto& [arguments, line] : cases) {
    Output install = Make("install-files", arguments);
    EXPECT_EQ(install.status, 2) << arguments;
    EXPECT_EQ(install.text.substr(0, install.text.find('\n') + 1), line);
    Output uninstall = Make("uninstall", "DESTDIR=" + Quoted(destdir));
    EXPECT_NE(uninstall.status, 0) << "nothing was recorded";
    EXPECT_EQ(Files(), OthersAnd({"victim"})) << arguments;
  }
}

// Uninstall works from its record: a forgotten DESTDIR is the recorded one, another DESTDIR
// is refused, and a file that is no longer what the install laid is left where it is.
TEST_F(Install, UninstallRemovesOnlyWhatItsInstallLaid) {
  ASSERT_EQ(Make("install-files", Destdir()).status, 0);
  Output elsewhere = Make("uninstall", "DESTDIR=/");
  EXPECT_EQ(elsewhere.status, 2);
  EXPECT_EQ(elsewhere.text.substr(0, elsewhere.text.find('\n') + 1),
            "make uninstall: this build was installed with DESTDIR='" + root_.string() +
                "', not '/'\n");
  EXPECT_EQ(Files(), OthersAnd(LaidUnder("usr/local")));

  const fs::path prefix = root_ / "usr/local";
  std::ofstream(prefix / "share/man/man1/quandrel.1", std::ios::app) << ".\\\" the user's note\n";
  fs::remove(prefix / "share/applications/quandrel.desktop");
  fs::create_symlink(root_ / kOthers[1], prefix / "share/applications/quandrel.desktop");
  ASSERT_TRUE(fs::is_symlink(prefix / "share/applications/quandrel.desktop"));
  Output uninstall = Make("uninstall", "");
  EXPECT_EQ(uninstall.status, 0) << uninstall.text;
  EXPECT_NE(uninstall.text.find("Leaving: " + (prefix / "share/man/man1/quandrel.1").string() +
                                " (changed since it was installed)\n"),
            std::string::npos)
      << uninstall.text;
  EXPECT_EQ(Files(), OthersAnd({"usr/local/share/man/man1/quandrel.1",  
                                "usr/local/share/applications/quandrel.desktop"}));
  EXPECT_EQ(ReadText(root_ / kOthers[1]), "another program's\n");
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
