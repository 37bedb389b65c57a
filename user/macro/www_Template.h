// www_Template.h: one template expansion, as a page (header lines, hidden
// form fields) or as a value (the expanded text only).
//
// Invariants:
//  (1) an object lives for one expansion; Process() may be called once.
//  (2) expansions nest (includes, block attributes, loops); the nesting depth
//      of live Process() calls never exceeds kMaxTemplateDepth: deeper calls
//      return an error text instead of expanding.
//  (3) the macro markers are read from the session once per process.
// The nesting depth, the work budget and the markers live in the session
// (www_PageBudget.h).
#pragma once

#include <vector>

#include "prim/prString.h"
#include "user/macro/www_MacroHelper.h"
#include "user/session/www_PageBudget.h"

class core_Field;

class www_Template : public www_MacroHelper {
 public:
  // Loads the template `name` (LoadTemplateFile). When nothing is found the
  // session error "no template file found, name:" + the resolved name is set
  // (with notification) and the text stays empty.
  www_Template(www_Session* session, const prString& name);
  // A template over a text given with SetText (value expansion).
  explicit www_Template(www_Session* session);
  ~www_Template() override;

  void SetText(const char* text);
  const prString& Text() const { return text_; }
  const prString& Name() const { return name_; }
  const prString& Arguments() const { return arguments_; }
  // True when a template text was found (or given).
  bool Found() const { return found_; }

  // Expands the text. Page mode: the whole page with header lines and form
  // fields. Value mode: the expanded text only. The text belongs to this
  // object.
  const prString& Process(bool valueMode);

  // ---- output helpers of the record pages ----
  // Full-text links collected from record hotlinks; written by
  // AppendFullTextLinks as a list control when there are at least
  // `threshold` links (-1 = never), else as plain links.
  void AddFullTextLink(const prString& url, const prString& label);
  void SetLinkSelectThreshold(long threshold) { linkThreshold_ = threshold; }
  void AppendFullTextLinks(prString& out);
  // Puts "qx.nimbal.imagedir.p" before a relative SRC value; true when changed.
  bool AddImageDirectory(prString& tag);
  void AppendLink(prString& out, const prString& url, const prString& label,
                  const prString& suffix);
  static bool HasDocTypeDeclaration(const char* text);
  // Gives every PUBLIC identifier without a system identifier one that
  // points back into the session. `lookup` maps a public identifier to a
  // file name (the database's information); may be null.
  static void RewritePublicIdentifiers(www_Session* session, const prString& databaseId,
                                       prString& text,
                                       prString (*lookup)(const prString& publicId, void* ctx),
                                       void* ctx);
  static void DecodeBasicEntities(prString& text);
  // A field's content type and content field: with an application value v,
  // the database information's "ContentType." v and "ContentField." v;
  // without one, "" and the name the field was set to.
  static prString GetContentType(const core_Field& field);
  static prString GetContentField(const core_Field& field);

  // The built-in copyright information page.
  static const char* CopyrightPage();

 private:
  void ApplyArguments();
  // False when the text holds neither a comment nor a macro call.
  bool NeedsPasses(const prString& text);
  prString StripComments(const prString& text);
  prString ExpandMacros(const prString& text);
  prString BuildHeaders(const prString& body);
  prString InsertFormFields(const prString& page);
  prString FormFields();

  prString text_;
  prString result_;
  prString name_;
  bool valueMode_ = false;
  prString arguments_;
  bool found_ = false;
  long linkThreshold_ = -1;
  std::vector<prString> linkUrls_;
  std::vector<prString> linkLabels_;
};
