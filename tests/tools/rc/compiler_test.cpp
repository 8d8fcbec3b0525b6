// The resource compiler run as the build runs it, on small scripts and pictures: what it
// accepts, and the message and exit status for what it refuses.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// QUANDREL_BINARY_DIR is a string literal from the build, joined to the rest by literal
// concatenation, so the tests run the compiler of their own build tree and not one found on the
// PATH.
const char kCompiler[] = QUANDREL_BINARY_DIR "/tools/rc/rc";

// A scratch directory of its own for each test, unique to this run (other runs of the
// same test, from other build trees, may be working at the same time).
class Compiler : public ::testing::Test {
 protected:
  // Makes the directory before the test body runs. If mkdtemp fails, the assertion leaves SetUp,
  // the body is skipped and dir_ stays empty, so that TearDown has nothing to remove.
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string pattern = (fs::path(::testing::TempDir()) /
                           ("rc_" + std::string(info->name()) + "_XXXXXX")).string();
    // mkdtemp overwrites the six X's in place, which is why pattern is a writable string that
    // holds the real path only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The path of a file in the scratch directory.
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Writes a file in the scratch directory.
  void Write(const std::string& name, const std::string& text) const {
    // The temporary stream is closed at the end of the statement, so a compiler started next reads
    // the whole text. Binary mode keeps "\r" and "\n" as given. A subdirectory in the name must
    // exist already.
    std::ofstream(Path(name), std::ios::binary) << text;
  }

  // Runs the compiler with the arguments; answers its exit status and keeps its stderr.
  int Run(const std::string& args) {
    // The shell splits args at spaces, so one string carries several arguments. The redirection
    // empties stderr.txt on each run, so stderr_ never mixes the messages of two runs.
    std::string command = std::string(kCompiler) + " " + args + " 2>" + Path("stderr.txt");
    int status = std::system(command.c_str());
    std::ifstream in(Path("stderr.txt"));
    std::ostringstream err;
    err << in.rdbuf();
    stderr_ = err.str();
    // system answers a wait status, not the exit status itself, and WEXITSTATUS holds only for a
    // normal exit. Any other end gives -1, which no test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Compiles a script written as bad.rc into out.cpp.
  int Compile(const std::string& script) {
    // The name is fixed because the expected messages are built from Path("bad.rc"). Files that
    // the script names, such as an included header, are written beside it.
    Write("bad.rc", script);
    return Run(Path("bad.rc") + " " + Path("out.cpp"));
  }

  fs::path dir_;
  std::string stderr_;
};

// Every occurrence of {file} replaced by the path.
std::string WithFile(std::string text, const std::string& path) {
  // The 6 is the length of "{file}". Each pass searches from the start, so the loop ends only
  // because the path itself does not contain "{file}". The duplicate resource message takes two
  // passes, one for each place it names.
  for (size_t at; (at = text.find("{file}")) != std::string::npos;) text.replace(at, 6, path);
  return text;
}

// The name only labels a failure. The message leaves out the final newline, which the test adds,
// and may also hold {dir} for the scratch directory.
struct BadScript {
  const char* name;
  const char* script;
  const char* message;  // the whole first line of stderr; {file} is the script's path
};

const BadScript kBadScripts[] = {
    {"unknown statement", "CODEPAGE 850\nSTRINGTABLE\n", "{file}:2: unknown statement 'STRINGTABLE'"},
    {"unknown name", "MENU 1\nBEGIN\n  MENUITEM \"x\", IDM_NOPE\nEND\n",
     "{file}:3: unknown name 'IDM_NOPE'"},
    {"missing comma", "MENU 1\nBEGIN\n  MENUITEM \"x\" 5\nEND\n",
     "{file}:3: expected ',', found 5"},
    {"missing END", "MENU 1\nBEGIN\n  MENUITEM \"x\", 5\n",
     "{file}:4: expected MENUITEM, SUBMENU or END, found end of file"},
    {"unterminated string", "MENU 1\nBEGIN\n  MENUITEM \"x, 5\nEND\n",
     "{file}:3: unterminated string"},
    {"unknown escape", "MENU 1\nBEGIN\n  MENUITEM \"a\\nb\", 5\nEND\n",
     "{file}:3: unknown escape '\\n' (use \\t, \\\\, \\\" or \\xHH)"},
    {"short hex escape", "MENU 1\nBEGIN\n  MENUITEM \"\\x1\", 5\nEND\n",
     "{file}:3: \\x needs two hex digits"},
    {"unterminated comment", "/* resources\nMENU 1\n", "{file}:1: unterminated comment"},
    {"duplicate resource", "MENU 1\nBEGIN\nEND\nMENU 1\nBEGIN\nEND\n",
     "{file}:4: duplicate MENU 1 (first at {file}:1)"},
    {"resource id 0", "MENU 0\nBEGIN\nEND\n", "{file}:1: a resource id must be 1 to 65535, found 0"},
    {"id beyond 16 bits", "MENU 1\nBEGIN\n  MENUITEM \"x\", 70000\nEND\n",
     "{file}:3: a menu item id must be -1 to 65535, found 70000"},
    {"coordinate out of range",
     "DLGTEMPLATE 1\nBEGIN\n  DIALOG \"\", 1, 40000, 0, 10, 10\n  BEGIN\n  END\nEND\n",
     "{file}:3: x must be -32768 to 32767, found 40000"},
    {"long accelerator key", "ACCELTABLE 1\nBEGIN\n  \"ab\", 5, CHAR\nEND\n",
     "{file}:3: an accelerator's key string must be one character"},
    {"accelerator without key type", "ACCELTABLE 1\nBEGIN\n  \"a\", 5, CONTROL\nEND\n",
     "{file}:3: an accelerator needs CHAR, VIRTUALKEY or SCANCODE"},
    {"unknown accelerator option", "ACCELTABLE 1\nBEGIN\n  VK_F1, 5, VIRTUALKEY, CTRL\nEND\n",
     "{file}:3: unknown accelerator option 'CTRL'"},
    {"unknown control",
     "DLGTEMPLATE 1\nBEGIN\n  DIALOG \"\", 1, 0, 0, 10, 10\n  BEGIN\n    RTEXT \"a\", 2, 0, 0, 1, 1\n"
     "  END\nEND\n",
     "{file}:5: unknown control statement 'RTEXT'"},
    {"control class that is no class",
     "DLGTEMPLATE 1\nBEGIN\n  DIALOG \"\", 1, 0, 0, 10, 10\n  BEGIN\n"
     "    CONTROL \"\", 2, 0, 0, 1, 1, SS_TEXT\n  END\nEND\n",
     "{file}:5: expected a window class such as WC_STATIC"},
    {"missing include", "#include \"nope.h\"\n", "{file}:1: cannot find 'nope.h'"},
    {"redefinition", "#define A 1\n#define A 2\n", "{file}:2: 'A' is already defined at {file}:1"},
    {"platform name redefined", "#define WS_VISIBLE 1\n",
     "{file}:1: 'WS_VISIBLE' is a constant of the platform"},
    {"define without value used", "#define GUARD\nMENU GUARD\nBEGIN\nEND\n",
     "{file}:2: 'GUARD' has no value"},
    {"missing endif", "#ifndef GUARD\n#define GUARD\n", "{file}:1: #ifndef without #endif"},
    {"stray endif", "#endif\n", "{file}:1: #endif without #ifdef or #ifndef"},
    {"unknown directive", "#pragma once\n", "{file}:1: unknown directive '#pragma'"},
    {"junk after directive", "#define A 1 2\n", "{file}:1: unexpected 2"},
    {"hash inside a line", "MENU 1\nBEGIN\nEND #define A 1\n", "{file}:3: '#' must begin a line"},
    {"no resources", "#define A 1\n", "{file}: the script defines no resources"},
    {"pointer file that is no pointer", "POINTER 1 \"bad.rc\"\n",
     "{file}:1: '{dir}/bad.rc' is not an icon or pointer file"},
};

TEST_F(Compiler, RefusesBadScripts) {
  for (const BadScript& c : kBadScripts) {
    SCOPED_TRACE(c.name);
    // The rows share one directory, so a file left by an earlier row would make the last check
    // fail for this one too.
    fs::remove(Path("out.cpp"));
    EXPECT_EQ(Compile(c.script), 1);
    std::string expected = WithFile(c.message, Path("bad.rc"));
    // The 5 is the length of "{dir}". Only the pointer row uses it: its script names bad.rc, that
    // is itself, and the message must show that name joined to the script's directory.
    for (size_t at; (at = expected.find("{dir}")) != std::string::npos;)
      expected.replace(at, 5, dir_.string());
    // Comparing all of stderr also catches a second message after the right one.
    EXPECT_EQ(stderr_, expected + "\n");
    EXPECT_FALSE(fs::exists(Path("out.cpp"))) << "output written despite the error";
  }
}

TEST_F(Compiler, ErrorInAHeaderNamesTheHeader) {
  Write("ids.h", "#define IDM_A 1\n#define IDM_B IDM_C\n");
  EXPECT_EQ(Compile("#include \"ids.h\"\nMENU 1\nBEGIN\nEND\n"), 1);
  EXPECT_EQ(stderr_, Path("ids.h") + ":2: unknown name 'IDM_C'\n");
}

// The header lies in inc, not beside ok.rc, so only -I can find it. Its guard must make the second
// #include empty, or IDM_A would be defined twice. ID_NONE is -1, the lowest id a menu item may
// have.
TEST_F(Compiler, AcceptsGuardedHeaderTwiceAndFindsFilesInIncludeDirectories) {
  fs::create_directories(Path("inc"));
  Write("inc/ids.h",
        "/* ids */\n#ifndef IDS_H\n#define IDS_H\n#define IDM_A 7\n#define ID_NONE -1\n#endif\n");
  Write("ok.rc",
        "#include \"ids.h\"\n#include \"ids.h\"\n// a menu\nMENU IDM_A\nBEGIN\n"
        "  MENUITEM \"A\", ID_NONE, MIS_BREAK, MIA_DISABLED\nEND\n");
  EXPECT_EQ(Run("-I " + Path("inc") + " " + Path("ok.rc") + " " + Path("out.cpp")), 0) << stderr_;
  EXPECT_EQ(stderr_, "");
  EXPECT_TRUE(fs::exists(Path("out.cpp")));
}

// Status 2 is for a wrong command line, against 1 for refused input. The files named after -X are
// never written, so the option must be refused before they are missed.
TEST_F(Compiler, WrongCommandLineShowsUsage) {
  EXPECT_EQ(Run(Path("only-one.rc")), 2);
  EXPECT_NE(stderr_.find("usage: rc"), std::string::npos);
  EXPECT_EQ(Run("-X a.rc b.cpp"), 2);
}

// With no text read there is no line to name, so the message has the path alone.
TEST_F(Compiler, UnreadableScript) {
  EXPECT_EQ(Run(Path("missing.rc") + " " + Path("out.cpp")), 1);
  EXPECT_EQ(stderr_, Path("missing.rc") + ": cannot read the file\n");
}

// The picture is a std::string because Rows builds it at run time, where a BadScript holds plain
// literals.
struct BadPicture {
  const char* name;
  std::string picture;
  const char* message;
};

// A picture of n rows, each the given row.
std::string Rows(int n, const std::string& row) {
  std::string out;
  for (int i = 0; i < n; ++i) out += row + "\n";
  return out;
}

TEST_F(Compiler, RefusesBadPictures) {
  const std::string row(32, '#');
  const BadPicture cases[] = {
      {"short row", "; icon\n" + Rows(3, row) + std::string(31, '.') + "\n",
       "{file}:5: row has 31 pixels, expected 32"},
      {"unknown pixel", Rows(2, row) + std::string(31, '#') + "x\n",
       "{file}:3: 'x' is not a pixel ('#' black, '.' white, '-' transparent)"},
      {"too few rows", Rows(31, row), "{file}: 31 rows, expected 32"},
      {"too many rows", Rows(33, row), "{file}:33: more than 32 rows"},
  };
  for (const BadPicture& c : cases) {
    // Both output kinds must refuse the same pictures with the same words.
    for (const char* output : {"--pointer", "--png"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + output);
      Write("icon.txt", c.picture);
      fs::remove(Path("icon.out"));
      EXPECT_EQ(Run(std::string(output) + " " + Path("icon.txt") + " " + Path("icon.out")), 1);
      EXPECT_EQ(stderr_, WithFile(c.message, Path("icon.txt")) + "\n");
      EXPECT_FALSE(fs::exists(Path("icon.out")));
    }
  }
}

// Each line holds 16 + 16 pixels and a carriage return, 33 characters, so it passes only if the
// carriage return is not counted as a pixel.
TEST_F(Compiler, PictureWithCarriageReturnsIsAccepted) {
  Write("icon.txt", Rows(32, std::string(16, '#') + std::string(16, '-') + "\r"));
  EXPECT_EQ(Run("--pointer " + Path("icon.txt") + " " + Path("icon.ico")), 0) << stderr_;
  // 32 bytes of headers and colour table, then two masks of 32 rows by 4 bytes: 32 + 128 + 128 =
  // 288.
  EXPECT_EQ(fs::file_size(Path("icon.ico")), 288u);
  EXPECT_EQ(Run("--png " + Path("icon.txt") + " " + Path("icon.png")), 0) << stderr_;
  EXPECT_TRUE(fs::exists(Path("icon.png")));
}

}  // namespace
