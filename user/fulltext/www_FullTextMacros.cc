// www_FullTextMacros.cc: documents served from records and named documents,
// and the lasting link to the current record.
#include <strings.h>

#include <cstring>
#include <fstream>
#include <string>

#include "coreapi/core_DBList.h"
#include "coreapi/core_Database.h"
#include "coreapi/core_QXUrl.h"
#include "coreapi/core_Record.h"
#include "coreapi/core_RecordArray.h"
#include "user/databases/www_DatabaseHelper.h"
#include "user/fulltext/www_FullText.h"
#include "user/fulltext/www_SgmlHtml.h"
#include "user/macro/www_HtmlText.h"
#include "user/macro/www_MacroAttributes.h"
#include "user/macro/www_SupportHelper.h"
#include "user/macro/www_Template.h"
#include "user/macro/www_TemplatePath.h"
#include "user/records/www_RecordHelper.h"
#include "user/records/www_TextConverter.h"
#include "user/session/www_Session.h"
#include "weblib/www_Variables.h"

namespace {

using support::Attributes;
using support::Emit;

// How many "nimbal." names one document may pass through.
constexpr int kMaxNamedHops = 8;
// Used when the setting is absent. "jpeg" and "dtd" have media types in FileMediaType but are not
// in this list, so such files are served only where the setting names them.
constexpr const char* kDefaultExtensions = "htm,html,css,png,gif,jpg,svg,txt,pdf";

// Passes the length along, so binary bodies such as images are not cut at a zero byte.
prString Str(const std::string& s) { return prString(s.data(), static_cast<unsigned>(s.size())); }

// Made at first use and kept for the process; Serve writes it and www_LastServedQxUrl() hands it
// out.
prString& LastServed() {
  static prString url;
  return url;
}

// An unchecked cast: the macros of this file must be called with the record helper.
www_RecordHelper* Records(www_MacroHelper* helper) {
  return static_cast<www_RecordHelper*>(helper);
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 127 have where char is signed.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Text from a database is data: a type a browser would run as a page or
// a script is sent as plain text instead, so no record or document runs in
// the site's pages.
std::string DataType(const std::string& type) {
  // Parameters, trailing blanks and case are dropped for the comparison alone: "Text/HTML ;
  // charset=utf-8" compares as "text/html" and becomes "text/plain". A type that is not in the
  // list goes back unchanged, parameters included.
  std::string t = Lower(type.substr(0, type.find(';')));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  static const char* const kActive[] = {
      "text/html",       "application/xhtml+xml", "image/svg+xml",          "text/xml",
      "application/xml", "text/javascript",       "application/javascript", "text/xsl"};
  for (const char* a : kActive) {
    if (t == a) return "text/plain";
  }
  return type;
}

// The document goes out with its content type and length. A content type
// that is not a media type is refused by the answer head (the answer stays
// text/plain, with a warning).
const prString& Answer(www_MacroHelper* helper, const std::string& contentType,
                       const std::string& body, bool withLength = true) {
  www_Session* s = helper->Session();
  // With an empty type the head keeps what it has.
  if (!contentType.empty()) s->SetAnswerHeader("Content-type", Str(contentType));
  if (withLength) s->SetAnswerHeader("Content-length", prString(body.size()));
  // Tells the browser to keep to the declared type. Without it, a text that DataType turned into
  // "text/plain" could still be guessed to be HTML.
  s->SetAnswerHeader("X-Content-Type-Options", "nosniff");
  return Emit(helper, Str(body));
}

// Marks the session as failed and names the link in the answer. The type is plain text, so markup
// inside the url is shown and not run.
const prString& NotFound(www_MacroHelper* helper, const std::string& url, const char* what) {
  helper->Session()->SetError(prString(), true);
  return Answer(helper, "text/plain", url + what, false);
}

// The media type of a template-directory file by its extension, or "" when
// the extension is not one the setting "www.fulltext.file_extensions"
// allows.
std::string FileMediaType(www_Session* s, const std::string& name) {
  // The result is also the permission to read: ServeNamed opens the file only when it is not
  // empty. A name without a dot, with a slash or backslash, or with ".." gets "", so a name can't
  // lead out of the template directories.
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos || name.find("..") != std::string::npos)
    return "";
  std::string ext = Lower(name.substr(dot + 1));
  // Commas around the list and around the extension make whole words match: "ht" is not found in
  // ",htm,css,". Blanks become commas below, so a setting "htm, css" reads as ",htm,,css," and
  // works too.
  std::string allowed = "," +
                        Lower(static_cast<const char*>(
                            s->Setting("www.fulltext.file_extensions", kDefaultExtensions))) +
                        ",";
  for (char& c : allowed)
    if (c == ' ') c = ',';
  if (ext.empty() || allowed.find("," + ext + ",") == std::string::npos) return "";
  static const struct {
    const char* ext;
    const char* type;
  } kTypes[] = {{"htm", "text/html"},       {"html", "text/html"},         {"css", "text/css"},
                {"png", "image/png"},       {"gif", "image/gif"},          {"jpg", "image/jpeg"},
                {"jpeg", "image/jpeg"},     {"svg", "image/svg+xml"},      {"txt", "text/plain"},
                {"pdf", "application/pdf"}, {"dtd", "application/xml-dtd"}};
  for (const auto& t : kTypes) {
    if (ext == t.ext) return t.type;
  }
  // An extension the setting allows but the table lacks is still served, as plain bytes.
  return "application/octet-stream";
}

// A file of the template directories, byte for byte (images and PDF files
// too); "" when there is none or it is larger than a template may be.
std::string RawTemplateFile(www_Session* s, const std::string& name) {
  std::string path = FindTemplateFile(s, name);
  if (path.empty()) return "";
  std::ifstream in(path, std::ios::binary);
  std::string body;
  char buffer[65536];
  // Reads in pieces until the file ends or the limit is passed, so a huge file costs at most one
  // buffer more than the limit. The last, short read fails the stream, but gcount() still gives
  // its bytes. A file over the limit gives "" and not a cut-off document.
  while (in && static_cast<long>(body.size()) <= kMaxTemplateBytes) {
    in.read(buffer, sizeof buffer);
    body.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  return static_cast<long>(body.size()) <= kMaxTemplateBytes ? body : "";
}

// The public identifiers of a database's documents map to its named
// documents through the items "public." + identifier (blanks as "-").
prString PublicFile(const prString& publicId, void* ctx) {
  // Has the form of the callback RewritePublicIdentifiers takes, so the database comes as an
  // untyped pointer; ctx must be a core_Database or null. The identifier must already have "-" for
  // blanks: "DTD Book" is looked up as "public.DTD-Book".
  core_Database* db = static_cast<core_Database*>(ctx);
  if (!db || !db->GetDatabaseInfo()) return prString();
  std::string key = std::string("public.") + static_cast<const char*>(publicId);
  return db->GetDatabaseInfo()->GetItem(key.c_str(), "");
}

// The command link to a named document of a database.
std::string NamedLink(www_MacroHelper* helper, const char* dbId, const std::string& name) {
  // Puts the database (part I) and the document name (part W) into one QX URL, encoded as the
  // value of qx.url.p. When the link is followed, its W part makes Serve hand it to ServeNamed.
  core_DecodeQXUrl url;
  url.AddPart('I', dbId);
  url.AddPart('W', name.c_str());
  prString args = "qx.url.p=";
  www_Variables::UrlEncode(args, url.GetQXUrl(), true);
  prString link = helper->MakeFormUrl(prString(), prString(), args, false);
  return std::string(link, link.GetSize());
}

// A record's SGML full text as HTML, with its document type and entities
// linked to the database's named documents.
std::string SgmlAsHtml(www_MacroHelper* helper, core_Database* db, const std::string& text) {
  const char* id = db->GetId();
  // The two functions below capture local variables by reference, so `links` must not outlive this
  // call.
  www_SgmlLinks links;
  // The public identifier is tried first, and the system identifier stands in when the database
  // has no item for it. A system identifier with a colon, such as a full URL, is not a named
  // document and gets no link; "" tells the converter so.
  links.dtd = [&](const std::string& publicId, const std::string& systemId) {
    std::string keyed = publicId;
    for (char& c : keyed)
      if (c == ' ') c = '-';
    prString file = publicId.empty() ? prString() : PublicFile(Str(keyed), db);
    if (file.GetSize() == 0 && !systemId.empty() && systemId.find(':') == std::string::npos)
      file = Str(systemId);
    return file.GetSize() ? NamedLink(helper, id, std::string(file, file.GetSize())) : "";
  };
  links.entity = [&](const std::string& file) {
    return file.find(':') == std::string::npos ? NamedLink(helper, id, file) : "";
  };
  return www_SgmlToHtml(text, links);
}

// The HTML form of a full text as a page of its own, so that it reads the
// same in the frame of the full-text page and alone.
std::string Page(const std::string& document) {
  // The document is put in as it stands, so it must already be HTML.
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>Full text</title>\n<link rel=\"stylesheet\" href=\"/nimbal.css\">\n</head>\n"
         "<body class=\"document\">\n<main id=\"main\">\n" +
         document + "\n</main>\n</body>\n</html>\n";
}

// Declared ahead because Serve and ServeNamed call each other; `hops` travels through both and
// ends the chain.
const prString& ServeNamed(www_MacroHelper* helper, const std::string& url, core_DecodeQXUrl& parts,
                           int hops);

const prString& Serve(www_MacroHelper* helper, std::string url, int hops) {
  www_Session* s = helper->Session();
  if (url.empty()) return Emit(helper, prString());
  // A link that arrives without its closing parenthesis gets one before it is decoded, stored and
  // remembered.
  if (url.back() != ')') url += ")";
  core_DecodeQXUrl parts(url.c_str());
  if (parts.HasCode('W')) return ServeNamed(helper, url, parts, hops);
  if (!parts.HasCode('I') && !parts.HasCode('S')) return Emit(helper, prString());

  www_RecordHelper* records = Records(helper);
  // NavigateRecords gets no link as its argument, so the items must be stored before the call, and
  // the current array must be read after it.
  s->StoreItem("QX.RECORD.SOURCE.P", "_HOTLINK");
  s->StoreItem("qx.url.p", Str(url));
  records->NavigateRecords("");
  core_RecordArray* array = records->CurrentArray();
  if (!array || array->GetCount() == 0) return NotFound(helper, url, " found no records");
  core_Record& record = (*array)[0ul];
  core_Database* db = record.GetDatabase();
  const std::string& dataType = records->LinkDataType();
  // Data of another kind than DXP goes out whole, without field choice or conversion, and its type
  // passes through DataType. This way out comes before LastServed() is set, so such a link is not
  // remembered.
  if (!dataType.empty() && strncasecmp(dataType.c_str(), "DXP", 3) != 0) {
    prString all = record.GetCurrent().GetAll();
    return Answer(helper, DataType(records->LinkContentType()), std::string(all, all.GetSize()));
  }
  std::string fields, type = records->LinkContentType();
  // The link's L part names the fields and its M part replaces the type navigation found. If a
  // part occurs twice, the last one counts.
  for (parts.Rewind(); parts.NextPart();) {
    if (parts.GetCodeId() == 'L') fields = parts.GetBody();
    if (parts.GetCodeId() == 'M') type = parts.GetBody();
  }
  // Set before the fields are counted, so a link that then finds no text is remembered too.
  LastServed() = Str(url);
  // `type` stays empty when nothing named one, and FieldText below gets it that way; the answer
  // alone falls back to "text/plain".
  std::string contentType = type.empty() ? "text/plain" : type;
  // Compares nine characters, so "text/html; charset=utf-8" counts as HTML as well.
  bool html = strncasecmp(contentType.c_str(), "text/html", 9) == 0;
  bool sgml = db && db->HasSGML();
  record.SetFieldList(fields.c_str());
  record.SetMarkupLevel(484);
  // The SGML document itself, or its HTML form when no field is named.
  if (db && (type == "text/x-sgml" || (html && sgml && fields.empty())))
    record.SetFieldList(db->GetFulltextFieldname());
  // Counted after the last change of the field list, because the count follows the chosen fields.
  if (record.CountFields() == 0) return NotFound(helper, url, " found no text");
  std::string body;
  bool rewritten = false;
  for (unsigned long i = 0; i < record.CountFields(); ++i) {
    core_RecordField& field = record[i];
    if (html) {
      // Shown as a page: an SGML full text as HTML, any other field as
      // the record text of a page; both escaped.
      if (sgml && field.IsFullText()) {
        prString all = field.GetAll();
        body += SgmlAsHtml(helper, db, std::string(all, all.GetSize()));
      } else {
        body += records->FieldText(field, db, "", false);
      }
      continue;
    }
    body += records->FieldText(field, db, type.c_str(), false);
    // Looks at the text gathered so far, since a document type declaration may come in any field.
    // The flag stops a second pass over identifiers that have already been rewritten.
    if (sgml && !rewritten && www_Template::HasDocTypeDeclaration(body.c_str())) {
      prString text = Str(body);
      www_Template::RewritePublicIdentifiers(s, db->GetId(), text, PublicFile, db);
      body.assign(text, text.GetSize());
      rewritten = true;
    }
  }
  // Other HTML answers stay without this frame. It is added before Answer, which takes the length
  // from the finished body.
  if (html && sgml) body = Page(body);
  return Answer(helper, contentType, body);
}

const prString& ServeNamed(www_MacroHelper* helper, const std::string& url, core_DecodeQXUrl& parts,
                           int hops) {
  www_Session* s = helper->Session();
  std::string body, contentType;
  if (parts.HasCode('S') || parts.HasCode('I')) {
    // Without a login there is no list, the link is not followed and the body stays empty, which
    // ends in the error page below.
    core_DBList* list = s->EnsureLogin() ? www_DatabaseHelper::List() : nullptr;
    core_QXURL link;
    if (list) {
      list->Refresh();
      link.SetDatabaseList(list);
      link.SetQXUrl(url.c_str());
    }
    if (list && link.Follow()) {
      prString all = link.GetAll(nullptr);
      body.assign(all, all.GetSize());
      core_Database* target = link.GetTargetDatabase();
      // A document type definition refers to further files by public identifier, so these are
      // rewritten to links into the same database. It is recognised by ".dtd" or ".DTD" anywhere
      // in the link.
      if (target && target->HasSGML() &&
          (url.find(".dtd") != std::string::npos || url.find(".DTD") != std::string::npos)) {
        prString text = Str(body);
        www_Template::RewritePublicIdentifiers(s, target->GetId(), text, PublicFile, target);
        body.assign(text, text.GetSize());
      }
      // A target without a media type goes out as plain bytes.
      contentType = *link.GetMimeType() ? DataType(link.GetMimeType()) : "application/octet-stream";
    }
  } else {
    // The parts are taken in the order of the link, and the M case below depends on it.
    for (parts.Rewind(); parts.NextPart();) {
      std::string b = parts.GetBody();
      if (parts.GetCodeId() == 'W') {
        if (strncasecmp(b.c_str(), "nimbal.", 7) == 0) {
          // A parked link: followed a bounded number of times, so a name
          // that leads to itself ends.
          std::string next = s->GetItem(b.c_str(), "");
          // With a limit of 8, calls with hops 0 to 7 go on and the one with hops 8 stops, so
          // eight names are followed at most. A stop here, or a name that holds nothing, gives an
          // empty answer and not the error page.
          if (next.empty() || hops >= kMaxNamedHops) return Emit(helper, prString());
          s->StoreItem("qx.url.p", Str(next));
          // Returns at once: the parts after a parked name are dropped, and the new link is
          // decoded from the start.
          return Serve(helper, next, hops + 1);
        }
        contentType = FileMediaType(s, b);
        if (!contentType.empty()) body = RawTemplateFile(s, b);
      } else if (parts.GetCodeId() == 'M' && !contentType.empty()) {
        contentType = b;
      }
    }
  }
  // An empty body stands for every failure above: no login, a link that can't be followed, an
  // extension not allowed, a file that is missing, empty or too large.
  if (body.empty()) {
    s->SetError(prString(), true);
    s->SetAnswerStatus("500 Internal Server Error");
    prString page =
        "<HTML><HEAD><TITLE>500 Internal Server Error</TITLE></HEAD><BODY><H1>500 Internal "
        "Server Error</H1><p><code>";
    // Escaped because this page is HTML and the url comes from the request.
    page += www_EscapeHtml(url);
    page += "</code> found no database</BODY></HTML>";
    return Answer(helper, "text/html", std::string(page, page.GetSize()), false);
  }
  return Answer(helper, contentType, body);
}

}  // namespace

const prString& www_LastServedQxUrl() { return LastServed(); }

const prString& QxUrlP(const char*, www_MacroHelper* helper) {
  // The chain starts at hop 0; later hops take their link from the session item undecoded.
  prString url = www_Variables::UrlDecoded(helper->Session()->GetItem("qx.url.p", ""));
  return Serve(helper, std::string(url, url.GetSize()), 0);
}

const prString& QxCurrentRecordAbsoluteUrl(const char* callText, www_MacroHelper* helper) {
  www_Session* s = helper->Session();
  www_RecordHelper* records = Records(helper);
  // After an error there may be no usable record, so no link is shown.
  if (s->HasError()) return Emit(helper, prString());
  core_RecordArray* array = records->CurrentArray();
  long current = s->GetItem("qx.currentrecord", 1L);
  // With 3 records, 1 to 3 pass and 0 or 4 give no link; a wrong number does not fall back to the
  // first record here. The test for less than 1 comes first, so the cast can't turn a negative
  // number into a huge one.
  if (!array || current < 1 || static_cast<unsigned long>(current - 1) >= array->GetCount())
    return Emit(helper, prString());
  Attributes a(helper->ParseAttributes(callText));
  prString field = a->GetText("FIELD");
  prString show = www_Variables::UrlEncoded(a->GetString("SHOWTEMPLATE", "search.htm"), true);
  array->SetMarkupLevel(0);
  core_Record& record = (*array)[static_cast<unsigned long>(current - 1)];
  record.SetMarkupLevel(0);
  core_Database* db = record.GetDatabase();
  // The label comes from the first of these that is not empty: the session item, the field FIELD
  // names, the text under "*A", and at last "The Record".
  std::string label = s->GetItem("qx.getdoc.text.p", "");
  if (label.empty()) {
    std::string text;
    if (field.GetSize()) {
      record.SetFieldList(field);
      prString all = record[0ul].GetAll();
      text.assign(all, all.GetSize());
    }
    if (text.empty()) {
      record.SetFieldList("*A");
      prString all = record[0ul].GetAll();
      text.assign(all, all.GetSize());
    }
    if (text.empty()) {
      label = "The Record";
    } else {
      www_TextConverter converter(db, helper);
      converter.SetSession(s);
      converter.Init(db);
      // MakeLink takes markup, as the image case at the end shows, so text from a record is made
      // plain and then escaped before it becomes a label.
      label = www_TextConverter::HtmlEscape(converter.PlainText(text));
    }
  } else {
    label = www_TextConverter::HtmlEscape(label);
  }
  // The link names its record by database and number, so without a database there is nothing to
  // point to.
  if (!db) return Emit(helper, prString());
  core_DecodeQXUrl url;
  url.AddPart('I', db->GetId());
  // Kind 0 stands in when the database has no info, and it adds no V part; kinds 1 to 8 add one.
  unsigned kind = db->GetDatabaseInfo() ? db->GetDatabaseInfo()->GetServerInfo().kind : 0;
  if (kind >= 1 && kind <= 8) url.AddPart('V', "1");
  url.AddPart('J', std::to_string(record.GetNormalizedRecordNumber()).c_str());
  prString args = "qx.url.p=";
  www_Variables::UrlEncode(args, url.GetQXUrl(), false);
  // Added after the encoding, so that "&" separates two arguments and does not become part of the
  // link's value.
  args += "&qx.record.source.p=_HOTLINK";
  prString link = helper->MakeFormUrl(show, prString(), args, true);
  std::string image = s->GetItem("qx.getdoc.image.p", "");
  if (image.empty())
    return Emit(helper, helper->MakeLink(Str(label), link, prString(), prString()));
  prString shown = "<img border=1 src=\"";
  shown += www_EscapeHtml(image);
  shown += "\" alt=\"";
  // The label was escaped above and is not escaped again; a second pass would show "&amp;amp;" for
  // "&amp;". The image address comes straight from the session and is escaped here.
  shown += Str(label);
  shown += "\">";
  return Emit(helper, helper->MakeLink(shown, link, prString(), prString()));
}
