// The logout macro: which variables a logout keeps.
#include <string>

#include "tests/user/macro/MacroFixture.h"

namespace {

class Logout : public MacroFixture {};

TEST_F(Logout, DeletesPersistentQxVariablesButKeepsFormAndLoginSettings) {
  // Names that start with "qx." and end in ".p", in any letter case, are deleted unless excepted.
  // "qx.session.pp" and "QX.NOTPERSISTENT" lack the ending and "other.p" the start.
  // QX.FORM.START.P is an exception by itself, since qx.form.firsttime.p goes.
  const struct {
    const char* name;
    bool kept;
  } kCases[] = {
      {"QX.DBID.P", false},      {"qx.color.p", false},
      {"QX.FORM.START.P", true}, {"qx.login.form.used.p", true},
      {"QX.KEEPME.P", true},     {"QX.NOTPERSISTENT", true},
      {"other.p", true},         {"qx.form.firsttime.p", false},
      {"qx.session.pp", true},   {"Qx.Mixed.Case.P", false},
  };
  // Names in the list are separated by commas, may follow a blank and match in any case; one that
  // is not set, such as QX.NOTLISTED.P, does no harm.
  session_.StoreItem("qx.login.preserve.p", "QX.NOTLISTED.P, qx.keepme.p");
  for (const auto& c : kCases) session_.StoreItem(c.name, "v");

  EXPECT_EQ("", Expand("[QX_MACRO]qx.qdb.logout[/QX_MACRO]"));

  for (const auto& c : kCases) {
    EXPECT_EQ(c.kept, session_.GetItem(c.name) != nullptr) << c.name;
  }
  EXPECT_TRUE(session_.ShutdownRequested());
}

TEST_F(Logout, PreserveListCanKeepTheDatabaseChoice) {
  session_.StoreItem("QX.DBID.P", "opera");
  session_.StoreItem("qx.login.preserve.p", "QX.DBID.P");
  Expand("[QX_MACRO]qx.qdb.logout[/QX_MACRO]");
  // The name is deleted by default, as the table above shows, so its survival is due to the list.
  ASSERT_NE(nullptr, session_.GetItem("QX.DBID.P"));
  EXPECT_STREQ("opera", session_.GetItem("QX.DBID.P"));
}

}  // namespace
