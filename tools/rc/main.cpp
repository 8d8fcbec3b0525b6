// rc: the resource compiler of Quandrel's build.
//
//   rc [-I dir]... script.rc out.cpp     compiles a resource script into C++ tables
//   rc --pointer picture.txt out.ico     turns a text picture into an icon file
//   rc --png picture.txt out.png         turns a text picture into a PNG file
//
// Errors are printed as "file:line: message" on standard error, nothing is written, and
// the exit status is 1 (2 for a wrong command line). Compared with the platform's resource
// compiler it knows only the statements of tools/rc/script.h and writes C++, not a
// binary resource file.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/rc/diagnostic.h"
#include "tools/rc/emit.h"
#include "tools/rc/picture.h"
#include "tools/rc/png.h"
#include "tools/rc/script.h"

namespace {

constexpr const char* kUsage =
    "usage: rc [-I dir]... script.rc out.cpp\n"
    "       rc --pointer picture.txt out.ico\n"
    "       rc --png picture.txt out.png\n";

// Writes the bytes to the file, or throws CompileError.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  out.close();
  if (!out) throw rc::CompileError{{path, 0}, "cannot write the file"};
}

// The whole file, or throws CompileError.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw rc::CompileError{{path, 0}, "cannot read the file"};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Compiles the picture into an icon file, or with png into a PNG file.
void CompilePicture(const std::string& picture, bool png, const std::string& out) {
  std::vector<rc::Pixel> pixels = rc::ReadPicture(picture, ReadText(picture));
  std::vector<uint8_t> bytes = png ? rc::PngFromPixels(pixels) : rc::PointerFromPixels(pixels);
  WriteFile(out, std::string(bytes.begin(), bytes.end()));
}

// Compiles the script into a C++ source.
void CompileScript(const std::string& script, const std::vector<std::string>& include_dirs,
                   const std::string& out) {
  std::vector<rc::Resource> resources = rc::ReadScript(script, include_dirs);
  if (resources.empty()) throw rc::CompileError{{script, 0}, "the script defines no resources"};
  WriteFile(out, rc::EmitCpp(resources, std::filesystem::path(script).filename().string()));
}

}  // namespace

// Compiles a resource script into C++ (or, with --pointer or --png, a picture into an
// icon file or a PNG file); errors go to standard error.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 3 && (args[0] == "--pointer" || args[0] == "--png")) {
      CompilePicture(args[1], args[0] == "--png", args[2]);
      return 0;
    }
    std::vector<std::string> include_dirs, files;
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "-I" && i + 1 < args.size()) {
        include_dirs.push_back(args[++i]);
      } else if (!args[i].empty() && args[i][0] == '-') {
        std::cerr << kUsage;
        return 2;
      } else {
        files.push_back(args[i]);
      }
    }
    if (files.size() != 2) {
      std::cerr << kUsage;
      return 2;
    }
    CompileScript(files[0], include_dirs, files[1]);
    return 0;
  } catch (const rc::CompileError& error) {
    std::cerr << rc::FormatError(error) << "\n";
    return 1;
  }
}
