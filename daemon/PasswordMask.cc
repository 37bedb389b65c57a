// PasswordMask.cc: finding password values in requests, pages and log texts.
#include "daemon/PasswordMask.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

namespace nimbald {
namespace {

constexpr std::string_view kMask = "***";
// Query text inside a value inside a value ...: past this depth a value that
// still holds a pair is masked without looking further.
constexpr int kMaxDepth = 6;

bool NameHasPassword(std::string_view name) {
  static constexpr std::string_view kWord = "password";
  for (std::size_t i = 0; i + kWord.size() <= name.size(); ++i) {
    if (strncasecmp(name.data() + i, kWord.data(), kWord.size()) == 0) return true;
  }
  return false;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of the escape at text[i] ("%" and two hexadecimal digits), or 0.
// The query parser needs the whole escape inside the text.
std::size_t EscapeAt(std::string_view text, std::size_t i) {
  if (text[i] != '%' || text.size() - i <= 2) return 0;
  return Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0 ? 3 : 0;
}

// A name or value decoded as the query parser decodes it.
std::string Decode(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (EscapeAt(raw, i) != 0) {
      out.push_back(static_cast<char>(Hex(raw[i + 1]) * 16 + Hex(raw[i + 2])));
      i += 2;
    } else {
      out.push_back(raw[i] == '+' ? ' ' : raw[i]);
    }
  }
  return out;
}

// One pair of a query text, as offsets into it: the pair runs from `start`
// to `end`; `equals` is its first "=" (npos for a pair without one).
struct Pair {
  std::size_t start, equals, end;
};

// Calls `visit(pair)` for every pair, split as the query parser splits: at
// "&" unless a "%" follows it, the name ending at the first "=" that is not
// part of an escape.
template <class Visit>
void ForEachPair(std::string_view text, Visit visit) {
  Pair pair{0, std::string_view::npos, 0};
  std::size_t i = 0;
  while (i < text.size()) {
    if (std::size_t escape = EscapeAt(text, i)) {
      i += escape;
      continue;
    }
    if (text[i] == '&' && !(i + 1 < text.size() && text[i + 1] == '%')) {
      pair.end = i;
      visit(pair);
      pair = Pair{i + 1, std::string_view::npos, 0};
    } else if (text[i] == '=' && pair.equals == std::string_view::npos) {
      pair.equals = i;
    }
    ++i;
  }
  pair.end = text.size();
  visit(pair);
}

bool HoldsPassword(std::string_view decoded, int depth);

// True when the value of a pair named `name` (both raw) must be masked.
bool MustMask(std::string_view rawName, std::string_view rawValue, int depth) {
  if (rawValue.empty()) return false;
  if (NameHasPassword(Decode(rawName))) return true;
  return HoldsPassword(Decode(rawValue), depth + 1);
}

// True when query text (already decoded once) holds a password pair.
bool HoldsPassword(std::string_view decoded, int depth) {
  if (decoded.find('=') == std::string_view::npos) return false;
  if (depth > kMaxDepth) return true;
  bool found = false;
  ForEachPair(decoded, [&](const Pair& p) {
    if (found || p.equals == std::string_view::npos) return;
    found = MustMask(decoded.substr(p.start, p.equals - p.start),
                     decoded.substr(p.equals + 1, p.end - p.equals - 1), depth);
  });
  return found;
}

bool IsNameByte(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '.' || c == '_' || c == '|' || c == '%' || c == '-' || c == '+';
}

bool EndsValue(char c) {
  return c == '&' || c == '"' || c == '\'' || c == '<' || c == '>' || c == ' ' || c == '\r' ||
         c == '\n' || c == '\t';
}

// name=value and "name = value" wherever they stand: the name is the run of
// name bytes before the "=" (blanks allowed around it).
std::string RedactPairs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    out.push_back(c);
    ++i;
    if (c != '=') continue;
    // Look back over blanks, then the name.
    std::size_t end = out.size() - 1;
    std::size_t nameEnd = end;
    while (nameEnd > 0 && out[nameEnd - 1] == ' ') --nameEnd;
    std::size_t nameStart = nameEnd;
    while (nameStart > 0 && IsNameByte(out[nameStart - 1])) --nameStart;
    if (nameStart == nameEnd) continue;
    const std::string name = out.substr(nameStart, nameEnd - nameStart);
    bool spaced = nameEnd != end;
    std::size_t blanks = i;
    while (blanks < text.size() && text[blanks] == ' ') ++blanks;
    std::size_t valueEnd = blanks;
    if (spaced) {
      while (valueEnd < text.size() && text[valueEnd] != '\n' && text[valueEnd] != '\r') ++valueEnd;
    } else {
      while (valueEnd < text.size() && !EndsValue(text[valueEnd])) ++valueEnd;
    }
    std::string_view value = text.substr(blanks, valueEnd - blanks);
    if (!MustMask(name, value, 0)) continue;
    out.append(text.substr(i, blanks - i));
    out.append(kMask);
    i = valueEnd;
  }
  return out;
}

// The tag with percent escapes and character references ("&#87;", "&#x57;")
// decoded and letters lowered, for finding "password" in it.
std::string DecodedTag(std::string_view tag) {
  std::string out;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    char c = tag[i];
    if (EscapeAt(tag, i) != 0) {
      c = static_cast<char>(Hex(tag[i + 1]) * 16 + Hex(tag[i + 2]));
      i += 2;
    } else if (c == '&' && i + 2 < tag.size() && tag[i + 1] == '#') {
      bool hex = tag[i + 2] == 'x' || tag[i + 2] == 'X';
      std::size_t j = i + (hex ? 3 : 2);
      unsigned value = 0;
      std::size_t digits = 0;
      for (; j < tag.size() && digits < 8; ++j, ++digits) {
        int d = hex ? Hex(tag[j]) : (tag[j] >= '0' && tag[j] <= '9' ? tag[j] - '0' : -1);
        if (d < 0) break;
        value = value * (hex ? 16 : 10) + static_cast<unsigned>(d);
      }
      if (digits > 0 && value < 128) {
        c = static_cast<char>(value);
        i = j < tag.size() && tag[j] == ';' ? j : j - 1;
      }
    }
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

// <input ... name="...password..." ... value="..."> in either attribute order.
std::string RedactInputs(std::string text) {
  std::size_t pos = 0;
  while ((pos = text.find('<', pos)) != std::string::npos) {
    std::size_t close = text.find('>', pos);
    if (close == std::string::npos) break;
    std::string tag = text.substr(pos, close - pos);
    std::string lower = tag;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower.compare(0, 6, "<input") == 0 &&
        DecodedTag(tag).find("password") != std::string::npos) {
      std::size_t v = lower.find("value");
      while (v != std::string::npos) {
        std::size_t eq = v + 5;
        while (eq < lower.size() && lower[eq] == ' ') ++eq;
        if (eq < lower.size() && lower[eq] == '=') {
          std::size_t start = eq + 1;
          while (start < lower.size() && lower[start] == ' ') ++start;
          std::size_t stop;
          if (start < lower.size() && (lower[start] == '"' || lower[start] == '\'')) {
            char quote = lower[start++];
            stop = lower.find(quote, start);
            if (stop == std::string::npos) stop = lower.size();
          } else {
            stop = start;
            while (stop < lower.size() && lower[stop] != ' ') ++stop;
          }
          if (stop > start) {
            text.replace(pos + start, stop - start, kMask);
            close = text.find('>', pos);
          }
          break;
        }
        v = lower.find("value", v + 5);
      }
    }
    pos = close == std::string::npos ? text.size() : close + 1;
  }
  return text;
}

}  // namespace

std::string RedactQuery(std::string_view query) {
  std::string out;
  out.reserve(query.size());
  std::size_t copied = 0;
  ForEachPair(query, [&](const Pair& p) {
    if (p.equals == std::string_view::npos) return;
    std::string_view value = query.substr(p.equals + 1, p.end - p.equals - 1);
    if (!MustMask(query.substr(p.start, p.equals - p.start), value, 0)) return;
    out.append(query.substr(copied, p.equals + 1 - copied));
    out.append(kMask);
    copied = p.end;
  });
  out.append(query.substr(copied));
  return out;
}

std::string RedactPasswords(std::string_view text) { return RedactInputs(RedactPairs(text)); }

std::string RedactRequest(std::string_view request) {
  std::size_t headEnd = request.find("\r\n\r\n");
  if (headEnd != std::string_view::npos) {
    headEnd += 4;
  } else if ((headEnd = request.find("\n\n")) != std::string_view::npos) {
    headEnd += 2;
  } else {
    headEnd = request.size();
  }
  const std::size_t lineEnd = std::min(request.find('\n'), headEnd);
  std::string_view line = request.substr(0, lineEnd);
  std::string out;
  out.reserve(request.size());
  // The request line: the query is the URL (its second word) after the first "?".
  const std::size_t sp = line.find(' ');
  const std::size_t urlStart = sp == std::string_view::npos ? line.size() : sp + 1;
  std::size_t urlEnd = line.find_first_of(" \r", urlStart);
  if (urlEnd == std::string_view::npos) urlEnd = line.size();
  const std::size_t q = line.substr(0, urlEnd).find('?', urlStart);
  if (q == std::string_view::npos) {
    out.append(line);
  } else {
    out.append(line.substr(0, q + 1));
    out.append(RedactQuery(line.substr(q + 1, urlEnd - q - 1)));
    out.append(line.substr(urlEnd));
  }
  out.append(RedactPasswords(request.substr(lineEnd, headEnd - lineEnd)));
  std::string_view body = request.substr(headEnd);
  const bool post =
      sp != std::string_view::npos && sp == 4 && strncasecmp(line.data(), "post", 4) == 0;
  out.append(post ? RedactQuery(body) : RedactPasswords(body));
  return out;
}

}  // namespace nimbald
