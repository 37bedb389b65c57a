// Variable and control macros, and the expression language.
#include "tests/user/macro/MacroFixture.h"
#include "user/macro/www_Interpret.h"
#include "user/macro/www_SupportHelper.h"
#include "user/macro/www_UntrustedMacroScope.h"

namespace {

// Runs the variable and control macros and compares what they print with what they leave in the
// session. Run wraps a call in macro marks and expands it like template text, so quoting, blocks
// and nested macros are exercised too. CompareValues, Interpret and QxExec are also called
// directly, where the test needs the bare result. Variables last for a whole test, so rows and
// later calls see what earlier ones set unless the test resets them.
class ControlMacros : public MacroFixture {
 protected:
  std::string Run(const std::string& call) { return Expand("[QX_MACRO]" + call + "[/QX_MACRO]"); }
};

TEST_F(ControlMacros, AssignFollowsResetAppendAddAndSubtract) {
  // APPEND wins over RESET when both are given, so "a" and "b" make "ab". Adding to an empty
  // variable starts from nothing, and 2 minus 5 stops at 0. URL decoding turns "%20" into a blank
  // but keeps "+". INDIRECT takes the value as a variable's name, while INTERPRET="YES" evaluates
  // it as an expression.
  const struct {
    const char* label;
    const char* before;  // null: x absent
    const char* call;
    const char* after;
  } kCases[] = {
      {"fills an empty variable", nullptr, "MACRO=\"x\" VALUE=\"5\"", "5"},
      {"keeps a non-empty one", "old", "MACRO=\"x\" VALUE=\"5\"", "old"},
      {"reset overwrites", "old", "MACRO=\"x\" VALUE=\"5\" RESET=\"YES\"", "5"},
      {"append", "a", "MACRO=\"x\" VALUE=\"b\" APPEND=\"1\" RESET=\"YES\"", "ab"},
      {"add to empty", nullptr, "MACRO=\"x\" VALUE=\"3\" ADD=\"YES\"", "3"},
      {"add", "4", "MACRO=\"x\" VALUE=\"3\" ADD=\"yes\"", "7"},
      {"subtract floors at 0", "2", "MACRO=\"x\" VALUE=\"5\" SUBTRACT=\"YES\"", "0"},
      {"subtract", "9", "MACRO=\"x\" VALUE=\"5\" SUBTRACT=\"YES\"", "4"},
      {"url-decoded", nullptr, "MACRO=\"x\" VALUE=\"a%20b+c\" URLENCODED=\"y\"", "a b+c"},
      {"indirect", nullptr, "MACRO=\"x\" VALUE=\"src\" INTERPRET=\"INDIRECT\"", "from-src"},
      {"interpreted", nullptr, "MACRO=\"x\" VALUE=\"{<}src{>}\" INTERPRET=\"YES\"", "<from-src>"},
      {"block value", nullptr, "MACRO=\"x\" VALUE=[QX_BLOCK]=[QX_MACRO]src[/QX_MACRO][/QX_BLOCK]",
       "=from-src"},
      {"name from a variable", nullptr, "MACRO=target VALUE=\"t\"", "t"},
  };
  for (const auto& c : kCases) {
    // Clears the last row's x, which a plain assignment would otherwise keep. It also drops src
    // and target, so they are set again after it.
    session_.SetConfig(nullptr, false);
    Set("src", "from-src");
    Set("target", "x");
    if (c.before) Set("x", c.before);
    EXPECT_EQ("", Run(std::string("QX.ASSIGN ") + c.call)) << c.label;
    EXPECT_EQ(c.after, Var("x")) << c.label;
  }
}

TEST_F(ControlMacros, AssignNeverLetsABrowserChooseAProtectedName) {
  // A template may set such a name; a name taken from a variable, or any
  // call that arrived in a command request, may not.
  Run("QX.ASSIGN MACRO=\"qx.mailcmdname\" VALUE=\"template\" RESET=\"YES\"");
  EXPECT_EQ("template", Var("qx.mailcmdname"));
  Set("target", "qx.mailcmdname");
  // RESET matters here: without it the existing value would be kept anyway, and the check would
  // not show that the name was refused.
  Run("QX.ASSIGN MACRO=target VALUE=\"browser\" RESET=\"YES\"");
  EXPECT_EQ("template", Var("qx.mailcmdname"));
  {
    // The scope lasts until the closing brace. Inside it even a quoted protected name is refused,
    // while an ordinary name is still assigned.
    www_UntrustedMacroScope untrusted;
    session_.ExpandMacro(
        "QX.ASSIGN MACRO=\"www.connection.template_directory.p\" VALUE=\"/\" RESET=\"YES\"");
    session_.ExpandMacro("QX.ASSIGN MACRO=\"plain.name\" VALUE=\"ok\"");
  }
  EXPECT_EQ("", Var("www.connection.template_directory.p"));
  EXPECT_EQ("ok", Var("plain.name"));
}

TEST_F(ControlMacros, ConditionsCompareAsStringsOrUnsignedNumbers) {
  // As strings "10" sorts before "9", as numbers it does not. Read as unsigned, "-1" becomes a
  // very large number and is not below 1. EQ compares text even for NUMBER, so "007" differs from
  // "7". An unknown condition is false.
  const struct {
    const char* left;
    const char* condition;
    const char* right;
    const char* type;
    bool result;
  } kCases[] = {
      {"a", "EQ", "a", "STRING", true},    {"a", "eq", "A", "STRING", false},
      {"a", "NE", "b", "", true},          {"a", "LT", "b", "STRING", true},
      {"b", "GT", "a", "STRING", true},    {"a", "LE", "a", "STRING", false},
      {"10", "LT", "9", "STRING", true},   {"10", "LT", "9", "NUMBER", false},
      {"-1", "LT", "1", "NUMBER", false},  {"5", "GE", "5", "number", true},
      {"5", "LE", "4", "NUMBER", false},   {"5", "XX", "5", "NUMBER", false},
      {"007", "EQ", "7", "NUMBER", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.result, CompareValues(c.left, c.condition, c.right, c.type))
        << c.left << " " << c.condition << " " << c.right << " " << c.type;
  }
}

TEST_F(ControlMacros, IfTakesOnlyTheChosenBranch) {
  Set("v", "b");
  // An unquoted value names a variable and a quoted one is literal. Without a CONDITION neither
  // branch is printed. INTERPRET touches only the right side: "{b}" on the left stays as typed and
  // is compared with "b", which gives "no", while the right-hand "v" becomes the variable's value.
  const struct {
    const char* call;
    const char* out;
  } kCases[] = {
      {"QX.IF CONDITION=\"EQ\" LeftValue=v RightVALUE=\"b\" THEN=\"yes\" ELSE=\"no\"", "yes"},
      {"QX.IF CONDITION=\"NE\" LeftValue=v RightVALUE=\"b\" THEN=\"yes\" ELSE=\"no\"", "no"},
      {"QX.IF LeftValue=v RightVALUE=\"b\" THEN=\"yes\" ELSE=\"no\"", ""},
      {"QX.IF CONDITION=\"EQ\" LeftValue=\"{b}\" RightVALUE=\"{b}\" INTERPRET=\"YES\" THEN=\"yes\" "
       "ELSE=\"no\"",
       "no"},
      {"QX.IF CONDITION=\"EQ\" LeftValue=\"b\" RightVALUE=\"v\" INTERPRET=\"YES\" THEN=\"yes\"",
       "yes"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.out, Run(c.call)) << c.call;
  // Both branches would set a variable, so an empty "else" afterwards shows that the other branch
  // was never expanded, not just left out of the output.
  Run("QX.IF CONDITION=\"EQ\" LeftValue=\"1\" RightVALUE=\"1\" "
      "THEN=[QX_BLOCK][QX_MACRO]QX.ASSIGN MACRO=\"then\" VALUE=\"ran\"[/QX_MACRO][/QX_BLOCK] "
      "ELSE=[QX_BLOCK][QX_MACRO]QX.ASSIGN MACRO=\"else\" VALUE=\"ran\"[/QX_MACRO][/QX_BLOCK]");
  EXPECT_EQ("ran", Var("then"));
  EXPECT_EQ("", Var("else"));
}

TEST_F(ControlMacros, LoopRunsUntilARoundIsEmptyOrTheLimit) {
  Set("i", "0");
  // The body adds 1 before it prints, so the rounds show 1, 2 and 3. The next test, 3 below 3,
  // fails and ends the loop.
  EXPECT_EQ("1,2,3,",
            Run("QX.LOOP CONDITION=\"LT\" TYPE=\"NUMBER\" LeftValue=i RightVALUE=\"3\" "
                "TEXT=[QX_BLOCK][QX_MACRO]QX.ASSIGN MACRO=\"i\" VALUE=\"1\" ADD=\"YES\"[/QX_MACRO]"
                "[QX_MACRO]i[/QX_MACRO],[/QX_BLOCK]"));
  // The condition is always true, so only this limit ends the loop. The text of all 25 rounds is
  // kept and a warning is stored.
  Set("qx.loop.max", "25");
  std::string out = Run("QX.LOOP CONDITION=\"EQ\" LeftValue=\"a\" RightVALUE=\"a\" TEXT=\"x\"");
  EXPECT_EQ(std::string(25, 'x'), out);
  EXPECT_EQ("QX.LOOP stopped after 25 rounds", Var("qx.warning.msg.p"));
  // A value printed inside the body is not run as a macro.
  Set("i", "0");
  // The value holds a complete macro call. If the loop's output were expanded again, that call
  // would run and set hit.
  Set("evil", "[QX_MACRO]QX.ASSIGN MACRO=\"hit\" VALUE=\"1\"[/QX_MACRO]");
  Run("QX.LOOP CONDITION=\"LT\" TYPE=\"NUMBER\" LeftValue=i RightVALUE=\"1\" "
      "TEXT=[QX_BLOCK][QX_MACRO]QX.ASSIGN MACRO=\"i\" VALUE=\"1\" ADD=\"YES\"[/QX_MACRO]"
      "[QX_MACRO]evil[/QX_MACRO][/QX_BLOCK]");
  EXPECT_EQ("", Var("hit"));
}

TEST_F(ControlMacros, ForEachWalksListsWithItsRoundVariables) {
  Set("names", "x|y|z");
  // The round number starts at 0, and the edge variables have text only in their own rounds.
  // IFLAST follows the direction of the walk, so in descending order it marks "a". With two lists,
  // each round takes the items at the same place. Without a variable name the item goes into
  // QX.DBID.P.
  const struct {
    const char* label;
    const char* call;
    const char* out;
  } kCases[] = {
      {"bar wins over comma",
       "LIST=\"a|b,c\" VARIABLE=\"it\" TEXT=[QX_BLOCK]<[QX_MACRO]it[/QX_MACRO]>[/QX_BLOCK]",
       "<a><b,c>"},
      {"decoded items",
       "LIST=\"a%20b,c\" VARIABLE=\"it\" TEXT=[QX_BLOCK][QX_MACRO]it[/QX_MACRO];[/QX_BLOCK]",
       "a b;c;"},
      {"round number and edges",
       "LIST=\"a,b,c\" VARIABLE=\"it\" IFFIRST=\"[\" IFLAST=\"]\" IFNOTLAST=\",\" "
       "TEXT=[QX_BLOCK][QX_MACRO]qx.iffirst[/QX_MACRO][QX_MACRO]qx.iteratornumber[/QX_MACRO]"
       "[QX_MACRO]it[/QX_MACRO][QX_MACRO]qx.ifnotlast[/QX_MACRO][QX_MACRO]qx.iflast[/QX_MACRO][/"
       "QX_BLOCK]",
       "[0a,1b,2c]"},
      {"descending",
       "LIST=\"a,b,c\" ORDER=\"DESCENDING\" VARIABLE=\"it\" IFLAST=\".\" "
       "TEXT=[QX_BLOCK][QX_MACRO]it[/QX_MACRO][QX_MACRO]qx.iflast[/QX_MACRO][/QX_BLOCK]",
       "cba."},
      {"two lists",
       "LIST=\"1,2\" LIST2=\"a,b\" VARIABLENAMES=\"n,l\" "
       "TEXT=[QX_BLOCK][QX_MACRO]n[/QX_MACRO][QX_MACRO]l[/QX_MACRO][/QX_BLOCK]",
       "1a2b"},
      {"lists from variables",
       "LISTNAMES=\"names\" VARIABLE=\"it\" TEXT=[QX_BLOCK][QX_MACRO]it[/QX_MACRO][/QX_BLOCK]",
       "xyz"},
      {"empty list gives DEFAULT", "LIST=\"\" VARIABLE=\"it\" DEFAULT=\"none\" TEXT=\"t\"", "none"},
      {"first name defaults",
       "LIST=\"d1\" TEXT=[QX_BLOCK][QX_MACRO]QX.DBID.P[/QX_MACRO][/QX_BLOCK]", "d1"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.out, Run(std::string("QX.FOREACH ITERATOR=\"LIST\" ") + c.call)) << c.label;
  }
  Write("row.htm", "(<[QX_MACRO]it[/QX_MACRO]>)");
  // The file never mentions qx.ifnotlast, yet the "-" appears: with FILENAME the macro itself puts
  // that text between rounds.
  EXPECT_EQ("(<a>)-(<b>)", Run("QX.FOREACH ITERATOR=\"LIST\" LIST=\"a,b\" VARIABLE=\"it\" "
                               "FILENAME=\"row.htm\" IFNOTLAST=\"-\""));
}

TEST_F(ControlMacros, ListAndValueMacros) {
  Set("sel", "a,b");
  Set("url", "x y&z");
  // QX.ISINLIST compares whole items without regard to case and ignores what follows ":" in the
  // value. QX.CHECKED also accepts a value that ends an item, so "b" matches "ab" but not "ba".
  // List positions start at 0, and one past the end gives nothing. QX.GETLISTSIZE counts comma
  // items only, so "a|b" has size 1. Encoding a value turns its blank into "%20" but leaves "&".
  const struct {
    const char* call;
    const char* out;
  } kCases[] = {
      {"QX.ISINLIST SELECTIONS=\"a,b\" VALUE=\"b\" IFTRUE=\"T\" IFFALSE=\"F\"", "T"},
      {"QX.ISINLIST SELECTIONS=\"ab,c\" VALUE=\"b\" IFTRUE=\"T\" IFFALSE=\"F\"", "F"},
      {"QX.ISINLIST SELECTIONS=\"a,b\" VALUE=\"B:label\" IFTRUE=\"T\" IFFALSE=\"F\"", "T"},
      {"QX.ISINLIST SELECTIONS=\"a|b\" VALUE=\"b\" IFTRUE=\"T\" IFFALSE=\"F\"", "T"},
      {"QX.ISINLIST SELECTIONS=\"\" VALUE=\"b\" IFTRUE=\"T\" IFFALSE=\"F\"", "F"},
      {"QX.CHECKED SELECTIONS=\"ab,c\" VALUE=\"b\"", "CHECKED=\"CHECKED\""},
      {"QX.CHECKED SELECTIONS=\"a,b\" VALUE=\"B\"", "CHECKED=\"CHECKED\""},
      {"QX.CHECKED SELECTIONS=\"ba,c\" VALUE=\"b\"", ""},
      {"QX.CHECKED SELECTIONS=\"a,b\" CURRENT=\"QX.VALUEPART TEXT='b:x'\"", "CHECKED=\"CHECKED\""},
      {"QX.ISBLANK VALUE=\"  \" IFTRUE=\"T\" IFFALSE=\"F\"", "T"},
      {"QX.ISBLANK VALUE=\"x \" IFTRUE=\"T\" IFFALSE=\"F\"", "F"},
      {"QX.GETVALUE MACRO=\"url\"", "x y&z"},
      {"QX.GETVALUE MACRO=\"url\" URLENCODE=\"yes\"", "x%20y&z"},
      {"QX.VALUEPART TEXT=\"k:v:w\"", "k"},
      {"QX.EXPANSIONPART TEXT=\"k:v:w\"", "v:w"},
      {"QX.EXPANSIONPART TEXT=\"kv\"", "kv"},
      {"QX.GET.LISTITEM LIST=\"a,b,c\" INDEX=\"1\"", "b"},
      {"QX.GET.LISTITEM LIST=\"a|b|\" INDEX=\"1\"", "b"},
      {"QX.GET.LISTITEM LIST=\"a,b\" INDEX=\"5\"", ""},
      {"QX.GETLISTSIZE LIST=\"a,b,c\"", "3"},
      {"QX.GETLISTSIZE LIST=\"a|b\"", "1"},
      {"QX.GETLISTSIZE LIST=\"\"", "0"},
      {"QX.BP", "****QX Break Point Call****"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.out, Run(c.call)) << c.call;
}

TEST_F(ControlMacros, CounterStartsAtBaseThenCounts) {
  EXPECT_EQ("5", Run("QX.GET.COUNTER base=\"5\""));
  // The base counts only while no count is stored; after that, each call adds 1.
  EXPECT_EQ("6", Run("QX.GET.COUNTER base=\"5\""));
  // A stored "0" is a count and not an empty start, so the next call gives 1.
  Set("qx.current.count.p", "0");
  EXPECT_EQ("1", Run("QX.GET.COUNTER"));
}

TEST_F(ControlMacros, IncludeChoosesPreselectsAndReportsNothingToInclude) {
  // One file holds both kinds of control, because an option is marked with SELECTED and a checkbox
  // with CHECKED. The empty item in "b,,c" is passed over.
  Write("opts.htm", "<OPTION VALUE=\"a\">A<OPTION VALUE=\"b\">B<INPUT TYPE=checkbox VALUE=\"c\">");
  EXPECT_EQ(
      "<OPTION VALUE=\"a\">A<OPTION VALUE=\"b\" SELECTED>B<INPUT TYPE=checkbox VALUE=\"c\" "
      "CHECKED>",
      Run("QX.INCLUDE FILENAME=\"opts.htm\" SELECTED=\"b,,c\""));
  EXPECT_EQ("<OPTION VALUE=\"a\" SELECTED>A<OPTION VALUE=\"b\">B<INPUT TYPE=checkbox VALUE=\"c\">",
            Run("QX.INCLUDE FILENAME=\"opts.htm\" INITIAL=\"a\""));
  EXPECT_EQ("inline", Run("QX.INCLUDE INCLUSION=\"inline\""));
  EXPECT_EQ("",
            Run("QX.INCLUDE INCLUSION=\"x\" CONDITION=\"EQ\" LeftValue=\"1\" RightVALUE=\"2\""));
  EXPECT_EQ("", Run("QX.INCLUDE FILENAME=\"missing.htm\""));
  EXPECT_EQ("", Error());  // raised inside the macro, so cleared at once
  EXPECT_EQ("", Run("QX.INCLUDE"));
}

TEST_F(ControlMacros, AssignBatchReadsOnlyTemplateDirectoryFiles) {
  Write("vars.cfg", "batch.a=1\nbatch.b=two\n");
  Run("QX.ASSIGN.BATCH FILENAME=\"vars.cfg\"");
  EXPECT_EQ("1", Var("batch.a"));
  EXPECT_EQ("two", Var("batch.b"));
  // The outside file really exists while the macro runs, so an empty variable means the path was
  // refused and not that the file was missing.
  std::ofstream(dir_ + "/../nimbal-outside.cfg") << "outside=1\n";
  Run("QX.ASSIGN.BATCH FILENAME=\"../nimbal-outside.cfg\"");
  Run(("QX.ASSIGN.BATCH FILENAME=\"" + dir_ + "/vars.cfg\"").c_str());
  std::filesystem::remove(dir_ + "/../nimbal-outside.cfg");
  EXPECT_EQ("", Var("outside"));
  // A file the browser chose (through a variable) sets no protected name.
  Write("prot.cfg", "qx.mailcmdname=evil\nplain=1\n");
  // The unquoted name makes the file the browser's choice. Its lines are judged one by one: plain
  // is set and the protected name is skipped.
  Set("which", "prot.cfg");
  Run("QX.ASSIGN.BATCH FILENAME=which");
  EXPECT_EQ("1", Var("plain"));
  EXPECT_EQ("", Var("qx.mailcmdname"));
}

TEST_F(ControlMacros, GenerateUrlBuildsTheSessionLink) {
  // The old query is cut off at "?" before the new one is added, and the blank in the database id
  // is encoded.
  Set("SCRIPT_NAME", "/nimbal?old=1");
  Set("qx.usernumber.p", "77");
  Set("qx.dbid.p", "DB 1");
  Set("q", "cats");
  EXPECT_EQ(
      "/nimbal?qx.usernumber.p=77&url=yes&qx.nextform=results.htm&qx.dbid.p=DB%201"
      "&action=record.next&&q=cats&#top",
      Run("QX.GENERATE_URL NEXTFORM=\"results.htm\" ARGS=\"action='record.next'\" "
          "VARIABLES=\"q\" JUMP=\"top\""));
  EXPECT_EQ("/nimbal?qx.usernumber.p=77&url=cmd&qx.dbid.p=DB%201", Run("QX.GENERATE_URL"));
  EXPECT_EQ("<INPUT TYPE=\"HIDDEN\" NAME=\"qx.usernumber.p\" VALUE=\"77\">\n", Run("QX.GETSTATE"));
}

TEST_F(ControlMacros, SaveWritesOnlyBelowTheDownloadDirectory) {
  Write("rec.htm", "saved [QX_MACRO]q[/QX_MACRO]");
  Set("q", "text");
  // The file goes into the download directory below this one. Its name is filebase, user number
  // and ".txt", here recs9.txt, and the macro prints the matching link.
  Set("qx.url_directory.p", dir_.c_str());
  Set("qx.usernumber.p", "9");
  EXPECT_EQ("/download/recs9.txt", Run("QX.SAVE template=\"rec.htm\" filebase=\"recs\""));
  std::ifstream in(dir_ + "/download/recs9.txt");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ("saved text", line);
  // A base holding a slash, starting with a dot or left empty gives no link.
  for (const char* base : {"../x", "a/b", ".hidden", ""}) {
    EXPECT_EQ("", Run(std::string("QX.SAVE template=\"rec.htm\" filebase=\"") + base + "\""))
        << base;
  }
}

TEST_F(ControlMacros, ExecRefusesUnconfiguredPrograms) {
  // The handler answers with the refusal and raises it as the error, which
  // dispatch then clears: the page shows nothing for the call.
  www_MacroHelper* support = session_.Helpers()[4].get();
  std::string out(QxExec("QX.EXEC ProgName=\"nosuch\" ProgInputData=\"x\"", support));
  const char* refusal = "IPC Error: Not allowed to run nosuch. See your Administrator for details";
  EXPECT_EQ(refusal, out);
  EXPECT_EQ(refusal, Error());
  // The direct call leaves its error set. Clearing it lets the final check speak for the
  // dispatched call alone.
  session_.SetError(prString(), false);
  EXPECT_EQ("", Run("QX.EXEC ProgName=\"nosuch\""));
  EXPECT_EQ("", Error());
}

TEST_F(ControlMacros, DbListChangedWhenASelectionIsMissing) {
  EXPECT_EQ("YES", Run("QX.DBLIST.CHANGED"));
  // One selection on its own is still not enough, so the answer stays YES.
  Set("QX.DBINDEX.P", "1");
  EXPECT_EQ("YES", Run("QX.DBLIST.CHANGED"));
}

TEST_F(ControlMacros, InterpretJoinsLiteralsVariablesAndCalls) {
  Set("a", "A%20");
  Set("b", "B");
  // Braces hold literal text, bare names give the variable's decoded value, and square brackets
  // run a macro. Blanks between the parts add nothing. A missing variable empties the whole group
  // in parentheses around it, but outside a group it only adds nothing. An unclosed brace or
  // bracket gives nothing, while an unclosed parenthesis still gives its content.
  const struct {
    const char* expression;
    const char* out;
  } kCases[] = {
      {"{x} a b", "xA B"},
      {"{lit}(a {-} b)", "litA -B"},
      {"(a missing)", ""},
      {"a missing", "A "},
      {"[QX.VALUEPART TEXT='k:v']", "k"},
      {"QX.BP", "****QX Break Point Call****"},
      {"{unclosed", ""},
      {"[unclosed", ""},
      {"a ) b", "A "},  // ")" at the top ends the whole expression
      {"} a ]", "A "},
      {"(a", "A "},
      {"", ""},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.out, std::string(Interpret(&session_, c.expression))) << c.expression;
  // Since "(a" alone gives "A ", the empty result here comes from the depth of 500 open
  // parentheses and not from their being unclosed.
  EXPECT_EQ("", std::string(Interpret(&session_, (std::string(500, '(') + "a").c_str())));
}

}  // namespace
