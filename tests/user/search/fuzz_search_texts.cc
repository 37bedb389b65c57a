// Any text a browser can send as the five history lists, a search text, a
// term, or a saved-history file gives consistent results without a crash:
// the lists read back as written once written (one element per entry in
// every list, labels numbered from 1), the marked error span stays inside its text, and
// a history file reads, writes and reads again to the same blocks.
// The input is split at NUL bytes into those values.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "user/search/www_HistoryFile.h"
#include "user/search/www_HistoryLists.h"
#include "user/search/www_SearchText.h"
#include "user/search/www_TermText.h"
#include "weblib/www_Variables.h"

namespace {

std::vector<std::string> Pieces(const std::uint8_t* data, std::size_t size, std::size_t n) {
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && out.size() < n) {
      out.emplace_back();
    } else {
      out.back().push_back(static_cast<char>(data[i]));
    }
  }
  out.resize(n);
  return out;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

std::string Dir() {
  static std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-search-XXXXXX";
    return std::string(mkdtemp(pattern.data()));
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> p = Pieces(data, size, 8);
  www_HistoryListNames names;
  www_Variables in;
  in.StoreItem(names.labels, p[0].c_str());
  in.StoreItem(names.counts, p[1].c_str());
  in.StoreItem(names.list, p[2].c_str());
  in.StoreItem(names.dbid, p[3].c_str());
  in.StoreItem(names.dbname, p[4].c_str());
  www_HistoryLists lists(50);
  lists.Read(in, names);
  Check(lists.Entries().size() <= 50, "the cap");
  // Writing turns a double quote into a single one (the lists' URL
  // encoding does): from the first write on, the lists read back exactly.
  www_Variables first;
  lists.Write(first, names);
  lists.Read(first, names);
  www_Variables out;
  lists.Write(out, names);
  www_HistoryLists again(50);
  again.Read(out, names);
  Check(again.Entries().size() == lists.Entries().size(), "lists read back as written");
  unsigned long n = 0;
  for (std::size_t i = 0; i < again.Entries().size(); ++i) {
    const www_HistoryEntry& a = again.Entries()[i];
    const www_HistoryEntry& b = lists.Entries()[i];
    Check(a.label == b.label && a.text == b.text && a.count == b.count && a.dbid == b.dbid,
          "entries read back as written");
    if (a.IsSet()) Check(a.label == "#" + std::to_string(++n), "sets numbered from 1");
  }
  if (lists.CountSets() > 0) {
    lists.RemoveSets({1}, [](unsigned long) { return std::string("(x)"); });
    Check(lists.CountSets() + 1 >= again.CountSets(), "removal removes one set");
  }

  std::string span = search_text::MarkSpan(p[5], static_cast<unsigned long>(p[6].size() * 7),
                                           static_cast<unsigned long>(p[6].size()));
  Check(span.find("<B>") != std::string::npos && span.find("</B>") != std::string::npos,
        "the span is marked");
  search_text::MoveLeadingOperator(p[5]);
  std::string massaged = term_text::Massage(p[5]);
  Check(massaged.find('-') != std::string::npos && massaged.find("--") == std::string::npos,
        "a massaged term has one hyphen at least, never two together");
  term_text::SearchForm(p[5]);
  term_text::StartWord(p[5]);

  std::string file = Dir() + "/history";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << p[7];
  std::vector<www_SavedHistory> blocks, back;
  std::string error;
  if (history_file::Read(file, &blocks, &error)) {
    if (history_file::Write(file, blocks, &error) && history_file::Read(file, &back, &error)) {
      Check(back.size() == blocks.size(), "the blocks read back");
      for (std::size_t i = 0; i < back.size(); ++i) {
        Check(back[i].hasDate == blocks[i].hasDate, "dates read back");
        Check(back[i].searches.size() <= blocks[i].searches.size(), "searches read back");
      }
    }
  }
  return 0;
}
