// core_Pipe: something whose whole text can be read: a record field, a
// search error, a guide topic, a title screen, a followed link.
#ifndef COREAPI_CORE_PIPE_H
#define COREAPI_CORE_PIPE_H

#include <string>
#include <utility>

#include "prim/prString.h"

class core_Pipe {
 public:
  virtual ~core_Pipe() = default;
  // The whole text; the argument is accepted for the callers' sake (null).
  virtual prString GetAll(void* /*unused*/ = nullptr) = 0;
};

// A pipe over a text it holds.
class core_TextPipe : public core_Pipe {
 public:
  core_TextPipe() = default;
  explicit core_TextPipe(std::string text) : text_(std::move(text)) {}
  prString GetAll(void* /*unused*/ = nullptr) override {
    return prString(text_.data(), static_cast<unsigned>(text_.size()));
  }
  const char* GetText() const { return text_.c_str(); }

 private:
  std::string text_;
};

#endif
