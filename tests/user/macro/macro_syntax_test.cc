// Macro call syntax, attribute parsing and dispatch, run through real
// templates against a fixture session.
#include <memory>

#include "tests/user/macro/MacroFixture.h"
#include "user/macro/www_MacroAttributes.h"
#include "user/macro/www_MacroHelper.h"

namespace {

// A group of test macros that report what they saw and raise errors on
// request; registered after the product's twelve.
const prString& TestEcho(const char* callText, www_MacroHelper* helper) {
  // The text goes into the helper's own output buffer, because a handler returns a reference that
  // must outlive the call.
  helper->Output() = callText;
  return helper->Output();
}

const prString& TestFail(const char* callText, www_MacroHelper* helper) {
  // The parsed attributes are owned here and freed when the handler returns, so the output is
  // copied out of them first.
  std::unique_ptr<www_MacroAttributes> a(helper->ParseAttributes(callText));
  helper->Session()->SetError(a->GetText("TEXT"), false);
  helper->Session()->SetErrorCode(a->GetText("CODE"));
  helper->Output() = a->GetText("OUT");
  return helper->Output();
}

const prString& TestCount(const char*, www_MacroHelper* helper) {
  // The count lives in the session, so a test can tell from the variable whether and how often the
  // macro ran, though it prints nothing.
  long n = helper->Session()->GetItem("test.count", 0L);
  helper->Session()->StoreItem("test.count", n + 1);
  helper->Output() = "";
  return helper->Output();
}

// The row of nulls ends the table and is not counted, while TEST.NULL is, so the group has 4
// entries. TEST.NULL has no handler, which lets a test see that lookup goes on past such a row.
const MacroTableRow kTestTable[] = {
    {"TEST.ECHO", TestEcho},   {"TEST.NULL", nullptr}, {"TEST.FAIL", TestFail},
    {"TEST.COUNT", TestCount}, {nullptr, nullptr},
};

class TestHelper : public www_MacroHelper {
 public:
  explicit TestHelper(www_Session* s) : www_MacroHelper(s) {
    SetTitle("Test Macros");
    AddEntries(kTestTable);
  }
};

www_MacroHelper* NewTestHelper(www_Session* s) { return new TestHelper(s); }

// Registration happens while the program's static objects are set up, before any test runs, so the
// sessions of the fixture hold this group as well.
const bool kRegistered = RegisterMacroHelper(NewTestHelper);

class MacroSyntax : public MacroFixture {};

// A call is trimmed, then its name is looked up among the macros and after that among the
// variables; a name found in neither gives nothing. Only a space ends the macro name, so a tab or
// line feed after TEST.ECHO makes a different, unknown name. At the end of a call a line feed is
// trimmed off with the other blanks.
TEST_F(MacroSyntax, CallsAreTrimmedMatchedAndFallBackToVariables) {
  ASSERT_TRUE(kRegistered);
  Set("my.var", "hello");
  Set("TEST.NULL", "null-variable");
  // The value is itself a macro call, to show that the output of a variable is inserted as it
  // stands and not expanded again.
  Set("raw", "[QX_MACRO]my.var[/QX_MACRO]");
  const struct {
    const char* label;
    const char* in;
    const char* out;
  } kCases[] = {
      {"trimmed", "[QX_MACRO]  TEST.ECHO a  b [/QX_MACRO]", "TEST.ECHO a  b"},
      {"markers any case", "[qx_macro]test.echo[/Qx_Macro]", "test.echo"},
      {"name followed by letters", "<[QX_MACRO]TEST.ECHOX[/QX_MACRO]>", "<>"},
      {"tab does not end the name", "<[QX_MACRO]TEST.ECHO\tx[/QX_MACRO]>", "<>"},
      {"line feed does not end the name", "<[QX_MACRO]TEST.ECHO\nx[/QX_MACRO]>", "<>"},
      {"variable", "a[QX_MACRO] my.var [/QX_MACRO]b", "ahellob"},
      {"variable name any case", "[QX_MACRO]MY.VAR[/QX_MACRO]", "hello"},
      {"unknown name", "a[QX_MACRO]no.such[/QX_MACRO]b", "ab"},
      {"entry without handler is passed over", "[QX_MACRO]TEST.NULL[/QX_MACRO]", "null-variable"},
      {"output not scanned again", "[QX_MACRO]raw[/QX_MACRO]", "[QX_MACRO]my.var[/QX_MACRO]"},
      {"unclosed call is text", "x[QX_MACRO]my.var", "x[QX_MACRO]my.var"},
      {"comments removed", "a<!-- [QX_MACRO]my.var[/QX_MACRO]\n -->b", "ab"},
      {"call across lines", "[QX_MACRO]TEST.ECHO\n[/QX_MACRO]", "TEST.ECHO"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.out, Expand(c.in)) << c.label;
}

TEST_F(MacroSyntax, MacrosInsideCommentsNeverRun) {
  // Only the call outside the comment may count. A result of 2 would mean that comments are
  // removed after the macros have run.
  Expand("<!-- [QX_MACRO]TEST.COUNT[/QX_MACRO] -->[QX_MACRO]TEST.COUNT[/QX_MACRO]");
  EXPECT_EQ("1", Var("test.count"));
}

// Quoted values are literal, with either kind of quote, and unquoted ones name a variable:
// A=my.var gives "hello". A quoted value stops at &, so "x&y" gives "x", while a block keeps it.
// Blocks nest, lose their leading line breaks, and run to the end of the text if not closed.
// Attribute names match in any case.
TEST_F(MacroSyntax, AttributeValuesFollowTheQuotingRules) {
  Set("my.var", "hello");
  const struct {
    const char* call;
    const char* name;
    const char* value;
  } kCases[] = {
      {"M A=\"x y\"", "A", "x y"},
      {"M A='x y'", "a", "x y"},
      {"M A=my.var", "A", "hello"},
      {"M A=no.such.var", "A", ""},
      {"M A = B", "A", ""},
      {"M A=\"say \\\"hi\\\"\"", "A", "say \"hi\""},
      {"M A=\"x&y\"", "A", "x"},
      {"M A=\"1\",B=\"2\"", "B", "2"},
      {"M\tA=\"tab\"", "A", "tab"},
      {"M A=[QX_BLOCK]x&y z[/QX_BLOCK] B=\"b\"", "A", "x&y z"},
      {"M A=[QX_BLOCK]x&y z[/QX_BLOCK] B=\"b\"", "B", "b"},
      {"M A=[QX_BLOCK]\r\n\r\n[QX_MACRO]my.var[/QX_MACRO][/QX_BLOCK]", "A", "hello"},
      {"M A=[QX_BLOCK]1[QX_BLOCK]2[/QX_BLOCK]3[/QX_BLOCK] B=\"b\"", "B", "b"},
      {"M A=[qx_block]x[/qx_block]", "A", ""},  // block marker compared with case
      {"M A=[QX_BLOCK]open to the end", "A", "open to the end"},
      {"M", "M", ""},
  };
  for (const auto& c : kCases) {
    www_MacroAttributes a(&session_);
    a.Parse(c.call);
    EXPECT_EQ(c.value, std::string(a.GetText(c.name))) << c.call << " / " << c.name;
  }
}

TEST_F(MacroSyntax, BlockAttributesExpandAgainAtEveryRead) {
  www_MacroAttributes a(&session_);
  a.Parse("M TEXT=[QX_BLOCK]<[QX_MACRO]round[/QX_MACRO]>[/QX_BLOCK]");
  // The variable "round" is not set yet when the call is parsed, so the block must be kept as text
  // and expanded by GetText, once with 1 and once with 2.
  EXPECT_TRUE(a.IsInterpreted("text"));
  Set("round", "1");
  EXPECT_EQ("<1>", std::string(a.GetText("TEXT")));
  Set("round", "2");
  EXPECT_EQ("<2>", std::string(a.GetText("TEXT")));
  // An attribute that is not in the call gives the caller's default.
  EXPECT_EQ(7, a.GetLong("none", 7));
}

// An ordinary error drops the handler's output and is cleared, so later macros still run. Output
// containing "portion" is kept. With the code DENIED, or an error text that mentions resources,
// the error stays pending and the macros after it give nothing, though plain text such as "|" is
// still written.
TEST_F(MacroSyntax, HandlerErrorsAreClearedOrKeptPending) {
  Set("my.var", "hello");
  const struct {
    const char* label;
    const char* in;
    const char* out;
    const char* pending;
  } kCases[] = {
      {"plain error cleared, output dropped",
       "[QX_MACRO]TEST.FAIL TEXT='bad' OUT='shown'[/QX_MACRO]|[QX_MACRO]my.var[/QX_MACRO]",
       "|hello", ""},
      {"output mentioning portion survives",
       "[QX_MACRO]TEST.FAIL TEXT='bad' OUT='some portion'[/QX_MACRO]|", "some portion|", ""},
      {"DENIED stays pending and silences later macros",
       "[QX_MACRO]TEST.FAIL TEXT='no' CODE='DENIED' OUT='x'[/QX_MACRO]|"
       "[QX_MACRO]TEST.ECHO[/QX_MACRO]|[QX_MACRO]TEST.COUNT[/QX_MACRO]",
       "||", "no"},
      {"resources stays pending",
       "[QX_MACRO]TEST.FAIL TEXT='out of resources' OUT='x'[/QX_MACRO]|"
       "[QX_MACRO]TEST.ECHO[/QX_MACRO]",
       "|", "out of resources"},
  };
  for (const auto& c : kCases) {
    // Both the error and its code are reset for each case, because an error left pending by the
    // DENIED case would silence the next one.
    session_.SetError(prString(), false);
    session_.SetErrorCode(prString());
    session_.StoreItem("test.count", "0");
    EXPECT_EQ(c.out, Expand(c.in)) << c.label;
    EXPECT_EQ(c.pending, Error()) << c.label;
    // Only the DENIED case calls TEST.COUNT. The count staying at 0 shows that the handler did not
    // run, not just that its output was dropped.
    EXPECT_EQ("0", Var("test.count")) << c.label;
  }
}

TEST_F(MacroSyntax, HelpersAreSearchedInTheFixedOrder) {
  const auto& helpers = session_.Helpers();
  // Stops the test before the table below indexes up to group 13.
  ASSERT_GE(helpers.size(), 14u);
  const struct {
    unsigned index;
    const char* title;
    const char* source;
    unsigned entries;
  } kGroups[] = {
      {0, "Database List & Database Macros", "", 26},
      {1, "Macros from C", "", 3},
      {2, "Field Table Macros", "", 9},
      {3, "Search Macros", "_SEARCH", 16},
      {4, "Miscellanious Security & Support Macros", "", 32},
      {5, "Login Macro", "", 1},
      {6, "", "", 10},
      {7, "", "_WILD", 6},
      {8, "", "", 3},
      {9, "Field Specific Index Macros", "_FSI", 4},
      // The records group adds the stable record link to its table.
      {10, "Macros that control Record Text Extraction", "_SHOW", 44},
      {11, "Alert Macros", "", 29},
      // Facets and exports follow the twelve, before any registered later.
      {12, "", "", 5},
      {13, "Test Macros", "", 4},
  };
  for (const auto& g : kGroups) {
    www_MacroHelper* h = helpers[g.index].get();
    EXPECT_EQ(g.title, std::string(h->Title())) << g.index;
    EXPECT_EQ(g.source, std::string(h->RecordSource())) << g.index;
    EXPECT_EQ(g.entries, h->EntryCount()) << g.index;
  }
  // Group 8 has no title, so its first entry identifies it.
  EXPECT_EQ("QX.GUIDE.TOC", std::string(helpers[8]->Entry(0).Name()));
  EXPECT_EQ("Inserts guide urls.", std::string(helpers[8]->Entry(0).Description()));
  EXPECT_EQ("QX.DATABASE.SUBJECT_LIST", std::string(helpers[0]->Entry(12).Name()));
}

TEST_F(MacroSyntax, TheMacroListShowsEveryGroup) {
  std::string list = Expand("[QX_MACRO]QX.MACROLIST[/QX_MACRO]");
  // QX.ASSIGN has no description, so its row ends right after the dd tag. The match also fixes it
  // as the first row under the heading of its group.
  EXPECT_NE(list.find("<H3>Miscellanious Security & Support Macros</H3>\n<dl compact>\n"
                      "<dt>QX.ASSIGN<dd>\n"),
            std::string::npos);
  EXPECT_NE(list.find("<dt>QX.GUIDE.TOC<dd>Inserts guide urls.\n"), std::string::npos);
  EXPECT_NE(list.find("<H3>Test Macros</H3>"), std::string::npos);
}

}  // namespace
