// www_Suggest.cc: index terms suggested for a phrase ("qx.asl.list") and
// for refining a search ("qx.asl.refine_list"), as option elements and
// lists of terms and their searches. Terms come from the databases: every
// label is escaped, every value URL-encoded.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "coreapi/core_DBListInfo.h"
#include "coreapi/core_Database.h"
#include "coreapi/core_VocabularyMapper.h"
#include "user/macro/www_HtmlText.h"
#include "user/macro/www_MacroAttributes.h"
#include "user/macro/www_SupportHelper.h"
#include "user/search/www_SearchMacros.h"
#include "user/session/www_Session.h"
#include "weblib/www_Variables.h"

namespace {

// Suggestions and the records read for them are capped whatever a browser
// asks for.
constexpr long kMaxSuggestions = 200;
// This ceiling also bounds the significance threshold and the stop count, not just the number of
// records.
constexpr long kMaxRecordsRead = 10000;
constexpr unsigned long kMaxSeconds = 20;

// The text is copied into the helper's own output, so the returned reference outlives the caller's
// local string. The next use of that output replaces it.
const prString& Emit(www_MacroHelper* helper, const std::string& text) {
  helper->Output() = prString(text.data(), static_cast<unsigned>(text.size()));
  return helper->Output();
}

std::string Encoded(const std::string& text) {
  prString out = www_Variables::UrlEncoded(text.c_str(), true);
  return std::string(out, out.GetSize());
}

std::string Escaped(const std::string& text) {
  prString out = www_EscapeHtml(text);
  return std::string(out, out.GetSize());
}

// Items are encoded before the bars are put between them, so the separators themselves stay plain.
// No items give an empty string.
std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "|" : "") + Encoded(items[i]);
  return out;
}

struct Limits {
  long maxRecords, threshold, stopCount;
};

// Zero and negative values become 1, and 50000 under a cap of 10000 becomes 10000. The cap must be
// at least 1, because std::clamp needs its bounds in order.
long Capped(long value, long cap) { return std::clamp(value, 1L, cap); }

// The session's own values, with 200, 1 and 100 as defaults, each brought into 1 to 10000.
// QxAslList uses them as fallbacks for the database's figures; QxAslRefineList uses them directly.
Limits SessionLimits(www_Session* s) {
  return {Capped(s->GetItem("QX.SUGGEST.MAX.RECORDS.P", 200L), kMaxRecordsRead),
          Capped(s->GetItem("QX.SUGGEST.SIG.THRESHOLD.P", 1L), kMaxRecordsRead),
          Capped(s->GetItem("QX.SUGGEST.STOP.RECORD.COUNT.P", 100L), kMaxRecordsRead)};
}

// A setting of zero or less falls back to kMaxSuggestions, which keeps the bounds in Capped in
// order. With a cap of 200, a LIMIT of 500 gives 200 and a LIMIT of 0 gives 1.
long LimitOf(www_MacroAttributes* a, www_Session* s) {
  long cap = s->Setting("qx.suggest.max", kMaxSuggestions);
  return Capped(a->GetLong("LIMIT", 5), cap > 0 ? cap : kMaxSuggestions);
}

// Stores `value` under the name an attribute gives, when that may be stored.
void StoreNamed(www_MacroAttributes* a, const char* attribute, const char* dflt,
                const std::string& value) {
  std::string name = a->GetString(attribute, dflt);
  // An empty name means that the caller did not ask for this list, so nothing is stored. Any other
  // name must pass MayStore first.
  if (name.empty() || !support::MayStore(a, attribute, name.c_str())) return;
  a->Session()->StoreItem(name.c_str(), value);
}

}  // namespace

// Runs the phrase through a vocabulary mapper, writes one option per suggested term and sorts the
// terms into thesaurus terms and others. The four lists are built in pairs, so a term and its
// search share the same position.
const prString& QxAslList(const char* callText, www_MacroHelper* helper) {
  std::unique_ptr<www_MacroAttributes> a(helper->ParseAttributes(callText));
  www_Session* s = helper->Session();
  core_Database* db = s->GetDatabaseSet();
  if (!db) return Emit(helper, "");
  core_DBListInfo* info = nullptr;
  // The first member whose information holds "L26" supplies the field and the limits. The mapper
  // below still works on the whole database set.
  for (unsigned long m = 0; m < db->Count() && !info; ++m) {
    core_DBListInfo* i = db->GetMember(m)->GetDatabaseInfo();
    if (i && i->GetItem("L26")) info = i;
  }
  if (!info) return Emit(helper, "");
  Limits limits = SessionLimits(s);
  // The session's limit is only the default here, and the database's figure is capped again
  // because it has not passed through SessionLimits.
  limits.maxRecords = Capped(info->GetItem("CORE.MaxRecords", limits.maxRecords), kMaxRecordsRead);
  limits.threshold =
      Capped(info->GetItem("CORE.SigRecordThreshold", limits.threshold), kMaxRecordsRead);
  limits.stopCount =
      Capped(info->GetItem("CORE.StopRecordCount", limits.stopCount), kMaxRecordsRead);
  std::string field = info->GetItem("L27", "");
  core_VocabularyMapper mapper(db, field.c_str(), limits.maxRecords, limits.threshold,
                               limits.stopCount, kMaxSeconds, true, true);
  std::string phrase = std::string(a->GetString("PHRASE", "")) + "|";
  std::string selected = a->GetString("SELECTED", "");
  long limit = LimitOf(a.get(), s);
  std::string out;
  std::vector<std::string> terms, searches, others, otherSearches;
  if (mapper.Parse(phrase.c_str())) {
    // The limit counts terms of both kinds together, so the lists may each be shorter than it.
    for (unsigned long i = 0; i < mapper.Count() && static_cast<long>(i) < limit; ++i) {
      const core_VocabularyTerm* t = mapper.GetTerm(i);
      std::string text = t->GetText();
      std::string search = t->GetSearchString();
      // A thesaurus term brings its own search string. For any other term the search is built here
      // from its text and the field.
      if (t->IsThesaurusTerm()) {
        terms.push_back(text);
        searches.push_back(search);
      } else {
        std::string plain = text;
        // Commas are dropped from the stored text and the search, while the label keeps them.
        // "heart, artificial" without a field becomes the search "heart artificial in SU".
        std::erase(plain, ',');
        others.push_back(plain);
        search = plain + " in " + (field.empty() ? std::string("SU") : field);
        otherSearches.push_back(search);
      }
      prString option = helper->MakeOptionIfListed(Encoded(search).c_str(), Escaped(text).c_str(),
                                                   selected.c_str());
      out.append(option, option.GetSize());
    }
  }
  // These run even when Parse fails, so empty lists then replace those of an earlier call. Only
  // the search list has a default name; the others are stored only when an attribute names them.
  StoreNamed(a.get(), "TERMLIST", "", Join(terms));
  StoreNamed(a.get(), "SEARCHLIST", "qx.asl.searches", Join(searches));
  StoreNamed(a.get(), "NOTHESAURUSLIST", "", Join(others));
  StoreNamed(a.get(), "NOTHESAURUSSEARCHLIST", "", Join(otherSearches));
  return Emit(helper, out);
}

// Works like QxAslList but on a whole search, with relevance ranking on and no field given. Terms
// that the search already contains are left out, and the list goes to a fixed variable.
const prString& QxAslRefineList(const char* callText, www_MacroHelper* helper) {
  std::unique_ptr<www_MacroAttributes> a(helper->ParseAttributes(callText));
  www_Session* s = helper->Session();
  core_Database* db = s->GetDatabaseSet();
  if (!db) return Emit(helper, "");
  Limits limits = SessionLimits(s);
  std::string search = a->GetString("SEARCH", "");
  core_VocabularyMapper mapper(db, "", limits.maxRecords, limits.threshold, limits.stopCount,
                               kMaxSeconds, true, true);
  mapper.DoRelevanceRanking(true);
  std::string selected = a->GetString("SELECTED", "");
  long limit = LimitOf(a.get(), s);
  std::string out;
  std::vector<std::string> terms;
  // Only this lower-cased copy is compared with the normalised terms; the mapper gets the search
  // as it was given.
  std::string folded = search;
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (mapper.Parse((search + "|").c_str())) {
    // The limit counts the terms kept, not those looked at, so skipped terms do not shorten the
    // list while the mapper has more.
    for (unsigned long i = 0; i < mapper.Count() && static_cast<long>(terms.size()) < limit; ++i) {
      const core_VocabularyTerm* t = mapper.GetTerm(i);
      // This is a plain substring test: a term is skipped when its normalised search occurs
      // anywhere in the search.
      if (folded.find(t->GetNormalizedSearch()) != std::string::npos) continue;
      terms.push_back(t->GetText());
      prString option = helper->MakeOptionIfListed(Encoded(t->GetSearchString()).c_str(),
                                                   Escaped(t->GetText()).c_str(), selected.c_str());
      out.append(option, option.GetSize());
    }
  }
  s->StoreItem("qx.asl.terms", Join(terms));
  return Emit(helper, out);
}
