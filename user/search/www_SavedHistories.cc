// www_SavedHistories.cc: saving, listing, loading, renaming and deleting
// saved search histories, and the pick lists of their expiration dates.
//
// The files live under "WWW.CONNECTION.HISTORYDIRECTORY" / the logged-in
// user / a name made from "qx.email.p". They need a login on a site with
// accounts (an open site has no user to keep them under), and both the user
// name and the file name go through the one file-name check
// (weblib/FileNames.h), so no name reaches outside the user's folder.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "coreapi/core_SearchHistory.h"
#include "user/macro/www_MacroAttributes.h"
#include "user/macro/www_SupportHelper.h"
#include "user/search/www_HistoryFile.h"
#include "user/search/www_ResultSets.h"
#include "user/search/www_SearchHelper.h"
#include "user/search/www_SearchMacros.h"
#include "user/session/www_ServerLink.h"
#include "user/session/www_Session.h"
#include "weblib/FileNames.h"
#include "weblib/www_Variables.h"

namespace {

// Keeps named lists of searches in files of the logged-in user, named after an e-mail address, and
// hands their contents to the templates as session variables. A handler that needs a file first
// calls Place, which gives a usable path or a message that becomes the macro's output. Apart from
// renaming, which works on the file as a whole, these handlers read the blocks into a vector, and
// saving and deleting write the vector back. Lists travel through session variables as texts
// joined with bars, so SplitBars and Join are two ends of one format. QxAddDashes and QxDateSetup
// touch no file and work on variables alone.
const char kNeedsLogin[] = "Saved search histories need a login.";
// The year pick list offers at most this many years, whatever the setting.
constexpr long kMaxYears = 100;

// The text goes into the helper's own output string, and that is what is returned, so the
// reference outlives this call. It holds until the helper's output is set again.
const prString& Emit(www_MacroHelper* helper, const std::string& text) {
  helper->Output() = prString(text.data(), static_cast<unsigned>(text.size()));
  return helper->Output();
}

std::string Decoded(const std::string& text) {
  prString out = www_Variables::UrlDecoded(text.c_str());
  return std::string(out, out.GetSize());
}

std::string Encoded(const std::string& text) {
  prString out = www_Variables::UrlEncoded(text.c_str(), true);
  return std::string(out, out.GetSize());
}

std::vector<std::string> SplitBars(const std::string& text) {
  std::vector<std::string> out;
  // An empty text means no items, not one empty item. Otherwise empty items are kept: "a||b" gives
  // "a", "" and "b".
  if (text.empty()) return out;
  std::size_t from = 0;
  for (;;) {
    std::size_t at = text.find('|', from);
    out.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return out;
}

std::string Join(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? separator : "") + items[i];
  return out;
}

// The file name made from an e-mail address.
std::string AddressFileName(const std::string& address) {
  std::string out = address;
  for (char& c : out) {
    if (std::strchr("@~!$%*/+=|\\ `", c) && c != 0) c = '_';
  }
  return out;
}

// Where the file of an address lives; empty, with the page's text in
// *message, when it cannot be used.
struct HistoryPlace {
  std::string directory;  // the user's folder
  std::string file;       // the file in it
  std::string message;    // why there is none
};

// The checks run in a fixed order and the first that fails sets the message; callers test message,
// not file. The user's folder is made here when it does not exist yet, so even a macro that just
// reads may create it.
HistoryPlace Place(www_Session* s, const std::string& address) {
  HistoryPlace p;
  if (address.empty()) {
    p.message = "NO EMAIL ADDRESS SPECIFIED";
    return p;
  }
  std::string root = s->Setting("WWW.CONNECTION.HISTORYDIRECTORY", "").operator const char*();
  if (root.empty()) {
    p.message = "WWW.CONNECTION.HISTORYDIRECTORY not specified in config";
    return p;
  }
  www_ServerLink* link = s->ServerLink();
  // EnsureLogin comes before LoginCount and LoginUser, so that both are asked after the login was
  // attempted.
  if (!link || !s->EnsureLogin() || link->LoginCount() == 0) {
    p.message = kNeedsLogin;
    return p;
  }
  std::string user = link->LoginUser() ? link->LoginUser() : "";
  if (!weblib::IsPlainName(user)) {
    p.message = kNeedsLogin;
    return p;
  }
  p.directory = weblib::BuildFileName(root, {user});
  p.file = weblib::BuildFileName(root, {user, AddressFileName(address)});
  // BuildFileName answers with an empty name when the parts cannot form one; without this stop the
  // handlers would go on with an empty path.
  if (p.file.empty()) {
    p.message = "That e-mail address cannot name a history file.";
    return p;
  }
  // Errors in this step are not reported here; if the folder could not be made, the handler's own
  // file access is what meets the problem. The permissions are set just once, when the folder is
  // created, and leave it to its owner.
  std::error_code ec;
  if (!std::filesystem::is_directory(p.directory, ec)) {
    std::filesystem::create_directories(p.directory, ec);
    if (!ec)
      std::filesystem::permissions(p.directory, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, ec);
  }
  return p;
}

// Reports a file that could not be read or written, as perror does.
void ReportFileError(const std::string& error) { std::fprintf(stderr, "%s\n", error.c_str()); }

std::string Var(www_Session* s, const char* name) { return s->GetItem(name, ""); }

// The searches to save: the named lists, else the session's own history;
// references resolved, separators and per-database rows left out.
std::vector<std::string> SearchesToSave(www_Session* s) {
  core_SearchHistory* history = www_SearchHistoryOf(s);
  // Without a history there is nothing to resolve references against, and the text passes through
  // as it is.
  auto resolved = [&](const std::string& text) {
    if (!history) return text;
    prString r = history->ResolveReferbacksAddParenthesis(text.c_str());
    return std::string(r, r.GetSize());
  };
  std::vector<std::string> out;
  std::string given = Var(s, "qx.edhis.searchterm.p");
  if (given.empty()) given = Var(s, "qx.save.searchterms.p");
  if (!given.empty()) {
    // The list is split first and each item decoded afterwards, so a bar that was encoded inside a
    // search does not cut it in two.
    for (const std::string& item : SplitBars(given)) {
      std::string text = Decoded(item);
      if (text.empty() || text.find(www_HistoryEntry::kSeparatorText) != std::string::npos)
        continue;
      out.push_back(resolved(text));
    }
    return out;
  }
  // Reached when neither variable names any searches: the entries of this request's history lists
  // that are sets are taken instead.
  www_SearchHelper* helper = www_FindSearchHelper(s);
  if (!helper) return out;
  helper->History();  // reads the lists
  for (const www_HistoryEntry& e : helper->Lists().Entries()) {
    if (e.IsSet()) out.push_back(resolved(e.text));
  }
  return out;
}

// Gives 1 to 12, or 0 when no name matches; callers must deal with the 0 before using it as an
// index.
int MonthNumber(const std::string& name, bool anyCase) {
  for (int i = 0; i < 12; ++i) {
    if (anyCase ? strcasecmp(name.c_str(), history_file::kMonths[i]) == 0
                : name == history_file::kMonths[i])
      return i + 1;
  }
  return 0;
}

}  // namespace

const prString& QxSaveHistoryList(const char* /*callText*/, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  HistoryPlace place = Place(s, Var(s, "qx.email.p"));
  if (!place.message.empty()) return Emit(helper, place.message);
  std::string description = Var(s, "qx.edhis.newdescription.p");
  if (description.empty()) description = Var(s, "qx.history.descrip.p");
  // The old description says which block to replace. Without one it equals the new description, so
  // saving "flu" again replaces "flu"; with old "flu" and new "influenza" the block is in effect
  // renamed.
  std::string old = Var(s, "qx.edhis.description.p");
  if (old.empty()) old = description;

  std::vector<www_SavedHistory> blocks;
  std::string error;
  // A failed read must end the macro here: going on would write a file with just the new block
  // over whatever is there.
  if (!history_file::Read(place.file, &blocks, &error)) {
    ReportFileError(error);
    return Emit(helper, "");
  }
  // Every block with the old description goes, and the new one is appended at the end, so the
  // positions of later blocks move down.
  std::erase_if(blocks, [&](const www_SavedHistory& b) { return b.description == old; });
  www_SavedHistory block;
  block.description = description;
  std::string month = Var(s, "Month"), day = Var(s, "Day"), year = Var(s, "Year");
  // A date counts only when all three parts are given. The month must match its name exactly, case
  // included; an unknown name gives 0, which max turns into January.
  if (!month.empty() && !day.empty() && !year.empty()) {
    block.hasDate = true;
    block.month = std::max(1, MonthNumber(month, false));
    block.day = std::atoi(day.c_str());
    block.year = std::atoi(year.c_str());
  }
  block.searches = SearchesToSave(s);
  blocks.push_back(std::move(block));
  if (!history_file::Write(place.file, blocks, &error)) ReportFileError(error);
  return Emit(helper, "");
}

const prString& QxDeleteHistoryList(const char* /*callText*/, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  HistoryPlace place = Place(s, Var(s, "qx.email.p"));
  if (!place.message.empty()) return Emit(helper, place.message);
  // Here the description of the edit form wins over the general one, and it must match exactly.
  // All blocks that carry it are removed.
  std::string description = Var(s, "qx.edhis.description.p");
  if (description.empty()) description = Var(s, "qx.history.descrip.p");
  std::vector<www_SavedHistory> blocks;
  std::string error;
  if (!history_file::Read(place.file, &blocks, &error)) {
    ReportFileError(error);
    return Emit(helper, "");
  }
  std::size_t before = blocks.size();
  std::erase_if(blocks, [&](const www_SavedHistory& b) { return b.description == description; });
  // When nothing matched, the file is left untouched.
  if (blocks.size() != before && !history_file::Write(place.file, blocks, &error))
    ReportFileError(error);
  return Emit(helper, "");
}

const prString& QxLoadHistoryList(const char* /*callText*/, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  HistoryPlace place = Place(s, Var(s, "qx.email.p"));
  if (!place.message.empty()) return Emit(helper, place.message);
  std::vector<www_SavedHistory> blocks;
  std::string error;
  if (!history_file::Read(place.file, &blocks, &error)) ReportFileError(error);
  long position = s->GetItem("qx.history.position.p", 0L);
  std::vector<std::string> searches;
  // Positions count from 0 in file order, and a missing variable means the first block. A position
  // outside the file leaves the list empty, which still overwrites what an earlier load stored.
  if (position >= 0 && static_cast<std::size_t>(position) < blocks.size()) {
    // Each search is encoded before joining, the counterpart of the decoding in SearchesToSave.
    for (const std::string& text : blocks[position].searches) searches.push_back(Encoded(text));
  }
  s->StoreItem("qx.history.tags.searchterm.p", Join(searches, "|"));
  // The current value has to be copied before the next line sets it to "0", or it would be lost.
  s->StoreItem("qx.intermediate.results.last.p", Var(s, "qx.show.intermediate.results.p"));
  s->StoreItem("qx.show.intermediate.results.p", "0");
  return Emit(helper, "");
}

const prString& QxLoadHistoryDesc(const char* /*callText*/, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  HistoryPlace place = Place(s, Var(s, "qx.email.p"));
  if (!place.message.empty()) return Emit(helper, place.message);
  std::vector<www_SavedHistory> blocks;
  std::string error;
  // A file that cannot be read is treated as one without blocks, so both variables are still
  // stored, as empty lists.
  if (!history_file::Read(place.file, &blocks, &error)) blocks.clear();
  std::vector<std::string> descriptions, expirations;
  // Taken once, so that all expirations on the page are judged against the same moment.
  std::time_t now = std::time(nullptr);
  for (const www_SavedHistory& b : blocks) {
    descriptions.push_back(b.description);
    // The two lists run in parallel: item i of each belongs to block i, and i is also the position
    // QxLoadHistoryList expects.
    expirations.push_back(history_file::ExpirationText(b, now));
  }
  s->StoreItem("qx.history.tags.description.p", Join(descriptions, "|"));
  s->StoreItem("qx.history.tags.expiration.p", Join(expirations, "|"));
  return Emit(helper, "");
}

const prString& QxRenameHistoryList(const char* /*callText*/, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  HistoryPlace from = Place(s, Var(s, "qx.email.p"));
  if (!from.message.empty()) return Emit(helper, from.message);
  // Checked before Place, whose message for an empty address would not tell which of the two is
  // lacking.
  if (Var(s, "qx.new.email.p").empty()) return Emit(helper, "NO NEW EMAIL ADDRESS SPECIFIED");
  HistoryPlace to = Place(s, Var(s, "qx.new.email.p"));
  if (!to.message.empty()) return Emit(helper, to.message);
  std::error_code ec;
  if (std::filesystem::exists(to.file, ec)) {
    return Emit(helper, std::string("<SCRIPT>") +
                            "alert(\"A history file for that address already exists\");" +
                            "</SCRIPT>");
  }
  // link + unlink: never replaces a file that appeared meanwhile.
  std::filesystem::create_hard_link(from.file, to.file, ec);
  // Also the way out when the old file does not exist, since there is nothing to link to.
  if (ec) {
    ReportFileError(from.file + ": " + ec.message());
    return Emit(helper, "");
  }
  // The old name goes after the new one exists, so the content keeps a name throughout.
  std::filesystem::remove(from.file, ec);
  return Emit(helper, "");
}

const prString& QxHistUnique(const char* /*callText*/, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  HistoryPlace place = Place(s, Var(s, "qx.email.p"));
  // Whatever prevents the check counts as "not unique": the answer is "1" only after the file was
  // read and no block had the description.
  if (!place.message.empty()) return Emit(helper, "0");
  std::vector<www_SavedHistory> blocks;
  std::string error;
  if (!history_file::Read(place.file, &blocks, &error)) return Emit(helper, "0");
  std::string wanted = Var(s, "QX.HISTORY.DESCRIP.P");
  for (const www_SavedHistory& b : blocks) {
    if (b.description == wanted) return Emit(helper, "0");
  }
  return Emit(helper, "1");
}

const prString& QxAddDashes(const char* callText, www_MacroHelper* helper) {
  std::unique_ptr<www_MacroAttributes> a(helper->ParseAttributes(callText));
  std::string name = a->GetString("MACRO", "");
  www_Session* s = helper->Session();
  // The template chooses which variable is rewritten, so the name must pass MayStore before
  // anything is read or stored.
  if (name.empty() || !support::MayStore(a.get(), "MACRO", name.c_str())) return Emit(helper, "");
  std::vector<std::string> items = SplitBars(Var(s, name.c_str()));
  for (std::string& item : items) {
    // Items that already hold a space, punctuation or a dash are left alone. As the added dash is
    // in this set, running the macro twice adds no second one.
    if (item.find_first_of(" ,./-") != std::string::npos) continue;
    // In a quoted item the dash goes inside the closing quote: "smith|'brown'|lee, a" becomes
    // "smith-|'brown-'|lee, a".
    if (!item.empty() && item[0] == '\'' && item.size() >= 2)
      item.insert(item.size() - 1, "-");
    else
      item += "-";
  }
  s->StoreItem(name.c_str(), Join(items, "|"));
  return Emit(helper, "");
}

const prString& QxDateSetup(const char* callText, www_MacroHelper* helper) {
  std::unique_ptr<www_MacroAttributes> a(helper->ParseAttributes(callText));
  www_Session* s = helper->Session();
  std::string expiration = a->GetString("EXPIRATION", "");
  std::string value = a->GetString("VALUE", "");
  // Lets one sscanf pattern read both "March 15 2030" and "3/15/2030".
  std::replace(value.begin(), value.end(), '/', ' ');

  std::time_t now = std::time(nullptr);
  std::tm base{};
  gmtime_r(&now, &base);
  int year = base.tm_year + 1900, month = base.tm_mon + 1, day = base.tm_mday;
  long maxDays = std::max(0L, s->Setting("QX.HISTORY.MAX.DAYS", 0L));
  // At least the next year is offered, at most kMaxYears further ones. A setting of 800 days gives
  // 800 / 365 = 2, so the list has this year and two more.
  long lastYear = year + std::max(1L, std::min(maxDays / 365, kMaxYears));

  auto plusDays = [&](long days) {
    std::tm t = base;
    // The cap keeps the cast and the addition within an int.
    t.tm_mday += static_cast<int>(std::min(days, 36500L));
    t.tm_hour = 12;
    // Called for its side effect: it normalises the fields in place, so January 31 plus one day,
    // held as January 32, becomes February 1.
    timegm(&t);
    return t;
  };
  // Today is the starting choice and stays when both attributes are empty. EXPIRATION takes
  // precedence over VALUE.
  int pm = month, pd = day, py = year;
  if (!expiration.empty()) {
    long days = s->Setting("QX.HISTORY.EXPIRATION.DAYS", 0L);
    std::tm t = plusDays(days > 0 ? days : 731);
    pm = t.tm_mon + 1;
    pd = t.tm_mday;
    py = t.tm_year + 1900;
  } else if (value == "never") {
    py = year + 1;
  } else if (!value.empty()) {
    char word[64] = {0};
    int d = 0, y = 0;
    if (std::sscanf(value.c_str(), "%63s %d %d", word, &d, &y) == 3) {
      int m = MonthNumber(word, true);
      // A word that is no month name is read as a number; clamping then keeps it a valid index
      // into kMonths.
      if (m == 0) m = std::atoi(word);
      m = std::clamp(m, 1, 12);
      if (y < 1997) y = 1997;
      // February ends at 28 in every year, so "2/30/2030" is stored as day 28.
      int maxDay = m == 2 ? 28 : (m == 4 || m == 6 || m == 9 || m == 11) ? 30 : 31;
      pm = m;
      pd = std::clamp(d, 1, maxDay);
      py = y;
    } else {
      // A value that does not have the three parts is handled like "never": today's day and month,
      // one year on.
      py = year + 1;
    }
  }
  s->StoreItem("qx.date.selected.month", history_file::kMonths[pm - 1]);
  s->StoreItem("qx.date.selected.day", std::to_string(pd));
  s->StoreItem("qx.date.selected.year", std::to_string(py));
  std::vector<std::string> months(history_file::kMonths, history_file::kMonths + 12);
  s->StoreItem("qx.date.month.tags", Join(months, "|"));
  std::vector<std::string> days, years;
  // The day list has 31 entries whatever month is selected.
  for (int i = 1; i <= 31; ++i) days.push_back(std::to_string(i));
  for (long y = year; y <= lastYear; ++y) years.push_back(std::to_string(y));
  s->StoreItem("qx.date.day.tags", Join(days, "|"));
  s->StoreItem("qx.date.year.tags", Join(years, "|"));
  return Emit(helper, "");
}
