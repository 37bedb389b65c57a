// The HTML pieces every macro family writes: options, check boxes, anchors
// and the session link.
#include "tests/user/macro/MacroFixture.h"
#include "user/macro/www_SupportHelper.h"

namespace {

// Compares what the form and link builders of one macro group return with exact expected strings,
// so a change in attribute order, quoting or line ends fails here. H() takes the group at index 4
// of the session's helper list, and S() copies each result into a std::string. The URL tests first
// set session variables, because the builders read the script name, user number and database from
// there.
class FormHelpers : public MacroFixture {
 protected:
  www_MacroHelper& H() { return *session_.Helpers()[4]; }
  static std::string S(const prString& s) { return std::string(s, s.GetSize()); }
};

// The IfListed builders match by substring, not by whole item: "1" counts as listed in "10". An
// empty list selects nothing, but an empty value counts as listed in "x".
TEST_F(FormHelpers, OptionsAndCheckboxes) {
  const struct {
    std::string got;
    const char* want;
  } kCases[] = {
      {S(H().MakeOption("1", "One", false)), "<OPTION VALUE=\"1\">One</OPTION>\n"},
      {S(H().MakeOption("1", "One", true)), "<OPTION SELECTED VALUE=\"1\">One</OPTION>\n"},
      {S(H().MakeOption("", "None", false)), "<OPTION VALUE=\"\">None</OPTION>\n"},
      {S(H().MakeOptionIfListed("1", "One", "10")), "<OPTION SELECTED VALUE=\"1\">One</OPTION>\n"},
      {S(H().MakeOptionIfListed("1", "One", "")), "<OPTION VALUE=\"1\">One</OPTION>\n"},
      {S(H().MakeOptionIfListed("a", "A", "B,C")), "<OPTION VALUE=\"a\">A</OPTION>\n"},
      {S(H().MakeCheckbox("n", "v", "L", false)),
       "<INPUT TYPE=\"CHECKBOX\" NAME=\"n\" VALUE=\"v\">L\n"},
      {S(H().MakeCheckbox("n", "v", "L", true)),
       "<INPUT TYPE=\"CHECKBOX\" NAME=\"n\" CHECKED=\"CHECKED\" VALUE=\"v\">L\n"},
      {S(H().MakeCheckboxIfListed("n", "", "L", "x")),
       "<INPUT TYPE=\"CHECKBOX\" NAME=\"n\" CHECKED=\"CHECKED\" VALUE=\"\">L\n"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, c.got);
}

TEST_F(FormHelpers, Anchors) {
  EXPECT_EQ("<A HREF=\"u\">l</A>", S(H().MakeLink("l", "u", "", "")));
  EXPECT_EQ(
      "<A HREF=\"u\" TARGET=\"t\" onClick=\"window.open('','w','scrollbar,status,resizable,"
      "width=550,height=400')\">l</A>",
      S(H().MakeLink("l", "u", "t", "w")));
  EXPECT_EQ("<A HREF=\"u\" TARGET=\"t\" onClick=\"top.FollowHotlink()\">l</A>",
            S(H().MakeHotlinkLink("l", "u", "t", "yes")));
  EXPECT_EQ("<A HREF=\"u\">l</A>", S(H().MakeHotlinkLink("l", "u", "", "")));
}

TEST_F(FormHelpers, FormUrlPieces) {
  Set("script_name", "/nimbal?a=b");
  Set("qx.usernumber.p", "12");
  Set("qx.dbid.p", "ERIC");
  const struct {
    const char* form;
    const char* id;
    const char* args;
    bool withDb;
    const char* url;
  } kCases[] = {
      {"", "", "", false, "/nimbal?qx.usernumber.p=12&url=cmd"},
      {"f.htm", "", "", false, "/nimbal?qx.usernumber.p=12&url=yes&qx.nextform=f.htm"},
      {"f.htm", "", "x=1", true,
       "/nimbal?qx.usernumber.p=12&url=yes&qx.nextform=f.htm&qx.dbid.p=ERIC&x=1"},
      {"", "A B#C&D", "", true, "/nimbal?qx.usernumber.p=12&url=cmd&qx.dbid.p=A%20B%23C&D"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.url, S(H().MakeFormUrl(c.form, c.id, c.args, c.withDb))) << c.url;
  }
}

TEST_F(FormHelpers, AJumpTargetIsUsedOnceAndStandsLast) {
  Set("script_name", "/n");
  H().SetJumpTarget("rec5");
  EXPECT_EQ("/n?qx.usernumber.p=&url=yes&qx.nextform=f&x=1#rec5",
            S(H().MakeFormUrl("f", "", "x=1", false)));
  // The first call used up the target, so this one has no fragment.
  EXPECT_EQ("/n?qx.usernumber.p=&url=yes&qx.nextform=f", S(H().MakeFormUrl("f", "", "", false)));
}

}  // namespace
