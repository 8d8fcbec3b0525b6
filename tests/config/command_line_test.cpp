// The program's command line and settings: each option in its forms, each error with its
// line, --help and --version, and every setting's value judged alike whether its option or
// its variable gives it.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_sys.h"

namespace {

using os2::StartPlan;
using Action = StartPlan::Action;
using Variables = std::map<std::string, std::string>;

// The plan for args after the program's name, with the environment given and nothing else.
StartPlan Plan(const std::vector<std::string>& args, const Variables& environment = {}) {
  // PlanStart takes the whole argument vector, whose first element is the program's own name, so
  // Plan({"-s", "none"}) hands over {"quandrel", "-s", "none"}. Without that element the first
  // real argument would stand in the name's place.
  std::vector<std::string> all = {"quandrel"};
  all.insert(all.end(), args.begin(), args.end());
  // PlanStart asks this callback for variables, so a QUANDREL_ or KESTRIN variable set in the
  // shell that runs the tests does not come in through it.
  return config::PlanStart(config::ProgramSettings(), all,
                           [&environment](const char* variable) -> const char* {
                             // The pointer handed back points into the caller's map. That holds
                             // for the default argument too, since the temporary map lives until
                             // the full expression that calls Plan ends.
                             auto it = environment.find(variable);
                             // An unset variable gives nullptr and one set to nothing gives "", as
                             // getenv does. The rows with an empty value depend on that difference
                             // reaching PlanStart.
                             return it == environment.end() ? nullptr : it->second.c_str();
                           });
}

// The line that refuses a value shown as shown: "quandrel: VARIABLE (--OPTION) must be ...".
std::string Refusal(const std::string& variable, const std::string& option,
                    const std::string& wanted, const std::string& shown) {
  // Refusal("QUANDREL_MARKS", "marks", "1 or 0", "2") gives "quandrel: QUANDREL_MARKS (--marks)
  // must be 1 or 0, not '2'". The caller passes shown as it is to be printed, with '?' already in
  // place of each unprintable byte; nothing is replaced here.
  return "quandrel: " + variable + " (--" + option + ") must be " + wanted + ", not '" + shown +
         "'";
}

// The refusals of each setting, for a value shown as shown.
std::string SourceRefused(const std::string& shown) {
  // Expected when the value is neither a known word nor begins with a known prefix. Matching is
  // exact: "SIM", "simulated" and "qemu" without its colon all end up here.
  return Refusal("KESTRIN", "source", "sim, file:PATH, qemu:SOCKET, core:PATH, devmem or none",
                 shown);
}
// Expected when the prefix is right but nothing follows it. For "core:" the middle reads "must be
// core: followed by the path of a core file, as in core:/tmp/guest.core". "qemu:unix:" is reported
// under the prefix "qemu:", so prefix and shown can differ.
std::string SourceLacks(const std::string& prefix, const std::string& what,
                        const std::string& example, const std::string& shown) {
  return Refusal("KESTRIN", "source", prefix + " followed by " + what + ", as in " + example,
                 shown);
}
std::string FileLacksPath(const std::string& shown) {
  return SourceLacks("file:", "the path of a memory file", "file:/tmp/guest.ram", shown);
}
// The screens offered depend on the build: a program built without QUANDREL_WINDOW_SCREEN must not
// name "window" as a choice.
std::string ScreenRefused(const std::string& shown) {
#ifdef QUANDREL_WINDOW_SCREEN
  return Refusal("QUANDREL_SCREEN", "screen", "window or terminal", shown);
#else
  return Refusal("QUANDREL_SCREEN", "screen", "terminal", shown);
#endif
}
// Sixteen hexadecimal digits fill 64 bits, so the 17 digits of "12345678123456789" are refused,
// and so is "0x" with no digit after it.
std::string Cr3Refused(const std::string& shown) {
  return Refusal("QUANDREL_CR3", "cr3",
                 "a hexadecimal number of 1 to 16 digits such as 1000 or 0x2C0A000", shown);
}
// The names are matched in lower case only: "pae" is accepted in Cases, "PAE" is refused.
std::string PagingRefused(const std::string& shown) {
  return Refusal("QUANDREL_PAGING", "paging", "32, pse, pae, 4 or 5", shown);
}
// The line that refuses a CPU given for a source with processor state of its own.
std::string OwnCpus(const std::string& source) {
  // The source is quoted as its whole value, path included, as in KESTRIN=qemu:/tmp/qmp.sock. When
  // no source is given the line says KESTRIN=sim, because that is the default the settings are
  // judged against.
  return "quandrel: QUANDREL_CR3 (--cr3) cannot be given with KESTRIN=" + source +
         ", which has a processor state of its own; it is for file:, devmem and a dump without CPU notes";
}
// These two lines mirror each other: the setting that was given comes first, the one that is
// lacking second.
const char kCr3NeedsPaging[] = "quandrel: QUANDREL_CR3 (--cr3) needs QUANDREL_PAGING (--paging)";
const char kPagingNeedsCr3[] = "quandrel: QUANDREL_PAGING (--paging) needs QUANDREL_CR3 (--cr3)";
// The range is written out here rather than taken from the program, so a change of kMaxScale in
// window_screen.cpp, which ScaleValues puts into the line, has to be made here as well.
std::string ScaleRefused(const std::string& shown) {
  return Refusal("QUANDREL_WINDOW_SCALE", "scale", "a whole number from 1 to 8", shown);
}
std::string MarksRefused(const std::string& shown) {
  return Refusal("QUANDREL_MARKS", "marks", "1 or 0", shown);
}
std::string ThreadsRefused(const std::string& shown) {
  return Refusal("QUANDREL_SEARCH_THREADS", "search-threads", "a whole number from 1 to 8", shown);
}
// The second example in the line has '_' between its digits; the rows of SettingValues also accept
// an apostrophe there, but no separator at the end, as in "1_".
std::string AddressRefused(const std::string& shown) {
  return Refusal("QUANDREL_ADDRESS", "address",
                 "a hexadecimal address such as B8000 or 0x1_0000_0000", shown);
}

struct Case {
  // One command line with the complete plan expected for it. The test compares the last four
  // fields whatever the action is, so a field that does not apply must hold its empty value and
  // not be left to chance.
  std::vector<std::string> args;  // after the program's name
  Variables environment;
  Action action;
  Variables variables;  // kStart: what the options set
  std::string text;     // kRefuse: the line; kPrint: the whole text
  // 0 when the program starts or prints, 2 when it refuses.
  int status;
};

// A command line that starts with the variables given.
Case Run(std::vector<std::string> args, Variables variables, Variables environment = {}) {
  // The variables expected are only those the options set. One that comes from the environment is
  // not repeated: "--paging=pae" with QUANDREL_CR3 in the environment expects QUANDREL_PAGING
  // alone.
  return {std::move(args), std::move(environment), Action::kStart, std::move(variables), "", 0};
}

// A command line that is a usage error with its problem.
Case Wrong(std::vector<std::string> args, const std::string& problem) {
  // A mistake in the form of the command line ends with a pointer to --help; a refused value
  // (Refused) does not, since its line already says what is wanted.
  return {std::move(args), {}, Action::kRefuse, {},
          "quandrel: " + problem + "; see 'quandrel --help'", 2};
}

// A command line whose setting is refused with the line given.
Case Refused(std::vector<std::string> args, std::string line, Variables environment = {}) {
  // The line is compared whole, so it is passed complete, usually from one of the helpers above.
  return {std::move(args), std::move(environment), Action::kRefuse, {}, std::move(line), 2};
}

// A command line that asks for the usage text.
Case Help(std::vector<std::string> args) {
  // The text is taken from UsageText itself, so these cases check when the usage is printed and
  // that it is printed whole. What it says is checked by the Usage tests below.
  return {std::move(args), {}, Action::kPrint, {}, config::UsageText(config::ProgramSettings()),
          0};
}

// A command line that asks for the version.
Case Version(std::vector<std::string> args) {
  return {std::move(args), {}, Action::kPrint, {}, std::string(config::kVersionLine) + "\n", 0};
}

// The cases of every build.
std::vector<Case> Cases() {
  std::vector<Case> cases = {
      Run({}, {}),
      Run({"--"}, {}),
      // --source in each form and each source.
      Run({"-s", "none"}, {{"KESTRIN", "none"}}),
      Run({"-snone"}, {{"KESTRIN", "none"}}),
      Run({"--source=none"}, {{"KESTRIN", "none"}}),
      Run({"--source", "none"}, {{"KESTRIN", "none"}}),
      Run({"--sou=none"}, {{"KESTRIN", "none"}}),
      Run({"--source=sim"}, {{"KESTRIN", "sim"}}),
      Run({"--source=devmem"}, {{"KESTRIN", "devmem"}}),
      Run({"--source=file:/tmp/guest.ram"}, {{"KESTRIN", "file:/tmp/guest.ram"}}),
      Run({"--source=qemu:/tmp/qmp.sock"}, {{"KESTRIN", "qemu:/tmp/qmp.sock"}}),
      Run({"--source=qemu:unix:/tmp/qmp.sock"}, {{"KESTRIN", "qemu:unix:/tmp/qmp.sock"}}),
      Run({"--source=core:/tmp/guest.core"}, {{"KESTRIN", "core:/tmp/guest.core"}}),
      Run({"--source=file:relative"}, {{"KESTRIN", "file:relative"}}),
      // An empty value is the default, as the empty variable is.
      Run({"--source="}, {{"KESTRIN", ""}}),
      Run({"-s", ""}, {{"KESTRIN", ""}}),
      Run({"--source", ""}, {{"KESTRIN", ""}}),
      Run({"--screen", ""}, {{"QUANDREL_SCREEN", ""}}),
      // The other variables.
      Run({"--screen=terminal"}, {{"QUANDREL_SCREEN", "terminal"}}),
      Run({"--marks"}, {{"QUANDREL_MARKS", "1"}}),
      Run({"--address=B8000"}, {{"QUANDREL_ADDRESS", "B8000"}}),
      Run({"--addr", "0x1000123"}, {{"QUANDREL_ADDRESS", "0x1000123"}}),
      Refused({"--address=zz"}, AddressRefused("zz"), {{"QUANDREL_ADDRESS", "B8000"}}),
      Wrong({"--address"}, "option '--address' needs a value"),
      // A repeated option: the last wins, and only its value is judged.
      Run({"-s", "none", "--source=sim", "--screen=window", "--screen=terminal"},
          {{"KESTRIN", "sim"}, {"QUANDREL_SCREEN", "terminal"}}),
      Run({"--source=bogus", "--source=sim"}, {{"KESTRIN", "sim"}}),
      Refused({"--source=sim", "--source=bogus"}, SourceRefused("bogus")),
      // An option wins over its variable, whose value is then not judged.
      Run({"--screen=terminal", "--marks"}, {{"QUANDREL_SCREEN", "terminal"}, {"QUANDREL_MARKS", "1"}},
          {{"QUANDREL_SCREEN", "bogus"}, {"QUANDREL_MARKS", "yes"}}),
      Refused({"--screen=bogus"}, ScreenRefused("bogus"), {{"QUANDREL_SCREEN", "terminal"}}),
      // The settings are judged in their order; the first refusal is the line.
      Refused({}, SourceRefused("bogus"), {{"KESTRIN", "bogus"}, {"QUANDREL_SCREEN", "bogus"}}),
      Refused({"--screen=bogus"}, SourceRefused("bogus"), {{"KESTRIN", "bogus"}}),
      // --help and --version act where they stand.
      Help({"-h"}),
      Help({"--help"}),
      Help({"--he"}),
      Help({"--help", "--frob"}),
      Help({"--source=none", "-h", "extra"}),
      Help({"--source=bogus", "--help"}),
      Version({"-V"}),
      Version({"--version"}),
      Version({"--version", "--help"}),
      // Unknown options.
      Wrong({"--frob"}, "unknown option '--frob'"),
      Wrong({"--frob=1"}, "unknown option '--frob'"),
      Wrong({"-x"}, "unknown option '-x'"),
      Wrong({"--frob", "--help"}, "unknown option '--frob'"),
      Wrong({"--s=x"}, "ambiguous option '--s'"),
      Refused({"-source=sim"}, SourceRefused("ource=sim")),  // -s, then its value
      // Missing values.
      Wrong({"--source"}, "option '--source' needs a value"),
      Wrong({"-s"}, "option '-s' needs a value"),
      Wrong({"--screen"}, "option '--screen' needs a value"),
      // Values where there are none.
      Wrong({"--marks=1"}, "option '--marks' takes no value"),
      Wrong({"--help=x"}, "option '--help' takes no value"),
      Wrong({"--version=2"}, "option '--version' takes no value"),
      // Arguments that are no option.
      Wrong({"extra"}, "unexpected argument 'extra'"),
      Wrong({"--marks", "extra"}, "unexpected argument 'extra'"),
      Wrong({"--", "--help"}, "unexpected argument '--help'"),
      Wrong({"-"}, "unexpected argument '-'"),
      // What a line quotes shows bytes outside printable ASCII as '?'.
      Refused({"--source=\x1b[2J"}, SourceRefused("?[2J")),
      Wrong({"--fr\xc3\xa9"}, "unknown option '--fr\?\?'"),
      // A CPU for a source without its own: both settings, with file: or devmem only.
      Run({"--source=file:/tmp/ram.img", "--cr3=2C0A000", "--paging=4"},
          {{"KESTRIN", "file:/tmp/ram.img"}, {"QUANDREL_CR3", "2C0A000"}, {"QUANDREL_PAGING", "4"}}),
      Run({"--cr3=0x1000", "--paging", "pse"},
          {{"QUANDREL_CR3", "0x1000"}, {"QUANDREL_PAGING", "pse"}}, {{"KESTRIN", "devmem"}}),
      Run({"--paging=pae"}, {{"QUANDREL_PAGING", "pae"}},
          {{"KESTRIN", "file:/tmp/ram.img"}, {"QUANDREL_CR3", "1000"}}),
      Refused({"--source=file:/tmp/ram.img", "--cr3=1000"}, kCr3NeedsPaging),
      Refused({"--source=devmem", "--paging=5"}, kPagingNeedsCr3),
      Refused({}, kPagingNeedsCr3, {{"KESTRIN", "devmem"}, {"QUANDREL_PAGING", "32"}}),
      Refused({"--cr3=1000", "--paging=4"}, OwnCpus("sim")),
      Refused({"--source=sim", "--cr3=1000", "--paging=4"}, OwnCpus("sim")),
      Refused({"--source=qemu:/tmp/qmp.sock", "--cr3=1000", "--paging=4"},
              OwnCpus("qemu:/tmp/qmp.sock")),
      Run({"--cr3=1000", "--paging=32"}, {{"QUANDREL_CR3", "1000"}, {"QUANDREL_PAGING", "32"}},
          {{"KESTRIN", "core:/tmp/vmcore"}}),
      Refused({"--source=file:/tmp/ram.img", "--cr3=1000", "--paging=6"}, PagingRefused("6")),
      Wrong({"-\x01"}, "unknown option '-?'"),
      Wrong({"\x1b]0;title\x07"}, "unexpected argument '?]0;title?'"),
  };
#ifdef QUANDREL_WINDOW_SCREEN
  // These rows need the window screen's own setting. "--sc" is ambiguous here because it begins
  // both --screen and --scale. The scale in the environment is judged even with --screen=terminal,
  // so a bad value is refused although no window would be opened.
  const std::vector<Case> window = {
      Run({"--screen", "window"}, {{"QUANDREL_SCREEN", "window"}}),
      Run({"--scale=3"}, {{"QUANDREL_WINDOW_SCALE", "3"}}),
      Run({"--scale="}, {{"QUANDREL_WINDOW_SCALE", ""}}),
      Run({"-s", "sim", "--screen=window", "--scale=2", "--marks"},
          {{"KESTRIN", "sim"}, {"QUANDREL_SCREEN", "window"}, {"QUANDREL_WINDOW_SCALE", "2"},
           {"QUANDREL_MARKS", "1"}}),
      Run({"--scale=9", "--scale=2"}, {{"QUANDREL_WINDOW_SCALE", "2"}}),
      Refused({"--scale", "9"}, ScaleRefused("9")),
      Refused({"--screen=window"}, ScaleRefused("9"), {{"QUANDREL_WINDOW_SCALE", "9"}}),
      Refused({"--screen=terminal"}, ScaleRefused("9"), {{"QUANDREL_WINDOW_SCALE", "9"}}),
      Wrong({"--sc=2"}, "ambiguous option '--sc'"),
      Wrong({"--scale"}, "option '--scale' needs a value"),
  };
  cases.insert(cases.end(), window.begin(), window.end());
#endif
  return cases;
}

// Runs each case through Plan and compares the whole plan. The checks are EXPECT, not ASSERT, so
// one wrong case does not hide the cases after it.
TEST(CommandLine, EachCaseGivesItsPlan) {
  for (const Case& c : Cases()) {
    // The cases share one set of checks, so a failure would not tell which case it belongs to
    // without this trace. It lasts for one turn of the loop.
    SCOPED_TRACE(::testing::PrintToString(c.args) + " " + ::testing::PrintToString(c.environment));
    StartPlan got = Plan(c.args, c.environment);
    EXPECT_EQ(got.action, c.action);
    // Also compared for a refusal or a printed text, where it must be empty: a plan that does not
    // start must not carry settings.
    EXPECT_EQ(got.variables, c.variables);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.status, c.status);
  }
}

// A value of a setting, and the line that refuses it ("" when it is accepted).
struct SettingValue {
  // Each row is judged with no other setting given, which limits what can be accepted here; see
  // SettingValues.
  std::string variable;
  std::string option;  // the option that takes the value; "" for a switch
  std::string value;
  // This also decides what is expected: an empty refusal means that the plan starts with status 0,
  // any other that it is refused with this line and status 2.
  std::string refusal;
};

// The values of every setting of this build.
std::vector<SettingValue> SettingValues() {
  // The rows sit on the edges of each range: for the threads 1 and 8 pass, 0 and 9 do not, nor do
  // "04" and "4 ". A well-formed QUANDREL_CR3 or QUANDREL_PAGING is absent because either alone is
  // refused for lack of the other or for the default source; the accepted pairs are in Cases. An
  // address of 20 digits is accepted, whereas QUANDREL_CR3 stops at 16.
  std::vector<SettingValue> rows = {
      {"KESTRIN", "source", "", ""},
      {"KESTRIN", "source", "sim", ""},
      {"KESTRIN", "source", "none", ""},
      {"KESTRIN", "source", "devmem", ""},
      {"KESTRIN", "source", "file:/tmp/guest.ram", ""},
      {"KESTRIN", "source", "qemu:/tmp/qmp.sock", ""},
      {"KESTRIN", "source", "qemu:unix:/tmp/qmp.sock", ""},
      {"KESTRIN", "source", "core:guest.core", ""},
      {"KESTRIN", "source", "bogus", SourceRefused("bogus")},
      {"KESTRIN", "source", "SIM", SourceRefused("SIM")},
      {"KESTRIN", "source", "simulated", SourceRefused("simulated")},
      {"KESTRIN", "source", "qemu", SourceRefused("qemu")},
      {"KESTRIN", "source", "FILE:/tmp/x", SourceRefused("FILE:/tmp/x")},
      {"KESTRIN", "source", "file:", FileLacksPath("file:")},
      {"KESTRIN", "source", "core:",
       SourceLacks("core:", "the path of a core file", "core:/tmp/guest.core", "core:")},
      {"KESTRIN", "source", "qemu:",
       SourceLacks("qemu:", "the path of QEMU's QMP socket", "qemu:/tmp/qmp.sock", "qemu:")},
      {"KESTRIN", "source", "qemu:unix:",
       SourceLacks("qemu:", "the path of QEMU's QMP socket", "qemu:/tmp/qmp.sock",
                   "qemu:unix:")},
      {"KESTRIN", "source", "x\x1b]0;title\x07", SourceRefused("x?]0;title?")},
      {"QUANDREL_CR3", "cr3", "", ""},
      {"QUANDREL_CR3", "cr3", "zz", Cr3Refused("zz")},
      {"QUANDREL_CR3", "cr3", "0x", Cr3Refused("0x")},
      {"QUANDREL_CR3", "cr3", "12345678123456789", Cr3Refused("12345678123456789")},
      {"QUANDREL_CR3", "cr3", "-1000", Cr3Refused("-1000")},
      {"QUANDREL_PAGING", "paging", "", ""},
      {"QUANDREL_PAGING", "paging", "64", PagingRefused("64")},
      {"QUANDREL_PAGING", "paging", "PAE", PagingRefused("PAE")},
      {"QUANDREL_SCREEN", "screen", "", ""},
      {"QUANDREL_SCREEN", "screen", "terminal", ""},
      {"QUANDREL_SCREEN", "screen", "bogus", ScreenRefused("bogus")},
      {"QUANDREL_SCREEN", "screen", "Terminal", ScreenRefused("Terminal")},
      {"QUANDREL_SCREEN", "screen", "\x1b]0;x\x07", ScreenRefused("?]0;x?")},
      {"QUANDREL_MARKS", "", "", ""},
      {"QUANDREL_MARKS", "", "1", ""},
      {"QUANDREL_MARKS", "", "0", ""},
      {"QUANDREL_MARKS", "", "2", MarksRefused("2")},
      {"QUANDREL_MARKS", "", "yes", MarksRefused("yes")},
      {"QUANDREL_MARKS", "", "1 ", MarksRefused("1 ")},
      {"QUANDREL_MARKS", "", "01", MarksRefused("01")},
      {"QUANDREL_MARKS", "", "\x1b]0;x\x07\xC3\xA9", MarksRefused("?]0;x?\?\?")},
      {"QUANDREL_ADDRESS", "address", "", ""},
      {"QUANDREL_ADDRESS", "address", "B8000", ""},
      {"QUANDREL_ADDRESS", "address", "0xb8000", ""},
      {"QUANDREL_ADDRESS", "address", "0X1_0000_0000", ""},
      {"QUANDREL_ADDRESS", "address", "3'ffff'ff00", ""},
      {"QUANDREL_ADDRESS", "address", "FFFFFFFFFFFFFFFFFFFF", ""},  // past every space
      {"QUANDREL_ADDRESS", "address", "zz", AddressRefused("zz")},
      {"QUANDREL_ADDRESS", "address", "B8000zz", AddressRefused("B8000zz")},
      {"QUANDREL_ADDRESS", "address", "0x", AddressRefused("0x")},
      {"QUANDREL_ADDRESS", "address", "1_", AddressRefused("1_")},
      {"QUANDREL_ADDRESS", "address", "1 2", AddressRefused("1 2")},
      {"QUANDREL_ADDRESS", "address", "\x1b]0;x\x07", AddressRefused("?]0;x?")},
      {"QUANDREL_SEARCH_THREADS", "search-threads", "", ""},
      {"QUANDREL_SEARCH_THREADS", "search-threads", "1", ""},
      {"QUANDREL_SEARCH_THREADS", "search-threads", "8", ""},
      {"QUANDREL_SEARCH_THREADS", "search-threads", "0", ThreadsRefused("0")},
      {"QUANDREL_SEARCH_THREADS", "search-threads", "9", ThreadsRefused("9")},
      {"QUANDREL_SEARCH_THREADS", "search-threads", "04", ThreadsRefused("04")},
      {"QUANDREL_SEARCH_THREADS", "search-threads", "4 ", ThreadsRefused("4 ")},
      {"QUANDREL_SEARCH_THREADS", "search-threads", "-2", ThreadsRefused("-2")},
  };
#ifdef QUANDREL_WINDOW_SCREEN
  // The refused scales reach ScaleOf's conditions in different ways: "2x" leaves an 'x' unread,
  // "two" has no digits at all, and the twenty nines make strtol return its largest value, which
  // is above 8. The empty value is accepted although ScaleOf gives 0 for it, because empty counts
  // as unset.
  const std::vector<SettingValue> window = {
      {"QUANDREL_SCREEN", "screen", "window", ""},
      {"QUANDREL_SCREEN", "screen", "Window", ScreenRefused("Window")},
      {"QUANDREL_WINDOW_SCALE", "scale", "", ""},
      {"QUANDREL_WINDOW_SCALE", "scale", "1", ""},
      {"QUANDREL_WINDOW_SCALE", "scale", "8", ""},
      {"QUANDREL_WINDOW_SCALE", "scale", "0", ScaleRefused("0")},
      {"QUANDREL_WINDOW_SCALE", "scale", "9", ScaleRefused("9")},
      {"QUANDREL_WINDOW_SCALE", "scale", "2x", ScaleRefused("2x")},
      {"QUANDREL_WINDOW_SCALE", "scale", "-1", ScaleRefused("-1")},
      {"QUANDREL_WINDOW_SCALE", "scale", "two", ScaleRefused("two")},
      {"QUANDREL_WINDOW_SCALE", "scale", "99999999999999999999", ScaleRefused("99999999999999999999")},
      {"QUANDREL_WINDOW_SCALE", "scale", "\x1b]0;x\x07", ScaleRefused("?]0;x?")},
  };
  rows.insert(rows.end(), window.begin(), window.end());
#endif
  return rows;
}

// Gives each value in up to three ways, as the variable, as "--option=value" and as "--option"
// "value", and expects the same verdict and the same line from all of them.
TEST(Settings, EachValueIsJudgedAlikeFromItsOptionAndFromItsVariable) {
  for (const SettingValue& row : SettingValues()) {
    // PrintToString quotes the value and escapes control bytes, so an escape sequence in a row
    // does not act on the terminal that shows a failure.
    SCOPED_TRACE(row.variable + "=" + ::testing::PrintToString(row.value));
    const bool accepted = row.refusal.empty();
    // The plan from the variable must stay first: the loop below tells the ways apart by index, 0
    // for the variable and above 0 for the option.
    std::vector<StartPlan> plans = {Plan({}, {{row.variable, row.value}})};
    // A switch has no option that takes a value: "--marks=1" is a usage error, which Cases covers,
    // so its values can only come from the variable.
    if (!row.option.empty()) {
      plans.push_back(Plan({"--" + row.option + "=" + row.value}));
      // An empty value is passed as an argument of its own, "", which counts as a value and is not
      // a missing one.
      plans.push_back(Plan({"--" + row.option, row.value}));
    }
    for (size_t way = 0; way < plans.size(); ++way) {
      SCOPED_TRACE(way == 0 ? "from the variable" : "from the option");
      const StartPlan& plan = plans[way];
      EXPECT_EQ(plan.action, accepted ? Action::kStart : Action::kRefuse);
      EXPECT_EQ(plan.text, row.refusal);
      EXPECT_EQ(plan.status, accepted ? 0 : 2);
      Variables set;
      // Only a value from an option is among the plan's variables. For QUANDREL_SEARCH_THREADS and
      // "8", way 0 expects an empty map and ways 1 and 2 expect the entry "8". An accepted empty
      // value is expected as an entry too, with "" as its value.
      if (accepted && way > 0) set[row.variable] = row.value;
      EXPECT_EQ(plan.variables, set);
    }
  }
}

// The lines of a text.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the newline, so a newline at the end of the text adds no empty line, while an
  // empty line in the middle is kept as "".
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A line without the spaces it begins with.
std::string Trimmed(const std::string& line) {
  // Only spaces are skipped. For a line that is empty or all spaces this is npos, which must not
  // reach substr, as it would throw.
  const size_t first = line.find_first_not_of(' ');
  return first == std::string::npos ? "" : line.substr(first);
}

// For each setting, finds the line that begins with its option, joins the lines its text runs on
// to, and looks in the result for the variable and the accepted values.
TEST(Usage, EachSettingHasALineWithItsOptionAndItsVariable) {
  const std::vector<std::string> lines = LinesOf(config::UsageText(config::ProgramSettings()));
  // ASSERT, because the next check reads lines[0].
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Usage: quandrel [OPTION]...");
  for (const os2::Setting* setting : config::ProgramSettings()) {
    SCOPED_TRACE(setting->variable);
    // Builds the option as the usage text must spell it. The scale has no letter and the value
    // name "N", which gives "--scale=N"; a setting with a letter gets "-s, " in front; a switch
    // has no "=" part. The search then asks for a space after the spelling, so that a longer one
    // beginning alike is not taken for it.
    std::string spelled = std::string("--") + setting->option;
    if (setting->letter) spelled = std::string("-") + setting->letter + ", " + spelled;
    if (!setting->switch_value) spelled += std::string("=") + setting->value_name;
    size_t at = 0;
    while (at < lines.size() && !Trimmed(lines[at]).starts_with(spelled + " ")) ++at;
    // Ends the test when the search ran off the end, since lines[at] is read next.
    ASSERT_LT(at, lines.size()) << "no line begins with " << spelled;
    // The option's text runs on over the lines that begin with spaces alone.
    std::string text = Trimmed(lines[at]);
    // Steps off the option's own line first, then stops at the next option, at an empty line or at
    // one not indented by two spaces. Joining with a single space lets a phrase that was wrapped
    // between two words be found in one piece below.
    while (++at < lines.size() && lines[at].starts_with("  ") &&
           !Trimmed(lines[at]).starts_with("-")) {
      text += " " + Trimmed(lines[at]);
    }
    // Only the opening parenthesis and the name are looked for, so more may follow the name inside
    // the parentheses.
    EXPECT_NE(text.find(std::string("(") + setting->variable), std::string::npos) << text;
    if (!setting->switch_value) {
      // The wording comes from the setting's own function. For the scale that is ScaleValues,
      // which also words the refusal, so the usage text and the refusal cannot name different
      // ranges unnoticed.
      EXPECT_NE(text.find(setting->values()), std::string::npos) << text;
    }
  }
}

TEST(Usage, EveryLineFitsEightyColumns) {
  for (const std::string& line : LinesOf(config::UsageText(config::ProgramSettings()))) {
    // size() counts bytes, which equals columns as long as the text is plain ASCII. A line of
    // exactly 80 passes.
    EXPECT_LE(line.size(), 80u) << line;
  }
}

// A name used twice would make an option or a variable stand for two settings. insert() reports a
// repeat by giving false in second.
TEST(Settings, EachOptionAndVariableIsNamedOnceAndLeavesHelpAndVersionAlone) {
  // Both sets start with the names --help, --version, -h and -V already use, so a setting that
  // takes one of them fails like any other repeat.
  std::set<std::string> options = {"help", "version"};
  std::set<char> letters = {'h', 'V'};
  std::set<std::string> variables;
  for (const os2::Setting* setting : config::ProgramSettings()) {
    EXPECT_TRUE(options.insert(setting->option).second) << setting->option;
    EXPECT_TRUE(variables.insert(setting->variable).second) << setting->variable;
    // A letter of 0 means the setting has none; several may lack one, so 0 is kept out of the set.
    if (setting->letter) {
      EXPECT_TRUE(letters.insert(setting->letter).second) << setting->letter;
    }
    // The two negations turn the pointers into truth values, so this holds when exactly one is
    // set. The scale has "N" and no switch value: false against true, which passes; both set or
    // both null fails. The usage test above relies on it, as it appends value_name to a string
    // whenever switch_value is null.
    EXPECT_NE(!setting->value_name, !setting->switch_value) << setting->option
        << ": a value's name, or a switch's value";
  }
}

}  // namespace
