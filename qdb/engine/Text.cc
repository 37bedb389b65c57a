// Text.cc: word cutting and folding.
#include "qdb/engine/Text.h"

namespace qdb {
namespace {

constexpr unsigned char kEsc = 27;

// Length of the UTF-8 sequence that starts with `lead`, or 1 for a stray byte.
std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC2 && lead < 0xE0) return 2;
  return 1;
}

// True when the character at `p` (of `n` bytes) belongs inside a word.
bool IsWordChar(const unsigned char* p, std::size_t n) {
  unsigned char c = p[0];
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (n == 2 && c == 0xC2) return false;  // Latin-1 punctuation, NBSP
  if (n == 2 && c == 0xC3 && (p[1] == 0x97 || p[1] == 0xB7)) return false;  // times, divide
  if (n == 3 && c == 0xE2 && (p[1] == 0x80 || p[1] == 0x81)) return false;  // dashes, quotes
  return true;
}

// Folds one Latin-1 supplement letter (U+00C0..U+00FF) to its base letter.
char FoldLatin1(unsigned char second) {
  static const char kBase[] =
      "aaaaaaaceeeeiiii"   // C0-CF
      "dnooooo ouuuuyts"   // D0-DF
      "aaaaaaaceeeeiiii"   // E0-EF
      "dnooooo ouuuuyty";  // F0-FF
  unsigned index = static_cast<unsigned>(second) - 0x80;
  if (index >= 64) return 0;
  return kBase[index] == ' ' ? 0 : kBase[index];
}

void AppendFolded(std::string& out, const unsigned char* p, std::size_t n) {
  if (n == 1) {
    unsigned char c = p[0];
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    return;
  }
  if (n == 2 && p[0] == 0xC3) {
    char base = FoldLatin1(p[1]);
    if (base) {
      out.push_back(base);
      if (p[1] == 0x9F) out.push_back('s');  // sharp s folds to "ss"
      return;
    }
  }
  out.append(reinterpret_cast<const char*>(p), n);
}

}  // namespace

void ForEachWord(std::string_view text, const std::function<void(const Token&)>& visit) {
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t size = text.size();
  std::size_t i = 0;
  Token token;
  bool in_word = false;
  auto finish = [&](std::size_t end) {
    if (!in_word) return;
    token.length = end - token.start;
    visit(token);
    in_word = false;
  };
  while (i < size) {
    if (data[i] == kEsc) {
      finish(i);
      i += (i + 1 < size) ? 2 : 1;
      continue;
    }
    std::size_t n = SequenceLength(data[i]);
    if (i + n > size) n = size - i;
    if (IsWordChar(data + i, n)) {
      if (!in_word) {
        in_word = true;
        token.start = i;
        token.folded.clear();
      }
      AppendFolded(token.folded, data + i, n);
    } else {
      finish(i);
    }
    i += n;
  }
  finish(size);
}

std::string FoldWord(std::string_view word) {
  std::string out;
  ForEachWord(word, [&](const Token& t) { out += t.folded; });
  return out;
}

std::string HeadingKey(std::string_view text) {
  std::string out;
  ForEachWord(text, [&](const Token& t) {
    if (!out.empty()) out.push_back(' ');
    out += t.folded;
  });
  return out;
}

std::string CleanValue(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    auto u = static_cast<unsigned char>(c);
    if (u < 32 && c != '\n' && c != '\t') c = ' ';
  }
  std::size_t b = out.find_first_not_of(" \t\n");
  if (b == std::string::npos) return {};
  std::size_t e = out.find_last_not_of(" \t\n");
  return out.substr(b, e - b + 1);
}

}  // namespace qdb
