// Golden files: compares text with a file under the source tree and, on a mismatch,
// writes the actual text next to it (NAME.actual) and prints a unified diff. With
// QUANDREL_UPDATE_GOLDEN=1 in the environment the golden file is rewritten instead.
#ifndef QUANDREL_TESTS_GOLDEN_H
#define QUANDREL_TESTS_GOLDEN_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace golden {

// The whole content of a file, or an empty string when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes text to a file; false when it cannot.
inline bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

// The output of diff -u between two files.
inline std::string UnifiedDiff(const std::string& expected, const std::string& actual) {
  std::string command = "diff -u '" + expected + "' '" + actual + "' 2>&1";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
  }
  return out;
}

// Succeeds when actual equals the golden file at relative_path (from the source tree).
inline ::testing::AssertionResult Matches(const std::string& actual,
                                          const std::string& relative_path) {
  std::string path = std::string(QUANDREL_SOURCE_DIR) + "/" + relative_path;
  const char* update = std::getenv("QUANDREL_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    WriteFile(path, actual);
    std::remove((path + ".actual").c_str());
    return ::testing::AssertionSuccess();
  }
  std::string expected = ReadFile(path);
  std::string actual_path = path + ".actual";
  if (expected == actual) {
    std::remove(actual_path.c_str());
    return ::testing::AssertionSuccess();
  }
  WriteFile(actual_path, actual);
  return ::testing::AssertionFailure()
         << relative_path << " differs (actual output in " << actual_path << "):\n"
         << UnifiedDiff(path, actual_path);
}

}  // namespace golden

#endif  // QUANDREL_TESTS_GOLDEN_H
