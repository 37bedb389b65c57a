// www_FieldIndexToc.cc: an index laid out as a nested list, each term with
// a link to every record posted under it.
//
// Index words and record texts are data: they are HTML-escaped in the list,
// and the search text a link carries is URL-encoded. At most 400 index
// words are visited, and at most "www.index.toc_postings_max" (100)
// postings are read for each of them.
#include <cstring>

#include "coreapi/core_Database.h"
#include "coreapi/core_Dictionary.h"
#include "coreapi/core_Field.h"
#include "coreapi/core_QXUrl.h"
#include "coreapi/core_Record.h"
#include "user/index/www_FieldIndexHelper.h"
#include "user/index/www_IndexTerms.h"
#include "user/macro/www_HtmlText.h"
#include "user/macro/www_MacroAttributes.h"
#include "user/macro/www_SupportHelper.h"
#include "user/macro/www_Template.h"
#include "user/session/www_Session.h"
#include "weblib/www_Variables.h"

namespace {

using support::Attributes;
using support::Emit;

constexpr int kMaxWordsVisited = 400;
constexpr long kDefaultPostingsMax = 100;

prString Escaped(const prString& text) {
  return www_EscapeHtml(std::string_view(text, text.GetSize()));
}

// What a link to one record of a term carries: a search for the record
// under the term, or, with a link field, the QX URL of the record's
// document.
struct LinkField {
  prString name;          // empty: links carry a search
  prString contentField;  // the field the QX URL names
};

prString RecordLinkArguments(const LinkField& link, const prString& search, core_Record& record,
                             unsigned long number) {
  prString args;
  if (link.name.GetSize() == 0) {
    prString value = "RECORDS(";
    value += search;
    value += ",'";
    value += prString(number);
    value += "')";
    args = "qx.sefriendly.p=";
    www_Variables::UrlEncode(args, value, true);
    return args;
  }
  core_DecodeQXUrl url;
  core_Database* db = record.GetDatabase();
  url.AddPart('I', db && db->GetDatabaseInfo() ? db->GetDatabaseInfo()->GetId() : "");
  url.AddPart('J', prString(number));
  url.AddPart('L', link.contentField);
  args = "qx.url.p=";
  www_Variables::UrlEncode(args, url.GetQXUrl(), false);
  return args;
}

}  // namespace

const prString& QxFsiToc(const char* callText, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  Attributes a(helper->ParseAttributes(callText));
  prString indexField = a->GetText("FSIFIELD");
  prString promptField = a->GetText("PROMPTFIELD", "TI");
  prString showTemplate = www_Variables::UrlEncoded(a->GetString("SHOWTEMPLATE", ""), true);
  prString doublePosted = a->GetText("DOUBLEPOSTED", "YES");
  LinkField link{a->GetText("LinkField"), prString()};
  core_Database* db = session->GetDatabaseSet();
  if (indexField.GetSize() == 0 || promptField.GetSize() == 0 || !db)
    return Emit(helper, prString());

  if (link.name.GetSize()) {
    core_Field field(db);
    field.SetField(link.name);
    if (www_Template::GetContentType(field).GetSize() == 0) {
      link.name = prString();
    } else {
      link.contentField = www_Template::GetContentField(field);
    }
  }
  core_Field posted(db);
  posted.SetField(indexField);
  // A heading index holds whole headings only, so with the filter on every
  // word of it passes; in a word index only words holding "-" do.
  bool headingIndex = posted.IsDoublePosted();
  bool dashFilter = headingIndex || std::strcmp(doublePosted, "YES") == 0;
  unsigned long postingsMax = static_cast<unsigned long>(
      session->Setting("www.index.toc_postings_max", kDefaultPostingsMax));

  prString out = "<UL>\n";
  prString previous;
  core_Dictionary dict(db, indexField, "*", "");
  core_DictionaryWord* word = &dict.First();
  for (int visited = 0; visited < kMaxWordsVisited && word->GetStatus() != 2;
       ++visited, word = &dict.Next()) {
    prString term = word->GetText();
    if (dashFilter && !headingIndex && !std::strchr(term, '-')) continue;
    www_DropTrailingDash(term);
    if (term == previous) continue;
    previous = term;
    prString search = "IN('";
    search += term;
    search += "','";
    search += indexField;
    search += "')";
    out += "<LI>";
    out += Escaped(term);
    out += "<UL>";
    unsigned long postings = word->GetNumberOfPostings();
    if (postings > postingsMax) postings = postingsMax;
    for (unsigned long i = 0; i < postings; ++i) {
      core_Record record = word->GetPosting(i);
      record.SetFieldList(promptField);
      record.SetMarkupLevel(0);
      if (record.CountFields() == 0) continue;
      core_RecordField& first = record[0ul];
      prString label = first.GetAll(nullptr);
      prString url = helper->MakeFormUrl(
          showTemplate, prString(),
          RecordLinkArguments(link, search, record, first.GetRecordNumber()), true);
      out += "<LI>";
      out += helper->MakeLink(Escaped(label), url, prString(), prString());
      out += "</LI>\n";
    }
    out += "</UL></LI>\n";
  }
  session->StoreItem("qx.search.value.p", "");
  out += "</UL>";
  return Emit(helper, out);
}
