// core_Help: the guide of a database (of a selection's first member):
// topics numbered 1 .. GetTopicCount()-1, each with a type, a title and a
// text (core_HelpTopic is a pipe over its text). core_TitlePipe: the title
// screen of a database.
#ifndef COREAPI_CORE_HELP_H
#define COREAPI_CORE_HELP_H

#include <string>
#include <vector>

#include "coreapi/core_Pipe.h"

class core_Database;

class core_HelpTopic : public core_Pipe {
 public:
  int GetNumber() const { return number_; }
  int GetType() const { return type_; }
  const char* GetTitle() const { return title_.c_str(); }
  prString GetAll(void* /*unused*/ = nullptr) override {
    return prString(text_.data(), static_cast<unsigned>(text_.size()));
  }

 private:
  friend class core_Help;
  int number_ = 0;
  int type_ = 0;
  std::string title_;
  std::string text_;
};

class core_Help {
 public:
  explicit core_Help(core_Database* db);
  // One more than the highest topic number; 1 without a guide.
  unsigned long GetTopicCount() const { return topics_.size() + 1; }
  // Topic n (from 1); an empty topic (type 0, no title, no text) for a
  // number without one, so that every number can be asked for.
  core_HelpTopic* SkiptoTopic(unsigned long n);

 private:
  std::vector<core_HelpTopic> topics_;  // topics_[n - 1] is topic n
  core_HelpTopic empty_;
};

// Guide-topic codes in record text: two characters of "0-9A-Za-z", the
// topic number in base 62 (first character the high digit), so "01" is
// topic 1 and "zz" topic 3843. A character outside the alphabet gives 0
// (no topic).
long core_DecodeGuideTopic(const char* twoCharacters);
// The two characters of topic n (0 <= n < 3844); "00" otherwise.
std::string core_EncodeGuideTopic(long n);

class core_TitlePipe : public core_Pipe {
 public:
  explicit core_TitlePipe(core_Database* db);
  // The information item "titlescreen"; without one, the name, the dates
  // covered and the description, one per line (empty ones left out).
  prString GetAll(void* /*unused*/ = nullptr) override;

 private:
  core_Database* db_;
};

#endif
