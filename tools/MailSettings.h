// MailSettings.h: where nimbal-mail sends its mail.
//
// Settings come from a NAME=VALUE file, "nimbal-mail.cfg" in the working
// directory (the session process's), or the file named by the environment
// variable NIMBAL_MAIL_CONFIG; environment variables of the same meaning
// override single values:
//   smtp.url       NIMBAL_SMTP_URL     e.g. smtp://127.0.0.1:25 (required)
//   smtp.from      NIMBAL_MAIL_FROM    envelope and From address
//                                      (default "nimbal@localhost")
//   smtp.username  NIMBAL_SMTP_USER    optional SMTP login
//   smtp.password  NIMBAL_SMTP_PASSWORD
//   smtp.timeout   NIMBAL_SMTP_TIMEOUT seconds for the whole transfer (60)
//   smtp.starttls  NIMBAL_SMTP_STARTTLS "1": require STARTTLS
// Lines that are empty or begin with "#" are skipped; a CR before LF is
// dropped; blanks around names and values are removed.
#ifndef TOOLS_MAILSETTINGS_H
#define TOOLS_MAILSETTINGS_H

#include <string>
#include <string_view>

namespace nimbal_mail {

struct MailSettings {
  std::string url;
  std::string from = "nimbal@localhost";
  std::string username;
  std::string password;
  long timeoutSeconds = 60;
  bool requireTls = false;
};

// Applies the NAME=VALUE lines of `text` (unknown names are ignored).
void ApplySettingsText(std::string_view text, MailSettings& settings);
// The file (when readable), then the environment. `problem` names what is
// missing when false: no URL, or a From address that is not one address.
bool LoadSettings(MailSettings& settings, std::string& problem);

}  // namespace nimbal_mail

#endif  // TOOLS_MAILSETTINGS_H
