// www_AnswerHead.h: the header lines of a command request's answer, and the
// checks that every header value made from variables, templates or
// databases passes before it goes into a header line.
//
// A command answer is this head, the empty line that ends it, and then the
// text the macros printed: whatever a macro prints lands in the body, so no
// request text can form a header line. Header lines come only from Set(),
// which a macro family calls for the answer it serves (the content type of a
// full-text document, for instance) and which checks the value.
//
// Invariants:
//  (1) Text() is one "Name: value\n" line per header, then "\n"; the first
//      header is the content type ("text/plain" unless Set() gave another),
//      preceded only by the status line when SetStatus() gave one;
//  (2) every name is a token and every value passed its check, so no line
//      holds CR, LF or a control byte;
//  (3) a name appears once: a later Set() of the same name (case-blind)
//      replaces the earlier value in its place.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class www_AnswerHead {
 public:
  static constexpr std::string_view kContentType = "Content-type";

  // Sets header `name`. False, changing nothing, when the name is not a
  // token or the value fails its check: a content type must be a media type
  // (IsMediaType), any other value header text (IsHeaderText).
  bool Set(std::string_view name, std::string_view value);
  // The answer's status: a three-digit code from 200 to 599, a blank and a
  // reason of printable ASCII ("500 Internal Server Error"). The head then
  // begins with the status line "HTTP/1.0 " + status, which the daemon
  // sends in place of its own "200 OK". False, changing nothing, for any
  // other text.
  bool SetStatus(std::string_view status);
  static bool IsStatus(std::string_view status);
  // Back to the plain-text head.
  void Clear();
  // The head, ended by its empty line.
  std::string Text() const;

  // ---- the checks (also used for the header lines of pages) ----
  // One or more of the token bytes of HTTP: letters, digits and
  // ! # $ % & ' * + - . ^ _ ` | ~ . A plain download name or character set
  // passes; a blank, a quote, a separator or any control byte does not.
  static bool IsToken(std::string_view text);
  // token "/" token, then any number of parameters: ";" and token "=" token,
  // with blanks allowed around the ";".
  static bool IsMediaType(std::string_view text);
  // Printable ASCII (0x20 to 0x7e) only, not empty, no blank at either end.
  static bool IsHeaderText(std::string_view text);

 private:
  std::string status_;  // empty: the daemon's "200 OK"
  std::string contentType_ = "text/plain";
  std::vector<std::pair<std::string, std::string>> extra_;  // other headers, in order
};
