// www_TextConverter.h: record text with its escape codes (ESC, byte 27,
// then one code byte) turned into HTML for a page or into plain text for
// raw output: highlighted words, headings, preformatted blocks, hotlinks to
// other records, guide-topic links, web addresses found in the text and a
// few database values.
//
// Record text is data. FormatFieldText escapes it for HTML before any code
// adds markup, writes "[" as a character reference so that a macro marker
// in a record shows and never runs, links only web addresses of the plain
// schemes (http, https, ftp, gopher), and writes every piece of record text
// that lands in an attribute escaped.
//
// One converter per field conversion. The PRE-block flag and count are
// process-wide: a preformatted block may open in one field and be counted
// across the fields of a page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "prim/prString.h"

class core_Database;
class core_RecordField;
class www_MacroHelper;
class www_Session;

class www_TextConverter {
 public:
  // `links` makes the session links of hotlinks and guide topics (the
  // record helper); may be null, and then such links are written as text.
  explicit www_TextConverter(core_Database* db, www_MacroHelper* links = nullptr);

  void SetSession(www_Session* session) { session_ = session; }
  // Reads the database's layout settings: "!11" (or "!08") switches the
  // detection of preformatted lines on; "C00.ALL" = "pc-437" converts the
  // output from code page 437 (www_CodePage.h).
  void Init(core_Database* db);

  // HTML from a work text that is already escaped (see HtmlEscape). An
  // empty content type gives HTML with "<br>" line breaks and linked web
  // addresses; "text/html..." keeps the text's own markup and bold; any
  // other type gives plain lines without bold.
  // `field` names the field the text comes from (empty: none); it decides
  // how link-resolver links are laid out ("QX.FULCRUM.FORMAT": "SELECT",
  // the default, gathers a full-text field's links into a selection box
  // from "QX.FULCRUM.FORMAT.SELECT.MIN" links on (3); "TEXT" never; "V1"
  // and other fields write each link at once). A link-resolver link goes
  // only to a safe URL.
  std::string FormatHtml(std::string_view text, std::string_view contentType, bool fullText,
                         std::string_view field = {});
  // The text without escape codes; a hotlink becomes its literal or prompt.
  // Each LF becomes CR LF.
  std::string PlainText(std::string_view text);

  // "&", "<", ">", '"', "'" as character references and "[" as "&#91;".
  static std::string HtmlEscape(std::string_view text);
  // The inverse of HtmlEscape for the references it writes.
  static std::string HtmlUnescape(std::string_view text);
  // True for a URL that may stand in an href or src: a plain scheme (http,
  // https, ftp, gopher, mailto) or a relative address without a scheme, with
  // no control byte or blank.
  static bool IsSafeUrl(std::string_view url);

  // Process-wide PRE state (for tests).
  static void ResetPreState();
  static unsigned PreCount();

 private:
  std::string& Sink();
  void Code(std::string_view text, std::size_t& i, unsigned char code);
  void SpecialCode(std::string_view text, std::size_t& i, unsigned char code);
  void EndHotlink();
  bool WebAddress(std::string_view text, std::size_t& i);
  void OpenPending(const char* open, const char* close);
  void ClosePending(const char* close);
  std::string SessionLink(const char* form, const std::string& args);
  void WriteFinish();
  void ResolverLink(const std::string& target, const std::string& prompt,
                    const std::string& resolver);
  void FinishResolverLinks();
  std::string ImageSource(const std::string& src) const;

  core_Database* db_;
  www_MacroHelper* links_;
  www_Session* session_ = nullptr;
  long preformatDetect_ = 0;
  bool codePage437_ = false;

  std::string out_;
  std::string boldOpen_, boldClose_, lineBreak_;
  std::string contentType_;
  bool htmlMode_ = true;
  bool linkAddresses_ = true;
  bool highlight_ = false;
  bool special_ = false;
  bool collectingHotlink_ = false;
  std::string hotlink_;
  bool collectingGuide_ = false;
  std::string guideText_;
  std::string guideUrl_;
  std::string pending_;
  bool preOpenedHere_ = false;
  std::size_t preRegionStart_ = std::string::npos;
  std::size_t preRegionEnd_ = std::string::npos;
  // Link-resolver links: 0 none, 1 written at once, 2 gathered.
  int resolverLayout_ = 0;
  long selectMin_ = 3;
  struct Gathered {
    std::string target;
    std::string prompt;
  };
  std::vector<Gathered> gathered_;
};

// Folds a raw text's lines at blanks or hyphens when "qx.export.wordwrap" is
// "1" (width "qx.record.linelength.p", default 80, less 5); continuation
// lines begin with two blanks.
std::string www_WordWrap(www_Session* session, std::string_view text);

// The field's text as HTML (or plain text when `raw`), as the record pages
// show it: escaped, linked and converted.
std::string www_FormatFieldText(www_MacroHelper* helper, core_Database* db, core_RecordField& field,
                                std::string_view contentType, bool raw);
