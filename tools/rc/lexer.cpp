// Splits a resource script into tokens.
#include "tools/rc/lexer.h"

#include <cctype>

namespace rc {
namespace {

// The value of one hex digit, or -1.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a name may begin with the character.
bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }

// Whether a name may go on with the character.
bool IsNameChar(char c) { return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

// Makes one forward pass in which pos_ is the next unread byte and line_ is the line it lies on;
// the helpers all advance these two fields. ReadNumber and ReadString expect pos_ on the token's
// first character and leave it just past the last. The name and source are held by reference, so
// both must outlive the object.
class Lexer {
 public:
  Lexer(const std::string& file, const std::string& source) : file_(file), src_(source) {}

  // Reads every token of the source.
  std::vector<Token> Run() {
    std::vector<Token> tokens;
    bool line_start = true;
    for (;;) {
      int line_before = line_;
      SkipSpaceAndComments();
      if (line_ != line_before) line_start = true;
      Token token{TokenKind::kEnd, "", 0, line_, line_start};
      if (pos_ >= src_.size()) {
        tokens.push_back(token);
        return tokens;
      }
      char c = src_[pos_];
      // Names are tested first, and only by their first character, since digits may follow: "x1"
      // is one name, while "1x" goes to ReadNumber and fails there.
      if (IsNameStart(c)) {
        size_t start = pos_;
        while (pos_ < src_.size() && IsNameChar(src_[pos_])) ++pos_;
        token.kind = TokenKind::kName;
        token.text = src_.substr(start, pos_ - start);
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        token.kind = TokenKind::kNumber;
        token.number = ReadNumber();
      } else if (c == '"') {
        token.kind = TokenKind::kString;
        token.text = ReadString();
      } else if (c == '#' || c == ',' || c == '|' || c == '-') {
        token.kind = TokenKind::kPunct;
        token.text = std::string(1, c);
        ++pos_;
      } else {
        Fail(std::string("unexpected character '") + c + "'");
      }
      tokens.push_back(token);
      line_start = false;
    }
  }

 private:
  // Stops with the message at the current line.
  [[noreturn]] void Fail(const std::string& message) { throw CompileError{{file_, line_}, message}; }

  // Moves past blanks, line ends and comments, counting lines.
  void SkipSpaceAndComments() {
    while (pos_ < src_.size()) {
      char c = src_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
        ++pos_;
      } else if (src_.compare(pos_, 2, "//") == 0) {
        while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
      } else if (src_.compare(pos_, 2, "/*") == 0) {
        // Kept so that the error names the line where the comment opens, not the end of the file.
        int start_line = line_;
        size_t end = src_.find("*/", pos_ + 2);
        if (end == std::string::npos) throw CompileError{{file_, start_line}, "unterminated comment"};
        for (size_t i = pos_; i < end; ++i) line_ += src_[i] == '\n';
        pos_ = end + 2;
      } else {
        return;
      }
    }
  }

  // Reads a decimal or 0x hex number; a letter right after it is an error.
  int64_t ReadNumber() {
    int64_t value = 0;
    int base = 10;
    if (src_.compare(pos_, 2, "0x") == 0 || src_.compare(pos_, 2, "0X") == 0) {
      base = 16;
      pos_ += 2;
      // Without this check a bare "0x" would read as 0.
      if (pos_ >= src_.size() || HexDigit(src_[pos_]) < 0) Fail("hex number without digits");
    }
    while (pos_ < src_.size()) {
      int digit = HexDigit(src_[pos_]);
      // HexDigit serves both bases, so in decimal a letter a to f gives 10 to 15 and ends the
      // loop: "12ab" stops with value 12, and the check below rejects the 'a'. A leading zero does
      // not mean octal; "010" is 10.
      if (digit < 0 || digit >= base) break;
      value = value * base + digit;
      // Checked after each digit, so the 64-bit value cannot overflow however long the number is:
      // 4294967295 passes, 4294967296 fails.
      if (value > 0xFFFFFFFFLL) Fail("number too large");
      ++pos_;
    }
    if (pos_ < src_.size() && IsNameChar(src_[pos_])) {
      Fail(std::string("unexpected '") + src_[pos_] + "' in a number");
    }
    return value;
  }

  // Reads a quoted string and decodes its escapes.
  std::string ReadString() {
    std::string out;
    ++pos_;
    for (;;) {
      // A raw line end is refused before it is consumed, so line_ needs no counting here and the
      // error names the string's own line.
      if (pos_ >= src_.size() || src_[pos_] == '\n') Fail("unterminated string");
      char c = src_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= src_.size()) Fail("unterminated string");
      char e = src_[pos_++];
      if (e == 't') {
        out += '\t';
      } else if (e == '\\' || e == '"') {
        out += e;
      } else if (e == 'x') {
        // A digit past the end of the source counts as -1 and fails like a non-hex character.
        // Exactly two digits are taken: \x412 gives the byte 0x41 followed by an ordinary '2'.
        int hi = pos_ < src_.size() ? HexDigit(src_[pos_]) : -1;
        int lo = pos_ + 1 < src_.size() ? HexDigit(src_[pos_ + 1]) : -1;
        if (hi < 0 || lo < 0) Fail("\\x needs two hex digits");
        out += static_cast<char>(hi * 16 + lo);
        pos_ += 2;
      } else {
        Fail(std::string("unknown escape '\\") + e + "' (use \\t, \\\\, \\\" or \\xHH)");
      }
    }
  }

  const std::string& file_;
  const std::string& src_;
  size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

std::vector<Token> Lex(const std::string& file, const std::string& source) {
  return Lexer(file, source).Run();
}

std::string Describe(const Token& token) {
  switch (token.kind) {
    case TokenKind::kName:
    case TokenKind::kPunct:
      return "'" + token.text + "'";
    case TokenKind::kNumber:
      // Shown in decimal even when the script wrote hex: 0x10 appears as 16.
      return std::to_string(token.number);
    case TokenKind::kString:
      return "a string";
    case TokenKind::kEnd:
      break;
  }
  return "end of file";
}

}  // namespace rc
