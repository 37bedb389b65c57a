// Field tables, field groups and fields of databases and selections.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "coreapi/core_Database.h"
#include "coreapi/core_FieldGroups.h"
#include "coreapi/core_FieldTable.h"
#include "coreapi/core_LocalDBList.h"
#include "tests/qdb/wrap/db/DbFixture.h"

namespace {

using dbclient_test::Definition;

// Checks how field tables select, expand and describe the fields of one database or of a
// selection. SetUp writes two definitions to a volume, points the volume path at it and opens a
// list; each test creates databases from that list and runs criteria against a core_FieldTable.
// Names flattens the table's current selection into one string, so a single compare checks
// membership, order and duplicates. The last two tests destroy their first database and create
// another, to show which changes outlive the object they were made through.
std::string Names(core_FieldTable& table) {
  std::string out;
  // The loop must stop at the count: Skipto gives null past the end, and the result is
  // dereferenced here. Each name is followed by a blank, so an empty selection gives "" and two
  // fields give "TI AU ".
  for (unsigned long i = 0; i < table.GetCount(); ++i)
    out += std::string(table.Skipto(i)->GetShortName()) + " ";
  return out;
}

class FieldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    volume_.Add("a.qdb", Definition("ALPHA"), dbclient_test::kRecords);
    // FULL is built to contrast with ALPHA: it has a full-text field, which alone lacks the "all"
    // flag, and SO has index type 2 where ALPHA's AU has 3. The group tests below depend on both
    // differences.
    volume_.Add("f.qdb",
                "[database]\nid = FULL\n"
                "[field TI]\nlong = Title\nflags = all searchable showable\n"
                "[field SO]\nlong = Source\nindex = 2\nflags = all searchable showable\n"
                "[field FT]\nlong = FT  FULL TEXT\nflags = searchable fulltext\n");
    scope_ = std::make_unique<dbclient_test::VolumePathScope>(volume_.path());
    list_ = std::make_unique<core_LocalDBList>(nullptr, 0);
  }
  // Members are destroyed in reverse order, so the list goes first, then the path scope, then the
  // volume whose files both relied on.
  dbclient_test::Volume volume_;
  std::unique_ptr<dbclient_test::VolumePathScope> scope_;
  std::unique_ptr<core_LocalDBList> list_;
};

TEST_F(FieldsTest, LookupNamesFieldsSetsAndGroupsWithOrWithoutExpansion) {
  std::unique_ptr<core_Database> db(list_->CreateDB("ALPHA"));
  ASSERT_NE(db, nullptr);
  core_FieldTable table(db.get());
  // The rows run in turn on one table, so they also show that each Lookup replaces the selection
  // of the one before. An unknown name is skipped without spoiling the rest: "NOSUCH,PY" still
  // gives PY.
  struct Case {
    const char* criteria;
    bool expand;
    unsigned long count;
    const char* names;
  } cases[] = {
      {"", false, 7, "TI AU PY AB NT AN BIB "},  // every field of the table, no groups
      {"", true, 6, "TI AU PY AB NT AN "},       // sets give their members
      {"BIB", false, 1, "BIB "},
      {"BIB", true, 2, "TI AU "},
      {"au, ti,", false, 2, "AU TI "},  // case-blind, blanks and empty pieces ignored
      {"*A", false, 1, "*A "},
      {"*A", true, 4, "TI AU PY AN "},  // fields flagged for all
      {"*SEPARATE", true, 1, "AU "},    // index type 3
      {"*F", true, 3, "TI AB AN "},     // searchable word indexes, no range fields
      {"TI,BIB", true, 2, "TI AU "},    // each field once
      {"NOSUCH", false, 0, ""},
      {"NOSUCH,PY", false, 1, "PY "},
      {"*R", true, 0, ""},  // only with full text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(table.Lookup(c.criteria, c.expand), c.count) << c.criteria << " " << c.expand;
    EXPECT_EQ(Names(table), c.names) << c.criteria << " " << c.expand;
  }
  // The last row left the table empty. ClearContext brings back the whole table, as empty criteria
  // without expansion do; its valid positions are 0 to 6, so 7 gives null.
  table.ClearContext();
  EXPECT_EQ(table.GetCount(), 7u);
  EXPECT_EQ(table.Skipto(7), nullptr);
}

TEST_F(FieldsTest, FieldPropertiesComeFromTheDefinition) {
  std::unique_ptr<core_Database> db(list_->CreateDB("ALPHA"));
  core_FieldTable table(db.get());
  // The selection follows the order of the criteria, so positions 0 to 4 below are AU, PY, NT, BIB
  // and *A. The count is asserted because those entries are dereferenced unchecked.
  ASSERT_EQ(table.Lookup("AU,PY,NT,BIB,*A", false), 5u);
  core_Field* au = table.Skipto(0);
  EXPECT_STREQ(au->GetLongName(), "Author");
  EXPECT_EQ(au->GetFieldType(), 0);
  EXPECT_EQ(au->GetIndexType(), 3);
  EXPECT_TRUE(au->IsDoublePosted());
  EXPECT_TRUE(au->IsSearchable());
  EXPECT_TRUE(au->IsDisplayableIndex());
  EXPECT_TRUE(au->IsRecordSortable());
  // Tests bit 0 alone, the same bit by which the *A group registered in the last test picks its
  // fields.
  EXPECT_EQ(au->GetFlags() & 1, 1u);
  EXPECT_TRUE(table.Skipto(1)->IsRangeSearchable());
  EXPECT_TRUE(table.Skipto(2)->IsHideFromUser());
  EXPECT_EQ(table.Skipto(2)->GetIndexType(), 0);
  core_Field* bib = table.Skipto(3);
  // A set reports field type 0 just as the plain field AU does, so only IsFieldSet tells them
  // apart; groups such as *A report type 2.
  EXPECT_TRUE(bib->IsFieldSet());
  EXPECT_EQ(bib->GetFieldType(), 0);
  EXPECT_STREQ(bib->GetMemberList(), "TI,AU");
  core_Field* all = table.Skipto(4);
  EXPECT_EQ(all->GetFieldType(), 2);
  EXPECT_STREQ(all->GetLongName(), "All Fields");
  EXPECT_EQ(all->GetFlags(), 7u);
}

TEST_F(FieldsTest, FullTextDatabasesHaveTheReferenceGroup) {
  std::unique_ptr<core_Database> db(list_->CreateDB("FULL"));
  ASSERT_NE(db, nullptr);
  EXPECT_TRUE(db->HasFulltext());
  EXPECT_STREQ(db->GetFulltextFieldname(), "FT");
  EXPECT_STREQ(db->DefaultShowFields(), "*R,HITS");
  core_FieldTable table(db.get());
  // Expanded, the group gives the fields other than FT. Unexpanded it is one entry of its own,
  // whose flags are the 7 seen on *A plus 0x1000.
  ASSERT_EQ(table.Lookup("*R", true), 2u);
  EXPECT_EQ(Names(table), "TI SO ");
  ASSERT_EQ(table.Lookup("*R", false), 1u);
  EXPECT_EQ(table.Skipto(0)->GetFlags(), 0x1007u);
  ASSERT_EQ(table.Lookup("FT", false), 1u);
  EXPECT_TRUE(table.Skipto(0)->IsFullText());

  // Without a full-text field the default falls back from *R to *A.
  std::unique_ptr<core_Database> alpha(list_->CreateDB("ALPHA"));
  EXPECT_STREQ(alpha->DefaultShowFields(), "*A,HITS");
}

TEST_F(FieldsTest, ASelectionHasTheUnionOfItsMembersFields) {
  // FULL comes first in the selection, so its three fields lead and ALPHA adds the six it has
  // beyond them. TI is in both and is listed once, giving nine names.
  std::unique_ptr<core_Database> db(list_->CreateDB("FULL,ALPHA"));
  ASSERT_NE(db, nullptr);
  core_FieldTable table(db.get());
  table.ClearContext();
  EXPECT_EQ(Names(table), "TI SO FT AU PY AB NT AN BIB ");
  core_Field so(db.get());
  EXPECT_TRUE(so.SetField("so"));
  EXPECT_STREQ(so.GetShortName(), "SO");
  // Member 1 is ALPHA, which has no SO. SetField fails there but still keeps the name asked for,
  // readable through GetSetName.
  core_Field none(db->GetMember(1));
  EXPECT_FALSE(none.SetField("SO"));
  EXPECT_STREQ(none.GetShortName(), "");  // the member lacks the field
  EXPECT_STREQ(none.GetSetName(), "SO");
}

TEST_F(FieldsTest, AddedFieldsAndApplicationValuesLastForTheProcess) {
  {
    // The enclosing block destroys this database and its table before the second one is created,
    // so whatever is found afterwards was kept outside them.
    std::unique_ptr<core_Database> db(list_->CreateDB("ALPHA"));
    core_FieldTable table(db.get());
    ASSERT_TRUE(table.AddField("*URLFIELD", "URL Field", "TI"));
    ASSERT_EQ(table.Lookup("*URLFIELD", true), 1u);
    EXPECT_STREQ(table.Skipto(0)->GetShortName(), "TI");
    core_Field ti(db.get());
    ASSERT_TRUE(ti.SetField("TI"));
    EXPECT_FALSE(ti.HasWhateverIWant());
    // The value is set on this field object and passed on with Update; the check after the block
    // reads it through a new field object on a new database.
    ti.SetWhateverIWant(3);
    EXPECT_TRUE(ti.Update());
  }
  std::unique_ptr<core_Database> again(list_->CreateDB("ALPHA"));
  core_FieldTable table(again.get());
  ASSERT_EQ(table.Lookup("*URLFIELD", false), 1u);
  EXPECT_TRUE(table.Skipto(0)->IsHideFromUser());
  core_Field ti(again.get());
  ASSERT_TRUE(ti.SetField("TI"));
  EXPECT_TRUE(ti.HasWhateverIWant());
  EXPECT_EQ(ti.GetWhateverIWant(), 3);
}

TEST_F(FieldsTest, RegisteredGroupsReplaceOrJoinTheBuiltInOnesForTheProcess) {
  {
    std::unique_ptr<core_Database> db(list_->CreateDB("ALPHA,FULL"));
    ASSERT_NE(db, nullptr);
    // A group finds its fields by a name list, as *T does, or by a predicate run on each field, as
    // *A and *SEPARATE do. The *X row starts with 1 instead of 2 and is left out, so five records
    // give a result of 4.
    const core_FieldGroupRecord records[] = {
        {2, "*A", nullptr, "All Fields", 7,
         [](const core_Field& f) { return (f.GetFlags() & 1) != 0; }, 0},
        {2, "*SEPARATE", nullptr, "Fields with separate indexes", 0x1027,
         [](const core_Field& f) { return f.GetIndexType() == 2 || f.GetIndexType() == 3; }, 0},
        {2, "HITS", nullptr, "Fields With Hits", 0, nullptr, 0},
        {2, "*T", "TI,AU", "Titles and authors", 0x1027, nullptr, 0},
        {1, "*X", "TI", "not a group", 0, nullptr, 0},
    };
    EXPECT_EQ(core_RegisterFieldGroups(db->GetCoreObject(), records, 5), 4u);
    EXPECT_EQ(core_RegisterFieldGroups(nullptr, records, 5), 0u);
  }
  std::unique_ptr<core_Database> alpha(list_->CreateDB("ALPHA"));
  core_FieldTable table(alpha.get());
  // *F was not registered and still gives its built-in result, so registering groups leaves the
  // others in place. The rejected *X selects nothing.
  struct Case {
    const char* criteria;
    const char* names;
  } cases[] = {
      {"*SEPARATE", "AU "}, {"*A", "TI AU PY AN "}, {"*T", "TI AU "},
      {"*X", ""},           {"*F", "TI AB AN "},
  };
  for (const Case& c : cases) {
    table.Lookup(c.criteria, true);
    EXPECT_EQ(Names(table), c.names) << c.criteria;
  }
  ASSERT_EQ(table.Lookup("*T", false), 1u);
  EXPECT_STREQ(table.Skipto(0)->GetLongName(), "Titles and authors");
  EXPECT_EQ(table.Skipto(0)->GetFieldType(), 2);

  std::unique_ptr<core_Database> full(list_->CreateDB("FULL"));
  core_FieldTable fullTable(full.get());
  fullTable.Lookup("*SEPARATE", true);
  EXPECT_EQ(Names(fullTable), "SO ");  // registered on every member
}

}  // namespace
