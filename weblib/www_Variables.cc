// www_Variables.cc: query-text parsing and writing, URL escapes, list
// variables, merging and the small readers of variables.
#include "weblib/www_Variables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/AsciiText.h"
#include "weblib/MessageFraming.h"

namespace {

// The encoder writes every byte as one table entry: up to three output bytes
// and their count. Writing all four bytes of an entry and advancing by the
// count keeps the loop free of branches, which matters because escaped bytes
// (blanks, punctuation) come every few bytes in real text.
struct EncodeEntry {
  char bytes[3];
  unsigned char length;
};

struct EncodeTable {
  EncodeEntry entry[256];
  constexpr explicit EncodeTable(bool encodeAmpersand) : entry() {
    constexpr char kHex[] = "0123456789ABCDEF";
    constexpr std::string_view kEscaped = "\n\r\x1b !#$%'+,:;<>?[\\]^`{|}~=";
    for (int c = 0; c < 256; ++c) {
      bool escape = c >= 128 || kEscaped.find(static_cast<char>(c)) != std::string_view::npos ||
                    (c == '&' && encodeAmpersand);
      unsigned char shown = static_cast<unsigned char>(c);
      if (c == '"') {  // a double quote is written as a single quote, escaped
        escape = true;
        shown = '\'';
      }
      if (escape) {
        entry[c] = {{'%', kHex[shown >> 4], kHex[shown & 15]}, 3};
      } else {
        entry[c] = {{static_cast<char>(c), 0, 0}, 1};
      }
    }
  }
};
constexpr EncodeTable kEncodeKeepAmpersand(false);
constexpr EncodeTable kEncodeAmpersand(true);

// Encodes `in` at `w`, which has room for 3 * in.size() + 1 bytes; returns
// the end. Every "=" is escaped here.
inline char* EncodeRun(char* w, std::string_view in, const EncodeTable& table) {
  for (unsigned char c : in) {
    const EncodeEntry& e = table.entry[c];
    std::memcpy(w, &e, sizeof e);
    w += e.length;
  }
  return w;
}

// Appends the encoding of `in` to `out`. Values keep their first "="; names
// (`asName`) have every "=" and "&" encoded, so that no name can end its pair
// early.
void EncodeAppend(std::string& out, std::string_view in, bool encodeAmpersand, bool asName) {
  const EncodeTable& table = (encodeAmpersand || asName) ? kEncodeAmpersand : kEncodeKeepAmpersand;
  const std::size_t start = out.size();
  out.resize(start + 3 * in.size() + 1);
  char* w = out.data() + start;
  if (asName && !in.empty()) {
    // "&" followed by "%" does not end a pair, so a name must not start with
    // an escape: its first byte goes as it stands wherever the parser reads
    // it back unchanged ("+" for a blank). Only "%", "&", "=" and "+" must
    // stay escaped there.
    const char first = in.front();
    const bool structural = first == '%' || first == '&' || first == '=' || first == '+';
    if (!structural) {
      *w++ = first == ' ' ? '+' : first == '"' ? '\'' : first;
      in.remove_prefix(1);
    }
  }
  const std::size_t firstEquals = asName ? std::string_view::npos : in.find('=');
  if (firstEquals == std::string_view::npos) {
    w = EncodeRun(w, in, table);
  } else {
    w = EncodeRun(w, in.substr(0, firstEquals), table);
    *w++ = '=';
    w = EncodeRun(w, in.substr(firstEquals + 1), table);
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

// One-entry cache of the last encoding, per thread and per ampersand mode.
struct EncodeCache {
  std::string input;
  std::string output;
  bool encodeAmpersand = false;
  bool valid = false;
};
thread_local EncodeCache encodeCache;

inline bool IsQueryStringName(std::string_view name) {
  return platform::FoldEqual(name, "query_string");
}

inline bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Bytes that end a run of ordinary bytes while parsing query text.
struct ParseTable {
  // What an ordinary byte adds ("+" is a blank); 0 for the bytes that need
  // a closer look: "%", "&", "=" and NUL itself.
  unsigned char copy[256];
  signed char hex[256];  // value of a hexadecimal digit, else -1
  constexpr ParseTable() : copy(), hex() {
    for (int c = 0; c < 256; ++c) {
      copy[c] = static_cast<unsigned char>(c);
      hex[c] = static_cast<signed char>(platform::HexValue(static_cast<char>(c)));
    }
    copy[static_cast<unsigned char>('+')] = ' ';
    copy[static_cast<unsigned char>('%')] = 0;
    copy[static_cast<unsigned char>('&')] = 0;
    copy[static_cast<unsigned char>('=')] = 0;
  }
};
constexpr ParseTable kParse;

// Copies the run of ordinary bytes at `p` to `w` ("+" becoming a blank) and
// returns the first byte that needs a closer look, or `end`. Sixteen bytes at
// a time where SSE2 is there: a form's runs between escapes are short, and
// one step per run beats one per byte. `w` must have 16 bytes of room past
// the run.
inline const unsigned char* CopyOrdinary(const unsigned char* p, const unsigned char* end,
                                         char*& w) {
#if defined(__SSE2__)
  const __m128i percent = _mm_set1_epi8('%');
  const __m128i amp = _mm_set1_epi8('&');
  const __m128i equals = _mm_set1_epi8('=');
  const __m128i zero = _mm_setzero_si128();
  const __m128i plus = _mm_set1_epi8('+');
  const __m128i blank = _mm_set1_epi8(' ');
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, percent), _mm_cmpeq_epi8(v, amp)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, equals), _mm_cmpeq_epi8(v, zero)));
    const __m128i isPlus = _mm_cmpeq_epi8(v, plus);
    v = _mm_or_si128(_mm_andnot_si128(isPlus, v), _mm_and_si128(isPlus, blank));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (mask != 0) {
      const unsigned k = static_cast<unsigned>(__builtin_ctz(mask));
      w += k;
      return p + k;
    }
    w += 16;
    p += 16;
  }
#endif
  while (p < end) {
    const unsigned char c = kParse.copy[*p];
    if (c == 0) break;
    *w++ = static_cast<char>(c);
    ++p;
  }
  return p;
}

// True when `value` is one of the elements of list text `text`: it starts at
// the beginning or right after a separator and ends at the end or at one.
bool HasElement(std::string_view text, std::string_view value, char separator) {
  for (std::size_t pos = text.find(value); pos != std::string_view::npos;
       pos = text.find(value, pos + 1)) {
    const bool starts = pos == 0 || text[pos - 1] == separator;
    const std::size_t end = pos + value.size();
    const bool ends = end == text.size() || text[end] == separator;
    if (starts && ends) return true;
  }
  return false;
}

char ListSeparator(char kind) { return kind == '|' ? '|' : ','; }

// ---- Lists gathered during one ParseQuery
//
// Appending element by element to a stored text costs a scan and a copy of
// the whole list per element; a form that sends thousands of checkboxes
// would take quadratic time. ParseQuery keeps each list it touches here, with
// a set of its elements, and stores the text once at the end. The variable
// itself is stored (at its place in the store order) when first touched.
// The elements of one list text, as (offset, length) pairs into that text:
// an open-addressing set that allocates nothing per element.
class ElementSet {
 public:
  bool Contains(const std::string& text, std::string_view value) const {
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = Hash(value) & mask;; i = (i + 1) & mask) {
      const std::uint64_t slot = slots_[i];
      if (slot == 0) return false;
      if (View(text, slot) == value) return true;
    }
  }
  void Insert(const std::string& text, std::size_t offset, std::size_t length) {
    const std::string_view value(text.data() + offset, length);
    if (Contains(text, value)) return;
    if (2 * (used_ + 1) > slots_.size()) Grow(text);
    Place(text, (static_cast<std::uint64_t>(offset) + 1) << 32 | length);
    ++used_;
  }

 private:
  static std::size_t Hash(std::string_view v) { return std::hash<std::string_view>{}(v); }
  static std::string_view View(const std::string& text, std::uint64_t slot) {
    return std::string_view(text.data() + ((slot >> 32) - 1), slot & 0xFFFFFFFFu);
  }
  void Place(const std::string& text, std::uint64_t slot) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = Hash(View(text, slot)) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
  void Grow(const std::string& text) {
    std::vector<std::uint64_t> old(slots_.empty() ? 16 : slots_.size() * 2, 0);
    old.swap(slots_);
    for (std::uint64_t slot : old) {
      if (slot != 0) Place(text, slot);
    }
  }
  std::vector<std::uint64_t> slots_;
  std::size_t used_ = 0;
};

class ListBuilder {
 public:
  explicit ListBuilder(www_Variables& vars) : vars_(vars) {}
  ~ListBuilder() { FlushAll(); }

  void Append(std::string_view name, char kind, std::string_view value);
  // Stores and forgets the list held for `name`, if any.
  void Flush(std::string_view name);
  void FlushAll();

 private:
  struct List {
    std::string name;  // as first seen; c_str() is the stored name
    char kind;
    std::string text;
    ElementSet elements;
  };
  struct FoldHash {
    std::size_t operator()(std::string_view s) const noexcept {
      std::size_t h = 1469598103934665603ull;
      for (char c : s)
        h = (h ^ static_cast<unsigned char>(platform::FoldByte(c))) * 1099511628211ull;
      return h;
    }
  };
  struct FoldEq {
    bool operator()(std::string_view a, std::string_view b) const {
      return platform::FoldEqual(a, b);
    }
  };
  // Adds the elements of list.text between the two offsets.
  void AddElements(List& list, std::size_t from, std::size_t to);
  void AddValue(List& list, std::string_view value);
  static std::uint64_t LengthBit(std::size_t n) { return std::uint64_t{1} << (n & 63); }

  www_Variables& vars_;
  // Lengths of the names held (mod 64): most plain names can skip the lookup.
  std::uint64_t lengths_ = 0;
  List* last_ = nullptr;  // the list appended to last
  // Keys view the name held by their own List.
  std::unordered_map<std::string_view, std::unique_ptr<List>, FoldHash, FoldEq> lists_;
};

void ListBuilder::AddElements(List& list, std::size_t from, std::size_t to) {
  const char sep = ListSeparator(list.kind);
  std::size_t start = from;
  while (start <= to) {
    std::size_t end = list.text.find(sep, start);
    if (end == std::string::npos || end > to) end = to;
    if (end > start || end < to) list.elements.Insert(list.text, start, end - start);
    start = end + 1;
  }
}

void ListBuilder::Append(std::string_view name, char kind, std::string_view value) {
  // Checkbox lists arrive in runs of the same name.
  if (last_ && last_->kind == kind && platform::FoldEqual(last_->name, name))
    return AddValue(*last_, value);
  auto it = lists_.find(name);
  if (it != lists_.end() && it->second->kind != kind) {
    Flush(name);
    it = lists_.end();
  }
  if (it == lists_.end()) {
    auto list = std::make_unique<List>();
    list->name.assign(name);
    list->kind = kind;
    const char* stored = vars_.GetItem(list->name.c_str());
    if (!stored) {
      // A new list: its text is the value (a "|" list ends it with "|").
      list->text.assign(value);
      if (kind == '|') list->text += '|';
      vars_.StoreItem(list->name.c_str(), std::string_view(list->text));
      AddElements(*list, 0, value.size());
      const std::string_view key(list->name);
      lengths_ |= LengthBit(key.size());
      last_ = lists_.emplace(key, std::move(list)).first->second.get();
      return;
    }
    list->text.assign(stored);
    std::size_t end = list->text.size();
    if (kind == '|' && end > 0 && list->text[end - 1] == '|') --end;
    AddElements(*list, 0, end);
    const std::string_view key(list->name);
    lengths_ |= LengthBit(key.size());
    it = lists_.emplace(key, std::move(list)).first;
  }
  last_ = it->second.get();
  AddValue(*last_, value);
}

void ListBuilder::AddValue(List& list, std::string_view value) {
  const char kind = list.kind;
  if (value.empty()) return;  // an empty value always "occurs" already
  const char sep = ListSeparator(kind);
  const bool present = value.find(sep) == std::string_view::npos
                           ? list.elements.Contains(list.text, value)
                           : HasElement(list.text, value, sep);
  if (present) return;
  if (kind == '.' && !list.text.empty()) list.text += ',';
  const std::size_t at = list.text.size();
  list.text.append(value);
  if (kind == '|') list.text += '|';
  AddElements(list, at, at + value.size());
}

void ListBuilder::Flush(std::string_view name) {
  if (!(lengths_ & LengthBit(name.size()))) return;
  auto it = lists_.find(name);
  if (it == lists_.end()) return;
  vars_.StoreItem(it->second->name.c_str(), std::string_view(it->second->text));
  if (last_ == it->second.get()) last_ = nullptr;
  lists_.erase(it);
}

void ListBuilder::FlushAll() {
  for (auto& entry : lists_) {
    vars_.StoreItem(entry.second->name.c_str(), std::string_view(entry.second->text));
  }
  lists_.clear();
  last_ = nullptr;
  lengths_ = 0;
}

}  // namespace

// ---- construction

www_Variables::www_Variables() { SetTryDefault(true); }

www_Variables::www_Variables(const www_Variables& other) : core_Config(other) {
  SetTryDefault(true);
}

www_Variables& www_Variables::operator=(const www_Variables& other) {
  if (this != &other) core_Config::operator=(other);
  SetTryDefault(true);
  modified_ = 1;
  return *this;
}

www_Variables::~www_Variables() = default;

// ---- URL escapes

void www_Variables::UrlDecode(prString& out, const char* text) {
  if (!text) return;
  const std::size_t n = std::strlen(text);
  std::string decoded;
  decoded.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int hi = (text[i] == '%' && i + 2 < n) ? platform::HexValue(text[i + 1]) : -1;
    const int lo = hi >= 0 ? platform::HexValue(text[i + 2]) : -1;
    if (lo >= 0) {
      decoded += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  out.Append(decoded.data(), static_cast<unsigned>(decoded.size()));
}

void www_Variables::UrlEncode(prString& out, const char* text, bool encodeAmpersand) {
  if (!text) return;
  const std::string_view in(text);
  EncodeCache& cache = encodeCache;
  if (!(cache.valid && cache.encodeAmpersand == encodeAmpersand && cache.input == in)) {
    cache.output.clear();
    EncodeAppend(cache.output, in, encodeAmpersand, false);
    cache.input.assign(in);
    cache.encodeAmpersand = encodeAmpersand;
    cache.valid = true;
  }
  out.Append(cache.output.data(), static_cast<unsigned>(cache.output.size()));
}

prString www_Variables::UrlDecoded(const char* text) {
  prString out;
  UrlDecode(out, text);
  return out;
}

prString www_Variables::UrlEncoded(const char* text, bool encodeAmpersand) {
  prString out;
  UrlEncode(out, text, encodeAmpersand);
  return out;
}

// ---- parsing

void www_Variables::ParseQuery(const char* text, bool overwrite) {
  ParseQuery(text ? std::string_view(text) : std::string_view(), overwrite);
}

void www_Variables::ParseQuery(std::string_view text, bool overwrite) {
  SetModified();
  SetTryDefault(false);
  const std::size_t n = text.size();
  // Holds one decoded pair: name, NUL, value (never longer than the text).
  // The block copier may write up to 16 bytes past what it keeps.
  std::unique_ptr<char[]> work(new char[n + 1 + 16]);
  char* const base = work.get();
  char* w = base;
  char* valueStart = nullptr;  // set once the pair's "=" has been seen
  bool pairOverwrite = overwrite;
  ListBuilder lists(*this);

  auto endPair = [&] {
    if (w == base && !valueStart) return;
    std::string_view name, value;
    if (valueStart) {
      name = std::string_view(base, static_cast<std::size_t>(valueStart - 1 - base));
      value = std::string_view(valueStart, static_cast<std::size_t>(w - valueStart));
    } else {
      *w = '\0';
      name = value = std::string_view(base, static_cast<std::size_t>(w - base));
    }
    // A decoded NUL ends the text, as it would in any C string; the store's
    // names and values are read as C strings everywhere.
    name = name.substr(0, name.find('\0'));
    value = value.substr(0, value.find('\0'));
    if (!name.empty()) {
      const char last = name.back();
      if (last == '.' || last == '|') {
        name.remove_suffix(1);
        if (!name.empty()) lists.Append(name, last, value);
      } else {
        lists.Flush(name);
        StorePair(name, value, pairOverwrite);
      }
    }
    w = base;
    valueStart = nullptr;
    pairOverwrite = overwrite;
  };

  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + n;
  while (p < end) {
    // Most of a form is ordinary bytes: copy the run first.
    p = CopyOrdinary(p, end, w);
    if (p >= end) break;
    switch (*p) {
      case '\0':
        *w++ = '\0';
        ++p;
        break;
      case '%': {
        const int hi = end - p > 2 ? kParse.hex[p[1]] : -1;
        const int lo = hi >= 0 ? kParse.hex[p[2]] : -1;
        if (lo >= 0) {
          const char c = static_cast<char>(hi * 16 + lo);
          *w++ = c == '"' ? '\'' : c;
          p += 3;
        } else {
          *w++ = '%';  // not an escape: kept as it stands
          ++p;
        }
        break;
      }
      case '&':
        if (end - p > 1 && p[1] == '%') {
          *w++ = '&';
        } else {
          endPair();
        }
        ++p;
        break;
      default:  // "="
        if (valueStart) {
          *w++ = '=';
        } else {
          if (IsQueryStringName(std::string_view(base, static_cast<std::size_t>(w - base)))) {
            pairOverwrite = true;
          }
          *w++ = '\0';
          valueStart = w;
        }
        ++p;
        break;
    }
  }
  endPair();
  lists.FlushAll();
  SetTryDefault(true);
}

void www_Variables::StorePair(std::string_view name, std::string_view value, bool overwrite) {
  if (overwrite) {
    StoreItem(name.data(), value);  // NUL-terminated by the caller
  } else {
    StoreNewItem(name, value);
  }
}

void www_Variables::ParseArguments(int argc, char** argv) {
  SetModified();
  for (int i = 1; i < argc; ++i) {
    if (argv[i]) ParseQuery(argv[i], false);
  }
}

void www_Variables::ParseTagged(const char* text, char separator) {
  SetModified();
  prString name, value;
  const char* pos = text;
  while (pos && (pos = core_Config::ResolveTagValue(pos, name, value, separator)) != nullptr) {
    if (name.GetSize() > 0) StoreItem(name, static_cast<const char*>(value));
  }
}

// ---- lists and merging

bool www_Variables::IsListName(const char* name) {
  if (!name || !*name) return false;
  const char last = name[std::strlen(name) - 1];
  return last == '.' || last == '|';
}

void www_Variables::AppendToList(const char* name, const char* value) {
  if (!name || !*name) return;
  std::string listName(name);
  const char kind = listName.back();
  listName.pop_back();
  AppendToList(listName, kind, value ? std::string_view(value) : std::string_view());
}

void www_Variables::AppendToList(std::string_view listName, char kind, std::string_view value) {
  SetModified();
  const std::string key(listName);
  const char* stored = GetItem(key.c_str());
  std::string text;
  if (stored) {
    text = stored;
    const char sep = ListSeparator(kind);
    // An empty value counts as present, as at the end of any text.
    if (value.empty() || HasElement(text, value, sep)) return;
    if (kind != '|' && !text.empty()) text += ',';
    text.append(value);
  } else {
    text.assign(value);
  }
  if (kind == '|') text += '|';
  StoreItem(key.c_str(), std::string_view(text));
}

void www_Variables::Merge(const www_Variables& source, bool overwrite) {
  SetModified();
  if (&source == this) return;
  SetTryDefault(false);
  for (const core_ConfigItem* item = source.FirstItem(); item; item = source.NextItem()) {
    const char* value = item->GetValue();
    if (!value || !*value) continue;
    if (overwrite || !GetItem(item->GetName())) StoreItem(item->GetName(), value);
  }
  SetTryDefault(true);
}

// ---- writing

const prString& www_Variables::ToQueryString() {
  // Rebuilt on every call: core_Config::StoreItem cannot tell this set that
  // it changed, so a cached text could be stale.
  std::string out;
  out.reserve(256);
  for (const core_ConfigItem* item = FirstItem(); item; item = NextItem()) {
    const std::string_view name(item->GetName());
    if (name.empty()) continue;
    if (platform::FoldStartsWith(name, "core.") && !platform::FoldStartsWith(name, "crerrors.") &&
        !platform::FoldStartsWith(name, "mm.")) {
      continue;
    }
    EncodeAppend(out, name, true, true);
    out += '=';
    const std::string_view value(item->GetValue());
    if (IsQueryStringName(name)) {
      out.append(value);
    } else if (!value.empty()) {
      EncodeAppend(out, value, true, false);
    }
    out += '&';
  }
  queryText_.Replace(out.data(), static_cast<unsigned>(out.size()), false);
  if (out.empty()) queryText_ = prNullString;
  weblib::EscapeRequestMarker(queryText_);
  modified_ = 0;
  return queryText_;
}

// ---- readers

int www_Variables::LineLength(const char* text) {
  if (!text) return 0;
  const char* lf = std::strchr(text, '\n');
  return static_cast<int>(lf ? lf - text + 1 : std::strlen(text));
}

prString www_Variables::DecodeSearchText(const char* text) {
  if (!text) return prString();
  const std::string_view in(text);
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '\'') {
      const bool apostrophe =
          i > 0 && i + 1 < in.size() && IsAlnum(in[i - 1]) && IsAlnum(in[i + 1]);
      out += apostrophe ? '\'' : '"';
    } else if (c == '+') {
      out += ' ';
    } else if (c == '.' && platform::FoldStartsWith(in.substr(i), ".gt.")) {
      out += '>';
      i += 3;
    } else if (c == '.' && platform::FoldStartsWith(in.substr(i), ".ge.")) {
      out += ">=";
      i += 3;
    } else if (c == '.' && platform::FoldStartsWith(in.substr(i), ".amp.")) {
      out += '&';
      i += 4;
    } else {
      out += c;
    }
  }
  return prString(out.data(), static_cast<unsigned>(out.size()));
}

int www_Variables::IndexInList(const char* name, const char* list) const {
  const char* raw = name ? GetItem(name, "") : "";
  const std::string_view value(raw ? raw : "");
  const std::string_view items(list ? list : "");
  if (items.empty()) return 0;
  int index = 0;
  std::size_t start = 0;
  for (;;) {
    while (start < items.size() && (items[start] == ' ' || items[start] == '\t')) ++start;
    std::size_t end = items.find(',', start);
    const std::size_t stop = end == std::string_view::npos ? items.size() : end;
    if (platform::FoldEqual(items.substr(start, stop - start), value)) return index;
    ++index;
    if (end == std::string_view::npos) return index;
    start = end + 1;
  }
}

bool www_Variables::IsTrue(const char* name, bool dflt) const {
  const char* value = name ? GetItem(name, "") : nullptr;
  if (!value || !*value) return dflt;
  return IndexInList(name, "y,yes,t,true,1") < 5;
}

// ---- body text

void www_Variables::SetBodyText(const prString& text) {
  bodyText_ = text;
  lineCursor_ = -1;
}

bool www_Variables::NextBodyLine(prString& line) {
  const std::int32_t at = lineCursor_ < 0 ? 0 : lineCursor_;
  if (static_cast<unsigned>(at) >= bodyText_.GetSize()) return false;
  const char* start = static_cast<const char*>(bodyText_) + at;
  const int length = LineLength(start);
  line = prString(start, static_cast<unsigned>(length));
  lineCursor_ = at + length;
  return true;
}
