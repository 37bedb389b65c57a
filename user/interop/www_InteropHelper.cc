// www_InteropHelper.cc: facets beside the results and record exports.
#include "user/interop/www_InteropHelper.h"

#include <string>
#include <string_view>

#include "coreapi/core_Export.h"
#include "coreapi/core_Search.h"
#include "user/macro/www_HtmlText.h"
#include "user/macro/www_MacroAttributes.h"
#include "user/macro/www_SupportHelper.h"
#include "user/search/www_ResultSets.h"
#include "user/session/www_Session.h"
#include "weblib/www_Variables.h"

namespace {

using support::Attributes;
using support::Emit;

// Writes the parts of a result page that lead onward from a search: facet links that narrow it,
// notices about databases that failed, and exports of records. Facets and SearchProblems work from
// the session's current search and emit an empty text without one. The three export macros resolve
// the format through FormatOf, so the body, the media type and the file name agree when they are
// given the same FORMAT.
constexpr long kMaxFacetValues = 50;

prString Escaped(std::string_view text) { return www_EscapeHtml(text); }

// A format named by a template or a browser; "" with a warning when it is
// none of ours.
std::string FormatOf(www_MacroHelper* helper, www_MacroAttributes* a) {
  std::string format = a->GetString("FORMAT", "ris");
  if (core_IsExportFormat(format.c_str())) return format;
  helper->Session()->SetWarning("Unknown export format; use ris, bibtex, marcxml or iso2709.");
  // The empty string is the callers' signal for an unknown format: ExportRecords then emits
  // nothing, ExportType gives "text/plain" and ExportFileName gives "records.txt".
  return "";
}

const prString& Facets(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  std::string fields = a->GetString("FIELDS", "");
  long max = a->GetLong("MAX", 8);
  // The value is brought into 1 to 50 before it is converted to an unsigned type below, so -3 asks
  // for one value instead of a huge number.
  if (max < 1) max = 1;
  if (max > kMaxFacetValues) max = kMaxFacetValues;
  std::string next = a->GetString("NEXTFORM", "search.htm");
  core_Search* search = www_CurrentSearch(helper->Session());
  if (!search) return Emit(helper, prString());
  std::vector<core_Search::FacetValue> values =
      search->CountFacets(fields.c_str(), static_cast<unsigned long>(max));
  if (values.empty()) return Emit(helper, prString());
  std::string current = helper->Session()->GetItem("QX.SEARCH.VALUE.P", "");
  prString out = "<div class=\"facets\">\n";
  std::string open;
  for (const core_Search::FacetValue& v : values) {
    // A change of field closes the open list and starts a new heading. The grouping relies on
    // values of one field standing next to one another; a field that came back later would get a
    // second heading.
    if (v.field != open) {
      if (!open.empty()) out += "</ul>\n";
      open = v.field;
      out += "<h2 class=\"facet\">";
      out += Escaped(v.label);
      out += "</h2>\n<ul class=\"facet\" data-field=\"";
      out += Escaped(v.field);
      out += "\">\n";
    }
    // The parentheses keep the current search together as one operand: "cat OR dog" narrowed by a
    // query q becomes "(cat OR dog) AND q", so the AND applies to both words. Without a current
    // search the facet's query stands alone.
    std::string narrowed = current.empty() ? v.query : "(" + current + ") AND " + v.query;
    prString args = "qx.search.field.p=&qx.search.words=";
    www_Variables::UrlEncode(args, narrowed.c_str(), true);
    prString url = helper->MakeFormUrl(next.c_str(), prString(), args, true);
    out += "<li><a href=\"";
    out += url;
    out += "\">";
    out += Escaped(v.value);
    out += "</a> <span class=\"facetcount\">";
    out += prString(v.count);
    out += "</span></li>\n";
  }
  // The loop closes a list only when another field begins, so the last list is closed here.
  out += "</ul>\n</div>\n";
  return Emit(helper, out);
}

const prString& SearchProblems(const char*, www_MacroHelper* helper) {
  core_Search* search = www_CurrentSearch(helper->Session());
  if (!search) return Emit(helper, prString());
  prString out;
  // A search without failures leaves the output empty, so a template can place this macro
  // unconditionally.
  for (const std::string& failure : search->MemberFailures()) {
    out += "<p class=\"problem\" role=\"alert\">Not searched: ";
    out += Escaped(failure);
    out += "</p>\n";
  }
  return Emit(helper, out);
}

const prString& ExportRecords(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  std::string format = FormatOf(helper, a.get());
  if (format.empty()) return Emit(helper, prString());
  // The source comes from the attribute, then from the session's "SOURCE" item, and finally falls
  // back to "_HOTLINK".
  std::string source = a->GetString("SOURCE", helper->Session()->GetItem("SOURCE", "_HOTLINK"));
  core_RecordArray* records = helper->Session()->GetRecordArray(source.c_str());
  prString out;
  // Missing records give an empty result without a warning, while a failed export sets one. In
  // both cases an empty text is emitted instead of the buffer, so output written before a failure
  // does not reach the page.
  if (!records || !core_ExportRecords(*records, format.c_str(), out)) {
    if (records) helper->Session()->SetWarning("The records could not be written in that format.");
    return Emit(helper, prString());
  }
  return Emit(helper, out);
}

const prString& ExportType(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  std::string format = FormatOf(helper, a.get());
  return Emit(helper,
              prString(format.empty() ? "text/plain" : core_ExportMediaType(format.c_str())));
}

const prString& ExportFileName(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  std::string format = FormatOf(helper, a.get());
  prString name = "records";
  name += format.empty() ? ".txt" : core_ExportFileEnding(format.c_str());
  return Emit(helper, name);
}

}  // namespace

www_InteropHelper::www_InteropHelper(www_Session* session) : www_MacroHelper(session) {
  AddEntry("QX.FACETS", Facets,
           "Inserts the values of fields over the current search, each linked to the narrowed "
           "search.");
  AddEntry("QX.SEARCH.PROBLEMS", SearchProblems,
           "Inserts the databases of the current search that could not be searched, and why.");
  AddEntry("QX.EXPORT.RECORDS", ExportRecords,
           "Inserts the records of a source as RIS, BibTeX, MARCXML or ISO 2709.");
  AddEntry("QX.EXPORT.TYPE", ExportType, "Inserts the media type of an export format.");
  AddEntry("QX.EXPORT.FILENAME", ExportFileName, "Inserts a file name for an export format.");
}

www_MacroHelper* NewInteropHelper(www_Session* session) { return new www_InteropHelper(session); }
