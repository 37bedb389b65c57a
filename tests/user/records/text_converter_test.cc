// Record text: escaping before markup, the escape codes, web addresses,
// hotlinks, plain text, word wrap, the text layout macros and the
// guide-topic codes.
#include <gtest/gtest.h>

#include <string>

#include "coreapi/core_Help.h"
#include "tests/user/records/RecordFixture.h"
#include "user/records/www_CodePage.h"
#include "user/records/www_TermLinks.h"
#include "user/records/www_TextConverter.h"

namespace {

// Feeds record text with escape codes, each this byte and a code character, to the converter and
// compares the exact result. Html() keeps the order the converter relies on: data is escaped first
// and codes become markup second, so tags in the data stay text. Tests that depend on settings use
// the session of RecordSite; the others pass a null session. The byte is a string of its own
// because a hex escape in C++ takes in all hex digits that follow, so "\x1bE" would be read as one
// number.
const std::string E = "\x1b";

std::string Html(const std::string& text, const std::string& type = "", bool fullText = false) {
  // The PRE state is static and outlives a converter, so a block left open by one case would
  // change the next.
  www_TextConverter::ResetPreState();
  www_TextConverter c(nullptr);
  std::string work = www_TextConverter::HtmlEscape(text);
  return c.FormatHtml(work, type, fullText);
}

struct Case {
  const char* what;
  std::string text;
  std::string type;
  std::string html;
};

TEST(TextConverter, EscapeCodesAndData) {
  // Some rules shown here: a final line feed is dropped, and a content type keeps line feeds
  // instead of writing BR. A full stop ending a sentence stays outside the link. An address ends
  // at an escaped quote, since escaping has already turned the quote into an entity when addresses
  // are looked for.
  const Case cases[] = {
      {"markup in data is text", "a & b <i>c</i>", "", "a &amp; b &lt;i&gt;c&lt;/i&gt;"},
      {"a macro marker shows and never runs", "[QX_MACRO]QX.EXIT.NOW[/QX_MACRO]", "",
       "&#91;QX_MACRO]QX.EXIT.NOW&#91;/QX_MACRO]"},
      {"highlight", "the " + E + "Hcat" + E + "h sat", "", "the <b>cat</b> sat"},
      {"unclosed highlight closes at the end", E + "Hcat", "", "<b>cat</b>"},
      {"highlight in plain text has no bold", E + "Hcat" + E + "h", "text/plain", "cat"},
      {"italic, underline, center", E + "Ii" + E + "i" + E + "Uu" + E + "u" + E + "^c" + E + "[",
       "", "<i>i</i><u>u</u><center>c</center>"},
      {"line feeds, the last dropped", "a\nb\n", "", "a<BR>b"},
      {"line feeds with a content type", "a\nb", "text/plain", "a\nb"},
      {"heading with an anchor", E + "E Title " + E + "e", "",
       "<H4><A NAME=\"Title\"></A> Title </H4>"},
      {"heading name is escaped", E + "E\"><script>" + E + "e", "",
       "<H4><A NAME=\"&quot;&gt;&lt;script&gt;\"></A>&quot;&gt;&lt;script&gt;</H4>"},
      {"heading skipped with a content type", "x" + E + "Ehead" + E + "ey", "text/plain", "xy"},
      {"unknown codes are dropped", "a" + E + "Zb", "", "ab"},
      {"skipped span", "a" + E + "\xe0hidden" + E + "\xefz", "", "az"},
      {"web address without its full stop", "See http://example.org/a.html.", "",
       "See <A HREF=\"http://example.org/a.html\"TARGET=\"link\" "
       "onClick=\"window.open('','link')\">http://example.org/a.html</A>."},
      {"https is linked too", "https://x.org", "",
       "<A HREF=\"https://x.org\"TARGET=\"link\" onClick=\"window.open('','link')\">"
       "https://x.org</A>"},
      {"an address stops at an escaped quote", "http://x.org/\"onmouseover=\"alert(1)", "",
       "<A HREF=\"http://x.org/\"TARGET=\"link\" onClick=\"window.open('','link')\">"
       "http://x.org/</A>&quot;onmouseover=&quot;alert(1)"},
      {"javascript is never a link", "javascript://alert(1)", "", "javascript://alert(1)"},
      {"no host, no link", "http://", "", "http://"},
      {"html text is escaped too, and gets no address links", "<a href=x>y</a> http://x.org",
       "text/html", "&lt;a href=x&gt;y&lt;/a&gt; http://x.org"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.html, Html(c.text, c.type)) << c.what;
}

TEST(TextConverter, TextWithAnchorsGetsNoAddressLinks) {
  // Field text that holds an anchor tag of its own (escaped, as data).
  www_TextConverter c(nullptr);
  // The text goes in without HtmlEscape, so the converter meets a real anchor tag. The plain
  // address after it must then stay unlinked.
  std::string out = c.FormatHtml("<A HREF=x>y</A> http://x.org", "", false);
  EXPECT_EQ(std::string::npos, out.find("TARGET=\"link\"")) << out;
}

TEST(TextConverter, SpecialModeValuesAndBlocks) {
  www_TextConverter::ResetPreState();
  // Bytes 0xf0 and 0xff enclose the code that opens or closes the block. Inside it the line feed
  // stays a line feed, as PRE shows it.
  EXPECT_EQ("<PRE>a\nb</PRE>",
            Html(E + "\xf0" + E + "W" + E + "\xff" + "a\nb" + E + "\xf0" + E + "w" + E + "\xff"));
  // The closing code must bring the shared count back to zero.
  EXPECT_EQ(0u, www_TextConverter::PreCount());
}

TEST(TextConverter, PlainTextDropsCodesAndKeepsHotlinkPrompts) {
  www_TextConverter c(nullptr);
  std::string text =
      "A " + E + "Hcat" + E + "h\n" + E + "\xf0" + E + "LP(Smith, John)F(x)" + E + "l" + E + "\xff";
  // The highlight codes vanish, the line feed gains a carriage return, and of the hotlink the
  // prompt in P() is kept, not the field in F().
  EXPECT_EQ("A cat\r\nSmith, John", c.PlainText(text));
  // An unterminated hotlink ends the text.
  EXPECT_EQ("A ", c.PlainText("A " + E + "LP(x)"));
}

TEST(TextConverter, SafeUrls) {
  for (const char* good : {"http://x.org/a?b=c&d", "https://x", "ftp://f", "mailto:a@b",
                           "img/x.gif", "/holdings?id=1"})
    EXPECT_TRUE(www_TextConverter::IsSafeUrl(good)) << good;
  // The scheme is refused in any mix of case, and also with a tab inside it, since browsers drop
  // tabs from addresses. Quotes and blanks are refused because they could end the attribute.
  for (const char* bad : {"javascript:alert(1)", "JavaScript:x", "data:text/html,x", "vbscript:x",
                          "http://x\" onclick=\"y", "http://x y", "", "java\tscript:x"})
    EXPECT_FALSE(www_TextConverter::IsSafeUrl(bad)) << bad;
}

TEST(TextConverter, EscapeRoundTrip) {
  std::string text = "a&b<c>\"d'[e]";
  // The ampersand is in the text because escaping produces ampersands of its own; both directions
  // must treat each one once.
  EXPECT_EQ(text, www_TextConverter::HtmlUnescape(www_TextConverter::HtmlEscape(text)));
}

TEST(TextConverter, CodePage437) {
  // The literals are split before "a", which would otherwise be read as another hex digit.
  EXPECT_EQ(
      "caf\xc3\xa9 \xc3\x87"
      "a",
      www_CodePage437ToUtf8("caf\x82 \x80"
                            "a"));
  // Line-drawing characters become plain look-alikes: corners a plus sign, the horizontal line a
  // hyphen.
  EXPECT_EQ("+-+\xc2\xa6", www_CodePage437ToUtf8("\xda\xc4\xbf\xb3"));
  EXPECT_EQ("P_n\xc2\xb1\xc2\xa4", www_CodePage437ToUtf8("\x9e\xff\xfc\xf1\x0f"));
  EXPECT_EQ("plain ascii", www_CodePage437ToUtf8("plain ascii"));
}

TEST(TextConverter, GuideTopicCodes) {
  // Two digits in base 62, with z worth 61: "10" is 62, and "zz" is 61 * 62 + 61 = 3843. A bad
  // character or a single digit gives 0.
  EXPECT_EQ(1, www_DecodeGuideTopic("01"));
  EXPECT_EQ(62, www_DecodeGuideTopic("10"));
  EXPECT_EQ(3843, www_DecodeGuideTopic("zz"));
  EXPECT_EQ(0, www_DecodeGuideTopic("!a"));
  EXPECT_EQ(0, www_DecodeGuideTopic("1"));
  for (long n : {0L, 1L, 61L, 62L, 1234L, 3843L})
    EXPECT_EQ(n, core_DecodeGuideTopic(core_EncodeGuideTopic(n).c_str()));
}

TEST(TextConverter, TermSearchText) {
  // With the last argument false, the comma and the full stop after an initial are removed, while
  // apostrophe and hyphen stay. With true, the stops in "J.S." are kept.
  EXPECT_EQ("\"Smith John\" in AU", www_TermSearchText("Smith, John", "AU", false));
  EXPECT_EQ("\"O'Brien-Kelly J\" in AU", www_TermSearchText("O'Brien-Kelly, J.", "AU", false));
  EXPECT_EQ("\"J.S. Bach\" in AU", www_TermSearchText("J.S. Bach", "AU", true));
}

class Wrap : public record_test::RecordSite {};

TEST_F(Wrap, FoldsAtBlanksWithTwoBlankContinuations) {
  Set("qx.export.wordwrap", "1");
  Set("qx.record.linelength.p", "30");  // width 25
  std::string text = "one two three four five six seven eight nine ten eleven";
  std::string out = www_WordWrap(&session_, text);
  std::size_t start = 0;
  int lines = 0;
  while (start < out.size()) {
    std::size_t end = out.find("\r\n", start);
    std::string line =
        out.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // 27 is the width of 25 plus the two blanks that begin a continuation line.
    EXPECT_LE(line.size(), 27u) << line;
    if (lines > 0) {
      EXPECT_EQ(0u, line.find("  ")) << line;
    }
    ++lines;
    if (end == std::string::npos) break;
    start = end + 2;
  }
  // The text has 55 characters, so lines of 25 need at least three.
  EXPECT_GE(lines, 3);
  Set("qx.export.wordwrap", "0");
  EXPECT_EQ(text, www_WordWrap(&session_, text));
}

// A full-text field's link-resolver links: image links below the
// minimum, a selection box from it on; only safe addresses are linked.
TEST_F(Wrap, LinkResolverLinks) {
  // Builds n links with numbered addresses and prompts, then converts them as full text.
  auto links = [&](int n, const char* target) {
    std::string text;
    for (int i = 1; i <= n; ++i) {
      std::string resolver = "<IMG SRC=\"r.gif\">";
      // The number before the comma is the length of the raw image tag, 17, counted before
      // HtmlEscape makes the tag longer.
      text += E + "\xf0" + E + "LT(42)G(" + target + std::to_string(i) + ")P(Full text " +
              std::to_string(i) + ")" + E + "\xa3" + std::to_string(resolver.size()) + "," +
              resolver + E + "l" + E + "\xff";
    }
    www_TextConverter c(nullptr);
    c.SetSession(&session_);
    return c.FormatHtml(www_TextConverter::HtmlEscape(text), "", true, "FT");
  };
  std::string two = links(2, "http://r.example.org/");
  // Each image link carries this alignment once, so the count is the number of links.
  EXPECT_EQ(2u, [&] {
    std::size_t k = 0;
    for (std::size_t at = two.find("ALIGN=ABSBOTTOM"); at != std::string::npos;
         at = two.find("ALIGN=ABSBOTTOM", at + 1))
      ++k;
    return k;
  }()) << two;
  EXPECT_NE(std::string::npos, two.find("<A HREF=\"http://r.example.org/1\" TARGET=\"link\""))
      << two;
  EXPECT_EQ(std::string::npos, two.find("<SELECT")) << two;
  // Three links are enough for the selection box.
  std::string three = links(3, "http://r.example.org/");
  EXPECT_NE(std::string::npos, three.find("<SELECT NAME=\"slsel")) << three;
  EXPECT_NE(std::string::npos, three.find("<OPTION VALUE=\"http://r.example.org/3\">Full text 3\n"))
      << three;
  std::string bad = links(1, "javascript:alert");
  // Even the text of a refused address must not appear.
  EXPECT_EQ(std::string::npos, bad.find("javascript")) << bad;
  // In this format three links still give no selection box.
  Set("QX.FULCRUM.FORMAT", "TEXT");
  EXPECT_EQ(std::string::npos, links(3, "http://r.example.org/").find("<SELECT"));
}

TEST_F(Wrap, AddSpacesAndWrapLine) {
  Set("list.a", "AU,TI,PY");
  Set("list.b", "AU|TI");
  Set("list.c", "plain");
  EXPECT_EQ("AU, TI, PY", Expand("[QX_MACRO]QX.ADDSPACES MACRO=\"list.a\"[/QX_MACRO]"));
  // A bar is replaced by a comma and a blank; a value with neither separator comes back unchanged.
  EXPECT_EQ("AU, TI", Expand("[QX_MACRO]QX.ADDSPACES MACRO=\"list.b\"[/QX_MACRO]"));
  EXPECT_EQ("plain", Expand("[QX_MACRO]QX.ADDSPACES MACRO=\"list.c\"[/QX_MACRO]"));
  Set("long", "aaaa-bbbb-cccc-dddd");
  // Each group with its hyphen is five characters, so a blank follows each hyphen. Without LENGTH
  // the 19 characters stay whole.
  EXPECT_EQ("aaaa- bbbb- cccc- dddd",
            Expand("[QX_MACRO]QX.WRAPLINE MACRO=\"long\" LENGTH=\"5\"[/QX_MACRO]"));
  EXPECT_EQ("aaaa-bbbb-cccc-dddd", Expand("[QX_MACRO]QX.WRAPLINE MACRO=\"long\"[/QX_MACRO]"));
}

}  // namespace
