// MailMessage.h: the RFC 5322 message that nimbal-mail sends, and the checks
// on the values that go into its header.
// Invariants:
//  (1) every header line is free of CR and LF inside its value, so no value
//      can add a header or end the header block.
//  (2) the body is quoted-printable with CRLF line ends: no line over 76
//      characters, no bare CR or LF, no line that starts with ".".
#ifndef TOOLS_MAILMESSAGE_H
#define TOOLS_MAILMESSAGE_H

#include <ctime>
#include <string>
#include <string_view>

namespace nimbal_mail {

// The value with CR and LF removed.
std::string HeaderSafe(std::string_view value);

// An RFC 2047 encoded-word form of a header text when it holds bytes outside
// printable ASCII (taken as UTF-8 when valid, else ISO-8859-1); else as is.
std::string EncodeHeaderText(std::string_view text);

// Quoted-printable with CRLF line ends (see invariant (2)).
std::string QuotedPrintable(std::string_view body);

struct MailFields {
  std::string from;
  std::string to;
  std::string subject;
  std::string replyTo;  // may be empty
  std::string body;
  std::time_t date = 0;  // 0: now
  std::string messageIdDomain = "localhost";
};

// The whole message, header and body, with CRLF line ends. An HTML body
// (one that begins, after white space, with "<") is sent as text/html.
std::string BuildMessage(const MailFields& fields);

}  // namespace nimbal_mail

#endif  // TOOLS_MAILMESSAGE_H
