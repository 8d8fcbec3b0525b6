// Reads a resource script: directives, statements and values.
#include "tools/rc/script.h"

#include <os2.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tools/rc/lexer.h"
#include "tools/rc/symbols.h"

namespace rc {
namespace {

constexpr int kMaxIncludeDepth = 16;

// A #define: its value, if it has one, and where it was written.
struct Define {
  bool has_value = false;
  int64_t value = 0;
  Place place;
};

// What all files of one script share.
struct ScriptState {
  std::vector<std::string> include_dirs;
  std::map<std::string, Define> defines;
  uint16_t codepage = 0;
  std::vector<Resource> resources;
};

// A control statement with a fixed class and a default style.
struct ControlKind {
  const char* keyword;
  const char* wc;
  uint32_t style;
};

const ControlKind kControlKinds[] = {
    {"CTEXT", WC_STATIC, SS_TEXT | DT_CENTER | WS_GROUP | WS_VISIBLE},
    {"LTEXT", WC_STATIC, SS_TEXT | DT_LEFT | WS_GROUP | WS_VISIBLE},
    {"ENTRYFIELD", WC_ENTRYFIELD, ES_LEFT | WS_TABSTOP | WS_VISIBLE},
    {"PUSHBUTTON", WC_BUTTON, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
    {"DEFPUSHBUTTON", WC_BUTTON, BS_PUSHBUTTON | BS_DEFAULT | WS_TABSTOP | WS_VISIBLE},
    {"ICON", WC_STATIC, SS_ICON | WS_VISIBLE},
    {"CONTROL", nullptr, 0},
};

struct AccelOption {
  const char* keyword;
  uint16_t flag;
};

const AccelOption kAccelOptions[] = {
    {"CHAR", AF_CHAR},       {"VIRTUALKEY", AF_VIRTUALKEY}, {"SCANCODE", AF_SCANCODE},
    {"SHIFT", AF_SHIFT},     {"CONTROL", AF_CONTROL},       {"ALT", AF_ALT},
    {"LONEKEY", AF_LONEKEY}, {"SYSCOMMAND", AF_SYSCOMMAND}, {"HELP", AF_HELP},
};

// The statement keyword of a resource kind, for messages.
const char* KindKeyword(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::kPointer:
      return "POINTER";
    case ResourceKind::kMenu:
      return "MENU";
    case ResourceKind::kAccelTable:
      return "ACCELTABLE";
    case ResourceKind::kDialog:
      break;
  }
  return "DLGTEMPLATE";
}

// The whole content of a file, or false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  *content = out.str();
  return true;
}

// Parses one file of the script; #include starts another Parser on the same state.
class Parser {
 public:
  Parser(ScriptState& state, std::string file, int depth)
      : state_(state), file_(std::move(file)), depth_(depth) {}

  // Reads the file's text and every directive and statement in it.
  void Run(const std::string& source) {
    tokens_ = Lex(file_, source);
    while (Peek().kind != TokenKind::kEnd) {
      if (IsPunct(Peek(), "#")) {
        Directive();
      } else {
        Statement();
      }
    }
    if (!skipping_.empty()) {
      const Condition& open = skipping_.back();
      throw CompileError{{file_, open.line}, "#" + open.directive + " without #endif"};
    }
  }

 private:
  // ---- tokens ----

  // The next token; inside a directive, the end of its line reads as the end of file.
  const Token& Peek() const {
    const Token& t = tokens_[pos_];
    if (directive_line_ != 0 && t.line != directive_line_) return end_of_line_;
    return t;
  }

  // Takes the next token (the end stays the end).
  const Token& Next() {
    const Token& t = Peek();
    if (t.kind != TokenKind::kEnd) ++pos_;
    return t;
  }

  // Whether the token is the punctuation p.
  static bool IsPunct(const Token& t, const char* p) {
    return t.kind == TokenKind::kPunct && t.text == p;
  }

  // Whether the token is the given name.
  static bool IsName(const Token& t, const char* name) {
    return t.kind == TokenKind::kName && t.text == name;
  }

  // Stops with the message at the token's line (a directive's own line at its end).
  [[noreturn]] void Fail(const Token& at, const std::string& message) const {
    int line = at.line != 0 ? at.line : directive_line_ != 0 ? directive_line_ : tokens_[pos_].line;
    throw CompileError{{file_, line}, message};
  }

  // Stops because the next token is not what the grammar wants here.
  [[noreturn]] void Expected(const std::string& what) const {
    Fail(Peek(), "expected " + what + ", found " + Describe(Peek()));
  }

  // Takes the punctuation p or stops.
  void ExpectPunct(const char* p) {
    if (!IsPunct(Peek(), p)) Expected(std::string("'") + p + "'");
    Next();
  }

  // Takes the keyword or stops.
  void ExpectName(const char* name) {
    if (!IsName(Peek(), name)) Expected(name);
    Next();
  }

  // Takes a string and answers its bytes, or stops.
  std::string ExpectString(const char* what) {
    if (Peek().kind != TokenKind::kString) Expected(what);
    return Next().text;
  }

  // Answers whether a ',' follows, and moves past it.
  bool Comma() {
    if (!IsPunct(Peek(), ",")) return false;
    Next();
    return true;
  }

  // ---- values ----

  // One term: a number or a name, optionally negated.
  int64_t Term() {
    bool negative = false;
    if (IsPunct(Peek(), "-")) {
      Next();
      negative = true;
    }
    const Token& t = Peek();
    int64_t value = 0;
    if (t.kind == TokenKind::kNumber) {
      value = t.number;
    } else if (t.kind == TokenKind::kName) {
      value = NameValue(t);
    } else {
      Expected("a number or a name");
    }
    Next();
    return negative ? -value : value;
  }

  // The value of a #define or of a platform constant.
  int64_t NameValue(const Token& t) const {
    auto it = state_.defines.find(t.text);
    if (it != state_.defines.end()) {
      if (!it->second.has_value) Fail(t, "'" + t.text + "' has no value");
      return it->second.value;
    }
    int64_t value = 0;
    if (!PlatformConstant(t.text, &value)) Fail(t, "unknown name '" + t.text + "'");
    return value;
  }

  // Terms joined by '|'.
  int64_t Expression() {
    int64_t value = Term();
    while (IsPunct(Peek(), "|")) {
      Next();
      value |= Term();
    }
    return value;
  }

  // An expression whose value lies in [low, high]; what names it in the message.
  int64_t Ranged(const char* what, int64_t low, int64_t high) {
    Token at = Peek();
    int64_t value = Expression();
    if (value < low || value > high) {
      Fail(at, std::string(what) + " must be " + std::to_string(low) + " to " +
                   std::to_string(high) + ", found " + std::to_string(value));
    }
    return value;
  }

  // A 16-bit field: -1 stands for 0xFFFF.
  uint16_t Word(const char* what) { return static_cast<uint16_t>(Ranged(what, -1, 0xFFFF)); }

  // A signed 16-bit position or size.
  int16_t Coordinate(const char* what) {
    return static_cast<int16_t>(Ranged(what, -32768, 32767));
  }

  // A 32-bit style or set of flags.
  uint32_t Style() { return static_cast<uint32_t>(Ranged("a style", 0, 0xFFFFFFFFLL)); }

  // The id of a resource, 1 to 65535.
  uint16_t ResourceId() { return static_cast<uint16_t>(Ranged("a resource id", 1, 0xFFFF)); }

  // ---- directives ----

  // One # line: conditionals always, the others only outside a left-out region.
  void Directive() {
    const Token& hash = Next();
    if (!hash.line_start) Fail(hash, "'#' must begin a line");
    directive_line_ = hash.line;
    if (Peek().kind != TokenKind::kName) Expected("a directive name");
    Token name = Next();
    bool skip_before = Skipping();
    if (name.text == "ifdef" || name.text == "ifndef") {
      if (Peek().kind != TokenKind::kName) Expected("a name");
      bool defined = state_.defines.count(Next().text) != 0;
      skipping_.push_back({name.text == "ifdef" ? !defined : defined, name.line, name.text});
    } else if (name.text == "endif") {
      if (skipping_.empty()) Fail(name, "#endif without #ifdef or #ifndef");
      skipping_.pop_back();
    } else if (skip_before) {
      while (Peek().kind != TokenKind::kEnd) Next();
    } else if (name.text == "define") {
      DefineDirective();
    } else if (name.text == "include") {
      IncludeDirective();
    } else {
      Fail(name, "unknown directive '#" + name.text + "'");
    }
    if (Peek().kind != TokenKind::kEnd) Fail(Peek(), "unexpected " + Describe(Peek()));
    directive_line_ = 0;
    if (Skipping()) SkipToDirective();
  }

  // Whether an open conditional leaves the current lines out.
  bool Skipping() const {
    for (const Condition& c : skipping_)
      if (c.skip) return true;
    return false;
  }

  // Moves past a region left out by #ifdef/#ifndef, up to its next directive.
  void SkipToDirective() {
    while (tokens_[pos_].kind != TokenKind::kEnd &&
           !(IsPunct(tokens_[pos_], "#") && tokens_[pos_].line_start)) {
      ++pos_;
    }
  }

  // #define NAME [value]: a name is defined once, and never one of the platform's.
  void DefineDirective() {
    if (Peek().kind != TokenKind::kName) Expected("a name to define");
    Token name = Next();
    int64_t ignored = 0;
    if (PlatformConstant(name.text, &ignored)) {
      Fail(name, "'" + name.text + "' is a constant of the platform");
    }
    auto it = state_.defines.find(name.text);
    if (it != state_.defines.end()) {
      Fail(name, "'" + name.text + "' is already defined at " + FormatPlace(it->second.place));
    }
    Define define;
    define.place = {file_, name.line};
    if (Peek().kind != TokenKind::kEnd) {
      define.has_value = true;
      define.value = Expression();
    }
    state_.defines[name.text] = define;
  }

  // #include "file": the file is read as part of the script, here.
  void IncludeDirective() {
    Token at = Peek();
    std::string name = ExpectString("a file name in double quotes");
    if (depth_ >= kMaxIncludeDepth) Fail(at, "#include nested too deeply");
    std::string path = Locate(at, name);
    std::string source;
    if (!ReadWholeFile(path, &source)) Fail(at, "cannot read '" + path + "'");
    Parser(state_, path, depth_ + 1).Run(source);
  }

  // The path of a named file: beside this file, else in the include directories.
  std::string Locate(const Token& at, const std::string& name) const {
    namespace fs = std::filesystem;
    std::vector<fs::path> candidates;
    if (fs::path(name).is_absolute()) {
      candidates.push_back(name);
    } else {
      candidates.push_back(fs::path(file_).parent_path() / name);
      for (const std::string& dir : state_.include_dirs) candidates.push_back(fs::path(dir) / name);
    }
    for (const fs::path& p : candidates) {
      std::error_code ec;
      if (fs::is_regular_file(p, ec)) return p.string();
    }
    Fail(at, "cannot find '" + name + "'");
  }

  // ---- statements ----

  // One statement at the top level of a file.
  void Statement() {
    const Token& t = Peek();
    if (t.kind != TokenKind::kName) Expected("a statement");
    if (t.text == "CODEPAGE") {
      Next();
      state_.codepage = static_cast<uint16_t>(Ranged("a code page", 1, 0xFFFF));
    } else if (t.text == "POINTER") {
      PointerStatement();
    } else if (t.text == "MENU") {
      MenuStatement();
    } else if (t.text == "ACCELTABLE") {
      AccelTableStatement();
    } else if (t.text == "DLGTEMPLATE") {
      DialogStatement();
    } else {
      Fail(t, "unknown statement '" + t.text + "'");
    }
  }

  // Starts a resource of the given kind: the keyword, then its id, unique for its kind.
  Resource Begin(ResourceKind kind) {
    Token keyword = Next();
    Resource r{kind};
    r.place = {file_, keyword.line};
    r.id = ResourceId();
    r.codepage = state_.codepage;
    for (const Resource& other : state_.resources) {
      if (other.kind == kind && other.id == r.id) {
        Fail(keyword, std::string("duplicate ") + KindKeyword(kind) + " " + std::to_string(r.id) +
                          " (first at " + FormatPlace(other.place) + ")");
      }
    }
    return r;
  }

  // POINTER id "file": embeds the icon or pointer file as it is.
  void PointerStatement() {
    Resource r = Begin(ResourceKind::kPointer);
    Token at = Peek();
    std::string path = Locate(at, ExpectString("a file name in double quotes"));
    std::string content;
    if (!ReadWholeFile(path, &content)) Fail(at, "cannot read '" + path + "'");
    if (content.size() < 26 || !(content.compare(0, 2, "IC") == 0 || content.compare(0, 2, "PT") == 0)) {
      Fail(at, "'" + path + "' is not an icon or pointer file");
    }
    r.pointer.assign(content.begin(), content.end());
    state_.resources.push_back(std::move(r));
  }

  // MENU id and its items.
  void MenuStatement() {
    Resource r = Begin(ResourceKind::kMenu);
    r.menu = MenuItems();
    state_.resources.push_back(std::move(r));
  }

  // BEGIN, MENUITEM and SUBMENU lines, END.
  std::vector<MenuItem> MenuItems() {
    std::vector<MenuItem> items;
    ExpectName("BEGIN");
    while (!IsName(Peek(), "END")) {
      bool submenu = IsName(Peek(), "SUBMENU");
      if (!submenu && !IsName(Peek(), "MENUITEM")) Expected("MENUITEM, SUBMENU or END");
      Next();
      MenuItem item;
      item.text = ExpectString("the item text");
      ExpectPunct(",");
      item.id = Word("a menu item id");
      item.style = submenu ? MIS_TEXT | MIS_SUBMENU : MIS_TEXT;
      if (Comma()) {
        item.style |= static_cast<uint16_t>(Ranged("a menu item style", 0, 0xFFFF));
        if (Comma()) item.attribute = static_cast<uint16_t>(Ranged("a menu item attribute", 0, 0xFFFF));
      }
      if (submenu) item.submenu = MenuItems();
      items.push_back(std::move(item));
    }
    Next();
    return items;
  }

  // ACCELTABLE id BEGIN entries END.
  void AccelTableStatement() {
    Resource r = Begin(ResourceKind::kAccelTable);
    ExpectName("BEGIN");
    while (!IsName(Peek(), "END")) r.accelerators.push_back(AcceleratorLine());
    Next();
    state_.resources.push_back(std::move(r));
  }

  // key, command {, option}.
  Accelerator AcceleratorLine() {
    Accelerator a;
    Token first = Peek();
    if (first.kind == TokenKind::kString) {
      Next();
      if (first.text.size() != 1) Fail(first, "an accelerator's key string must be one character");
      a.key = static_cast<uint8_t>(first.text[0]);
    } else {
      a.key = static_cast<uint16_t>(Ranged("an accelerator key", 0, 0xFFFF));
    }
    ExpectPunct(",");
    a.cmd = Word("a command id");
    while (Comma()) {
      if (Peek().kind != TokenKind::kName) Expected("an accelerator option");
      Token option = Next();
      uint16_t flag = 0;
      for (const AccelOption& o : kAccelOptions)
        if (option.text == o.keyword) flag = o.flag;
      if (flag == 0) Fail(option, "unknown accelerator option '" + option.text + "'");
      a.fs |= flag;
    }
    if ((a.fs & (AF_CHAR | AF_VIRTUALKEY | AF_SCANCODE)) == 0) {
      Fail(first, "an accelerator needs CHAR, VIRTUALKEY or SCANCODE");
    }
    return a;
  }

  // DLGTEMPLATE id holding one DIALOG and its controls.
  void DialogStatement() {
    Resource r = Begin(ResourceKind::kDialog);
    ExpectName("BEGIN");
    ExpectName("DIALOG");
    DialogItem frame;
    frame.wc = ClassAtom(WC_FRAME);
    frame.text = ExpectString("the dialog title");
    Placement(&frame);
    if (Comma()) {
      frame.style = Style();
      if (Comma()) frame.frame_flags = Style();
    }
    r.dialog.push_back(frame);
    ExpectName("BEGIN");
    while (!IsName(Peek(), "END")) r.dialog.push_back(Control());
    Next();
    ExpectName("END");
    state_.resources.push_back(std::move(r));
  }

  // ", id, x, y, cx, cy" of a dialog window.
  void Placement(DialogItem* item) {
    ExpectPunct(",");
    item->id = Word("a window id");
    ExpectPunct(",");
    item->x = Coordinate("x");
    ExpectPunct(",");
    item->y = Coordinate("y");
    ExpectPunct(",");
    item->cx = Coordinate("a width");
    ExpectPunct(",");
    item->cy = Coordinate("a height");
  }

  // One control statement of a dialog.
  DialogItem Control() {
    if (Peek().kind != TokenKind::kName) Expected("a control statement or END");
    Token keyword = Next();
    const ControlKind* kind = nullptr;
    for (const ControlKind& k : kControlKinds)
      if (keyword.text == k.keyword) kind = &k;
    if (kind == nullptr) Fail(keyword, "unknown control statement '" + keyword.text + "'");
    DialogItem item;
    item.style = kind->style;
    if (keyword.text == "ICON") {
      item.icon_id = ResourceId();
    } else {
      item.text = ExpectString("the control text");
    }
    Placement(&item);
    if (kind->wc != nullptr) {
      item.wc = ClassAtom(kind->wc);
    } else {
      ExpectPunct(",");
      Token at = Peek();
      int64_t wc = Expression();
      if ((wc & 0xFFFF0000LL) != 0xFFFF0000LL) Fail(at, "expected a window class such as WC_STATIC");
      item.wc = static_cast<uint16_t>(wc);
    }
    if (Comma()) item.style |= Style();
    return item;
  }

  ScriptState& state_;
  std::string file_;
  int depth_;
  std::vector<Token> tokens_;
  size_t pos_ = 0;
  int directive_line_ = 0;
  Token end_of_line_{TokenKind::kEnd};
  // An open #ifdef or #ifndef: whether its lines are left out, and where it was written.
  struct Condition {
    bool skip;
    int line;
    std::string directive;
  };
  std::vector<Condition> skipping_;
};

}  // namespace

std::vector<Resource> ReadScript(const std::string& path,
                                 const std::vector<std::string>& include_dirs) {
  std::string source;
  if (!ReadWholeFile(path, &source)) throw CompileError{{path, 0}, "cannot read the file"};
  ScriptState state;
  state.include_dirs = include_dirs;
  Parser(state, path, 0).Run(source);
  return std::move(state.resources);
}

}  // namespace rc
