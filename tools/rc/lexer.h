// Tokens of a resource script: names, numbers, strings and punctuation, with comments
// (/* */ and //) removed and string escapes decoded.
//
// Strings are written in double quotes. Escapes: \t (tab), \\, \" and \xHH (exactly two
// hex digits, one byte). A string may not span lines. Numbers are decimal or 0x hex.
#ifndef QUANDREL_TOOLS_RC_LEXER_H
#define QUANDREL_TOOLS_RC_LEXER_H

#include <cstdint>
#include <string>
#include <vector>

#include "tools/rc/diagnostic.h"

namespace rc {

enum class TokenKind {
  kName,    // text is the name
  kNumber,  // number is the value
  kString,  // text holds the decoded bytes
  kPunct,   // text is the one character: # , | -
  kEnd,     // end of the file
};

struct Token {
  TokenKind kind;
  std::string text;
  int64_t number = 0;
  int line = 0;
  bool line_start = false;  // first token on its line (so '#' starts a directive)
};

// The tokens of one file, ending with a kEnd token; throws CompileError on a character or
// string that cannot be read.
std::vector<Token> Lex(const std::string& file, const std::string& source);

// A token as a message shows it: the name or number, a string in quotes, "end of file".
std::string Describe(const Token& token);

}  // namespace rc

#endif  // QUANDREL_TOOLS_RC_LEXER_H
