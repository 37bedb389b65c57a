// www_MailCommand.h: the call of the mail program and the checks on what
// goes into it.
//
// The mail program is "./" + its configured file name, started with an
// argument vector {program, file, receiver, subject[, reply address]}: no
// shell sees any of it. Receivers and reply addresses must each be one plain
// address; subjects lose every CR, LF and backquote, so no header can be
// added through them.
#ifndef USER_SESSION_WWW_MAILCOMMAND_H
#define USER_SESSION_WWW_MAILCOMMAND_H

#include <string>
#include <string_view>
#include <vector>

namespace www_mail {

// `text` without CR, LF and backquotes.
std::string CleanHeaderValue(std::string_view text);

// `text` without backquotes.
std::string WithoutBackquotes(std::string_view text);

// The program path for the configured name: "./" + name. Empty when the name
// is empty or is not a plain file name (a "/" or ".." in it).
std::string ProgramPath(std::string_view configuredName);

// {program, file, to, subject} plus reply when not empty.
std::vector<std::string> Arguments(const std::string& program, const std::string& file,
                                   const std::string& to, const std::string& subject,
                                   const std::string& reply);

// The receivers of a comma list, each trimmed of blanks; empty items skipped.
std::vector<std::string> SplitReceivers(std::string_view list);

}  // namespace www_mail

#endif  // USER_SESSION_WWW_MAILCOMMAND_H
