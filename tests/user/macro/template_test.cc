// Template lookup, arguments, page header lines and hidden form fields.
#include <chrono>
#include <functional>
#include <thread>

#include "coreapi/core_Field.h"
#include "tests/user/macro/MacroFixture.h"
#include "user/macro/www_MacroHelper.h"

namespace {

// Drives template lookup and page building through the fixture's one session: a test writes
// template files into dir_, sets variables, then compares the exact text that comes out. Expand
// gives the text of a fragment, while Page gives a whole page with the header lines its output
// option calls for. Variables, settings and the error text stay in session_ between calls, so
// tables whose rows must not affect each other clear them first. The last tests call
// www_Template's helpers directly on small strings.
class TemplatePage : public MacroFixture {};

TEST_F(TemplatePage, LookupTriesEachDirectoryLowerCased) {
  std::filesystem::create_directories(dir_ + "/t1");
  std::filesystem::create_directories(dir_ + "/t2");
  Write("t2/search.htm", "second");
  // Directory and file names are lower-cased as a whole path.
  session_.StoreItem("www.connection.template_directory", (dir_ + "/T1," + dir_ + "/T2/").c_str());
  // The stored list names T1 first, but t1 holds no file yet, so the search goes on to t2. Once
  // t1/search.htm exists, the earlier directory wins.
  EXPECT_EQ("second", Expand("[QX_MACRO]QX.INCLUDE FILENAME=\"SEARCH.HTM\"[/QX_MACRO]"));
  Write("t1/search.htm", "first");
  EXPECT_EQ("first", Expand("[QX_MACRO]QX.INCLUDE FILENAME=\"Search.htm\"[/QX_MACRO]"));
  // The plain setting still lists both directories and t1/search.htm still exists, so "second" can
  // only come from the ".p" name taking precedence.
  session_.StoreItem("www.connection.template_directory.p", (dir_ + "/t2").c_str());
  EXPECT_EQ("second", Expand("[QX_MACRO]QX.INCLUDE FILENAME=\"search.htm\"[/QX_MACRO]"));
}

// Templates are kept in memory once their file has settled (its times lie
// two seconds back); any change of the file, even one that keeps its length
// and its modification time, is read again once the file's stamp is looked
// at again, which happens at most once a second.
TEST_F(TemplatePage, AChangedTemplateIsReadAgain) {
  const std::string path = dir_ + "/kept.htm";
  // The mixed line ends show what reading does: "\r\n" becomes "\n", while a lone "\r" stays.
  Write("kept.htm", "a\r\nb\rc\r");
  const auto modified = std::filesystem::last_write_time(path);
  // Longer than the two seconds a file needs to settle; with a shorter wait the "from memory" row
  // might read the file again and prove nothing about the kept copy.
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  const auto sameTime = [&] { std::filesystem::last_write_time(path, modified); };
  const std::string include = "[QX_MACRO]QX.INCLUDE FILENAME=\"kept.htm\"[/QX_MACRO]";
  // The rows build on each other and must keep this order: each one starts from the file and the
  // kept copy that the row before left behind.
  const struct {
    const char* label;
    std::function<void()> change;
    const char* expected;
  } kCases[] = {
      {"first read", nullptr, "a\nb\rc\r"},
      {"from memory", nullptr, "a\nb\rc\r"},
      {"same length, same time",
       [&] {
         // Seven bytes, as before, and sameTime() then puts the old modification time back, so
         // neither length nor time gives the change away.
         Write("kept.htm", "x\r\ny\rz\r");
         sameTime();
       },
       "x\ny\rz\r"},
      {"replaced by another file",
       [&] {
         Write("other.htm", "third");
         std::filesystem::rename(dir_ + "/other.htm", path);
       },
       "third"},
  };
  for (const auto& c : kCases) {
    if (c.change) {
      c.change();
      // Waits past the one-second pause between looks at the stamp; without it the old text could
      // still rightly be served.
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    EXPECT_EQ(c.expected, Expand(include)) << c.label;
  }
  std::filesystem::remove(path);
  // There is no wait here: a removed file has to count as not found at once, although its text was
  // served a moment ago.
  www_Template gone(&session_, prString("kept.htm"));
  EXPECT_FALSE(gone.Found());
}

TEST_F(TemplatePage, NamesThatLeaveTheDirectoriesAreNotRead) {
  Write("inside.htm", "in");
  std::filesystem::create_directories(dir_ + "/sub");
  Write("sub/deep.htm", "deep");
  // "sub/../inside.htm" would end up inside the directory again and is refused all the same, so a
  // name with ".." does not depend on where it leads.
  const struct {
    const char* name;
    bool found;
  } kCases[] = {
      {"inside.htm", true},         {"sub/deep.htm", true}, {"../inside.htm", false},
      {"sub/../inside.htm", false}, {"/etc/passwd", false}, {"", false},
      {"missing.htm", false},
  };
  for (const auto& c : kCases) {
    // The error outlives a lookup, and rows that find their file expect an empty one.
    session_.SetError(prString(), false);
    www_Template t(&session_, prString(c.name));
    EXPECT_EQ(c.found, t.Found()) << c.name;
    // The "+" belongs to the second branch only: a miss expects the message with the name
    // appended, which for the empty name ends at "name:".
    EXPECT_EQ(c.found ? "" : std::string("no template file found, name:") + c.name, Error())
        << c.name;
  }
}

TEST_F(TemplatePage, AVariableMayNameTheFileAndArgumentsBecomeVariables) {
  Write("results.htm", "<[QX_MACRO]action[/QX_MACRO]|[QX_MACRO]mode[/QX_MACRO]>");
  // The variable's name contains blanks and its value holds a file name with arguments. The quoted
  // 'more' is taken literally, while the unquoted current.mode is looked up and gives "brief".
  Set("Show the next records", "results.htm action='more' mode=current.mode");
  Set("current.mode", "brief");
  Set("www.connection.start_macro.p", "keep");
  EXPECT_EQ("<more|brief>",
            Expand("[QX_MACRO]QX.INCLUDE FILENAME=\"Show the next records\"[/QX_MACRO]"));
  // An argument is stored in the session and is still there after the include has ended.
  EXPECT_EQ("more", Var("action"));
  // Arguments never set a name only templates and configuration may set.
  Write("sneaky.htm", "x");
  Page("sneaky.htm www.connection.template_directory.p='/etc' qx.url_directory.p='/'");
  EXPECT_EQ("", Var("www.connection.template_directory.p"));
  EXPECT_EQ("", Var("qx.url_directory.p"));
}

TEST_F(TemplatePage, ArgumentsMarkEveryHelperUninitialised) {
  Write("args.htm", "x");
  Page("args.htm a='1'");
  for (const auto& h : session_.Helpers()) EXPECT_FALSE(h->Initialised()) << h->Title();
  // A helper's next macro runs Init first.
  Expand("[QX_MACRO]QX.BP[/QX_MACRO]");
  // Index 4 relies on the order of session_.Helpers(): it has to be the helper that runs QX.BP, so
  // adding a helper before it moves the number.
  EXPECT_TRUE(session_.Helpers()[4]->Initialised());
}

TEST_F(TemplatePage, HeaderLinesFollowTheOutputOption) {
  Write("page.htm", "\n\n  <B>body</B>\n");
  // The template begins with blank lines and blanks. HTML output drops them, while file and mail
  // output keep them; mail also gets no header lines. The option is matched without regard to
  // case, and a file without a name becomes download.txt. An empty charset and pc-437 add nothing
  // to the header, others are appended as written.
  const struct {
    const char* output;
    const char* filename;
    const char* charset;
    const char* page;
  } kCases[] = {
      {"", nullptr, nullptr, "Content-type: text/html\n\n<B>body</B>\n"},
      {"html", nullptr, "pc-437", "Content-type: text/html\n\n<B>body</B>\n"},
      {"", nullptr, "", "Content-type: text/html\n\n<B>body</B>\n"},
      {"", nullptr, "ISO-8859-2", "Content-type: text/html charset=ISO-8859-2\n\n<B>body</B>\n"},
      {"", nullptr, "iso-8859-1", "Content-type: text/html charset=iso-8859-1\n\n<B>body</B>\n"},
      {"file", nullptr, nullptr,
       "Content-type: application/octet-stream\nContent-disposition: inline; "
       "filename=download.txt\n\n\n\n  <B>body</B>\n"},
      {"FILE", "recs.txt", nullptr,
       "Content-type: application/octet-stream\nContent-disposition: inline; "
       "filename=recs.txt\n\n\n\n  <B>body</B>\n"},
      {"Mail", nullptr, nullptr, "\n\n  <B>body</B>\n"},
  };
  for (const auto& c : kCases) {
    // Empties the session so that a file name or charset from one row cannot reach the next. The
    // template directory has to be stored again afterwards for page.htm to be found.
    session_.SetConfig(nullptr, false);
    session_.StoreItem("www.connection.template_directory", dir_.c_str());
    Set("qx.output", c.output);
    // A null leaves the variable unset, which is a different case from the empty charset that one
    // row stores.
    if (c.filename) Set("qx.output.filename", c.filename);
    if (c.charset) Set("QX.DATABASE.CHARSET", c.charset);
    EXPECT_EQ(c.page, Page("page.htm")) << c.output << "/" << (c.charset ? c.charset : "-");
  }
}

TEST_F(TemplatePage, FormsGetTheHiddenFieldsOnce) {
  Set("qx.usernumber.p", "4711");
  // The fields go directly behind the opening tag, user number first, in every form whose tag has
  // attributes. A bare <FORM> gets none, and a missing closing tag makes no difference.
  const std::string fields =
      "<INPUT TYPE=\"HIDDEN\" NAME=\"qx.usernumber.p\" VALUE=\"4711\">\n"
      "<INPUT TYPE=\"HIDDEN\" NAME=\"QX.THISFORM\" VALUE=\"f.htm\">\n";
  const struct {
    const char* label;
    const char* body;
    std::string page;
  } kCases[] = {
      {"form with attributes", "<form action=\"x\">a</form>",
       "<form action=\"x\">" + fields + "a</form>"},
      {"bare form", "<FORM>a</FORM>", "<FORM>a</FORM>"},
      {"two forms", "<FORM A>1</FORM><Form B>2</form>",
       "<FORM A>" + fields + "1</FORM><Form B>" + fields + "2</form>"},
      {"no closing tag", "<FORM A>1<FORM B>2", "<FORM A>" + fields + "1<FORM B>" + fields + "2"},
      {"not a form", "<format x>", "<format x>"},
  };
  for (const auto& c : kCases) {
    Write("f.htm", c.body);
    EXPECT_EQ("Content-type: text/html\n\n" + c.page, Page("f.htm")) << c.label;
  }
  EXPECT_EQ("f.htm", Var("qx.thisform"));
}

TEST_F(TemplatePage, TheFormNameFieldReadsBackQxThisform) {
  Write("f.htm",
        "<FORM METHOD=POST>[QX_MACRO]QX.ASSIGN MACRO=\"qx.thisform\" VALUE=\"other.htm\" "
        "RESET=\"YES\"[/QX_MACRO]</FORM>");
  // The macro stands after the <FORM> tag, yet the field in front of it shows "other.htm": the
  // fields are filled in once the macros have run. No user number is set here, so its field is
  // left out.
  EXPECT_EQ(
      "Content-type: text/html\n\n<FORM METHOD=POST><INPUT TYPE=\"HIDDEN\" NAME=\"QX.THISFORM\" "
      "VALUE=\"other.htm\">\n</FORM>",
      Page("f.htm"));
}

TEST_F(TemplatePage, TheCopyrightPageIsBuiltIn) {
  Write("action.htm", "ACTION=\"/nimbal\"");
  Set("qx.form.show.p", "results.htm");
  // No file of this name is written. The page takes the attributes of its form from action.htm and
  // the template to return to from qx.form.show.p.
  std::string page = Page("databasecopyright");
  EXPECT_NE(page.find("<TITLE>Copyright Information</TITLE>"), std::string::npos);
  EXPECT_NE(page.find("<FORM ACTION=\"/nimbal\">"), std::string::npos);
  EXPECT_NE(page.find("VALUE=\"results.htm action='record.again'\">"), std::string::npos);
  EXPECT_EQ("", Error());
}

TEST_F(TemplatePage, SelfIncludesAndDeepNestingEndWithAnErrorText) {
  Write("loop.htm", "<[QX_MACRO]QX.INCLUDE FILENAME=\"loop.htm\"[/QX_MACRO]>");
  std::string out = Expand("[QX_MACRO]QX.INCLUDE FILENAME=\"loop.htm\"[/QX_MACRO]");
  EXPECT_NE(out.find("[template nesting deeper than 32 levels: loop.htm]"), std::string::npos);
  // One "<" for each copy of loop.htm that was still expanded before the cut.
  EXPECT_EQ(std::string(31, '<'), out.substr(0, 31));
  // A template that includes itself twice per level still ends.
  Write("fan.htm",
        "[QX_MACRO]QX.INCLUDE FILENAME=\"fan.htm\"[/QX_MACRO][QX_MACRO]QX.INCLUDE "
        "FILENAME=\"fan.htm\"[/QX_MACRO]");
  // Two calls per level double the work each time, over a billion expansions in thirty levels, so
  // the depth limit alone would not end this in useful time; a limit on the total does.
  out = Expand("[QX_MACRO]QX.INCLUDE FILENAME=\"fan.htm\"[/QX_MACRO]");
  EXPECT_NE(out.find("[template expansion limit reached]"), std::string::npos);
  // Blocks nested beyond the limit are cut the same way.
  std::string nested = "x";
  // Wraps "x" from the inside out in 40 blocks, more than the 32 allowed. Each condition compares
  // "a" with "a", so every THEN branch is entered.
  for (int i = 0; i < 40; ++i) {
    nested = "[QX_MACRO]QX.IF CONDITION=\"EQ\" LeftValue=\"a\" RightVALUE=\"a\" THEN=[QX_BLOCK]" +
             nested + "[/QX_BLOCK][/QX_MACRO]";
  }
  // The message carries no file name, since no template file is involved, and the innermost "x" is
  // never reached.
  EXPECT_EQ("[template nesting deeper than 32 levels]", Expand(nested));
}

TEST_F(TemplatePage, RecordPageHelpers) {
  // A ">" inside the bracketed part does not end the declaration; the third text never closes its
  // bracket and so does not count.
  const struct {
    const char* in;
    bool has;
  } kDocTypes[] = {{"<!DOCTYPE x SYSTEM \"a\">", true},
                   {"<!DOCTYPE x [ <!ENTITY a \">\"> ]>", true},
                   {"<!DOCTYPE x [ <!ENTITY a > ", false},
                   {"<html>", false}};
  for (const auto& c : kDocTypes)
    EXPECT_EQ(c.has, www_Template::HasDocTypeDeclaration(c.in)) << c.in;

  prString text("a &amp;lt; &gt; &lt;b&gt;");
  // Each entity is decoded once only: "&amp;lt;" becomes "&lt;" and is not turned into "<" by a
  // second pass.
  www_Template::DecodeBasicEntities(text);
  EXPECT_EQ("a &lt; > <b>", std::string(text));

  Set("qx.nimbal.imagedir.p", "/img/");
  www_Template t(&session_);
  // Only relative names get the directory. A leading slash, a full address in any case of letters
  // and an empty source stay as they are, and so does the spacing around "=".
  const struct {
    const char* tag;
    const char* out;
  } kImages[] = {{"<IMG SRC=\"a.gif\">", "<IMG SRC=\"/img/a.gif\">"},
                 {"<IMG src = \"b.gif\">", "<IMG src = \"/img/b.gif\">"},
                 {"<IMG SRC=\"/c.gif\">", "<IMG SRC=\"/c.gif\">"},
                 {"<IMG SRC=\"HTTP://x/d.gif\">", "<IMG SRC=\"HTTP://x/d.gif\">"},
                 {"<IMG SRC=\"\">", "<IMG SRC=\"\">"}};
  for (const auto& c : kImages) {
    prString tag(c.tag);
    // The return value tells whether the tag was changed, so it is derived from comparing the two
    // columns.
    EXPECT_EQ(std::string(c.out) != c.tag, t.AddImageDirectory(tag)) << c.tag;
    EXPECT_EQ(c.out, std::string(tag)) << c.tag;
  }

  prString links;
  t.AddFullTextLink("http://a/1", "One");
  t.AddFullTextLink("http://a/2", "Two");
  t.AppendFullTextLinks(links);
  EXPECT_EQ(
      "<A HREF=\"http://a/1\" TARGET=\"link\" onClick=\"window.open('','link')\">\n"
      "<IMG SRC=\"/img/linkto.gif\" BORDER=0 ALIGN=ABSBOTTOM ALT=\"Click here to display full "
      "text\">\n"
      "One</A>\n <A HREF=\"http://a/2\" TARGET=\"link\" onClick=\"window.open('','link')\">\n"
      "<IMG SRC=\"/img/linkto.gif\" BORDER=0 ALIGN=ABSBOTTOM ALT=\"Click here to display full "
      "text\">\n"
      "Two</A>\n",
      std::string(links));
  // Two links reach a threshold of 2, so the same links, still held by t, now come out as a
  // selection list instead of anchors.
  t.SetLinkSelectThreshold(2);
  links = "";
  t.AppendFullTextLinks(links);
  EXPECT_NE(std::string(links).find("<SELECT NAME=\"slsel"), std::string::npos);
  EXPECT_NE(std::string(links).find("<OPTION VALUE=\"http://a/2\">Two\n</SELECT>\n"),
            std::string::npos);
}

TEST_F(TemplatePage, AFieldWithoutApplicationValueHasItsOwnContentName) {
  core_Field field(nullptr);
  field.SetField("TI");
  EXPECT_EQ("", std::string(www_Template::GetContentType(field)));
  // With no application value to go by, the field's own name serves as content name and the type
  // stays empty.
  EXPECT_EQ("TI", std::string(www_Template::GetContentField(field)));
}

TEST_F(TemplatePage, PublicIdentifiersPointBackIntoTheSession) {
  Set("SERVER_NAME", "localhost:8000");
  Set("SCRIPT_NAME", "nimbal");
  Set("QX.USERNUMBER.P", "42");
  prString text(
      "<!DOCTYPE toc PUBLIC \"-//QX//DTD TOC//EN\"><!DOCTYPE x PUBLIC \"other\">"
      "<!DOCTYPE y PUBLIC \"-//QX//DTD TOC//EN\" \"given.dtd\">");
  // Only the first declaration gains an address: the second has a foreign identifier and the third
  // already names its file. The address is built from the server, script and user number variables
  // and the database name passed in.
  www_Template::RewritePublicIdentifiers(&session_, "DB1", text, nullptr, nullptr);
  EXPECT_EQ(
      "<!DOCTYPE toc PUBLIC \"-//QX//DTD TOC//EN\" \"http://localhost:8000/nimbal?"
      "qx.usernumber.p=42&url=cmd&qx.url.p=I(DB1)W(qxtoc.dtd)\" >"
      "<!DOCTYPE x PUBLIC \"other\"><!DOCTYPE y PUBLIC \"-//QX//DTD TOC//EN\" \"given.dtd\">",
      std::string(text));
  // On the public address when one is set, with no "//" after it.
  Set("www.public_url", "https://lib.example.org");
  // The script name now brings its own slashes at both ends, whereas "nimbal" above had none;
  // either way exactly one slash joins it to the host.
  Set("SCRIPT_NAME", "/nimbal/");
  prString again("<!DOCTYPE toc PUBLIC \"-//QX//DTD TOC//EN\">");
  www_Template::RewritePublicIdentifiers(&session_, "DB1", again, nullptr, nullptr);
  EXPECT_EQ(
      "<!DOCTYPE toc PUBLIC \"-//QX//DTD TOC//EN\" \"https://lib.example.org/nimbal/?"
      "qx.usernumber.p=42&url=cmd&qx.url.p=I(DB1)W(qxtoc.dtd)\" >",
      std::string(again));
}

}  // namespace
