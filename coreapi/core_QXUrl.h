// core_DecodeQXUrl reads and writes QX URLs; core_QXURL follows one to the
// record or document it names.
//
// A QX URL is a sequence of parts, each a code character followed by its
// body in parentheses: I(db) identifier, S(set) set identifier, F(search),
// J(n) record (with F: position n in that search's result, from 1;
// otherwise the record's number), L(fields) field list, M(type) content
// type, W(name) named document, V(kind) server kind, "," between the URLs
// of a list. Bodies escape "(", ")" and "\" with a backslash; balanced
// parentheses are also read unescaped.
#ifndef COREAPI_CORE_QXURL_H
#define COREAPI_CORE_QXURL_H

#include <memory>
#include <string>
#include <vector>

#include "coreapi/core_Pipe.h"
#include "coreapi/core_Record.h"

class core_DBList;
class core_Database;

class core_DecodeQXUrl {
 public:
  // Decodes text; a text that is not a QX URL gives no parts (IsValid false).
  explicit core_DecodeQXUrl(const char* text = nullptr);

  bool IsValid() const { return valid_; }
  unsigned long CountParts() const { return parts_.size(); }
  bool HasCode(int code) const;
  // The body of the first part with code, "" when none.
  const char* GetBodyOf(int code) const;
  // Steps to the next part (the first on the first call); false past the end.
  bool NextPart();
  void Rewind() { cursor_ = -1; }
  int GetCodeId() const;
  const char* GetBody() const;

  void AddPart(int code, const char* body);
  // The URL as text (bodies escaped); valid until the next change.
  const char* GetQXUrl();

 private:
  struct Part {
    int code;
    std::string body;
  };
  std::vector<Part> parts_;
  long cursor_ = -1;
  bool valid_ = true;
  std::string text_;
};

class core_QXURL : public core_Pipe {
 public:
  core_QXURL() = default;
  ~core_QXURL() override;

  // REQUIRES before Follow: the list databases are opened from (it must
  // outlive what Follow opens).
  void SetDatabaseList(core_DBList* list) { list_ = list; }
  void SetQXUrl(const char* url);
  const char* GetQXUrl() const { return url_.c_str(); }

  // Opens what the URL names: a record (I or S, with J and/or F) or a named
  // document (W, with I or S). False, with the core error status set, when
  // it names nothing that can be reached; what an earlier Follow found is
  // released either way.
  bool Follow();
  // The record found (null for a document or before a good Follow). It
  // stays valid as long as this object.
  core_Record* GetRecord() { return hasRecord_ ? &record_ : nullptr; }
  // The database the URL leads to. Target databases stay open for the life
  // of the process, one per list and identifier, so records taken from a
  // link stay readable after the link is gone.
  core_Database* GetTargetDatabase() const { return target_; }
  // The content type: the M part, else the document's, else "".
  const char* GetMimeType() const { return mime_.c_str(); }
  // "DXP" for records (formatted); "TIF" for images; "RAW" for named
  // documents (passed through).
  const char* GetQXDataTypeInformation() const { return dataType_.c_str(); }
  // A named document's text, or the record's field texts joined by LF.
  prString GetAll(void* /*unused*/ = nullptr) override;

  // Releases every kept target database (for tests and shutdown), or those
  // opened from one list (a list going away calls it).
  static void ReleaseTargets();
  static void ReleaseTargetsOf(const core_DBList* list);

 protected:
  core_Database* OpenTarget(const std::string& id, const std::string& setid);
  void Clear();

  core_DBList* list_ = nullptr;
  std::string url_;
  core_Database* target_ = nullptr;
  core_Record record_;
  bool hasRecord_ = false;
  std::string document_;
  bool hasDocument_ = false;
  std::string mime_;
  std::string dataType_;
};

#endif
