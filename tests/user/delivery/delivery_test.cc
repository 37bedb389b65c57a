// Document delivery: which files are providers, their display order, the
// record conditions, the order link, the methods, the settings a page may
// read, and the logged-in user's own provider files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "coreapi/core_Database.h"
#include "coreapi/core_Record.h"
#include "tests/user/SiteFixture.h"
#include "user/delivery/DD.h"

namespace {

// A refusal shows as an empty string, not as an error. The suffix is matched without regard to
// case, so x.CFG gives x, and what stands before it must be a plain name: a.cfg.cfg would leave
// a.cfg, and "a b.cfg" would leave a blank inside, so both are refused.
TEST(ProviderFiles, OnlyANameEndingInOneCfgIsAProvider) {
  const struct {
    const char* file;
    const char* name;
  } kCases[] = {{"x.cfg", "x"}, {"x.CFG", "x"},  {"x.cfg.bak", ""},     {"a.cfg.cfg", ""},
                {".cfg", ""},   {"a b.cfg", ""}, {"lib-2.cfg", "lib-2"}};
  for (const auto& c : kCases) EXPECT_STREQ(c.name, ProviderNameOf(c.file)) << c.file;
}

// A test first writes its provider files and then calls Load, which reads the directory afresh. A
// file written after Load has no effect until the next Load.
class Delivery : public SiteFixture {
 protected:
  // The accounts file is made first because its path goes into the site's settings. The database
  // has the id ONE but the set id BOOKS, and it is the set id that the included and excluded lists
  // in the condition test are compared with.
  void SetUp() override {
    std::string accounts = MakeAccounts({{"reader", {}}});
    std::filesystem::create_directories(dir_ / "dd/providers");
    MakeSite(
        {{"one.qdb", dbclient_test::Definition("ONE", "setid = BOOKS\n"), dbclient_test::kRecords}},
        "www.connection.accounts_file=" + accounts + "\n");
  }
  void Provider(const std::string& name, const std::string& text) {
    session_test::WriteFile(dir_ / ("dd/providers/" + name), text);
  }
  // Both template names are stored here because LoadProviders yields no providers when they are
  // missing, as the last test shows. The argument is the comma-separated ranking and may stay
  // empty.
  DD& Load(const std::string& sorted = "") {
    www_Variables config;
    config.StoreItem("DD.ROOT.SPEC.DIRECTORY.P", (dir_ / "dd").c_str());
    config.StoreItem("DD.TEMPLATE.CHOICE.P", "ddchoice.htm");
    config.StoreItem("DD.TEMPLATE.EDIT.P", "ddorder.htm");
    config.StoreItem("dd.provider.show.sorted.p", sorted.c_str());
    // This destroys the manager of an earlier Load, so references and provider pointers taken from
    // that one must not be used afterwards.
    dd_ = std::make_unique<DD>();
    dd_->LoadProviders(config);
    return *dd_;
  }
  // The first record of the database: AN A1, AU "Smith, John", PY 1988.
  core_Record& Record() {
    Login("reader", "right-pw");
    Set("qx.dbid.p", "ONE");
    core_Database* db = session_.GetDatabaseSet();
    // An ASSERT macro returns without a value, which a function returning a reference cannot do.
    // The failure is therefore only recorded, and the caller gets the default-constructed record.
    if (!db) ADD_FAILURE() << "no database";
    if (!db) return record_;
    record_ = core_Record(db->GetMember(0), 1);
    record_.SetFieldList("*A");
    return record_;
  }
  std::unique_ptr<DD> dd_;
  core_Record record_;
};

TEST_F(Delivery, RankedProvidersComeFirstInTheirOrder) {
  for (const char* n : {"alpha.cfg", "beta.cfg", "gamma.cfg"})
    Provider(n, "DD.PROVIDER.IMAGE.P=i\n");
  // The ranking is the reverse of alphabetical order, so the result cannot come from sorting by
  // name. The unranked beta follows the ranked two, and each provider's index is its position
  // after the ordering.
  DD& dd = Load("gamma,alpha");
  ASSERT_EQ(3, dd.Count());
  const char* kOrder[] = {"gamma", "alpha", "beta"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(kOrder[i], dd.GetProvider(i)->GetName());
    EXPECT_EQ(i, dd.GetProvider(i)->GetIndex());
  }
  // The valid indexes are 0 to 2, and the one just past the end gives null.
  EXPECT_EQ(nullptr, dd.GetProvider(3));
}

TEST_F(Delivery, RecordConditionsDecideWhoCanSupply) {
  // The record has AU "Smith, John" and PY 1988 but no ED. A colon joins alternative fields, so
  // one match in AU is enough whichever side it stands on. The {{ operator looks for a part of the
  // value and ignores case, and !{ is its opposite. A bare field name asks whether the field is
  // present, so AU passes and ED fails. A condition that is empty or names no field fails. Set ids
  // ignore case too but must match whole: BOOKSHOP neither excludes nor includes BOOKS.
  const struct {
    const char* check;
    const char* extra;
    bool can;
  } kCases[] = {
      {"AU:ED{{smith", "", true},
      {"ED:AU{{SMITH", "", true},
      {"PY==1988", "", true},
      {"PY==1999", "", false},
      {"PY!=1999,AU", "", true},
      {"AU!{smith", "", false},
      {"==x", "", false},
      {"ED", "", false},
      {"", "", false},
      {"AU", "DD.DATABASES.EXCLUDED.P=BOOKS\n", false},
      {"AU", "DD.DATABASES.INCLUDED.P=OTHER\n", false},
      {"AU", "DD.DATABASES.INCLUDED.P=papers,books\n", true},
      {"AU", "DD.DATABASES.EXCLUDED.P=BOOKSHOP\n", true},
      {"AU", "DD.DATABASES.INCLUDED.P=BOOK,BOOKSHOP\n", false},
  };
  core_Record& record = Record();
  // The expected results in the table rest on this value, so the test stops here if the record is
  // not the one assumed.
  ASSERT_STREQ("Smith, John", record["AU"].GetAll(nullptr));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.check);
    // The same file is rewritten on each turn, which keeps the provider count at one and lets
    // index 0 stand for the case under test.
    Provider("p.cfg",
             std::string("DD.DATABASES.FIELDS.TO.CHECK.P=\"") + c.check + "\"\n" + c.extra);
    DD& dd = Load();
    ASSERT_EQ(1, dd.Count());
    EXPECT_EQ(c.can, dd.GetProvider(0)->canOrderFullText(session_, record));
  }
}

TEST_F(Delivery, TheOrderLinkLeadsToTheFormOrToTheChoice) {
  Provider("a.cfg",
           "DD.DATABASES.FIELDS.TO.CHECK.P=AU\nDD.PROVIDER.DISPLAY.TEXT.P=Alpha Library\n"
           "DD.DELIVERY.METHOD0.NAME.P=By mail\nDD.DELIVERY.METHOD0.TEMPLATE.P=ddmail.htm\n");
  core_Record& record = Record();
  DD& dd = Load();
  prString out;
  // One provider that can supply, with one method, leaves nothing to choose, so the link goes
  // straight to the order form. The order value joins its parts with bars and writes blanks as
  // %20.
  ASSERT_TRUE(dd.BuildOrderLink(session_, record, out));
  EXPECT_STREQ("qx.nextform=ddorder.htm&qx.order.value=Alpha%20Library|0|By%20mail|ddmail.htm|0",
               out);
  // With a second able provider the user has to choose, so the link names the choice template and
  // carries no order value.
  Provider("b.cfg", "DD.DATABASES.FIELDS.TO.CHECK.P=AU\nDD.DELIVERY.METHOD0.NAME.P=Fax\n");
  DD& two = Load();
  ASSERT_TRUE(two.BuildOrderLink(session_, record, out));
  EXPECT_STREQ("qx.nextform=ddchoice.htm", out);
  // Now neither provider will do: the first one's condition fails because PY is 1988, and the
  // second one's condition holds but its file defines no method.
  Provider("a.cfg", "DD.DATABASES.FIELDS.TO.CHECK.P=PY==1999\n");
  Provider("b.cfg", "DD.DATABASES.FIELDS.TO.CHECK.P=AU\n");
  DD& none = Load();
  // The marker proves that a failed call leaves the caller's string alone.
  out = "unchanged";
  EXPECT_FALSE(none.BuildOrderLink(session_, record, out));
  EXPECT_STREQ("unchanged", out);
}

TEST_F(Delivery, MethodsEndAtTheFirstGapAndAddressesAreCut) {
  Provider("m.cfg",
           "DD.DELIVERY.METHOD0.NAME.P=Mail\nDD.DELIVERY.METHOD0.ADDRESS1.P="
           "0123456789012345678901234567890123456789\n"
           "DD.DELIVERY.METHOD0.BLANK.FIELDS.P=A,B\n"
           "DD.DELIVERY.METHOD2.NAME.P=Never\n");
  // Numbering starts at 0, so a file that defines only METHOD1 has its gap at the very start and
  // ends up with no methods.
  Provider("n.cfg", "DD.DELIVERY.METHOD1.NAME.P=Orphan\n");
  DD& dd = Load();
  DeliveryProvider* m = dd.FindProvider("m");
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(1, m->GetMethodCount());
  // Forty digits go in and 33 characters come out: three runs of 0 to 9 and then 012.
  EXPECT_STREQ("012345678901234567890123456789012", *m->GetMethod(0)->GetAddress(1));
  // Address numbers start at 1, and 6 lies beyond the last slot, which gives null rather than an
  // empty string.
  EXPECT_EQ(nullptr, m->GetMethod(0)->GetAddress(6));
  EXPECT_EQ(0, dd.FindProvider("n")->GetMethodCount());
  // Both variables are filled first, so finding them empty afterwards shows that ClearBlankFields
  // went through the whole comma-separated list in BLANK.FIELDS.
  Set("A", "x");
  Set("B", "y");
  m->GetMethod(0)->ClearBlankFields(session_);
  EXPECT_EQ("", Var("A"));
  EXPECT_EQ("", Var("B"));
}

TEST_F(Delivery, APageReadsOnlyPublicSettings) {
  Provider("s.cfg",
           "DD.PROVIDER.DISPLAY.TEXT.P=Shown\nDD.PROVIDER.ACCOUNT.PASSWORD.P=hunter2\n"
           "DD.PROVIDER.FTP.PATH.P=/srv/x\nDD.PROVIDER.PHONE.P=555\nDD.PROVIDER.FAX.P=556\n"
           "DD.PROVIDER.PUBLIC.KEYS.P=DD.PROVIDER.PHONE.P,DD.PROVIDER.ACCOUNT.PASSWORD.P\n");
  // The pointer stays valid because the fixture keeps the manager until the next Load.
  DeliveryProvider* p = Load().FindProvider("s");
  ASSERT_NE(nullptr, p);
  // The display text is public without being listed, and the phone number becomes public through
  // PUBLIC.KEYS, whatever the case of the name asked for. The fax number is not listed and stays
  // hidden. Listing the password does not open it: that refusal outranks the supplier's own list.
  EXPECT_TRUE(p->IsPublicKey("DD.PROVIDER.DISPLAY.TEXT.P"));
  EXPECT_TRUE(p->IsPublicKey("dd.provider.phone.p"));
  EXPECT_FALSE(p->IsPublicKey("DD.PROVIDER.FAX.P"));
  EXPECT_FALSE(p->IsPublicKey("DD.PROVIDER.ACCOUNT.PASSWORD.P"));
  EXPECT_FALSE(p->IsPublicKey("DD.PROVIDER.FTP.PATH.P"));
  EXPECT_FALSE(p->IsPublicKey("DD.ROOT.SPEC.DIRECTORY.P"));
}

TEST_F(Delivery, OnlyTheLoggedInUsersFilesOverrideAProvider) {
  Provider("p.cfg", "DD.PROVIDER.DISPLAY.TEXT.P=Plain\n");
  std::filesystem::create_directories(dir_ / "dd/users/reader");
  session_test::WriteFile(dir_ / "dd/users/reader/p.cfg", "DD.PROVIDER.DISPLAY.TEXT.P=Mine\n");
  // The user has a q.cfg but there is no provider q, so this file must not create one.
  session_test::WriteFile(dir_ / "dd/users/reader/q.cfg", "DD.PROVIDER.DISPLAY.TEXT.P=None\n");
  // A user name of ".." would lead from dd/users back to dd and pick up this file. The text
  // Escaped would then replace Plain.
  session_test::WriteFile(dir_ / "dd/p.cfg", "DD.PROVIDER.DISPLAY.TEXT.P=Escaped\n");
  DD& dd = Load();
  dd.LoadUserConfig(prString((dir_ / "dd").c_str()), "..");
  dd.LoadUserConfig(prString((dir_ / "dd").c_str()), "");
  EXPECT_STREQ("Plain", dd.FindProvider("p")->GetDisplayText());
  dd.LoadUserConfig(prString((dir_ / "dd").c_str()), "reader");
  EXPECT_STREQ("Mine", dd.FindProvider("p")->GetDisplayText());
  EXPECT_EQ(nullptr, dd.FindProvider("q"));
}

TEST_F(Delivery, WithoutARootOrAChoiceTemplateThereAreNoProviders) {
  Provider("p.cfg", "DD.PROVIDER.DISPLAY.TEXT.P=Plain\n");
  // Load would store the template names, so this test builds its own settings with the root alone.
  // The provider file does exist, which means the count of zero comes from the missing templates.
  www_Variables config;
  config.StoreItem("DD.ROOT.SPEC.DIRECTORY.P", (dir_ / "dd").c_str());
  DD dd;
  dd.LoadProviders(config);
  EXPECT_EQ(0, dd.Count());
}

}  // namespace
