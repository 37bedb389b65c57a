// The one rule for a single mail address.
#include <gtest/gtest.h>

#include "platform/MailAddress.h"

namespace {

// Feeds a table of strings to IsSingleMailAddress and expects it to accept one bare address only,
// refusing lists, display names, line breaks, a leading dash, shell characters, a bracketed host
// and bytes outside printable ASCII.
TEST(MailAddress, OnlyOnePlainAddressPasses) {
  const struct {
    const char* address;
    bool ok;
  } kCases[] = {
      {"reader@library.org", true},
      {"a.b+c@x.example", true},
      {"", false},
      {"-oQ/tmp@x.org", false},
      {"a@x.org,b@y.org", false},
      {"a@x.org b@y.org", false},
      {"a@x.org\nBcc: c@z", false},
      {"Name <a@x.org>", false},
      {"no-at-sign", false},
      {"@x.org", false},
      {"a@", false},
      {"a@b@c", false},
      {"a`id`@x.org", false},
      {"a;rm@x.org", false},
      {"user@[10.0.0.1]", false},
      {"j\xc3\xb6rg@b.de", false},
      {"a:b@c.org", false},
      {"a\x7f@b.org", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.ok, platform::IsSingleMailAddress(c.address)) << c.address;
  }
}

}  // namespace
