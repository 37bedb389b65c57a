// Texts the database-client classes read from outside: QX URLs, hotlink
// texts, alert strings and "#n" references in history texts. None may
// crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "coreapi/core_Hotlink.h"
#include "coreapi/core_QXUrl.h"
#include "coreapi/core_SDI.h"
#include "coreapi/core_SearchHistory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* c = text.c_str();  // stops at an embedded NUL, as callers' texts do

  core_DecodeQXUrl url(c);
  core_DecodeQXUrl copy;
  while (url.NextPart()) copy.AddPart(url.GetCodeId(), url.GetBody());
  core_DecodeQXUrl again(copy.GetQXUrl());
  if (again.CountParts() != url.CountParts()) __builtin_trap();  // writing and reading back agree

  core_Hotlink link;
  link.SetHotlinkText(c);
  link.BuildURL();
  link.GetRawDataType();
  link.Follow();  // no database list: must fail cleanly

  core_SDI sdi;
  if (sdi.SetAlertString(c)) sdi.GetAlertString();

  // The input split at LF gives history entries; the last line is resolved.
  core_SearchHistory history(nullptr);
  std::size_t pos = 0;
  std::string last;
  for (int n = 0; pos <= text.size() && n < 64; ++n) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    last = text.substr(pos, end - pos);
    history.AddSearch(last.c_str(), "", 1);
    pos = end + 1;
  }
  history.ResolveReferbacksAddParenthesis(last.c_str());
  history.GetCapsuleHistory(last.c_str());
  return 0;
}
