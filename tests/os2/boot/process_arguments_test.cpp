// The process's own arguments as the start-up reads them: split at each NUL, and read
// from a file of that form (a regular file here, written by the test).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os2/boot/process_arguments.h"

namespace {

using Args = std::vector<std::string>;
using namespace std::string_literals;

struct Split {
  std::string bytes;
  Args args;
};

const Split kSplits[] = {
    {""s, {}},
    {"quandrel\0"s, {"quandrel"}},
    {"quandrel\0--scale=9\0-s\0sim\0"s, {"quandrel", "--scale=9", "-s", "sim"}},
    {"quandrel\0\0--source=\0"s, {"quandrel", "", "--source="}},
    {"\0"s, {""}},
    {"quandrel\0cut"s, {"quandrel", "cut"}},  // no NUL after the last argument
    {"quandrel\0\x1b]0;x\x07\0"s, {"quandrel", "\x1b]0;x\x07"}},
};

TEST(ProcessArguments, AreSplitAtEachNul) {
  for (const Split& row : kSplits) {
    EXPECT_EQ(os2::SplitArguments(row.bytes), row.args) << ::testing::PrintToString(row.bytes);
  }
}

// A temporary directory of the test's own, removed at the end.
class ProcessArgumentsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quandrel-args-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(ProcessArgumentsFile, IsReadWhole) {
  std::string bytes = "quandrel\0--source=file:"s + std::string(10000, 'x') + "\0--marks\0"s;
  const std::string path = dir_ + "/cmdline";
  std::ofstream(path, std::ios::binary) << bytes;
  Args args;
  std::string why;
  ASSERT_TRUE(os2::ReadProcessArguments(path.c_str(), &args, &why)) << why;
  EXPECT_EQ(args, (Args{"quandrel", "--source=file:" + std::string(10000, 'x'), "--marks"}));
}

TEST_F(ProcessArgumentsFile, ThatCannotBeReadIsOneLine) {
  const std::string path = dir_ + "/missing";
  Args args = {"left alone"};
  std::string why;
  EXPECT_FALSE(os2::ReadProcessArguments(path.c_str(), &args, &why));
  EXPECT_EQ(why, "cannot read the command line from " + path + ": No such file or directory");
  EXPECT_EQ(args, Args{"left alone"});
}

}  // namespace
