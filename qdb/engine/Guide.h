// Guide.h: a database's guide: numbered topics with a type, a title and a
// text (which may carry escape codes).
//
// Guide text file: a line "@@ TYPE TITLE" begins a topic; the lines up to the
// next such line are its text. Topics are numbered 1, 2, ... in file order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qdb/engine/Database.h"
#include "qdb/engine/Status.h"

namespace qdb {

struct GuideTopic {
  int number = 0;
  int type = 0;
  std::string title;
  std::string text;
};

Status ParseGuide(std::string_view text, const std::string& name, std::vector<GuideTopic>* topics);
// Replaces the database's guide.
Status LoadGuide(Database& db, const std::vector<GuideTopic>& topics);
// Every topic, in number order.
Status GuideTopics(Database& db, std::vector<GuideTopic>* out);
// One topic; kNotFound when there is no such number.
Status GuideTopicByNumber(Database& db, int number, GuideTopic* out);

}  // namespace qdb
