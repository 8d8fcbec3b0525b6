// The layers of the tree as one table: which files each folder's sources may include with
// #include "…", and how such an include is found (the including file's folder, then the
// window manager's private folder where the build puts it on the path, then the root).
// Pure functions over paths relative to the repository root; nothing here reads a disk.
#ifndef QUANDREL_TESTS_LAYERING_INCLUDE_RULES_H
#define QUANDREL_TESTS_LAYERING_INCLUDE_RULES_H

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace layering {

// Whether a root-relative path names a file of the tree.
using FileExists = std::function<bool(const std::string& path)>;

// The root-relative path that #include "spelled" in the file from names, found as the
// compiler finds it; empty when no file of the tree is found.
std::string ResolveInclude(std::string_view from, std::string_view spelled,
                           const FileExists& exists);

// The row of the table that governs the file from: its folder (or, for a test harness
// header, the file itself), the longest that matches; empty when no row does.
std::string RowOf(std::string_view from);

// True when the file from may include the file target (both root-relative).
bool IncludeAllowed(std::string_view from, std::string_view target);

// One #include "…" that breaks the layers: where it is and why.
struct Breach {
  std::string file;
  int line = 0;
  std::string text;
};

// The quoted includes of one source text with their line numbers, in order.
struct IncludeLine {
  int line = 0;
  std::string spelled;
};
std::vector<IncludeLine> QuotedIncludes(std::string_view source);

// Every breach in the source text of the file from.
std::vector<Breach> CheckSource(std::string_view from, std::string_view source,
                                const FileExists& exists);

}  // namespace layering

#endif  // QUANDREL_TESTS_LAYERING_INCLUDE_RULES_H
