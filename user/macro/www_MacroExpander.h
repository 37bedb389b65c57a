// www_MacroExpander.h: the two expanders a template hands to prFormat.
#pragma once

#include "coreapi/prSymbolExpander.h"
#include "prim/prString.h"

class www_Session;

// The macro pass: every call goes through the helpers in order; a call that
// matches no macro prints the session variable it names, or nothing.
class www_MacroExpander : public prSymbolExpander {
 public:
  explicit www_MacroExpander(www_Session* session) : session_(session) {}
  const prString& Expand(const char* key) override;

 private:
  www_Session* session_;
  prString value_;
};

// The comment pass: every comment gives the empty text.
class www_CommentStripper : public prSymbolExpander {
 public:
  const prString& Expand(const char* key) override;

 private:
  prString empty_;
};
