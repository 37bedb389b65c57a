// Header fields are whole lines: a name before a colon, never text inside
// another field's value.
#include "weblib/HttpHeader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using weblib::ContentLengthKind;

// Hands raw header text to the field walker and to the lookups built on the same idea of a field,
// so that text which merely looks like a field is never taken for one. This test lists the fields
// found in a deliberately untidy header, then looks names up; the next one reads Content-Length as
// a number under a limit.
TEST(WeblibHttpHeader, FieldsAreTheLinesAfterTheRequestLine) {
  // The request line has a colon too but is skipped. Lines with no colon, a leading blank, a blank
  // in the name or an empty name give no field, whereas an empty value does. The blank line ends
  // the header, so "Body" is not reached.
  const std::string header =
      "GET /x: y HTTP/1.0\r\n"
      "Host: example.org\r\n"
      "X-Note:  Content-Length: 9 \r\n"
      "no colon here\r\n"
      " folded: line\r\n"
      "Bad Name: x\n"
      ": empty name\r\n"
      "Empty:\r\n"
      "\r\n"
      "Body: not a field\r\n";
  std::vector<std::string> seen;
  weblib::ForEachHeaderField(header, [&](std::string_view name, std::string_view value) {
    seen.push_back(std::string(name) + "=" + std::string(value));
  });
  EXPECT_EQ((std::vector<std::string>{"Host=example.org", "X-Note=Content-Length: 9", "Empty="}),
            seen);
  bool found = false;
  EXPECT_EQ("example.org", weblib::HeaderField(header, "HOST", found));
  EXPECT_TRUE(found);
  // The flag is still true from the lookup before, so a miss has to write false to it.
  weblib::HeaderField(header, "Content-Length", found);
  EXPECT_FALSE(found);
  weblib::HeaderField(header, "Body", found);
  EXPECT_FALSE(found);
}

TEST(WeblibHttpHeader, ContentLengthIsOneDecimalNumber) {
  // The limit itself is allowed: 1000 is a Value and 1001 is Huge.
  const std::size_t kLimit = 1000;
  const struct {
    const char* fields;
    ContentLengthKind kind;
    std::size_t value;
  } kCases[] = {
      {"", ContentLengthKind::Absent, 0},
      {"Content-Length: 12\r\n", ContentLengthKind::Value, 12},
      {"content-length:0\r\n", ContentLengthKind::Value, 0},
      {"CONTENT-LENGTH: \t1000\t\r\n", ContentLengthKind::Value, 1000},
      {"Content-Length: 1001\r\n", ContentLengthKind::Huge, 0},
      {"Content-Length: 99999999999999999999999999\r\n", ContentLengthKind::Huge, 0},
      {"Content-Length: -1\r\n", ContentLengthKind::Bad, 0},
      {"Content-Length: +1\r\n", ContentLengthKind::Bad, 0},
      {"Content-Length: 1 2\r\n", ContentLengthKind::Bad, 0},
      {"Content-Length:\r\n", ContentLengthKind::Bad, 0},
      {"Content-Length: 0x10\r\n", ContentLengthKind::Bad, 0},
      {"Content-Length: 5\r\nContent-Length: 5\r\n", ContentLengthKind::Value, 5},
      {"Content-Length: 5\r\nContent-Length: 6\r\n", ContentLengthKind::Bad, 0},
      {"Referer: /?Content-Length: 7\r\n", ContentLengthKind::Absent, 0},
      {"X-Content-Length: 7\r\n", ContentLengthKind::Absent, 0},
  };
  // Repeated fields pass when they agree and are Bad when they differ. For every kind but Value
  // the number must read 0.
  for (const auto& c : kCases) {
    const std::string header = std::string("POST / HTTP/1.0\r\n") + c.fields + "\r\n";
    weblib::ContentLength got = weblib::ReadContentLength(header, kLimit);
    EXPECT_EQ(static_cast<int>(c.kind), static_cast<int>(got.kind)) << c.fields;
    EXPECT_EQ(c.value, got.value) << c.fields;
  }
  // With a limit of 0 even 1 is too much, and the field is read although no blank line closes the
  // header.
  EXPECT_EQ(ContentLengthKind::Huge,
            weblib::ReadContentLength("P\r\nContent-Length: 1\r\n", 0).kind);
}

}  // namespace
