// The window screen on SDL2.
#include "screens/window/window_screen.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string_view>
#include <vector>

#include "screens/window/cell_pixels.h"
#include "screens/window/display_loss.h"
#include "screens/window/key_translator.h"
#include "screens/window/sdl_library.h"

namespace screens {
namespace {

constexpr int kMaxScale = 8;
constexpr int kMaxCells = 256;     // the desktop's largest size in cells, each way
constexpr int kTitleBarCells = 2;  // room left on the display for the host's decorations

// SDL's video drivers for the user's desktop session: X11 when DISPLAY is set, Wayland
// when WAYLAND_DISPLAY is, X11 alone when neither is (so that the reason is one plain line,
// without the Wayland library's complaints).
std::string SessionVideoDrivers() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool has_x11 = x11 && *x11;
  const bool has_wayland = wayland && *wayland;
  if (has_x11 && has_wayland) return "x11,wayland";
  return has_wayland ? "wayland" : "x11";
}

class SdlWindowScreen final : public WindowScreen {
 public:
  // A screen drawing with font through sdl, which is running; Open makes its window.
  SdlWindowScreen(const SdlLibrary& sdl, const WindowOptions& options, const Font8x8& font)
      : sdl_(sdl), scale_(options.scale), font_(font) {}

  // Closes the window and ends SDL.
  ~SdlWindowScreen() override {
    if (texture_) sdl_.SDL_DestroyTexture(texture_);
    if (renderer_) sdl_.SDL_DestroyRenderer(renderer_);
    if (window_) sdl_.SDL_DestroyWindow(window_);
    sdl_.SDL_Quit();
  }

  // Opens the window and its renderer; false with *why.
  bool Open(const WindowOptions& options, std::string* why) {
    const int cell_px = kCellPixels * scale_;
    int cols = std::min(options.cols, kMaxCells);
    int rows = std::min(options.rows, kMaxCells);
    SDL_Rect usable;
    if (sdl_.SDL_GetDisplayUsableBounds(0, &usable) == 0) {
      cols = std::clamp(usable.w / cell_px, 1, cols);
      rows = std::clamp(usable.h / cell_px - kTitleBarCells, 1, rows);
    }
    window_ = sdl_.SDL_CreateWindow("Quandrel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    cols * cell_px, rows * cell_px,
                                    SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window_) renderer_ = sdl_.SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) {
      *why = std::string("cannot open a window: ") + sdl_.SDL_GetError();
      return false;
    }
    sdl_.SDL_SetWindowMinimumSize(window_, cell_px, cell_px);
    sdl_.SDL_SetWindowMaximumSize(window_, kMaxCells * cell_px, kMaxCells * cell_px);
    sdl_.SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
    sdl_.SDL_StartTextInput();
    UpdateDesktopSize();
    sdl_.SDL_RenderSetLogicalSize(renderer_, cols_ * kCellPixels, rows_ * kCellPixels);
    sdl_.SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    sdl_.SDL_RenderClear(renderer_);
    sdl_.SDL_RenderPresent(renderer_);
    return true;
  }

  // SDL's id of the window.
  uint32_t HostWindowId() const override { return sdl_.SDL_GetWindowID(window_); }

  // The host window's title follows the program's.
  void SetTitle(const std::string& title) override {
    sdl_.SDL_SetWindowTitle(window_, title.c_str());
  }

  // The desktop's size, from the window's.
  DesktopSize Size() const override {
    return {cols_, rows_, cols_ * kCellPixels, rows_ * kCellPixels};
  }

  // Draws the cells that differ from the grid presented last, and shows the window only
  // when some did.
  void Present(const CellGrid& grid) override {
    if (grid.cols <= 0 || grid.rows <= 0) return;
    if (!texture_ || grid.cols != shown_.cols || grid.rows != shown_.rows) {
      // A new size: everything is drawn into a new texture.
      shown_ = grid;
      pixels_.assign(static_cast<size_t>(grid.cols) * grid.rows * kCellPixels * kCellPixels, 0);
      for (int row = 0; row < grid.rows; ++row) {
        for (int col = 0; col < grid.cols; ++col) DrawShownCell(col, row);
      }
      sdl_.SDL_RenderSetLogicalSize(renderer_, grid.cols * kCellPixels, grid.rows * kCellPixels);
      if (MakeTexture()) Show();
      return;
    }
    int left = grid.cols, right = -1, top = grid.rows, bottom = -1;
    for (int row = 0; row < grid.rows; ++row) {
      for (int col = 0; col < grid.cols; ++col) {
        const Cell& cell = grid.at(col, row);
        if (cell == shown_.at(col, row)) continue;
        shown_.at(col, row) = cell;
        DrawShownCell(col, row);
        left = std::min(left, col);
        right = std::max(right, col);
        top = std::min(top, row);
        bottom = std::max(bottom, row);
      }
    }
    if (right < 0) return;
    const SDL_Rect changed = {left * kCellPixels, top * kCellPixels,
                              (right - left + 1) * kCellPixels, (bottom - top + 1) * kCellPixels};
    sdl_.SDL_UpdateTexture(texture_, &changed, PixelsAt(left, top), shown_.cols * kCellPixels * 4);
    Show();
  }

  // Hands out the next event SDL's events make, waiting for them up to timeout_ms.
  bool WaitEvent(int timeout_ms, Event* event) override {
    const Uint64 deadline = sdl_.SDL_GetTicks64() + static_cast<Uint64>(std::max(timeout_ms, 0));
    while (pending_.empty()) {
      SDL_Event sdl;
      int got = 0;
      if (timeout_ms < 0) {
        got = sdl_.SDL_WaitEvent(&sdl);
      } else {
        const Uint64 now = sdl_.SDL_GetTicks64();
        const int left_ms = now < deadline ? static_cast<int>(deadline - now) : 0;
        got = left_ms > 0 ? sdl_.SDL_WaitEventTimeout(&sdl, left_ms) : sdl_.SDL_PollEvent(&sdl);
      }
      if (!got) return false;
      Translate(sdl);
    }
    *event = pending_.front();
    pending_.pop_front();
    return true;
  }

 private:
  // The first pixel of a cell in the pixel copy of what is shown.
  uint32_t* PixelsAt(int col, int row) {
    return &pixels_[(static_cast<size_t>(row) * kCellPixels * shown_.cols + col) * kCellPixels];
  }

  // Draws a cell of the shown grid into the pixel copy.
  void DrawShownCell(int col, int row) {
    DrawCell(font_, shown_.at(col, row), PixelsAt(col, row), shown_.cols * kCellPixels);
  }

  // Makes the texture for the shown grid's size, filled with its pixels; false when the
  // renderer cannot make one.
  bool MakeTexture() {
    if (texture_) sdl_.SDL_DestroyTexture(texture_);
    texture_ = sdl_.SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                      SDL_TEXTUREACCESS_STREAMING, shown_.cols * kCellPixels,
                                      shown_.rows * kCellPixels);
    if (!texture_) return false;
    sdl_.SDL_UpdateTexture(texture_, nullptr, pixels_.data(), shown_.cols * kCellPixels * 4);
    return true;
  }

  // Puts the texture on the window.
  void Show() {
    sdl_.SDL_RenderClear(renderer_);
    sdl_.SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    sdl_.SDL_RenderPresent(renderer_);
  }

  // Takes the desktop's size in cells from the window's size, at most kMaxCells each
  // way; true when it changed.
  bool UpdateDesktopSize() {
    int width = 0;
    int height = 0;
    sdl_.SDL_GetWindowSize(window_, &width, &height);
    const int cell_px = kCellPixels * scale_;
    const int cols = std::clamp(width / cell_px, 1, kMaxCells);
    const int rows = std::clamp(height / cell_px, 1, kMaxCells);
    const bool changed = cols != cols_ || rows != rows_;
    cols_ = cols;
    rows_ = rows;
    return changed;
  }

  // Gives the window its largest size back when it has grown past it: a window manager
  // keeps it within, but another client may resize it directly, and drawing into a window
  // that large fails (Mesa's software renderer cannot send the X server a picture of it).
  void KeepWithinLargestSize() {
    int width = 0;
    int height = 0;
    sdl_.SDL_GetWindowSize(window_, &width, &height);
    const int largest_px = kMaxCells * kCellPixels * scale_;
    if (width > largest_px || height > largest_px) {
      sdl_.SDL_SetWindowSize(window_, std::min(width, largest_px), std::min(height, largest_px));
    }
  }

  // Queues an event that carries nothing but its kind.
  void Push(Event::Kind kind) {
    Event event;
    event.kind = kind;
    pending_.push_back(event);
  }

  // Queues a keystroke.
  void PushKey(const KeyInput& key) {
    Event event;
    event.kind = Event::Kind::Key;
    event.key = key;
    pending_.push_back(event);
  }

  // Queues a mouse event at the mouse's position.
  void PushMouse(MouseInput::Action action, int button) {
    Event event;
    event.kind = Event::Kind::Mouse;
    event.mouse = {action, button, mouse_x_, mouse_y_};
    pending_.push_back(event);
  }

  // Remembers a mouse position, in desktop pixels, kept inside the desktop.
  void MoveMouse(int x, int y) {
    mouse_x_ = std::clamp(x, 0, cols_ * kCellPixels - 1);
    mouse_y_ = std::clamp(y, 0, rows_ * kCellPixels - 1);
  }

  // Takes the next queued SDL event when it is of the given type and passes match.
  template <typename Match>
  bool TakeNextIf(Uint32 type, SDL_Event* next, Match match) {
    if (sdl_.SDL_PeepEvents(next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) {
      return false;
    }
    if (next->type != type || !match(*next)) return false;
    return sdl_.SDL_PeepEvents(next, 1, SDL_GETEVENT, type, type) == 1;
  }

  // The window has the keyboard again. SDL follows this at once with presses of the
  // modifiers held meanwhile (Alt of an Alt+Tab); none of them is a lone key.
  void GainFocus() {
    keys_.Interrupt();
    SDL_Event waiting[16];
    const int count = sdl_.SDL_PeepEvents(waiting, 16, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN);
    for (int i = 0; i < count; ++i) keys_.HeldBeforeFocus(waiting[i].key.keysym.scancode);
  }

  // True for the window events after which the window must be given its picture again: a
  // new size, uncovered, shown or restored (SDL draws nothing while it is minimized).
  static bool NeedsPictureAgain(Uint8 window_event) {
    return window_event == SDL_WINDOWEVENT_SIZE_CHANGED ||
           window_event == SDL_WINDOWEVENT_EXPOSED || window_event == SDL_WINDOWEVENT_SHOWN ||
           window_event == SDL_WINDOWEVENT_RESTORED;
  }

  // True when the window's loss of the keyboard is waiting among the next events.
  bool FocusLeaving() const {
    SDL_Event waiting[16];
    const int count =
        sdl_.SDL_PeepEvents(waiting, 16, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < count; ++i) {
      if (waiting[i].window.event == SDL_WINDOWEVENT_FOCUS_LOST) return true;
    }
    return false;
  }

  // Turns one SDL event into the platform's events, if it makes any.
  void Translate(const SDL_Event& sdl) {
    SDL_Event next;
    switch (sdl.type) {
      case SDL_QUIT:
        if (WaylandDisplayLost(sdl_, window_)) EndProcessForLostDisplay();
        Push(Event::Kind::Close);
        break;
      case SDL_WINDOWEVENT:
        if (sdl.window.event == SDL_WINDOWEVENT_CLOSE) Push(Event::Kind::Close);
        if (sdl.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) GainFocus();
        if (sdl.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          KeepWithinLargestSize();
          if (UpdateDesktopSize()) Push(Event::Kind::Resize);
        }
        if (NeedsPictureAgain(sdl.window.event) && texture_) Show();
        break;
      case SDL_RENDER_DEVICE_RESET:
        if (texture_ && MakeTexture()) Show();
        break;
      case SDL_KEYDOWN:
        if (std::optional<KeyInput> key = keys_.KeyDown(sdl.key)) {
          // Repeats already waiting behind a repeat make one message with their count.
          auto same_repeat = [&](const SDL_Event& e) {
            return e.key.repeat && e.key.keysym.scancode == sdl.key.keysym.scancode &&
                   e.key.keysym.mod == sdl.key.keysym.mod;
          };
          while (sdl.key.repeat && key->repeat < 255 &&
                 TakeNextIf(SDL_KEYDOWN, &next, same_repeat)) {
            ++key->repeat;
          }
          PushKey(*key);
        }
        break;
      case SDL_KEYUP:
        // SDL releases the keys held when the window loses the keyboard, just before it
        // says so; such a release is no lone key.
        if (FocusLeaving()) keys_.Interrupt();
        if (std::optional<KeyInput> key = keys_.KeyUp(sdl.key)) PushKey(*key);
        break;
      case SDL_TEXTINPUT:
        for (const KeyInput& key : keys_.Text(sdl.text.text)) PushKey(key);
        break;
      case SDL_MOUSEMOTION: {
        // Only the last of the movements already waiting counts.
        SDL_MouseMotionEvent motion = sdl.motion;
        while (TakeNextIf(SDL_MOUSEMOTION, &next, [](const SDL_Event&) { return true; })) {
          motion = next.motion;
        }
        MoveMouse(motion.x, motion.y);
        PushMouse(MouseInput::Action::Move, 1);
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        static constexpr int kButtons[] = {0, 1, 3, 2};  // SDL's left, middle, right
        if (sdl.button.button >= std::size(kButtons)) break;
        MoveMouse(sdl.button.x, sdl.button.y);
        if (sdl.type == SDL_MOUSEBUTTONDOWN) keys_.Interrupt();
        PushMouse(sdl.type == SDL_MOUSEBUTTONDOWN ? MouseInput::Action::Press
                                                  : MouseInput::Action::Release,
                  kButtons[sdl.button.button]);
        break;
      }
      case SDL_MOUSEWHEEL: {
        int steps = sdl.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -sdl.wheel.y : sdl.wheel.y;
        for (; steps > 0; --steps) PushMouse(MouseInput::Action::WheelUp, 1);
        for (; steps < 0; ++steps) PushMouse(MouseInput::Action::WheelDown, 1);
        break;
      }
      default:
        break;
    }
  }

  const SdlLibrary& sdl_;
  const int scale_;
  const Font8x8 font_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int cols_ = 0;  // the desktop's size, from the window's
  int rows_ = 0;
  CellGrid shown_;                // the grid last presented
  std::vector<uint32_t> pixels_;  // shown_ in pixels, the texture's content
  std::deque<Event> pending_;
  KeyTranslator keys_;
  int mouse_x_ = 0;
  int mouse_y_ = 0;
};

}  // namespace

std::unique_ptr<WindowScreen> OpenWindowScreen(const WindowOptions& options, std::string* why) {
  Font8x8 font{};
  if (!LoadCp437Font(options.font_dir, &font, why)) return nullptr;
  const SdlLibrary* sdl = LoadSdlLibrary(why);
  if (!sdl) return nullptr;
  // The desktop session's drivers only, unless SDL_VIDEODRIVER names one; a desktop
  // program that leaves the screen saver and the compositor alone; crisp pixels.
  sdl->SDL_SetHint(SDL_HINT_VIDEODRIVER, SessionVideoDrivers().c_str());
  sdl->SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  sdl->SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  sdl->SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  sdl->SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  if (sdl->SDL_Init(SDL_INIT_VIDEO) != 0) {
    *why = std::string("cannot open a window: ") + sdl->SDL_GetError();
    sdl->SDL_Quit();
    return nullptr;
  }
  if (!WatchForLostDisplay(*sdl, why)) {
    sdl->SDL_Quit();
    return nullptr;
  }
  auto screen = std::make_unique<SdlWindowScreen>(*sdl, options, font);
  if (!screen->Open(options, why)) return nullptr;
  return screen;
}

namespace {

// The scale a setting's value names, a whole number from 1 to kMaxScale; 0 for none.
int ScaleOf(const std::string& value) {
  char* end = nullptr;
  const long scale = std::strtol(value.c_str(), &end, 10);
  return value.empty() || *end || scale < 1 || scale > kMaxScale ? 0 : static_cast<int>(scale);
}

// The scales in words.
std::string ScaleValues() { return "a whole number from 1 to " + std::to_string(kMaxScale); }

// True when value names a scale.
bool ScaleWellFormed(std::string_view value, std::string* wanted) {
  if (ScaleOf(std::string(value))) return true;
  *wanted = ScaleValues();
  return false;
}

}  // namespace

constinit const os2::Setting kScaleSetting = {
    "QUANDREL_WINDOW_SCALE", "scale", 0, "N", nullptr,
    "draw the window's cells at N times their size", ScaleValues, ScaleWellFormed};

std::unique_ptr<Screen> MakeWindowScreen(std::string* why) {
  WindowOptions options;
  const char* scale = std::getenv(kScaleSetting.variable);
  if (scale && *scale) {
    options.scale = ScaleOf(scale);
    if (!options.scale) {
      *why = std::string(kScaleSetting.variable) + " must be " + ScaleValues() + ", not '" +
             scale + "'";
      return nullptr;
    }
  }
  return OpenWindowScreen(options, why);
}

}  // namespace screens
