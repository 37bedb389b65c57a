// www_CodePage.cc: the code page 437 table.
#include "user/records/www_CodePage.h"

#include <cstdint>

namespace {

// Code points for bytes 128..255: the ISO-8859-1 character where one
// exists; strokes, corners and crossings as 0xA6, "+" and "-"; a few
// letters as a near letter; "_" where nothing fits. Three bytes stand for
// the Windows characters of 131, 149 and 155 (written as their Unicode
// characters, since those bytes are controls in ISO-8859-1).
constexpr std::uint16_t kHigh[128] = {
    // 128-143
    0xC7,
    0xFC,
    0xE9,
    0xE2,
    0xE4,
    0xE0,
    0xE5,
    0xE7,
    0xEA,
    0xEB,
    0xE8,
    0xEF,
    0xEE,
    0xEC,
    0xC4,
    0xC5,
    // 144-159: 158 (peseta) as "P", 159 (f with hook) as the Windows 131
    0xC9,
    0xE6,
    0xC6,
    0xF4,
    0xF6,
    0xF2,
    0xFB,
    0xF9,
    0xFF,
    0xD6,
    0xDC,
    0xA2,
    0xA3,
    0xA5,
    'P',
    0x192,
    // 160-175: 169 (reversed not) has none
    0xE1,
    0xED,
    0xF3,
    0xFA,
    0xF1,
    0xD1,
    0xAA,
    0xBA,
    0xBF,
    '_',
    0xAC,
    0xBD,
    0xBC,
    0xA1,
    0xAB,
    0xBB,
    // 176-191: shades, strokes and corners
    '_',
    '_',
    '_',
    0xA6,
    0xA6,
    0xA6,
    0xA6,
    '+',
    '+',
    0xA6,
    0xA6,
    '+',
    '+',
    '+',
    '+',
    '+',
    // 192-207
    '+',
    '-',
    '-',
    '+',
    '-',
    '+',
    0xA6,
    0xA6,
    '+',
    '+',
    '-',
    '-',
    0xA6,
    '-',
    '+',
    '-',
    // 208-223: blocks have none; 221 is a stroke
    '-',
    '-',
    '-',
    '+',
    '+',
    '+',
    '+',
    '+',
    '+',
    '+',
    '+',
    '_',
    '_',
    0xA6,
    '_',
    '_',
    // 224-239: Greek letters and symbols; 225 sharp s, 227 pi as the pilcrow,
    // 230 micro, 235 delta as "e"
    '_',
    0xDF,
    '_',
    0xB6,
    '_',
    '_',
    0xB5,
    '_',
    '_',
    '_',
    '_',
    'e',
    '_',
    '_',
    '_',
    '_',
    // 240-255: 249 (bullet operator) as the Windows 149, 252 as "n"
    '_',
    0xB1,
    '_',
    '_',
    '_',
    '_',
    0xF7,
    '_',
    0xB0,
    0x2022,
    0xB7,
    '_',
    'n',
    0xB2,
    '_',
    '_',
};

void Append(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string www_CodePage437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (char ch : text) {
    unsigned char b = static_cast<unsigned char>(ch);
    switch (b) {
      case 15:
        Append(out, 0xA4);
        continue;
      case 20:
        Append(out, 0xB6);
        continue;
      case 21:
        Append(out, 0xA7);
        continue;
      case 26:
        Append(out, 0x203A);
        continue;  // the Windows 155
      default:
        break;
    }
    Append(out, b < 0x80 ? b : kHigh[b - 0x80]);
  }
  return out;
}
