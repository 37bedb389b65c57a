// prFormat.cc: marker formatting in two linear passes.
// Pass 1 lists every start and stop marker in text order and pairs them with
// a stack, as brackets are matched: a stop marker closes the innermost open
// call. Pass 2 copies the text, handing each outermost call to the expander.
// Nothing is scanned twice, so the cost is linear in the text whatever the
// nesting or the number of stray markers.
#include "coreapi/prFormat.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

inline char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string Lower(const char* s) {
  std::string out = s ? s : "";
  for (char& c : out) c = Fold(c);
  return out;
}

// Case-blind match of the lower-cased marker at text[at].
inline bool MatchesAt(const char* text, std::size_t length, std::size_t at,
                      const std::string& marker) {
  if (marker.empty() || length - at < marker.size()) return false;
  for (std::size_t i = 0; i < marker.size(); ++i) {
    if (Fold(text[at + i]) != marker[i]) return false;
  }
  return true;
}

struct Marker {
  std::size_t at;   // first byte (the preamble when there is one)
  std::size_t end;  // one past the last byte
  bool start;
  long partner;  // index of the matching marker, -1 when unpaired
};

// The working lists of one Format call. Calls nest (an expansion formats
// included text), so each depth of nesting has its own, kept from call to
// call: a page's many calls then allocate nothing once the lists have grown.
struct Scratch {
  std::vector<Marker> markers;
  std::vector<std::size_t> open;
  std::vector<long> nextStop;
  std::string key;
  std::string out;
};

// Lists that grew past this are let go after the call, so that one huge
// page does not keep its memory for the life of the process.
constexpr std::size_t kKeptBytes = 256 * 1024;

class ScratchDepth {
 public:
  ScratchDepth() {
    if (pool_.size() <= depth_) pool_.push_back(std::make_unique<Scratch>());
    scratch_ = pool_[depth_++].get();
    scratch_->markers.clear();
    scratch_->open.clear();
    scratch_->nextStop.clear();
  }
  ~ScratchDepth() {
    --depth_;
    if (scratch_->markers.capacity() * sizeof(Marker) > kKeptBytes) {
      std::vector<Marker>().swap(scratch_->markers);
      std::vector<long>().swap(scratch_->nextStop);
    }
    if (scratch_->out.capacity() > kKeptBytes) std::string().swap(scratch_->out);
  }
  ScratchDepth(const ScratchDepth&) = delete;
  ScratchDepth& operator=(const ScratchDepth&) = delete;
  Scratch& operator*() { return *scratch_; }

 private:
  static thread_local std::vector<std::unique_ptr<Scratch>> pool_;
  static thread_local std::size_t depth_;
  Scratch* scratch_;
};

thread_local std::vector<std::unique_ptr<Scratch>> ScratchDepth::pool_;
thread_local std::size_t ScratchDepth::depth_ = 0;

}  // namespace

prSymbolExpander::~prSymbolExpander() = default;

prFormat::prFormat(const char* startMarker, const char* stopMarker, char preambleChar,
                   prSymbolExpander& expander, bool echoMissing)
    : start_(Lower(startMarker)),
      stop_(Lower(stopMarker)),
      preamble_(preambleChar),
      expander_(expander),
      echoMissing_(echoMissing) {}

prString prFormat::Format(const char* text) { return Format(text, text ? std::strlen(text) : 0); }

prString prFormat::Format(const char* text, std::size_t length) {
  // The text is built in a kept buffer of its depth; a nested call made
  // while it is built takes the next depth's.
  ScratchDepth depth;
  std::string& out = (*depth).out;
  Format(text, length, out);
  return prString(out.data(), static_cast<unsigned>(out.size()));
}

void prFormat::Format(const char* text, std::size_t length, std::string& out) {
  out.clear();
  if (text == nullptr || length == 0) return;
  if (start_.empty() || stop_.empty()) {
    out.assign(text, length);
    return;
  }
  // Pass 1: the markers, paired.
  const bool same = start_ == stop_;
  bool interesting[256] = {};
  interesting[static_cast<unsigned char>(preamble_ ? preamble_ : start_[0])] = true;
  interesting[static_cast<unsigned char>(stop_[0])] = true;
  for (char c : {start_[0], stop_[0]}) {
    if (c >= 'a' && c <= 'z') interesting[static_cast<unsigned char>(c - 32)] = true;
  }
  ScratchDepth depth;
  std::vector<Marker>& markers = (*depth).markers;
  std::vector<std::size_t>& open = (*depth).open;
  for (std::size_t i = 0; i < length;) {
    if (!interesting[static_cast<unsigned char>(text[i])]) {
      ++i;
      continue;
    }
    std::size_t startLength = 0;
    if (preamble_ != 0) {
      if (text[i] == preamble_ && MatchesAt(text, length, i + 1, start_))
        startLength = 1 + start_.size();
    } else if (MatchesAt(text, length, i, start_)) {
      startLength = start_.size();
    }
    bool isStop = false;
    if (same && startLength != 0 && !open.empty() && preamble_ == 0) {
      isStop = true;  // identical markers: one closes the open call
    } else if (startLength == 0 && MatchesAt(text, length, i, stop_)) {
      isStop = true;
    }
    if (isStop) {
      std::size_t end = i + stop_.size();
      if (!open.empty()) {
        std::size_t s = open.back();
        open.pop_back();
        markers[s].partner = static_cast<long>(markers.size());
        markers.push_back({i, end, false, static_cast<long>(s)});
      }
      i = end;
    } else if (startLength != 0) {
      open.push_back(markers.size());
      markers.push_back({i, i + startLength, true, -1});
      i += startLength;
    } else {
      ++i;
    }
  }
  // A start marker left open ends at the first stop marker after it, as a
  // scan without nesting would end it (and as a browser ends a comment).
  std::vector<long>& nextStop = (*depth).nextStop;
  nextStop.assign(markers.size(), -1);
  for (std::size_t k = markers.size(); k-- > 0;) {
    if (k + 1 < markers.size())
      nextStop[k] = markers[k + 1].start ? nextStop[k + 1] : static_cast<long>(k + 1);
  }
  // Pass 2: copy, expanding the outermost calls.
  out.reserve(length);
  std::size_t pos = 0;
  std::string& key = (*depth).key;
  for (std::size_t k = 0; k < markers.size(); ++k) {
    const Marker& m = markers[k];
    if (!m.start || m.at < pos) continue;
    long end = m.partner >= 0 ? m.partner : nextStop[k];
    if (end < 0) continue;  // no stop marker after it: ordinary text
    const Marker& stop = markers[static_cast<std::size_t>(end)];
    out.append(text + pos, m.at - pos);
    key.assign(text + m.end, stop.at - m.end);
    expander_.SetFound(false);
    const prString& value = expander_.Expand(key.c_str());
    if (expander_.GetFound()) {
      out.append(static_cast<const char*>(value), value.GetSize());
    } else if (echoMissing_) {
      out.append(text + m.at, stop.end - m.at);
    }
    pos = stop.end;
  }
  out.append(text + pos, length - pos);
}

const char* prFormat::FindNested(const char* text, const char* startMarker,
                                 const char* stopMarker) {
  if (text == nullptr || startMarker == nullptr || stopMarker == nullptr) return nullptr;
  std::size_t startLength = std::strlen(startMarker);
  std::size_t stopLength = std::strlen(stopMarker);
  if (startLength == 0 || stopLength == 0) return nullptr;
  const char* p = text;
  if (std::strncmp(p, startMarker, startLength) == 0) p += startLength;
  long depth = 1;
  for (; *p != '\0';) {
    if (*p == *stopMarker && std::strncmp(p, stopMarker, stopLength) == 0) {
      if (--depth == 0) return p;
      p += stopLength;
    } else if (*p == *startMarker && std::strncmp(p, startMarker, startLength) == 0) {
      ++depth;
      p += startLength;
    } else {
      ++p;
    }
  }
  return nullptr;
}
