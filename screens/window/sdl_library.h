// SDL2 loaded when a window screen is made, not when the program starts: the program is
// not linked with SDL, so that a viewer on another screen never maps SDL and the many
// libraries under it (sound, the desktop's protocols, D-Bus ...). The window screen calls
// SDL through the table of functions here; SDL's headers still give the types.
//
// SharedLibrary loads any installed library by its run-time name (soname) the same way;
// display_loss.cpp loads Xlib and the Wayland client library with it.
#ifndef QUANDREL_SCREENS_WINDOW_SDL_LIBRARY_H
#define QUANDREL_SCREENS_WINDOW_SDL_LIBRARY_H

#include <SDL.h>
#include <SDL_syswm.h>

#include <string>

namespace screens {

// One shared library, opened for the rest of the process (never closed: what it made
// may outlive the caller), and its functions found by name.
class SharedLibrary {
 public:
  // Opens the library named soname, as the dynamic linker finds it.
  explicit SharedLibrary(const char* soname);

  // Sets *function to the library's function of that name; nullptr, and the library
  // counts as not loaded, when it has none.
  template <typename Function>
  void Find(const char* name, Function* function) {
    *function = reinterpret_cast<Function>(Symbol(name));
  }

  // True when the library opened and had every function asked for; otherwise false with
  // "cannot load SONAME: what the dynamic linker said" in *why.
  bool Loaded(std::string* why) const;

 private:
  // The address of the named symbol, nullptr when the library has none.
  void* Symbol(const char* name);

  const char* soname_;
  void* handle_ = nullptr;
  std::string error_;  // the dynamic linker's first complaint, empty when none
};

// A member for a function of a table: a pointer of the function's own type, named as it.
#define QUANDREL_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
// The statement that finds a table's member in the SharedLibrary `library`.
#define QUANDREL_FIND_FUNCTION(name) library.Find(#name, &table.name);

// The functions of SDL the window screen calls, each named once here.
#define QUANDREL_SDL_FUNCTIONS(F)                                                         \
  F(SDL_CreateRenderer) F(SDL_CreateTexture) F(SDL_CreateWindow) F(SDL_DestroyRenderer)   \
  F(SDL_DestroyTexture) F(SDL_DestroyWindow) F(SDL_GetCurrentVideoDriver)                 \
  F(SDL_GetDisplayUsableBounds) F(SDL_GetError) F(SDL_GetTicks64) F(SDL_GetWindowID)      \
  F(SDL_GetWindowSize) F(SDL_GetWindowWMInfo) F(SDL_Init) F(SDL_PeepEvents)               \
  F(SDL_PollEvent) F(SDL_Quit) F(SDL_RenderClear) F(SDL_RenderCopy) F(SDL_RenderPresent)  \
  F(SDL_RenderSetIntegerScale) F(SDL_RenderSetLogicalSize) F(SDL_SetHint)                 \
  F(SDL_SetRenderDrawColor) F(SDL_SetWindowMaximumSize) F(SDL_SetWindowMinimumSize)       \
  F(SDL_SetWindowSize) F(SDL_SetWindowTitle) F(SDL_StartTextInput) F(SDL_UpdateTexture)   \
  F(SDL_WaitEvent) F(SDL_WaitEventTimeout)

// SDL's functions, under SDL's own names: sdl.SDL_CreateWindow(...).
struct SdlLibrary {
  QUANDREL_SDL_FUNCTIONS(QUANDREL_FUNCTION_POINTER)
};

// The run-time name of the SDL library loaded.
inline constexpr char kSdlSoname[] = "libSDL2-2.0.so.0";

// SDL, loaded on the first call and kept for the process; nullptr with one plain line in
// *why ("cannot load libSDL2-2.0.so.0: ...") when it cannot be loaded.
const SdlLibrary* LoadSdlLibrary(std::string* why);

}  // namespace screens

#endif  // QUANDREL_SCREENS_WINDOW_SDL_LIBRARY_H
