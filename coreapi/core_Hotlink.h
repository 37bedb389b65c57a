// core_Hotlink: a hotlink read from record text (the text between ESC L and
// ESC l): a QX URL whose parts P (prompt), G (goto address), T (raw data
// type), X (literal) describe the link, and whose other parts name what it
// leads to. It can be followed like any core_QXURL.
#ifndef COREAPI_CORE_HOTLINK_H
#define COREAPI_CORE_HOTLINK_H

#include <string>

#include "coreapi/core_QXUrl.h"

class core_Hotlink : public core_QXURL {
 public:
  core_Hotlink() = default;

  // The database the record text came from: the link's database when the
  // text names none.
  void SetFromDatabase(core_Database* db);
  // Reads a hotlink text; false when it is not a QX URL (the link is empty).
  bool SetHotlinkText(const char* text);

  // The T part as a number (42: a link-resolver link), 0 when none.
  long GetRawDataType() const;
  const char* GetPrompt() const { return prompt_.c_str(); }
  void SetPrompt(const char* prompt) { prompt_ = prompt ? prompt : ""; }
  const char* GetLiteral() const { return literal_.c_str(); }
  const char* GetGOTOField() const { return goto_.c_str(); }
  const char* GetSetId() const { return setId_.c_str(); }
  const char* GetDatabaseId() const { return databaseId_.c_str(); }
  void SetDatabaseId(const char* id) { databaseId_ = id ? id : ""; }
  // The QX URL of the link's target: I (or S), then its other parts in
  // order; also made the URL that Follow reads.
  const char* BuildURL();

 private:
  std::string text_;
  std::string prompt_, literal_, goto_, setId_, databaseId_, rawType_;
  std::string built_;
  std::string fromId_;
};

#endif
