// QX URLs: reading, writing, following; hotlinks from record text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "coreapi/core_Database.h"
#include "coreapi/core_Error.h"
#include "coreapi/core_Hotlink.h"
#include "coreapi/core_LocalDBList.h"
#include "coreapi/core_QXUrl.h"
#include "coreapi/core_Search.h"
#include "qdb/engine/Documents.h"
#include "tests/qdb/wrap/db/DbFixture.h"

namespace {

using dbclient_test::Definition;

// Checks how QX URLs are split, built and followed, and how hotlinks in record text turn into
// them. A URL is a run of codes, each with a body in parentheses: core_DecodeQXUrl reads and
// writes that form, core_QXURL follows it to a record or a named document, and core_Hotlink builds
// one from link text. The following tests share a fixture with one database of records and one
// holding a stored document. Each link is given a database list and a URL or link text before
// Follow is called.
TEST(DecodeQXUrl, WalksAndBuildsParts) {
  core_DecodeQXUrl url("I(OPERA)F(verdi in AU)J(3),(x)I(B)");
  ASSERT_TRUE(url.IsValid());
  EXPECT_EQ(url.CountParts(), 5u);
  EXPECT_TRUE(url.HasCode(70));
  EXPECT_TRUE(url.HasCode(44));
  EXPECT_FALSE(url.HasCode(87));
  std::string walked;
  while (url.NextPart())
    walked += std::string(1, static_cast<char>(url.GetCodeId())) + "=" + url.GetBody() + ";";
  EXPECT_EQ(walked, "I=OPERA;F=verdi in AU;J=3;,=x;I=B;");
  EXPECT_FALSE(url.NextPart());

  core_DecodeQXUrl built;
  built.AddPart(73, "DB");
  built.AddPart(70, "(a OR b) AND c)");
  built.AddPart(76, "FT");
  std::string text = built.GetQXUrl();
  core_DecodeQXUrl back(text.c_str());
  EXPECT_STREQ(back.GetBodyOf(70), "(a OR b) AND c)");  // round trip, parentheses escaped
  EXPECT_STREQ(back.GetBodyOf(76), "FT");

  const char* bad[] = {"I(open", "(x)", "I", "7(x)"};
  for (const char* b : bad) {
    core_DecodeQXUrl u(b);
    EXPECT_FALSE(u.IsValid()) << b;
    EXPECT_EQ(u.CountParts(), 0u) << b;
  }
}

class LinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    volume_.Add("a.qdb", Definition("ALPHA", "setid = LETTERS\n"), dbclient_test::kRecords);
    volume_.Add("d.qdb",
                "[database]\nid = DOCS\n[field TI]\nflags = all searchable showable\n"
                "[field FT]\nlong = FT  FULL TEXT\nflags = searchable fulltext sgml\n");
    {
      // The document is stored under the name that a W part asks for later. The handle is released
      // at the end of the block, before the list is made.
      auto db = volume_.Open("d.qdb");
      qdb::NamedDocument dtd{"book.dtd", "application/xml-dtd", "<!ELEMENT book ANY>"};
      ASSERT_TRUE(qdb::StoreNamedDocument(*db, dtd).ok());
    }
    scope_ = std::make_unique<dbclient_test::VolumePathScope>(volume_.path());
    list_ = std::make_unique<core_LocalDBList>(nullptr, 0);
  }
  // TearDown runs before the fixture's members are destroyed, so the targets are released while
  // the list still exists.
  void TearDown() override { core_QXURL::ReleaseTargets(); }
  dbclient_test::Volume volume_;
  std::unique_ptr<dbclient_test::VolumePathScope> scope_;
  std::unique_ptr<core_LocalDBList> list_;
};

TEST_F(LinksTest, FollowsToRecordsByNumberOrBySearchPosition) {
  // With an F part, J counts within the search result: "cat*" finds A2 and then A1, so J(2) is A1,
  // a missing J means the first, and J(3) fails. Without F, J is the record's own number, so J(2)
  // is A2. S names the database by its setid instead of its id.
  struct Case {
    const char* url;
    bool ok;
    const char* accession;
  } cases[] = {
      {"I(ALPHA)J(2)", true, "A2"},
      {"I(alpha)F(cat*)J(1)", true, "A2"},  // newest first
      {"I(ALPHA)F(cat*)J(2)", true, "A1"},
      {"I(ALPHA)F(cat*)", true, "A2"},
      {"S(LETTERS)J(3)", true, "A3"},
      {"I(ALPHA)F(cat*)J(3)", false, ""},
      {"I(ALPHA)J(99)", false, ""},
      {"I(ALPHA)J(x)", false, ""},
      {"I(NOSUCH)J(1)", false, ""},
      {"J(1)", false, ""},
      {"I(ALPHA)", false, ""},
      {"not a url", false, ""},
      {"I(ALPHA)J(1),(x)I(ALPHA)J(3)", true, "A1"},  // a list: its first URL
  };
  for (const Case& c : cases) {
    // Clears what an earlier row left behind, so that the error checked below can only come from
    // this row's Follow.
    core_ErrorReset();
    core_QXURL link;
    link.SetDatabaseList(list_.get());
    link.SetQXUrl(c.url);
    EXPECT_EQ(link.Follow(), c.ok) << c.url;
    if (!c.ok) {
      EXPECT_TRUE(core_ErrorPending()) << c.url;
      EXPECT_EQ(link.GetRecord(), nullptr) << c.url;
      // A failed link has no record, and the checks below would dereference null.
      continue;
    }
    ASSERT_NE(link.GetRecord(), nullptr) << c.url;
    EXPECT_STREQ(link.GetRecord()->GetAccession(), c.accession) << c.url;
    EXPECT_STREQ(link.GetQXDataTypeInformation(), "DXP");
    EXPECT_TRUE(link.GetRecord()->GetDatabase()->IsOnline());
  }
}

TEST_F(LinksTest, RecordsFromALinkOutliveTheLink) {
  // Declared outside the block so that it outlives the link whose record it takes in.
  core_CachedRecordArray cached;
  {
    core_QXURL link;
    link.SetDatabaseList(list_.get());
    // The L part limits the text of the target to the title.
    link.SetQXUrl("I(ALPHA)J(1)L(TI)");
    ASSERT_TRUE(link.Follow());
    EXPECT_STREQ(static_cast<const char*>(link.GetAll(nullptr)), "The cat sat on the mat");
    cached.AddRecord(*link.GetRecord());
  }
  // Asks for a field that the link never showed. This works only if the record can still reach its
  // database once the link is gone.
  cached.SetFieldList("AU");
  EXPECT_STREQ(cached[0].GetCurrent().GetText(), "Smith, John");
}

TEST_F(LinksTest, TheDatabasesALinkOpenedGoWithTheirList) {
  auto other = std::make_unique<core_LocalDBList>(nullptr, 0);
  core_QXURL link;
  link.SetDatabaseList(other.get());
  link.SetQXUrl("I(ALPHA)J(1)");
  ASSERT_TRUE(link.Follow());
  // The first link is still alive when its list goes. If opened databases were kept by list
  // address alone, the second link could be handed one that belonged to the destroyed list.
  other.reset();  // a new list may now take the same address
  auto next = std::make_unique<core_LocalDBList>(nullptr, 0);
  core_QXURL again;
  again.SetDatabaseList(next.get());
  again.SetQXUrl("I(ALPHA)J(2)");
  ASSERT_TRUE(again.Follow());
  // Comparing the pointers proves that the database came from the new list and not from an earlier
  // opening under the same name.
  EXPECT_EQ(again.GetTargetDatabase()->GetDatabaseInfo(), next->GetDbInfo(0));
}

TEST_F(LinksTest, FollowsToNamedDocumentsAndGivesTheirText) {
  core_QXURL link;
  link.SetDatabaseList(list_.get());
  link.SetQXUrl("I(DOCS)W(book.dtd)");
  ASSERT_TRUE(link.Follow());
  // A successful Follow does not imply a record: a named document leaves it null and is read
  // through GetAll instead.
  EXPECT_EQ(link.GetRecord(), nullptr);
  EXPECT_STREQ(static_cast<const char*>(link.GetAll(nullptr)), "<!ELEMENT book ANY>");
  EXPECT_STREQ(link.GetMimeType(), "application/xml-dtd");
  EXPECT_STRNE(link.GetQXDataTypeInformation(), "DXP");
  ASSERT_NE(link.GetTargetDatabase(), nullptr);
  EXPECT_TRUE(link.GetTargetDatabase()->HasSGML());

  // The same link object is used again, so this also shows that a failure is not hidden by the
  // document found before.
  link.SetQXUrl("I(DOCS)W(missing.dtd)");
  EXPECT_FALSE(link.Follow());
}

TEST_F(LinksTest, HotlinksFromRecordTextLeadToTheirSearch) {
  std::unique_ptr<core_Database> db(list_->CreateDB("ALPHA"));
  core_Hotlink link;
  link.SetFromDatabase(db.get());
  ASSERT_TRUE(
      link.SetHotlinkText("P(Smith, John)F(\"Smith, John\" in AU)T(42)G(http://resolver/)X(lit)"));
  EXPECT_STREQ(link.GetPrompt(), "Smith, John");
  EXPECT_EQ(link.GetRawDataType(), 42);
  EXPECT_STREQ(link.GetGOTOField(), "http://resolver/");
  EXPECT_STREQ(link.GetLiteral(), "lit");
  EXPECT_STREQ(link.GetDatabaseId(), "ALPHA");  // from the record's database
  link.SetPrompt("J. Smith");
  EXPECT_STREQ(link.GetPrompt(), "J. Smith");
  std::string url = link.BuildURL();
  core_DecodeQXUrl parts(url.c_str());
  EXPECT_STREQ(parts.GetBodyOf('I'), "ALPHA");
  EXPECT_STREQ(parts.GetBodyOf('F'), "\"Smith, John\" in AU");
  // The prompt is for display only and is not carried into the URL.
  EXPECT_FALSE(parts.HasCode('P'));
  link.SetDatabaseList(list_.get());
  ASSERT_TRUE(link.Follow());
  EXPECT_STREQ(link.GetRecord()->GetAccession(), "A1");

  // This link has no source database and names its own with I. The data type follows from the M
  // part: image/tiff gives TIF.
  core_Hotlink image;
  image.SetHotlinkText("P(scan)I(ALPHA)J(1)M(image/tiff)");
  EXPECT_STREQ(image.GetMimeType(), "image/tiff");
  EXPECT_STREQ(image.GetQXDataTypeInformation(), "TIF");
  EXPECT_STREQ(image.GetSetId(), "");
}

TEST_F(LinksTest, LinkFieldsInRecordTextCarryAHotlinkThatCanBeFollowed) {
  std::unique_ptr<core_Database> db(list_->CreateDB("ALPHA"));
  core_Search search(db.get(), "verdi");
  search.SetFieldList("AU");
  // At this markup level the field text encloses each link between ESC L and ESC l, which the code
  // below cuts out.
  search.SetMarkupLevel(484);
  std::string text = search[0][0UL].GetText();
  std::size_t open = text.find("\x1bL"), close = text.find("\x1bl");
  ASSERT_NE(open, std::string::npos) << text;
  ASSERT_NE(close, std::string::npos) << text;
  core_Hotlink link;
  link.SetFromDatabase(db.get());
  // Both markers are two characters long. The link text starts at open + 2, and its length leaves
  // out the opening marker: with open at 0 and close at 10 it is the 8 characters from 2 to 9.
  ASSERT_TRUE(link.SetHotlinkText(text.substr(open + 2, close - open - 2).c_str()));
  link.SetDatabaseList(list_.get());
  link.BuildURL();
  ASSERT_TRUE(link.Follow());
  EXPECT_STREQ(link.GetRecord()->GetAccession(), "A3");
}

}  // namespace
