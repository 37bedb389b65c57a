// The index page and the guide pages of the demo site, through the whole
// chain: browser request, daemon, session process, databases.
#include <string>
#include <vector>

#include "tests/e2e/site/DemoRun.h"

namespace {

using demo_run::Between;

class IndexPages : public demo_run::DemoRun {
 protected:
  // The terms of the index window a page shows, in order.
  static std::vector<std::string> Terms(const std::string& page) {
    std::vector<std::string> terms;
    std::string rest = page;
    for (std::size_t at = rest.find("<label for=\"fsiterm"); at != std::string::npos;
         at = rest.find("<label for=\"fsiterm", at + 1)) {
      std::size_t open = rest.find('>', at) + 1;
      terms.push_back(rest.substr(open, rest.find("</label>", open) - open));
    }
    return terms;
  }
  std::string Browse(const std::string& user, const std::string& fields) {
    return Form(user, fields);
  }
};

TEST_F(IndexPages, TheAuthorIndexPagesBackwardAndForwardAcrossBothEnds) {
  std::string user = LoggedIn("OPERA");
  std::string page = Browse(user,
                            "QX.FSI.FIELDS.P=AU&QX.FSI.TERM.P=verdi&qx.nextform=browse.htm+"
                            "action%3D%27fsi.go%27");
  std::vector<std::string> window = Terms(page);
  ASSERT_EQ(window.size(), 13u) << page;  // from the word before "verdi" to the end
  EXPECT_EQ(window[0], "Vanconti, Carlotta.");
  EXPECT_EQ(window[1], "Verdi, Giuseppe, 1813-1901.");
  EXPECT_EQ(window.back().substr(0, 2), "Zu");  // a combining accent follows
  EXPECT_NE(window.back().find("ccoli, Luciano, 1868-1929. [from old catalog]"), std::string::npos);
  // Its count: two records.
  EXPECT_NE(page.find("Verdi, Giuseppe, 1813-1901.</label></td><td>2</td>"), std::string::npos)
      << page;

  // Backward: the 20 terms before the window, then on to the start.
  std::string back =
      Browse(user, "QX.FSI.TERM.P=&qx.nextform=browse.htm+action%3D%27fsi.previous%27");
  std::vector<std::string> before = Terms(back);
  ASSERT_EQ(before.size(), 20u) << back;
  EXPECT_EQ(before.back(), "Tripp, Aili Mari.");
  std::string first;
  for (int i = 0; i < 8; ++i) {
    first = Browse(user, "QX.FSI.TERM.P=&qx.nextform=browse.htm+action%3D%27fsi.previous%27");
  }
  ASSERT_FALSE(Terms(first).empty()) << first;
  EXPECT_EQ(Terms(first)[0].rfind("Alterini, Atilio An", 0), 0u) << first;
  // Forward from the start, page by page, to the end, where it stays.
  std::string last;
  for (int i = 0; i < 8; ++i) {
    last = Browse(user, "QX.FSI.TERM.P=&qx.nextform=browse.htm+action%3D%27fsi.next%27");
  }
  ASSERT_FALSE(Terms(last).empty()) << last;
  EXPECT_EQ(Terms(last).back(), window.back());
  std::string past = Browse(user, "QX.FSI.TERM.P=&qx.nextform=browse.htm+action%3D%27fsi.next%27");
  EXPECT_EQ(Terms(past), Terms(last));
}

TEST_F(IndexPages, ChosenTermsBecomeASearchLimitedToTheIndexField) {
  std::string user = LoggedIn("OPERA");
  Browse(user,
         "QX.FSI.FIELDS.P=AU&QX.FSI.TERM.P=verdi&qx.nextform=browse.htm+action%3D%27fsi.go%27");
  std::string page = Browse(user,
                            "qx.fsi.chosen%7C=%2527Verdi%252C%2520Giuseppe%252C%25201813-1901.%2527"
                            "&qx.nextform=fsisearch.htm");
  EXPECT_NE(page.find("value=\"('Verdi, Giuseppe, 1813-1901.' in AU )\""), std::string::npos)
      << page;
  // The search runs and finds the term's records.
  std::string search =
      Browse(user,
             "qx.nextform=search.htm&qx.search.field.p=&qx.search.words=%28%27Verdi%"
             "2C+Giuseppe%2C+1813-1901.%27+in+AU+%29");
  EXPECT_NE(search.find("<span id=\"hits\">2</span> records found"), std::string::npos) << search;
}

TEST_F(IndexPages, TheGuideListsItsTopicsAndATopicShowsItsText) {
  std::string user = LoggedIn("OPERA");
  std::string guide = Page(user, "guide.htm");
  EXPECT_NE(guide.find("Opera Collection (Library of Congress sample records)"), std::string::npos)
      << guide;
  EXPECT_NE(guide.find("<td>Searching the catalogue</td>"), std::string::npos) << guide;
  std::string link = "qx.nextform=dbutext.htm&qx.dbid.p=OPERA&qx.guide.topic=2&qx.guide.dbid.p=";
  EXPECT_NE(guide.find(link + "\" TARGET=\"text\">Combining searches</A>"), std::string::npos)
      << guide;
  EXPECT_NE(guide.find("<iframe class=\"topic\" name=\"text\""), std::string::npos);
  std::string topic = Page(user, "dbutext.htm&qx.guide.topic=2");
  EXPECT_NE(topic.find("Join words with AND, OR and NOT"), std::string::npos) << topic;
  EXPECT_NE(Page(user, "dbutext.htm").find("Choose a topic of the guide."), std::string::npos);
}

}  // namespace
