/*
 * Fills a MailSettings from a file and then from the environment, both through Apply, so a later
 * source overwrites an earlier one. LoadSettings checks the result only after both are in, which
 * lets a variable supply a URL that the file lacks.
 */
#include "tools/MailSettings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/MailAddress.h"
#include "tools/MailMessage.h"

namespace nimbal_mail {
namespace {

std::string Trimmed(std::string_view s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string_view::npos) return std::string();
  size_t b = s.find_last_not_of(" \t\r");
  return std::string(s.substr(a, b - a + 1));
}

// Text that is no number makes strtol return 0, which LoadSettings later turns into 60. For
// smtp.starttls, a value other than "1" switches the requirement off again.
void Apply(const std::string& name, const std::string& value, MailSettings& s) {
  if (name == "smtp.url")
    s.url = value;
  else if (name == "smtp.from")
    s.from = value;
  else if (name == "smtp.username")
    s.username = value;
  else if (name == "smtp.password")
    s.password = value;
  else if (name == "smtp.timeout")
    s.timeoutSeconds = std::strtol(value.c_str(), nullptr, 10);
  else if (name == "smtp.starttls")
    s.requireTls = value == "1";
}

}  // namespace

void ApplySettingsText(std::string_view text, MailSettings& settings) {
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) lf = text.size();
    std::string line = Trimmed(text.substr(start, lf - start));
    // When the last line has no LF, lf is the text size, and this step past it ends the loop.
    start = lf + 1;
    if (line.empty() || line[0] == '#') continue;
    // The first "=" splits the line, so "smtp.password=a=b" keeps "a=b" as its value.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    Apply(Trimmed(std::string_view(line).substr(0, eq)),
          Trimmed(std::string_view(line).substr(eq + 1)), settings);
  }
}

bool LoadSettings(MailSettings& settings, std::string& problem) {
  const char* file = std::getenv("NIMBAL_MAIL_CONFIG");
  std::ifstream in(file && *file ? file : "nimbal-mail.cfg", std::ios::binary);
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    ApplySettingsText(text.str(), settings);
  }
  const struct {
    const char* env;
    const char* name;
  } kEnv[] = {{"NIMBAL_SMTP_URL", "smtp.url"},         {"NIMBAL_MAIL_FROM", "smtp.from"},
              {"NIMBAL_SMTP_USER", "smtp.username"},   {"NIMBAL_SMTP_PASSWORD", "smtp.password"},
              {"NIMBAL_SMTP_TIMEOUT", "smtp.timeout"}, {"NIMBAL_SMTP_STARTTLS", "smtp.starttls"}};
  for (const auto& e : kEnv) {
    // An empty variable counts as unset and cannot clear a value from the file. Values from here
    // are not trimmed.
    if (const char* v = std::getenv(e.env); v && *v) Apply(e.name, v, settings);
  }
  if (settings.url.empty()) {
    problem = "no SMTP server configured (smtp.url or NIMBAL_SMTP_URL)";
    return false;
  }
  if (!platform::IsSingleMailAddress(settings.from)) {
    problem = "the From address is not one address";
    return false;
  }
  if (settings.timeoutSeconds <= 0) settings.timeoutSeconds = 60;
  return true;
}

}  // namespace nimbal_mail
