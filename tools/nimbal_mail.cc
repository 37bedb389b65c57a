// nimbal_mail.cc: nimbal-mail FILE TO SUBJECT [REPLYTO]
// Sends the text of FILE as one mail to TO over SMTP (MailSettings.h says
// where). Exit status: 0 sent; 2 bad arguments; 3 FILE unreadable; 4 no
// usable settings; 5 the SMTP transfer failed.
#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/CommandLine.h"
#include "platform/MailAddress.h"
#include "tools/MailMessage.h"
#include "tools/MailSettings.h"

namespace {

// Read position in the message. It only points at the text, so the string must outlive the
// transfer.
struct Upload {
  const std::string* text;
  size_t offset;
};

// libcurl calls this repeatedly, and a return of 0 ends the upload. With 100 bytes left and room
// for 64 it hands over 64, then 36, then 0. It is noexcept because its caller is C code, through
// which no exception may pass.
size_t ReadPiece(char* out, size_t size, size_t count, void* data) noexcept {
  auto* up = static_cast<Upload*>(data);
  size_t room = size * count;
  size_t left = up->text->size() - up->offset;
  size_t n = left < room ? left : room;
  std::memcpy(out, up->text->data() + up->offset, n);
  up->offset += n;
  return n;
}

// Performs one blocking transfer and returns the process exit status, 0 or 5. The message is read
// through a pointer during curl_easy_perform, so the caller must keep it alive until this returns.
int Send(const nimbal_mail::MailSettings& settings, const std::string& to,
         const std::string& message) {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 5;
  CURL* curl = curl_easy_init();
  if (!curl) return 5;
  Upload upload{&message, 0};
  std::string from = "<" + settings.from + ">";
  // libcurl does not copy this list; it is freed only after the transfer has ended.
  curl_slist* receivers = curl_slist_append(nullptr, ("<" + to + ">").c_str());
  curl_easy_setopt(curl, CURLOPT_URL, settings.url.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, receivers);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadPiece);
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  // Upload mode, together with a receiver, is what makes libcurl send a mail rather than issue
  // another SMTP command.
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, settings.timeoutSeconds);
  // Keeps libcurl from using signals for its timeouts.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // With CURLUSESSL_ALL the transfer fails if the server offers no TLS, instead of going on in
  // plain text.
  if (settings.requireTls)
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  // A password without a user name is ignored.
  if (!settings.username.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, settings.username.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, settings.password.c_str());
  }
  CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) {
    std::fprintf(stderr, "nimbal-mail: sending to %s failed: %s\n", to.c_str(),
                 curl_easy_strerror(rc));
  }
  curl_slist_free_all(receivers);
  curl_easy_cleanup(curl);
  curl_global_cleanup();
  return rc == CURLE_OK ? 0 : 5;
}

// Repeats the exit codes that main and Send return and the variable names that LoadSettings reads,
// so a change there belongs here too.
constexpr const char* kUsage =
    "usage: nimbal-mail FILE TO SUBJECT [REPLYTO]\n"
    "Sends the text of FILE as one mail to TO (text/html when it begins with \"<\").\n"
    "The SMTP server and sender come from nimbal-mail.cfg in the working directory, or the\n"
    "file named by NIMBAL_MAIL_CONFIG; NIMBAL_SMTP_URL, NIMBAL_MAIL_FROM, NIMBAL_SMTP_USER,\n"
    "NIMBAL_SMTP_PASSWORD, NIMBAL_SMTP_TIMEOUT and NIMBAL_SMTP_STARTTLS override them.\n"
    "Exit status: 0 sent; 2 bad arguments (TO and REPLYTO must each be one address);\n"
    "3 FILE unreadable; 4 no usable settings; 5 the SMTP transfer failed.\n";

}  // namespace

// The checks run in a fixed order: arguments, addresses, FILE, settings. The first failure decides
// the exit status, and no connection is opened before all have passed.
int main(int argc, char** argv) {
  // The operands are taken as they stand (a subject may begin with "-"); a
  // lone argument that looks like an option is one: --help or an error.
  if (argc == 2 && argv[1][0] == '-') {
    platform::CommandLine line = platform::ParseCommandLine(argc, argv, 1, {});
    if (line.help) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    std::fprintf(stderr, "nimbal-mail: %s (try 'nimbal-mail --help')\n",
                 line.error.empty() ? "unexpected operand" : line.error.c_str());
    return 2;
  }
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr,
                 "nimbal-mail: FILE, TO and SUBJECT are needed, REPLYTO may follow, not %d "
                 "arguments (try 'nimbal-mail --help')\n",
                 argc - 1);
    return 2;
  }
  std::string to = argv[2];
  // An empty REPLYTO operand is treated like a missing one: it skips the address check, and
  // BuildMessage then writes no Reply-To line.
  std::string reply = argc == 5 ? argv[4] : "";
  if (!platform::IsSingleMailAddress(to) ||
      (!reply.empty() && !platform::IsSingleMailAddress(reply))) {
    std::fputs("nimbal-mail: the receiver and the reply address must each be one address\n",
               stderr);
    return 2;
  }
  // Binary mode keeps the bytes as they are; QuotedPrintable evens out the line ends later.
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "nimbal-mail: cannot read %s\n", argv[1]);
    return 3;
  }
  std::ostringstream body;
  body << in.rdbuf();

  nimbal_mail::MailSettings settings;
  std::string problem;
  if (!nimbal_mail::LoadSettings(settings, problem)) {
    std::fprintf(stderr, "nimbal-mail: %s\n", problem.c_str());
    return 4;
  }
  nimbal_mail::MailFields fields;
  fields.from = settings.from;
  fields.to = to;
  fields.subject = argv[3];
  fields.replyTo = reply;
  fields.body = body.str();
  // The part after "@" becomes the Message-ID domain: "nimbal@localhost" has "@" at index 6, so
  // substr(7) gives "localhost". The date field stays 0, so BuildMessage uses the current time.
  fields.messageIdDomain = settings.from.substr(settings.from.find('@') + 1);
  // The temporary message lives until Send has returned, as the upload requires.
  return Send(settings, to, nimbal_mail::BuildMessage(fields));
}
