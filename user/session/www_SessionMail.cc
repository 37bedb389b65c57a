// www_SessionMail.cc: mail of the session: administrator notices, the
// broken-connection notice and MAIL pages, handed to the configured mail
// program through a private temporary file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Io.h"
#include "platform/MailAddress.h"
#include "user/session/www_MailCommand.h"
#include "user/session/www_Progress.h"
#include "user/session/www_Session.h"
#include "user/session/www_Spawn.h"

namespace {

// A private file "./qxmXXXXXX" (mode 0600) holding `text`; its name, or ""
// with the failure reported on stderr.
std::string WriteMailFile(std::string_view text) {
  char name[] = "./qxmXXXXXX";
  // mkostemp replaces the X's inside the array itself, so the name must be a writable buffer and
  // is valid only after this call.
  platform::UniqueFd fd(::mkostemp(name, O_CLOEXEC));
  if (!fd) {
    std::fputs("\nSend Mail failed to open temporay file", stderr);
    return std::string();
  }
  bool written = platform::WriteAll(fd.get(), text.data(), text.size()).ok();
  // Close runs first in the test so that the descriptor is closed even after a failed write, and
  // an error reported only at close counts as a failure too. A partly written file is removed
  // here, since the caller gets no name for it.
  if (fd.Close() != 0 || !written) {
    std::fputs("\nSend Mail failed to write all of message", stderr);
    ::unlink(name);
    return std::string();
  }
  // From here the caller owns the file and has to unlink it.
  return name;
}

// For the log line only: arguments are not quoted, so one with a space looks like two. The program
// itself is started from the vector.
std::string Joined(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& a : argv) {
    if (!line.empty()) line += ' ';
    line += a;
  }
  return line;
}

}  // namespace

bool www_Session::SendMail(const prString& to, const prString& subject, const prString& text) {
  std::string receiver = www_mail::WithoutBackquotes(static_cast<const char*>(to));
  std::string title = www_mail::CleanHeaderValue(static_cast<const char*>(subject));
  std::string body = www_mail::WithoutBackquotes(std::string_view(text, text.GetSize()));
  // Only the exact value "1" turns this mail on; otherwise the call returns false without a
  // message.
  if (Setting("qx.mailcmd", "") != "1") return false;
  std::string program =
      www_mail::ProgramPath(static_cast<const char*>(Setting("qx.mailcmdname", "")));
  if (program.empty()) return false;
  // Checked before the file is written, so a refusal leaves nothing to remove.
  if (!platform::IsSingleMailAddress(receiver)) {
    std::fprintf(stderr, "\nSend Mail refused the receiver %s", receiver.c_str());
    return false;
  }
  std::string file = WriteMailFile(body);
  if (file.empty()) return false;
  // The call waits for the program, which reads the message by file name, so the file can be
  // removed right after it. The empty last argument means no reply address.
  int status = www_spawn::RunAndWait(www_mail::Arguments(program, file, receiver, title, ""));
  ::unlink(file.c_str());
  if (status != 0) {
    std::fputs("\nSend Mail's system call failed", stderr);
    return false;
  }
  return true;
}

void www_Session::SendMessageToAdministrator(const prString& subject, const prString& text) {
  www_RecordProgress(www_ProgressKind::Mail, "SendMessageToAdministrator(%s,%s)",
                     static_cast<const char*>(subject), static_cast<const char*>(text));
  // With no administrator set, or an empty subject or text, nothing is sent. The caller does not
  // learn whether the mail went out.
  prString admin = Setting("qx.administrator.email.p", "");
  if (subject.GetSize() && text.GetSize() && admin.GetSize()) SendMail(admin, subject, text);
}

// True only when each receiver's run succeeded and the reply address was not refused; one failure
// does not stop the mail to the others.
bool www_Session::SendPageAsMail(const prString& reply) {
  std::vector<std::string> receivers = www_mail::SplitReceivers(
      www_mail::WithoutBackquotes(static_cast<const char*>(Text("qx.export.mailto.p"))));
  std::string title =
      www_mail::CleanHeaderValue(static_cast<const char*>(Text("qx.export.subject.p")));
  std::string replyTo =
      www_mail::WithoutBackquotes(static_cast<const char*>(Text("qx.export.replyto.p")));
  // Emptied before the early returns below, so the address serves one call only. BuildStateTexts
  // skips empty ".P" values, so it does not reach the state files either.
  StoreItem("qx.export.replyto.p", "");
  std::string program =
      www_mail::ProgramPath(static_cast<const char*>(Setting("qx.mailcmdname", "")));
  if (program.empty() || receivers.empty()) return false;
  bool ok = true;
  if (!replyTo.empty() && !platform::IsSingleMailAddress(replyTo)) {
    std::fprintf(stderr, "\nSend Mail refused the reply address %s", replyTo.c_str());
    replyTo.clear();
    ok = false;
  }

  std::string_view body(reply, reply.GetSize());
  // Alert runs have no "RESPONSE " line: their page starts at once.
  if (body.substr(0, 9) == "RESPONSE ") {
    size_t lf = body.find('\n');
    body = lf == std::string_view::npos ? std::string_view() : body.substr(lf + 1);
  }
  auto blankish = [](char c) { return c == ' ' || c == '\r' || c == '\n'; };
  // Blanks go three at a time, so up to two may stay: "\r\n\r\nHi" loses "\r\n\r" and keeps
  // "\nHi".
  while (body.size() >= 3 && blankish(body[0]) && blankish(body[1]) && blankish(body[2])) {
    body.remove_prefix(3);
  }
  // One file serves all receivers, so it is removed only after the loop.
  std::string file = WriteMailFile(body);
  if (file.empty()) return false;
  for (const std::string& receiver : receivers) {
    if (!platform::IsSingleMailAddress(receiver)) {
      std::fprintf(stderr, "\nSend Mail refused the receiver %s", receiver.c_str());
      ok = false;
      continue;
    }
    std::vector<std::string> argv = www_mail::Arguments(program, file, receiver, title, replyTo);
    std::fprintf(stderr, "Send to user %s\n", receiver.c_str());
    std::fprintf(stderr, "Command %s\n", Joined(argv).c_str());
    if (www_spawn::RunAndWait(argv) != 0) {
      std::fputs("\nSend Mail's system call failed", stderr);
      ok = false;
    }
  }
  ::unlink(file.c_str());
  return ok;
}
