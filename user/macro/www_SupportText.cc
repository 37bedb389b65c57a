// www_SupportText.cc: the text and date utilities of the support group. None
// reports an error: missing input gives an empty result.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "user/macro/www_DateText.h"
#include "user/macro/www_SupportHelper.h"
#include "user/session/www_Progress.h"
#include "user/session/www_Session.h"

using support::Attributes;
using support::Emit;

// Turns attribute values into escaped, decoded, quoted, shortened or normalized text. The usual
// path is to parse the call text, read the attributes, build a local result and hand it to Emit,
// which keeps it in the helper. The handlers do not call one another. Two of them touch the
// session's items: the newline macro reads the browser item, and the ISSN macro stores a search
// text under a name the call gives.
const prString& QxHtmlEscape(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  prString raw = a->GetText("RAWTEXT");
  std::string out;
  out.reserve(raw.GetSize());
  // A single pass over the source, so the ampersands written to the output are not escaped again.
  for (const char* p = raw; *p; ++p) {
    switch (*p) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += *p;
    }
  }
  return Emit(helper, prString(out.data(), static_cast<unsigned>(out.size())));
}

const prString& QxUrlDecode(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  prString out;
  www_Variables::UrlDecode(out, a->GetText("ENCODEDTEXT"));
  return Emit(helper, out);
}

const prString& QxUrlEncode(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  prString out;
  www_Variables::UrlEncode(out, a->GetText("VALUE"), false);
  return Emit(helper, out);
}

const prString& QxQuote(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  prString value = a->GetText("macro");
  // An empty value gives an empty text and not a bare pair of quotes. Single quotes inside a value
  // are dropped: O'Brien becomes 'OBrien'.
  if (value.GetSize() == 0) return Emit(helper, prString());
  std::string out = "'";
  for (const char* p = value; *p; ++p) {
    if (*p != '\'') out += *p;
  }
  out += "'";
  return Emit(helper, prString(out.c_str()));
}

const prString& QxNativeNewline(const char*, www_MacroHelper* helper) {
  const char* browser = helper->Session()->GetItem("qx.browser.p", "");
  return Emit(helper, prString(std::strncmp(browser, "IE", 2) == 0 ? "\n" : "\r\n"));
}

const prString& QxTruncate(const char* callText, www_MacroHelper* helper) {
  Attributes a(helper->ParseAttributes(callText));
  long length = a->GetLong("LEN", 0);
  prString text = a->GetText("TEXT");
  // A missing, zero or negative LEN leaves the text whole. The test against 0 comes first, since
  // the cast would turn a negative number into a huge one.
  if (length > 0 && static_cast<unsigned long>(length) < text.GetSize()) {
    text = prString(text, static_cast<unsigned>(length));
  }
  return Emit(helper, text);
}

const prString& QxNormalizeIssn(const char* callText, www_MacroHelper* helper) {
  www_Session* session = helper->Session();
  Attributes a(helper->ParseAttributes(callText));
  prString issn = a->GetText("ISSN");
  const char* p = issn;
  while (*p && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
  std::string kept;
  // Hyphens are passed over, and other characters end the number: "ISSN 1234-567X" is kept as
  // 1234567X.
  for (; *p && kept.size() < 10; ++p) {
    if (std::isdigit(static_cast<unsigned char>(*p))) {
      kept += *p;
    } else if (*p == '-') {
      continue;
    } else {
      // An X counts only after at least seven digits, and it ends the scan.
      if (*p == 'X' && kept.size() >= 7) kept += 'X';
      break;
    }
  }
  prString target = a->GetText("SEARCH");
  // Eight characters are taken as an ISSN and ten as an ISBN; only the ISSN is given a hyphen, so
  // 12345678 becomes 1234-5678. A refused store does not change the returned number. Other lengths
  // store nothing and give an empty text.
  if (kept.size() == 8) {
    kept = kept.substr(0, 4) + "-" + kept.substr(4);
    if (support::MayStore(a.get(), "SEARCH", target))
      session->StoreItem(target, a->GetText("ISSN_SEARCH"));
  } else if (kept.size() == 10) {
    if (support::MayStore(a.get(), "SEARCH", target))
      session->StoreItem(target, a->GetText("ISBN_SEARCH"));
  } else {
    return Emit(helper, prString());
  }
  return Emit(helper, prString(kept.c_str()));
}

const prString& QxConvertDate(const char* callText, www_MacroHelper* helper) {
  www_RecordProgress(www_ProgressKind::Date, "ConvertDate(%s)", callText);
  Attributes a(helper->ParseAttributes(callText));
  prString format = a->GetText("DATEFORMAT", "DEFAULT");
  prString month = a->GetText("Month");
  prString day = a->GetText("Day");
  prString year = a->GetText("Year");
  prString dateTime = a->GetText("DateTime");
  www_RecordProgress(www_ProgressKind::Date, "ConvertDate2 %s %s,%s,%s %s",
                     static_cast<const char*>(format), static_cast<const char*>(month),
                     static_cast<const char*>(day), static_cast<const char*>(year),
                     static_cast<const char*>(dateTime));
  // In these formats a DateTime value is split into the three parts, replacing what Month, Day and
  // Year gave. In other formats it is left unused.
  if (dateTime.GetSize() && (format == "US" || format == "DEFAULT" || format == "SORTABLE")) {
    SplitDateTimeQuietly(month, day, year, dateTime);
  }
  www_RecordProgress(www_ProgressKind::Date, "ConvertDate %s,%s,%s,%s",
                     static_cast<const char*>(month), static_cast<const char*>(day),
                     static_cast<const char*>(year), static_cast<const char*>(format));
  prString out = ConvertDate(month, day, year, format);
  www_RecordProgress(www_ProgressKind::Date, "Outdate=(%s)", static_cast<const char*>(out));
  // One trailing newline is cut from the result. The size is tested first because an empty text
  // has no last byte to look at.
  if (out.GetSize() && static_cast<const char*>(out)[out.GetSize() - 1] == '\n') {
    out = prString(out, out.GetSize() - 1);
  }
  return Emit(helper, out);
}
