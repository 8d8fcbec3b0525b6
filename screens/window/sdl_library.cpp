// Shared libraries opened at run time, and SDL's table of functions.
#include "screens/window/sdl_library.h"

#include <dlfcn.h>

namespace screens {
namespace {

// What the dynamic linker said last, without a leading "soname: " (the line names the
// library already).
std::string LinkerError(const char* soname) {
  const char* said = dlerror();
  std::string error = said ? said : "unknown error";
  const std::string prefix = std::string(soname) + ": ";
  if (error.rfind(prefix, 0) == 0) error.erase(0, prefix.size());
  return error;
}

// SDL's table, filled once, or why it could not be.
struct LoadedSdl {
  SdlLibrary table;
  bool loaded = false;
  std::string why;
};

// Opens SDL and finds every function of its table.
LoadedSdl LoadSdl() {
  LoadedSdl loaded;
  SharedLibrary library(kSdlSoname);
  SdlLibrary& table = loaded.table;
  QUANDREL_SDL_FUNCTIONS(QUANDREL_FIND_FUNCTION)
  loaded.loaded = library.Loaded(&loaded.why);
  return loaded;
}

}  // namespace

SharedLibrary::SharedLibrary(const char* soname) : soname_(soname) {
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) error_ = LinkerError(soname);
}

bool SharedLibrary::Loaded(std::string* why) const {
  if (error_.empty()) return true;
  *why = std::string("cannot load ") + soname_ + ": " + error_;
  return false;
}

void* SharedLibrary::Symbol(const char* name) {
  if (!handle_) return nullptr;
  dlerror();  // clears an earlier error
  void* symbol = dlsym(handle_, name);
  if (!symbol && error_.empty()) error_ = LinkerError(soname_);
  return symbol;
}

const SdlLibrary* LoadSdlLibrary(std::string* why) {
  static const LoadedSdl sdl = LoadSdl();
  if (!sdl.loaded) {
    *why = sdl.why;
    return nullptr;
  }
  return &sdl.table;
}

}  // namespace screens
