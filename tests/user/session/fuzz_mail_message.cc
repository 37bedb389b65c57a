// Fuzz target: nimbal-mail's settings text and the message it builds from
// arbitrary receiver, subject and body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/MailAddress.h"
#include "tools/MailMessage.h"
#include "tools/MailSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  nimbal_mail::MailSettings settings;
  nimbal_mail::ApplySettingsText(input, settings);
  // Split the input into the fields at NUL bytes.
  std::string parts[4];
  size_t field = 0;
  for (char c : input) {
    if (c == '\0' && field < 3) {
      ++field;
    } else {
      parts[field] += c;
    }
  }
  nimbal_mail::MailFields fields;
  fields.from = "nimbal@localhost";
  fields.to = parts[0];
  fields.subject = parts[1];
  fields.replyTo = parts[2];
  fields.body = parts[3];
  fields.date = 1;
  std::string message = nimbal_mail::BuildMessage(fields);
  // The header must end exactly once, where the body starts.
  size_t end = message.find("\r\n\r\n");
  if (end == std::string::npos) __builtin_trap();
  for (size_t i = 0; i < end; ++i) {
    if (message[i] == '\n' && (i == 0 || message[i - 1] != '\r')) __builtin_trap();
  }
  platform::IsSingleMailAddress(parts[0]);
  return 0;
}
