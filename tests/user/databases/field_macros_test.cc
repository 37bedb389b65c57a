// The field-table macros over the opened selection: option lists, display
// and value lists, formatted names, per-field loops, and the field families
// of a selection that mixes set identifiers.
#include <gtest/gtest.h>

#include <string>

#include "tests/user/SiteFixture.h"
#include "user/databases/www_FieldTableHelper.h"

namespace {

// A catalogue: a field set SUBJ at level 1 with members at level 2, a
// hidden note, a heading-indexed author, a focus year.
std::string Catalogue(const std::string& id, const std::string& setid, const std::string& name,
                      const std::string& extraFields = "") {
  // Field order here is the order in which the option lists show the fields. The extra fields go
  // at the very end, so they must be whole field sections, each ending in a line break. NT is
  // showable but hidden, and ID is searchable but not showable; several tests depend on exactly
  // these two differences.
  return "[database]\nid = " + id + "\nsetid = " + setid + "\nname = " + name +
         "\n"
         "[field TI]\nlong = TITLE WORDS\nflags = all searchable showable sortable\n"
         "[field AU]\nlong = Author\nindex = 3\nflags = all searchable showable sortable browse "
         "focus\n"
         "[field PY]\nlong = Publication Year\nflags = all searchable showable sortable range "
         "focus\n"
         "[field SUBJ]\nlong = Subjects\nmembers = DE,ID\nlevel = 1\n"
         "[field DE]\nlong = Descriptors\nlevel = 2\nflags = all searchable showable\n"
         "[field ID]\nlong = Identifiers\nlevel = 2\nflags = all searchable\n"
         "[field NT]\nlong = Note\nindex = 0\nflags = showable hidden\n"
         "[field SO]\nlong = Source\nflags = all searchable showable\n" +
         extraFields;
}

// Checks field macros on four databases without records, since field tables come from the
// definitions alone. Tests pick databases through Choose, and the first field macro after it works
// on the new selection.
class FieldMacros : public SiteFixture {
 protected:
  void SetUp() override {
    // EB and EC share a set identifier and the first word of their names, so they can form one
    // family. MED and LAW have sets of their own and both add MH, which makes it a field of some
    // families but not of all.
    MakeSite({{"a.qdb", Catalogue("EB", "ECON", "ECONOMICS BACKFILE"), ""},
              {"b.qdb", Catalogue("EC", "ECON", "ECONOMICS CURRENT"), ""},
              {"c.qdb",
               Catalogue("MED", "MEDI", "MEDICINE",
                         "[field MH]\nlong = Mesh Heading\nindex = 2\nflags = all searchable\n"),
               ""},
              {"d.qdb",
               Catalogue("LAW", "LAWS", "LAW",
                         "[field MH]\nlong = Mesh Heading\nindex = 2\nflags = all searchable\n"),
               ""}},
             "");
    Template("field.htm",
             "<[QX_MACRO]qx.field.list.item.shortname[/QX_MACRO]=[QX_MACRO]qx.field.list.item."
             "longname[/QX_MACRO]>");
  }
  // The new request comes first so that a selection left open by earlier macros is dropped; stored
  // before it, the identifiers would belong to the request being ended.
  void Choose(const char* ids) {
    NewRequest();
    Set("QX.DBID.P", ids);
  }
};

TEST_F(FieldMacros, OptionListOfTheWholeTableOrOfOneSet) {
  Choose("EB");
  // The hidden field NT is missing from the list, and PY is marked as selected.
  std::string all = Expand("[QX_MACRO]QX.FIELD.LIST SELECTED=\"PY\"[/QX_MACRO]");
  EXPECT_EQ(
      "<OPTION VALUE=\"TI\">TI - TITLE WORDS</OPTION>\n<OPTION VALUE=\"AU\">AU - Author</OPTION>\n"
      "<OPTION SELECTED VALUE=\"PY\">PY - Publication Year</OPTION>\n<OPTION VALUE=\"SUBJ\">SUBJ "
      "- Subjects</OPTION>\n<OPTION VALUE=\"DE\">DE - Descriptors</OPTION>\n<OPTION "
      "VALUE=\"ID\">ID - Identifiers</OPTION>\n<OPTION VALUE=\"SO\">SO - Source</OPTION>\n",
      all);
  // A field set brings itself and its members, while a plain field such as PY brings just itself.
  EXPECT_EQ(
      "<OPTION VALUE=\"SUBJ\">SUBJ - Subjects</OPTION>\n<OPTION VALUE=\"DE\">DE - "
      "Descriptors</OPTION>\n<OPTION VALUE=\"ID\">ID - Identifiers</OPTION>\n",
      Expand("[QX_MACRO]QX.FIELD.LIST CRITERIA=\"SUBJ\"[/QX_MACRO]"));
  EXPECT_EQ("<OPTION VALUE=\"PY\">PY - Publication Year</OPTION>\n",
            Expand("[QX_MACRO]QX.FIELD.LIST CRITERIA=\"PY\"[/QX_MACRO]"));
  // No field or several fields found: the whole table.
  EXPECT_EQ(all.size() - std::string("SELECTED ").size(),
            Expand("[QX_MACRO]QX.FIELD.LIST CRITERIA=\"TI,AU\"[/QX_MACRO]").size());
}

TEST_F(FieldMacros, SortListValuesCarryTheOrder) {
  Choose("EB");
  // With SORTLIST the set SUBJ itself is left out unless INCLUDECRITERIA asks for it. The value
  // gets the order after a comma: "d" for PY, "a" for the other fields in these tests.
  EXPECT_EQ(
      "<OPTION VALUE=\"DE,a\">DE - Descriptors</OPTION>\n<OPTION VALUE=\"ID,a\">ID - "
      "Identifiers</OPTION>\n",
      Expand("[QX_MACRO]QX.FIELD.LIST CRITERIA=\"SUBJ\" SORTLIST=\"yes\"[/QX_MACRO]"));
  EXPECT_EQ("<OPTION VALUE=\"PY,d\">PY - Publication Year</OPTION>\n",
            Expand("[QX_MACRO]QX.FIELD.LIST CRITERIA=\"PY\" SORTLIST=\"YES\" "
                   "INCLUDECRITERIA=\"YES\"[/QX_MACRO]"));
  // APPENDORDER is yes only as "YES".
  EXPECT_EQ("<OPTION VALUE=\"PY\">PY - Publication Year</OPTION>\n",
            Expand("[QX_MACRO]QX.FIELD.LIST CRITERIA=\"PY\" SORTLIST=\"YES\" "
                   "INCLUDECRITERIA=\"YES\" APPENDORDER=\"yes\"[/QX_MACRO]"));
}

TEST_F(FieldMacros, MakeListStoresDisplayAndValueLists) {
  Choose("EB");
  // The two lists run in parallel, parted by bars because a value such as "PY,d" contains a comma.
  // Indenting puts three dots per level before a name: SUBJ at level 1 gets three, DE and ID at
  // level 2 get six. With "PY,TI" the result follows the criteria and not the field table.
  const struct {
    const char* attributes;
    const char* display;
    const char* values;
  } kCases[] = {
      // DISPLAYCASE "UPPERCASE" (the default) keeps the long names as stored.
      {"CRITERIA=\"SUBJ\"", "DE-Descriptors|ID-Identifiers", "DE|ID"},
      {"CRITERIA=\"SUBJ\" INCLUDECRITERIA=\"y\" INDENTFIELDSETS=\"1\" FORMAT=\"SHORT\"",
       "...SUBJ|......DE|......ID", "SUBJ|DE|ID"},
      {"CRITERIA=\"TI\" DISPLAYCASE=\"MIXED\" INCLUDECRITERIA=\"yes\"", "TI-Title Words", "TI"},
      // A plain field is its own member: without INCLUDECRITERIA it is not repeated.
      {"CRITERIA=\"TI\"", "", ""},
      {"CRITERIA=\"PY,TI\" SORTLIST=\"true\" FORMAT=\"LONG\"", "Publication Year|TITLE WORDS",
       "PY,d|TI,a"},
      {"CRITERIA=\"NT\" INCLUDECRITERIA=\"yes\"", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.attributes);
    // Both variables start with a leftover value, so a case that expects an empty list shows that
    // the macro stored one and did not just leave the variable alone.
    Set("qx.field.names", "old");
    Set("qx.field.values", "old");
    EXPECT_EQ("",
              Expand(std::string("[QX_MACRO]QX.FIELD.MAKELIST ") + c.attributes + "[/QX_MACRO]"));
    EXPECT_EQ(c.display, Var("qx.field.names"));
    EXPECT_EQ(c.values, Var("qx.field.values"));
  }
  // A criteria that finds nothing stores nothing.
  Set("mine", "kept");
  // This differs from the NT case above: a field that exists but is hidden gives empty lists,
  // while an unknown name leaves the target variable as it was.
  Expand("[QX_MACRO]QX.FIELD.MAKELIST CRITERIA=\"ZZ\" DISPLAYLIST=\"mine\"[/QX_MACRO]");
  EXPECT_EQ("kept", Var("mine"));
}

TEST_F(FieldMacros, FieldNamesFormattedAndFilteredByWords) {
  Choose("EB");
  // The words in parentheses narrow all fields to those whose long name holds one of them: TITLE
  // finds "TITLE WORDS" and SOURCE finds "Source". Without a FORMAT the short name is followed by
  // the long one in mixed case.
  EXPECT_EQ("TI-Title Words, SO-Source",
            Expand("[QX_MACRO]QX.GETFIELDNAME FIELDS=\"*A(TITLE+SOURCE)\" "
                   "ExpandFields=\"YES\"[/QX_MACRO]"));
  EXPECT_EQ("AU, PY",
            Expand("[QX_MACRO]QX.GETFIELDNAME FIELDS=\"AU,PY\" FORMAT=\"short\"[/QX_MACRO]"));
  // An unknown format gives no text at all and does not fall back to the default.
  EXPECT_EQ("", Expand("[QX_MACRO]QX.GETFIELDNAME FIELDS=\"AU\" FORMAT=\"OTHER\"[/QX_MACRO]"));
}

TEST_F(FieldMacros, RangeAndLimitFields) {
  Choose("EB");
  // PY is the one field with the range flag; the limit list below takes AU and PY, which carry the
  // focus flag.
  EXPECT_EQ("PY", Expand("[QX_MACRO]QX.FIELD.MAKELIST.RANGE_SEARCHABLE[/QX_MACRO]"));
  EXPECT_EQ("AU,PY", Expand("[QX_MACRO]QX.FIELD.MAKELIST.LIMIT[/QX_MACRO]"));
}

TEST_F(FieldMacros, ForEachSkipsHiddenAndUnshownFields) {
  Choose("EB");
  // ID is searchable but not showable, so the loop passes over it, although the option list for
  // the same criteria includes it.
  EXPECT_EQ(
      "<SUBJ=Subjects><DE=Descriptors>",
      Expand("[QX_MACRO]QX.FIELD.LIST.FOREACH CRITERIA=\"SUBJ\" file=\"field.htm\"[/QX_MACRO]"));
  std::string all = Expand("[QX_MACRO]QX.FIELD.LIST.FOREACH file=\"field.htm\"[/QX_MACRO]");
  EXPECT_EQ(std::string::npos, all.find("<NT=")) << all;
  EXPECT_NE(std::string::npos, all.find("<SO=Source>")) << all;
}

TEST_F(FieldMacros, NoSelectionGivesNothing) {
  // The four macros are expanded together, so the empty result covers all of them at once.
  EXPECT_EQ("", Expand("[QX_MACRO]QX.FIELD.LIST[/QX_MACRO][QX_MACRO]QX.GETFIELDNAME FIELDS=\"TI\"[/"
                       "QX_MACRO][QX_MACRO]QX.STRUCTURE.LIST[/QX_MACRO][QX_MACRO]qx.field.family."
                       "foreach FAMILY=\"all\"[/QX_MACRO]"));
}

TEST_F(FieldMacros, FamiliesOfAMixedSelection) {
  Choose("EB,EC,MED,LAW");
  // Building produces no text; it stores the families that the loops below read, and so has to
  // come first.
  EXPECT_EQ("", Expand("[QX_MACRO]QX.FIELD.BUILDLIST[/QX_MACRO]"));
  // Newest family first; the two ECONOMICS databases share one family.
  EXPECT_EQ("LAWS,MEDI,ECON,", Var("qx.field.families.p"));
  // Names and identifiers match by place, and both lists end with a separator. ECON is named by
  // the start that "ECONOMICS BACKFILE" and "ECONOMICS CURRENT" share.
  EXPECT_EQ("LAW|MEDICINE|ECONOMICS|", Var("qx.field.families.names.p"));
  const std::string loop = "[QX_MACRO]qx.field.family.foreach FILE=\"field.htm\" ";
  // Every family has TI ... SO; MH only two of the three.
  std::string all = Expand(loop + "FAMILY=\"ALL\"[/QX_MACRO]");
  EXPECT_NE(std::string::npos, all.find("<TI=TITLE WORDS>")) << all;
  EXPECT_EQ(std::string::npos, all.find("<MH=")) << all;
  // MH is in MEDI and LAWS but not in ECON, so it belongs to "some" and is absent from "all".
  EXPECT_EQ("<MH=Mesh Heading>", Expand(loop + "FAMILY=\"some\"[/QX_MACRO]"));
  // With DEDUPE a family shows only what no other family has: nothing here.
  EXPECT_EQ("", Expand(loop + "FAMILY=\"MEDI\"[/QX_MACRO]"));
  // With DEDUPE off the family shows MH even though LAWS has it as well.
  std::string med = Expand(loop + "FAMILY=\"MEDI\" DEDUPE=\"no\"[/QX_MACRO]");
  EXPECT_NE(std::string::npos, med.find("<MH=Mesh Heading>")) << med;
  // Local (plain-list) families: the limit fields are those with their own
  // index (type 2 or 3).
  EXPECT_EQ("<AU=Author>", Expand(loop + "FAMILY=\"all\" LIMITFIELDSONLY=\"yes\"[/QX_MACRO]"));
  // An empty family name selects nothing and is not read as "all".
  EXPECT_EQ("", Expand(loop + "FAMILY=\"\"[/QX_MACRO]"));
  // TEXT is read again for every field.
  EXPECT_EQ("AU;", Expand("[QX_MACRO]qx.field.family.foreach FAMILY=\"all\" LIMITFIELDSONLY="
                          "\"yes\" TEXT=[QX_BLOCK][QX_MACRO]qx.field.list.item.shortname[/"
                          "QX_MACRO];[/QX_BLOCK][/QX_MACRO]"));
}

TEST_F(FieldMacros, OneSetIdentifierIsOneFamilyWithNothingShared) {
  Choose("EB,EC");
  Expand("[QX_MACRO]QX.FIELD.BUILDLIST[/QX_MACRO]");
  EXPECT_EQ("ECON,", Var("qx.field.families.p"));
  // With a single family there is nothing to share, so "all" is empty. Asked for by its own name,
  // the family keeps its fields, because no other family can take any away.
  EXPECT_EQ("", Expand("[QX_MACRO]qx.field.family.foreach FAMILY=\"all\" TEXT=\"x\"[/QX_MACRO]"));
  EXPECT_NE("", Expand("[QX_MACRO]qx.field.family.foreach FAMILY=\"ECON\" TEXT=\"x\"[/QX_MACRO]"));
  // The same databases again: the families stand.
  Set("qx.field.families.p", "changed");
  Expand("[QX_MACRO]QX.FIELD.BUILDLIST[/QX_MACRO]");
  EXPECT_EQ("changed", Var("qx.field.families.p"));
}

TEST(FamilyName, SharedStartCutAtABlank) {
  // The common start is cut back to its last blank, so no word is split: "A B C" and "A B D" give
  // "A B". A family name that is wholly contained at the start of the other is kept as it is. The
  // reverse is not true: "ECONOMICS CURRENT" against "ECONOMICS" has no blank within the common
  // part and gives nothing, so the order of the arguments matters.
  const struct {
    const char* family;
    const char* name;
    const char* shared;
  } kCases[] = {
      {"ECONOMICS BACKFILE", "ECONOMICS CURRENT", "ECONOMICS"},
      {"ECONOMICS CURRENT", "ECONOMICS", ""},
      {"ECONOMICS", "ECONOMICS CURRENT", "ECONOMICS"},
      {"LAW", "MEDICINE", ""},
      {"A B C", "A B D", "A B"},
      {"same", "same", "same"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.shared, SharedFamilyName(c.family, c.name)) << c.family;
}

}  // namespace
