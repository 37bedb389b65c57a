// www_RecordLayout.cc: the built-in layout of a record: labelled fields,
// the holdings message and link, and the cut of a long full text into
// sections.
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "coreapi/core_DBListInfo.h"
#include "coreapi/core_Database.h"
#include "coreapi/core_QXUrl.h"
#include "coreapi/core_Record.h"
#include "user/records/www_RecordHelper.h"
#include "user/records/www_TextConverter.h"
#include "user/session/www_Session.h"
#include "weblib/www_Variables.h"

namespace {

// Writes one record as labelled fields, either as HTML or as plain text when raw. FormatRecord
// walks the fields and hands them to FormatField, but sets the holdings fields aside to place them
// after the rest. FormatField appends to the shared output string and returns false once a full
// text has made it too long, which ends the record early with a button for the next section. An
// SGML full text is not written at all; its link goes into a session variable. lastSection_
// carries the previous section number between fields, so FormatRecord has to clear it first.
constexpr std::size_t kTextLimit = 130000;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The list test of the holdings settings: items separated by "," or "|",
// an item's part after ":" ignored.
bool InList(const std::string& list, const std::string& value) {
  // "abc:x|def" matches "ABC": the part after the colon is cut off and case is ignored. Empty
  // items are skipped, so an empty value matches nothing.
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find_first_of(",|", start);
    std::string item =
        list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::size_t colon = item.find(':');
    if (colon != std::string::npos) item.erase(colon);
    if (!item.empty() && strcasecmp(item.c_str(), value.c_str()) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

bool IsIE(www_Session* s) { return std::strncmp(s->GetItem("qx.browser.p", ""), "IE", 2) == 0; }

}  // namespace

std::string www_RecordHelper::FieldText(core_RecordField& field, core_Database* db,
                                        const char* contentType, bool raw) {
  return www_FormatFieldText(this, db, field, contentType ? contentType : "", raw);
}

bool www_RecordHelper::FormatField(unsigned long number, core_RecordField& field,
                                   unsigned long index, core_Record& record, std::string& out,
                                   bool crlf, bool raw, bool noLimit, bool noNewline) {
  www_Session* s = Session();
  core_Database* db = record.GetDatabase();
  if (field.IsFullText() && db && db->HasSGML()) {
    core_DecodeQXUrl url;
    url.AddPart('I', db->GetId());
    const char* search = s->GetItem("qx.search.value.p", "");
    // The record's number counts within the search result, so it can be paired with the search
    // only while that result is unsorted. Otherwise the record's own normalized number is used,
    // without the search.
    if (*search && !Sorted()) {
      url.AddPart('F', search);
      url.AddPart('J', std::to_string(number).c_str());
    } else {
      url.AddPart('J', std::to_string(record.GetNormalizedRecordNumber()).c_str());
    }
    std::string typeItem = std::string("fi.") + field.GetShortName() + ".ContentType";
    url.AddPart('M', db->GetDatabaseInfo()->GetItem(typeItem.c_str(), "text/x-sgml"));
    url.AddPart('L', field.GetShortName());
    prString encoded;
    www_Variables::UrlEncode(encoded, url.GetQXUrl(), true);
    prString link = MakeFormUrl(prString(), prString(), prString("qx.url.p=") + encoded, false);
    // Nothing is added to the output here; the page gets the link through this variable, and a
    // later SGML field of the same record would replace it.
    s->StoreItem("qx.sgml.url", link);
    return true;
  }
  if (field.IsFullText()) {
    // The section number is what follows the first character of the short name, so "T12" gives 12.
    // An empty name is read from its terminator and gives 0, without stepping past the end.
    unsigned long section =
        std::strtoul(field.GetShortName() + (*field.GetShortName() ? 1 : 0), nullptr, 10);
    // A rule marks a gap in the text: after sections 1 and 2, section 5 gets one because 3 was
    // due. The first field of a record never does.
    if (!raw && index != 0 && section != lastSection_ + 1) out += "<hr>";
    lastSection_ = section;
  } else {
    std::string label = Label(field.GetShortName(), field.GetLongName());
    // Tested apart from Label, which returns "" for "NONE"; otherwise a lone colon would be
    // written.
    if (Upper(s->GetItem("qx.record.labels.p", "SHORT")) != "NONE") {
      if (!raw) out += "<font size=-1>";
      out += raw ? label : www_TextConverter::HtmlEscape(label);
      out += ":  ";
      if (!raw) out += "</font>";
    }
  }
  out += FieldText(field, db, nullptr, raw);
  if (!raw) {
    out += "<br>";
    if (!noNewline) out += "\n";
  } else if (!noNewline) {
    // Raw lines end in CR LF when crlf is set, but in a bare LF for a browser value beginning
    // "IE".
    if (crlf && !IsIE(s)) out += "\r";
    out += "\n";
  }
  // The size is tested after the field is written and covers everything in the output so far. With
  // full-text sections of 60000 bytes, 120000 passes and the third, at 180000, stops the record.
  // Raw output, noLimit and ordinary fields never stop it.
  if (out.size() > kTextLimit && !raw && !noLimit && field.IsFullText()) {
    out +=
        "<INPUT TYPE=\"HIDDEN\" NAME=\"QX.NEXTSECTION\" VALUE=\"" + std::to_string(index) + "\">\n";
    // The single quotes keep the action inside the double-quoted value. Lower case is fine, since
    // Init upper-cases an action before it is compared.
    out += "<INPUT TYPE=\"HIDDEN\" NAME=\"Next Section\" VALUE=\"" +
           www_TextConverter::HtmlEscape(s->GetItem("qx.thisform", "")) +
           " action='record.next_section'\">\n";
    out += "<HR>To see more text for this document press ";
    out += "<INPUT TYPE=\"SUBMIT\" NAME=\"qx.nextform\" VALUE=\"Next Section\">\n";
    s->StoreItem("qx.maxtextexceeded", "1");
    return false;
  }
  return true;
}

bool www_RecordHelper::FormatRecord(unsigned long number, unsigned long startField,
                                    core_Record& record, std::string& out, bool raw, bool noLimit,
                                    bool noNewline) {
  www_Session* s = Session();
  // CurrentRecord reads this number, so it has to be set before the fields are formatted.
  s->StoreItem("qx.currentrecord", static_cast<long>(number));
  // Cleared so that a record without an SGML text does not show the previous record's link.
  s->StoreItem("qx.sgml.url", "");
  lastSection_ = 0;
  bool showText = s->GetItem("qx.holdings.show.text.p", 1L) != 0;
  bool showLink = s->GetItem("qx.holdings.show.link.p", 1L) != 0;
  long holdingsMessage = -1, holdingsCode = -1;
  bool limited = false;
  const unsigned long n = record.CountFields();
  for (unsigned long i = startField; i < n; ++i) {
    core_RecordField& field = record[i];
    // Only the index is kept, because whether and where the message appears is decided after the
    // loop.
    if (strcasecmp(field.GetShortName(), "*LHM") == 0) {
      holdingsMessage = static_cast<long>(i);
      continue;
    }
    if (showLink && strcasecmp(field.GetShortName(), "*LHC") == 0) {
      holdingsCode = static_cast<long>(i);
      continue;
    }
    if (!FormatField(number, field, i, record, out, true, raw, noLimit, noNewline)) {
      limited = true;
      break;
    }
  }
  // The holdings parts belong after the complete text, so a record that was cut short leaves them
  // out.
  if (limited) return false;
  // noLimit is passed as true, so this field cannot end the record and the result needs no check.
  if (holdingsCode >= 0 && showLink) {
    FormatField(number, record[static_cast<unsigned long>(holdingsCode)],
                static_cast<unsigned long>(holdingsCode), record, out, true, raw, true, noNewline);
  }
  bool requiresText = s->GetItem("qx.holdings.requires.text.p", 1L) != 0;
  const std::string setid = record.GetDatabase() ? record.GetDatabase()->GetSetid() : "";
  // A list can only turn a flag off: an empty one leaves it as it is, and a non-empty one clears
  // it when the record's set is not named. A record without a database has an empty set id and so
  // fails every non-empty list.
  auto restrict = [&](const char* name, bool& flag) {
    std::string list = s->GetItem(name, "");
    if (!list.empty() && !InList(list, setid)) flag = false;
  };
  restrict("qx.holdings.link.databases.p", showLink);
  restrict("qx.holdings.text.databases.p", showText);
  restrict("qx.holdings.link.requires.text.databases.p", requiresText);
  if (holdingsMessage >= 0 && showText) {
    core_RecordField& field = record[static_cast<unsigned long>(holdingsMessage)];
    std::string label = Label(field.GetShortName(), field.GetLongName());
    // With the label style "NONE" the message stands alone, without the colon.
    if (!label.empty()) {
      if (!raw) out += "<font size=-1>";
      out += raw ? label : www_TextConverter::HtmlEscape(label);
      if (!raw) out += "</font>";
      out += ":  ";
    }
    out += FieldText(field, record.GetDatabase(), nullptr, raw);
    out += "<br>";
  }
  const std::string term = s->GetItem("qx.holdings.search.term", "");
  // The message field only has to exist in the record; it counts even when showing its text is
  // turned off.
  if (showLink && !term.empty() && (!requiresText || holdingsMessage >= 0)) {
    if (!raw) {
      // The address and the image come from settings a site may fill from
      // a database: only a plain URL goes into the attribute, escaped.
      const std::string url = s->GetItem("qx.holdings.link.url.p", "");
      const std::string graphic = s->GetItem("qx.holdings.link.graphic.p", "");
      // Both addresses have to pass, so a refused image drops the whole link.
      if (www_TextConverter::IsSafeUrl(url) && www_TextConverter::IsSafeUrl(graphic)) {
        out +=
            "<a href=\"" + www_TextConverter::HtmlEscape(url) +
            "\" target=\"hwin\" onClick=\"new_win =\twindow.open('','hwin','scrollbars,width=550,"
            "height=380');new_win.focus()\"><img src=\"" +
            www_TextConverter::HtmlEscape(graphic) + "\" alt=\"Check for Holdings\" border=0></a>";
        out += "<br>";
        if (!noNewline) out += "\n";
      }
    } else if (!noNewline) {
      out += "\r\n";
    }
  }
  return true;
}
