/*
 * Builds one complete mail as a string: header lines, a blank line, then the encoded body.
 * BuildMessage drives the rest, passing addresses through HeaderSafe, the subject through
 * EncodeHeaderText and the raw body through QuotedPrintable. Subject and body are checked for
 * UTF-8 separately, so their charset labels can differ. Nothing is kept between calls.
 */
#include "tools/MailMessage.h"

#include <sys/random.h>

#include <cstdio>
#include <cstring>

namespace nimbal_mail {
namespace {

// The lead byte's top bits tell how many continuation bytes must follow: 0xC3 shifted right by 5
// gives 6, so one more. Bit patterns are all that is compared. Empty text passes.
bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra;
    if (c < 0x80)
      extra = 0;
    else if ((c >> 5) == 6)
      extra = 1;
    else if ((c >> 4) == 14)
      extra = 2;
    else if ((c >> 3) == 30)
      extra = 3;
    else
      return false;
    // The count left includes the lead byte, so extra + 1 bytes are needed. With 0xE2 0x82 at the
    // end, 2 left and extra 2 give false, which keeps s[i + k] below in range.
    if (s.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    }
    i += extra + 1;
  }
  return true;
}

bool NeedsEncoding(std::string_view s) {
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x7f || u < 0x20) return true;
  }
  return false;
}

std::string Base64(std::string_view in) {
  static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                 (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    out += k[v >> 18];
    out += k[(v >> 12) & 63];
    out += k[(v >> 6) & 63];
    out += k[v & 63];
  }
  if (i < in.size()) {
    // A tail of one or two bytes is filled up with zero bits and "=". "M" (0x4D) gives v =
    // 0x4D0000, indexes 19 and 16, hence "TQ==".
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += k[v >> 18];
    out += k[(v >> 12) & 63];
    out += i + 1 < in.size() ? k[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string DateText(std::time_t when) {
  std::tm tm;
  gmtime_r(&when, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return text;
}

std::string MessageId(const std::string& domain) {
  unsigned char bytes[12] = {};
  // A short read counts as a failure too; the clock's seconds, written as hex text, then go into
  // the array instead.
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    std::snprintf(reinterpret_cast<char*>(bytes), sizeof bytes, "%lx",
                  static_cast<long>(time(nullptr)));
  }
  std::string id = "<";
  char hex[3];
  for (unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    id += hex;
  }
  return id + "@" + domain + ">";
}

}  // namespace

std::string HeaderSafe(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

std::string EncodeHeaderText(std::string_view text) {
  std::string clean = HeaderSafe(text);
  if (!NeedsEncoding(clean)) return clean;
  const char* charset = IsValidUtf8(clean) ? "UTF-8" : "ISO-8859-1";
  // Encoded words stay below 76 characters; split the text into pieces of 30
  // bytes (a UTF-8 sequence is never cut).
  std::string out;
  size_t i = 0;
  while (i < clean.size()) {
    // Thirty bytes become 40 Base64 characters; "=?ISO-8859-1?B?" and "?=" bring that to 57. If a
    // four-byte sequence starts at offset 29, the loop below lowers n to 29 and the sequence opens
    // the next word.
    size_t n = std::min<size_t>(30, clean.size() - i);
    if (std::strcmp(charset, "UTF-8") == 0) {
      while (i + n < clean.size() && (static_cast<unsigned char>(clean[i + n]) >> 6) == 2) --n;
    }
    // CRLF plus a space folds the header, so the next encoded word still belongs to the same
    // field.
    if (!out.empty()) out += "\r\n ";
    out += "=?";
    out += charset;
    out += "?B?";
    out += Base64(std::string_view(clean).substr(i, n));
    out += "?=";
    i += n;
  }
  return out;
}

std::string QuotedPrintable(std::string_view body) {
  std::string out;
  size_t lineLength = 0;
  auto put = [&](const std::string& piece) {
    // The limit of 75 leaves room for the "=" of the soft break. An escape arrives as one piece,
    // so "=3D" is never split over two lines.
    if (lineLength + piece.size() > 75) {
      out += "=\r\n";
      lineLength = 0;
    }
    out += piece;
    lineLength += piece.size();
  };
  for (size_t i = 0; i < body.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(body[i]);
    // The LF that follows writes the line end, so CRLF, LF and a lone CR each come out as one
    // CRLF.
    if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
    if (c == '\n' || c == '\r') {
      // Blanks at a line end would be lost in transit: encode the last one.
      if (!out.empty() && lineLength > 0 && (out.back() == ' ' || out.back() == '\t')) {
        // Three characters replace one, so this goes through put, which may have to break the line
        // first. "a " before a line end becomes "a=20".
        char last = out.back();
        out.pop_back();
        --lineLength;
        put(last == ' ' ? "=20" : "=09");
      }
      out += "\r\n";
      lineLength = 0;
      continue;
    }
    char hex[4];
    bool literal = (c >= 33 && c <= 126 && c != '=') || c == ' ' || c == '\t';
    if (c == '.' && lineLength == 0) literal = false;
    if (literal) {
      put(std::string(1, static_cast<char>(c)));
    } else {
      std::snprintf(hex, sizeof hex, "=%02X", c);
      put(hex);
    }
  }
  if (!out.empty() && lineLength > 0 && (out.back() == ' ' || out.back() == '\t')) {
    char last = out.back();
    out.pop_back();
    --lineLength;
    put(last == ' ' ? "=20" : "=09");
  }
  // An empty body still yields one CRLF.
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
  return out;
}

std::string BuildMessage(const MailFields& f) {
  std::string_view body(f.body);
  // An empty or all-blank body leaves this at npos and goes out as text/plain.
  size_t first = body.find_first_not_of(" \t\r\n");
  bool html = first != std::string_view::npos && body[first] == '<';
  const char* charset = IsValidUtf8(body) ? "UTF-8" : "ISO-8859-1";
  std::string m;
  m += "Date: " + DateText(f.date ? f.date : std::time(nullptr)) + "\r\n";
  m += "From: " + HeaderSafe(f.from) + "\r\n";
  m += "To: " + HeaderSafe(f.to) + "\r\n";
  if (!f.replyTo.empty()) m += "Reply-To: " + HeaderSafe(f.replyTo) + "\r\n";
  m += "Subject: " + EncodeHeaderText(f.subject) + "\r\n";
  m += "Message-ID: " + MessageId(HeaderSafe(f.messageIdDomain)) + "\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += std::string("Content-Type: ") + (html ? "text/html" : "text/plain") +
       "; charset=" + charset + "\r\n";
  m += "Content-Transfer-Encoding: quoted-printable\r\n";
  m += "\r\n";
  m += QuotedPrintable(body);
  return m;
}

}  // namespace nimbal_mail
