// www_GuideHelper.cc: the group's entries, built in code with their
// descriptions, and their macros.
#include "user/index/www_GuideHelper.h"

#include <strings.h>

#include <string_view>

#include "coreapi/core_Database.h"
#include "coreapi/core_Help.h"
#include "user/macro/www_HtmlText.h"
#include "user/macro/www_MacroAttributes.h"
#include "user/macro/www_SupportHelper.h"
#include "user/records/www_TextConverter.h"
#include "user/session/www_Session.h"
#include "weblib/www_Variables.h"

namespace {

using support::Attributes;
using support::Emit;

// Shows a database's on-line guide as a linked table of contents, as the text of a single topic,
// or as the database's name. The macros get their database from GuideDatabase and emit an empty
// text when there is none. GuideToc numbers its links by topic position, TopicLink carries that
// number and the database id into the next request, and GuideTopic reads the number back and shows
// the topic. Topic titles and texts pass through Formatted on their way to the page.
constexpr const char* kTableStart = "<table cellpadding=0 cellspacing=0>";
constexpr int kLinkedTopic = 1;
constexpr int kFieldListTopic = 6;
constexpr int kFieldTopic = 8;

www_GuideHelper* Self(www_MacroHelper* helper) { return static_cast<www_GuideHelper*>(helper); }

prString Escaped(const prString& text) {
  return www_EscapeHtml(std::string_view(text, text.GetSize()));
}

// A title or text of the guide as the record text converter shows it: the
// text escaped first, then the server's escape codes made HTML.
prString Formatted(www_MacroHelper* helper, core_Database* db, std::string_view text) {
  www_TextConverter converter(db, helper);
  converter.SetSession(helper->Session());
  converter.Init(db);
  // Escaping must come before formatting: done afterward, it would also escape the HTML that the
  // converter produces, and the tags would appear as text.
  std::string html = converter.FormatHtml(www_TextConverter::HtmlEscape(text), "", false);
  return prString(html.data(), static_cast<unsigned>(html.size()));
}

// One row of the table of contents: the bullet and the cell's content.
void AddRow(prString& out, const prString& bullet, const prString& content) {
  out += "<tr>";
  out += "<td valign=top>";
  out += bullet;
  out += "</td>";
  out += "<td>";
  out += content;
  out += "</td>";
  out += "</tr>\n";
}

prString TopicAnchor(www_MacroHelper* helper, core_Database* db, core_HelpTopic* topic,
                     unsigned long n) {
  return helper->MakeLink(Formatted(helper, db, topic->GetTitle()), Self(helper)->TopicLink(n),
                          "text", prString());
}

const prString& GuideToc(const char* callText, www_MacroHelper* helper) {
  prString bullet;
  {
    // The attributes live only in this block, so the bullet is copied into a string declared
    // outside it.
    Attributes a(helper->ParseAttributes(callText));
    bullet = a->GetRaw("BULLET");
    // The site writes the bullet's HTML; a value a browser may have chosen
    // is shown as text.
    if (a->IsFromVariable("BULLET")) bullet = Escaped(bullet);
  }
  core_Database* db = Self(helper)->GuideDatabase();
  if (!db) return Emit(helper, prString());
  prString out = kTableStart;
  core_Help help(db);
  unsigned long count = help.GetTopicCount();
  // Counting starts at 1 and stops below the count, so a count of 5 covers topics 1 to 4.
  // GuideTopic accepts the same range, which keeps the numbers written into links valid there.
  for (unsigned long n = 1; n < count; ++n) {
    core_HelpTopic* topic = help.SkiptoTopic(n);
    if (!topic) continue;
    if (topic->GetType() == kLinkedTopic) {
      AddRow(out, bullet, TopicAnchor(helper, db, topic, n));
    } else if (topic->GetType() == kFieldListTopic) {
      AddRow(out, bullet, Formatted(helper, db, topic->GetTitle()));
      out += "<td></td><td>";
      out += kTableStart;
      // The inner walk moves the same core_Help object. That does not disturb the outer loop,
      // because the outer topic is not read again after this point and the next round fetches its
      // topic by number.
      for (unsigned long m = 1; m < count; ++m) {
        core_HelpTopic* field = help.SkiptoTopic(m);
        if (field && field->GetType() == kFieldTopic)
          AddRow(out, bullet, TopicAnchor(helper, db, field, m));
      }
      out += "</table></td>";
    }
  }
  // An unchanged opening tag means that no topic produced a row. This also happens when the guide
  // has field topics but no field list topic, since field topics are listed only beneath one.
  if (strcasecmp(out, kTableStart) == 0) {
    out = "There is no on-line guide available for this database.";
  } else {
    out += "</table>";
  }
  return Emit(helper, out);
}

const prString& GuideTopic(const char* callText, www_MacroHelper* helper) {
  core_Database* db = Self(helper)->GuideDatabase();
  if (!db) return Emit(helper, prString());
  core_Help help(db);
  unsigned long count = help.GetTopicCount();
  if (count <= 1) return Emit(helper, prString());  // a guide without topics
  Attributes a(helper->ParseAttributes(callText));
  // Zero stands for "nothing selected", which works because topic 0 cannot be chosen by either
  // attribute.
  unsigned long selected = 0;
  const char* topicName = "TOPIC";
  const char* typeName = "TYPE";
  if (a->GetItem(topicName)) {
    long n = a->GetLong("TOPIC", 0);
    if (n > 0 && static_cast<unsigned long>(n) < count) selected = static_cast<unsigned long>(n);
  }
  // TYPE is consulted only when TOPIC gave no usable number. With a count of 5, TOPIC 4 is taken,
  // while 0 or 5 falls through to this test, and "FIELDLIST" then picks the first field list
  // topic.
  if (selected == 0 && a->GetItem(typeName)) {
    if (support::Upper(a->GetString("TYPE", "")) == "FIELDLIST") {
      for (unsigned long m = 1; m < count && selected == 0; ++m) {
        core_HelpTopic* topic = help.SkiptoTopic(m);
        if (topic && topic->GetType() == kFieldListTopic) selected = m;
      }
    }
  }
  core_HelpTopic* topic = selected ? help.SkiptoTopic(selected) : nullptr;
  if (!topic) return Emit(helper, prString());
  prString out = "<p>\n";
  prString text = topic->GetAll(nullptr);
  out += Formatted(helper, db, std::string_view(text, text.GetSize()));
  out += "\n</p><br>\n";
  return Emit(helper, out);
}

const prString& GuideDbName(const char*, www_MacroHelper* helper) {
  core_Database* db = Self(helper)->GuideDatabase();
  if (!db || !db->GetDatabaseInfo()) return Emit(helper, prString());
  const core_DBListInfo* info = db->GetDatabaseInfo();
  // The coverage message takes precedence; without one, the name is used, followed by the dates in
  // parentheses if there are any. The text is escaped once at the end, so the parts are joined
  // raw.
  prString name = info->GetCoverageMessage();
  if (name.GetSize() == 0) {
    name = info->GetName();
    const char* dates = info->GetDatesCovered();
    if (dates && *dates) {
      name += " (";
      name += dates;
      name += ")";
    }
  }
  return Emit(helper, Escaped(name));
}

}  // namespace

www_GuideHelper::www_GuideHelper(www_Session* session) : www_MacroHelper(session) {
  AddEntry("QX.GUIDE.TOC", GuideToc, "Inserts guide urls.");
  AddEntry("QX.GUIDE.TOPIC", GuideTopic, "Inserts guide urls.");
  AddEntry("QX.GUIDE.DBNAME", GuideDbName, "Inserts guide urls.");
}

core_Database* www_GuideHelper::GuideDatabase() {
  core_Database* set = Session()->GetDatabaseSet();
  if (!set) return nullptr;
  const char* id = Session()->GetItem("QX.GUIDE.DBID.P", "");
  if (*id) {
    // An id that matches no member is not an error: the guide of the whole open set is used
    // instead.
    if (core_Database* member = set->FindMember(id)) return member;
  }
  return set;
}

prString www_GuideHelper::TopicLink(unsigned long n) {
  prString args = "qx.guide.topic=";
  args += prString(n);
  args += "&qx.guide.dbid.p=";
  // The id is passed on as it was received, even when empty, so that the next request resolves its
  // guide by the same rule. It is encoded because it may hold characters with a meaning in a URL.
  www_Variables::UrlEncode(args, Session()->GetItem("QX.GUIDE.DBID.P", ""), true);
  return MakeFormUrl("dbutext.htm", prString(), args, true);
}

www_MacroHelper* NewGuideHelper(www_Session* session) { return new www_GuideHelper(session); }
