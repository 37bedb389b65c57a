// Guides, title screens and tables of contents.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "coreapi/core_Database.h"
#include "coreapi/core_Help.h"
#include "coreapi/core_LocalDBList.h"
#include "coreapi/core_Search.h"
#include "coreapi/core_StructureIndex.h"
#include "coreapi/core_TableOfContents.h"
#include "qdb/engine/Documents.h"
#include "qdb/engine/Guide.h"
#include "tests/qdb/wrap/db/DbFixture.h"

namespace {

using dbclient_test::Definition;

// Checks that guides, title screens, tables of contents and element lists stored in databases can
// be read back through the client classes. SetUp loads a parsed guide into ALPHA and indexes a
// structured document in DOCS, using engine handles that are gone before the list is made. The
// tests then open the databases singly or as the selection ALPHA,DOCS. As the guide is in one
// member and the document in the other, the selection shows that each feature is found in
// whichever member has it.
class GuidesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    volume_.Add("a.qdb", Definition("ALPHA", "dates = 1980-1999\ndescription = Cats and operas.\n"),
                dbclient_test::kRecords);
    // The document nests doc, sec and p, which gives the contents test three levels to walk. Only
    // sec is given a display name, by element.sec.
    volume_.Add(
        "d.qdb",
        "[database]\nid = DOCS\ntitlescreen = Welcome to the documents\nelement.sec = Section\n"
        "[field TI]\nflags = all searchable showable\n"
        "[field FT]\nlong = FT  FULL TEXT\nflags = searchable fulltext sgml\n",
        "TI: Opera guide\nFT: <doc><title>Opera guide</title><sec><title>Verdi</title><p>About "
        "Verdi.</p>"
        "</sec><sec><title>Puccini</title><p>About Puccini.</p></sec></doc>\n\n");
    {
      auto db = volume_.Open("a.qdb");
      std::vector<qdb::GuideTopic> topics;
      // The number after "@@" becomes the topic's type and the rest of that line its title; the
      // lines below it are the text. The types are therefore 1, 6 and 8, while the topic numbers
      // run 1, 2, 3.
      ASSERT_TRUE(
          qdb::ParseGuide(
              "@@ 1 Searching\nHow to search.\n@@ 6 Fields\nThe fields.\n@@ 8 TI\nTitles.\n",
              "guide", &topics)
              .ok());
      ASSERT_TRUE(qdb::LoadGuide(*db, topics).ok());
      auto docs = volume_.Open("d.qdb");
      ASSERT_TRUE(qdb::IndexDocuments(*docs).ok());
    }
    scope_ = std::make_unique<dbclient_test::VolumePathScope>(volume_.path());
    list_ = std::make_unique<core_LocalDBList>(nullptr, 0);
  }
  dbclient_test::Volume volume_;
  std::unique_ptr<dbclient_test::VolumePathScope> scope_;
  std::unique_ptr<core_LocalDBList> list_;
};

TEST_F(GuidesTest, GuideTopicsAreNumberedFromOne) {
  std::unique_ptr<core_Database> db(list_->CreateDB("ALPHA,DOCS"));
  core_Help help(db.get());
  // The count is one more than the number of topics, because numbering starts at 1: three topics
  // give 4, and DOCS with none gives 1. The usable numbers are those from 1 up to but not
  // including the count.
  ASSERT_EQ(help.GetTopicCount(), 4u);
  // Numbers 0 and 4 lie outside the range. They give an empty topic of type 0 instead of null, so
  // the loop can read every row in the same way.
  struct Case {
    unsigned long n;
    int type;
    const char* title;
    const char* text;
  } cases[] = {{1, 1, "Searching", "How to search."},
               {2, 6, "Fields", "The fields."},
               {3, 8, "TI", "Titles."},
               {0, 0, "", ""},
               {4, 0, "", ""}};
  for (const Case& c : cases) {
    core_HelpTopic* t = help.SkiptoTopic(c.n);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetType(), c.type) << c.n;
    EXPECT_STREQ(t->GetTitle(), c.title) << c.n;
    std::string text = static_cast<const char*>(t->GetAll(nullptr));
    while (!text.empty() && text.back() == '\n') text.pop_back();  // the guide file's line end
    EXPECT_EQ(text, c.text) << c.n;
  }
  std::unique_ptr<core_Database> docs(list_->CreateDB("DOCS"));
  EXPECT_EQ(core_Help(docs.get()).GetTopicCount(), 1u);
}

TEST_F(GuidesTest, TheTitleScreenIsTheItemOrTheNameDatesAndDescription) {
  // DOCS has a titlescreen item, which is used as it stands. ALPHA has none, so its screen is put
  // together from the name, the dates and the description, one to a line.
  std::unique_ptr<core_Database> docs(list_->CreateDB("DOCS"));
  EXPECT_STREQ(static_cast<const char*>(core_TitlePipe(docs.get()).GetAll(nullptr)),
               "Welcome to the documents");
  std::unique_ptr<core_Database> alpha(list_->CreateDB("ALPHA"));
  EXPECT_STREQ(static_cast<const char*>(core_TitlePipe(alpha.get()).GetAll(nullptr)),
               "ALPHA database\n1980-1999\nCats and operas.");
}

TEST_F(GuidesTest, TheTableOfContentsIsWalkedLevelByLevel) {
  std::unique_ptr<core_Database> db(list_->CreateDB("ALPHA,DOCS"));
  EXPECT_TRUE(db->HasTableofcontents());
  EXPECT_FALSE(db->GetMember(0)->HasTableofcontents());
  // The selection's table of contents is bound to the member that has one, here DOCS at position
  // 1.
  core_TableOfContents toc(db.get());
  ASSERT_TRUE(toc.IsValid());
  EXPECT_EQ(toc.GetDatabase(), db->GetMember(1));
  ASSERT_EQ(toc.Count(), 1u);
  core_TOCEntry* top = toc.Skipto(0UL);
  ASSERT_NE(top, nullptr);
  EXPECT_STREQ(top->GetText(), "Opera guide");
  EXPECT_TRUE(top->HasAChild());
  EXPECT_NE(top->GetRecordNumber(), core_TOCEntry::kNoRecord);
  // Neither this failed Skipto nor the failed Parent loses the current entry: Child below still
  // goes down from "Opera guide".
  EXPECT_EQ(toc.Skipto(1UL), nullptr);
  EXPECT_FALSE(toc.Parent());  // at the top

  ASSERT_TRUE(toc.Child());
  ASSERT_EQ(toc.Count(), 2u);
  // Skipto also moves the current entry, and Child descends from there. Going to position 1 first
  // is what makes the next Child open Puccini's level and not Verdi's.
  EXPECT_STREQ(toc.Skipto(1UL)->GetText(), "Puccini");
  EXPECT_EQ(toc.Skipto(1UL)->GetPosition(), 1);
  ASSERT_TRUE(toc.Child());
  ASSERT_EQ(toc.Count(), 1u);
  core_TOCEntry* body = toc.Skipto(0UL);
  EXPECT_EQ(body->GetType(), 2);
  EXPECT_FALSE(body->HasAChild());
  // A Child that fails stays on the same level, so the Parent after it climbs one step, from the
  // paragraph back to Puccini.
  EXPECT_FALSE(toc.Child());
  ASSERT_TRUE(toc.Parent());
  EXPECT_STREQ(toc.Current()->GetText(), "Puccini");  // back on the entry it came from
  ASSERT_TRUE(toc.Parent());
  EXPECT_STREQ(toc.Current()->GetText(), "Opera guide");

  core_Search search(db->GetMember(1), "opera");
  ASSERT_EQ(search.CountRecords(), 1u);
  toc.Top();
  ASSERT_TRUE(toc.Child());
  // Given a record, Skipto looks for the entry that belongs to it and is not held to the current
  // level: the walk stands among the sections, yet the result is the document's own top entry.
  core_TOCEntry* entry = toc.Skipto(search[0]);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->GetText(), "Opera guide");

  std::unique_ptr<core_Database> alpha(list_->CreateDB("ALPHA"));
  core_TableOfContents none(alpha.get());
  EXPECT_FALSE(none.IsValid());
  EXPECT_EQ(none.Count(), 0u);
  EXPECT_EQ(none.Skipto(search[0]), nullptr);
}

TEST_F(GuidesTest, TheStructureIndexListsElementsInOrderOfFirstUseTwice) {
  std::unique_ptr<core_Database> db(list_->CreateDB("ALPHA,DOCS"));
  core_StructureIndex index(db.get());
  // The second round shows that First restarts a walk that Next has already run to its end.
  for (int round = 0; round < 2; ++round) {
    std::string seen;
    for (bool more = index.First(); more; more = index.Next()) {
      seen += std::string(index.GetElementName()) + "=" + index.GetLongName() + " ";
    }
    // The element title occurs three times in the document but is listed once, where it was first
    // met. An element without a display name gives its own name twice.
    EXPECT_EQ(seen, "doc=doc title=title sec=Section p=p ") << round;
  }
  EXPECT_FALSE(index.Next());
  // Past the end the name is an empty string, not null.
  EXPECT_STREQ(index.GetElementName(), "");
  std::unique_ptr<core_Database> alpha(list_->CreateDB("ALPHA"));
  EXPECT_FALSE(core_StructureIndex(alpha.get()).First());
}

}  // namespace
