// The two state texts and their files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/FaultInjection.h"
#include "tests/user/session/SessionTestSupport.h"
#include "user/session/www_Session.h"
#include "user/session/www_StateCipher.h"

using session_test::Exists;
using session_test::Mode;
using session_test::ReadFile;
using session_test::ScratchDir;
using session_test::WriteFile;

namespace {

// Checks how www_Session turns its items into a partial and a complete state text, keeps both in
// files and restores them, and how www_StateCipher seals the password they carry. The usual path
// is StoreItem, SaveState, then a new session or the same one emptied with SetConfig, the user
// number stored again, LoadState, and a look at the items. Several tests change the files or the
// settings between save and load, so the order of these calls is what they test. Get turns a null
// item into "<absent>", which keeps a missing item apart from an empty one.
std::string Get(www_Session& s, const char* name) {
  const char* v = s.GetItem(name);
  return v ? v : "<absent>";
}

// Each test gets its own directory, settings and session. The identity 7 and 42 gives the file
// names partial.7.42.state and complete.7.42.state used below.
class StateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The key file does not exist yet; saving a password creates it, and each test has its own
    // key.
    settings_.StoreItem("www.connection.state_key_file", (dir_ / "state.key").c_str());
    session_.SetSettings(&settings_);
    session_.SetStateIdentity(prString("7"), 42);
    directory_ = (dir_.path() + "/").c_str();
  }
  ScratchDir dir_;
  // Declared before the session, which is given a pointer to it, and therefore destroyed after it.
  www_Variables settings_;
  www_Session session_;
  prString directory_;
};

// One session holds all the names at once, and each is then looked up in both texts. The suffix
// counts in either case, while REMOTE_ADDR and QX.USERNAME are kept without one.
TEST(StateTexts, HoldPersistentAndAccountNamesOnly) {
  const struct {
    const char* name;
    const char* value;
    bool inPartial, inComplete;
  } kCases[] = {
      {"qx.dbid.p", "ERIC", true, true},
      {"QX.LIST.PP", "a,b", true, true},
      {"qx.usernumber.p", "42", false, true},
      {"REMOTE_ADDR", "127.0.0.1", true, true},
      {"QX.USERNAME", "reader", true, true},
      {"qx.thisform", "search.htm", false, false},  // not persistent
      {"qx.empty.p", "", false, false},             // persistent names need a value
      {"qx.help", "x", false, false},               // ".P" must end the name
  };
  www_Session s;
  for (const auto& c : kCases) s.StoreItem(c.name, c.value);
  // The empty argument means that no form carries any names, so nothing is held back on that
  // account.
  s.BuildStateTexts(prString());
  for (const auto& c : kCases) {
    // The search is case-sensitive, so names must also keep the spelling they were stored with.
    std::string pair = std::string(c.name) + "=";
    std::string partial = static_cast<const char*>(s.PartialState());
    std::string complete = static_cast<const char*>(s.CompleteState());
    EXPECT_EQ(c.inPartial, partial.find(pair) != std::string::npos) << c.name << " in " << partial;
    EXPECT_EQ(c.inComplete, complete.find(pair) != std::string::npos)
        << c.name << " in " << complete;
  }
  // The whole string is compared: of all the names only the user number becomes a hidden field,
  // the one persistent name with a value that the partial text leaves out.
  EXPECT_STREQ("<INPUT TYPE=\"HIDDEN\" NAME=\"qx.usernumber.p\" VALUE=\"42\">\n", s.HiddenFields());
}

TEST(StateTexts, FormCarriedNamesStayOutOfThePartialText) {
  www_Session s;
  s.StoreItem("qx.a.p", "1");
  s.StoreItem("qx.b.p", "2");
  s.StoreItem("qx.l.pp", "x,y,z");
  // The form offers qx.a.p whole and the items y and z of qx.l.pp. From x,y,z that leaves x, and
  // qx.b.p is not mentioned, so it stays as it was.
  s.BuildStateTexts(prString("qx.a.p,qx.l.pp=y|z"));
  std::string partial = static_cast<const char*>(s.PartialState());
  EXPECT_EQ(std::string::npos, partial.find("qx.a.p=")) << partial;
  EXPECT_NE(std::string::npos, partial.find("qx.b.p=2")) << partial;
  // Only the item the form does not offer stays, as a list to append to.
  EXPECT_NE(std::string::npos, partial.find("qx.l.pp.=x&")) << partial;
}

TEST_F(StateTest, PasswordIsNeverWrittenInTheClear) {
  session_.StoreItem("qx.usernumber.p", "42");
  session_.StoreItem("QX.PASSWORD", "s3cret-pw");
  ASSERT_TRUE(session_.SaveState(42, directory_));
  for (const char* kind : {"partial", "complete"}) {
    std::string file = dir_ / (std::string(kind) + ".7.42.state");
    std::string text = ReadFile(file);
    // Only a part of the password is searched for, so a cut or partly encoded copy would be found
    // as well.
    EXPECT_EQ(std::string::npos, text.find("s3cret")) << text;
    EXPECT_NE(std::string::npos, text.find("QX.PASSWORD=nmx1-")) << text;
    EXPECT_EQ(0600u, Mode(file));
  }
  EXPECT_EQ(0600u, Mode(dir_ / "state.key"));

  // A fresh session has nothing in memory, so the password can only come from the file, opened
  // with the key that the first session left on disk.
  www_Session next;
  next.SetSettings(&settings_);
  next.SetStateIdentity(prString("7"), 42);
  next.StoreItem("qx.usernumber.p", "42");
  next.LoadState(0, directory_);
  EXPECT_EQ("s3cret-pw", Get(next, "QX.PASSWORD"));
}

TEST_F(StateTest, PasswordUnderAnotherKeyIsDropped) {
  session_.StoreItem("QX.PASSWORD", "pw");
  session_.StoreItem("qx.usernumber.p", "42");
  ASSERT_TRUE(session_.SaveState(42, directory_));
  www_Variables other;
  // Same files and same identity, but a different key file, so the sealed password cannot be
  // opened.
  other.StoreItem("www.connection.state_key_file", (dir_ / "other.key").c_str());
  www_Session next;
  next.SetSettings(&other);
  next.SetStateIdentity(prString("7"), 42);
  next.StoreItem("qx.usernumber.p", "42");
  next.LoadState(0, directory_);
  // Empty rather than "<absent>": the item comes back without a value, and the sealed text does
  // not pass for a password.
  EXPECT_EQ("", Get(next, "QX.PASSWORD"));
}

TEST_F(StateTest, RestoreChoosesTextByUrlAndRequestWins) {
  session_.StoreItem("qx.usernumber.p", "42");
  session_.StoreItem("qx.dbid.p", "ERIC");
  session_.StoreItem("qx.name.p", "old");
  ASSERT_TRUE(session_.SaveState(42, directory_));
  const struct {
    const char* label;
    const char* url;
    const char* requestName;  // what the request itself sends for qx.name.p
    const char* name;
    const char* usernumberFromState;
  } kCases[] = {
      {"form submission keeps an omitted field", nullptr, nullptr, "old", "42"},
      {"form value wins", nullptr, "new", "new", "42"},
      {"link restores the complete text", "x", nullptr, "old", "42"},
  };
  for (const auto& c : kCases) {
    www_Session next;
    next.SetSettings(&settings_);
    next.SetStateIdentity(prString("7"), 42);
    // What the request sends is stored before LoadState, because the rule under test is that
    // restoring leaves existing items alone: "new" stays although the file says "old". Stored
    // afterwards, it would win in any case.
    next.StoreItem("qx.usernumber.p", "42");
    // A null in the table leaves the item out altogether, which is not the same as storing an
    // empty value.
    if (c.url) next.StoreItem("url", c.url);
    if (c.requestName) next.StoreItem("qx.name.p", c.requestName);
    next.LoadState(0, directory_);
    EXPECT_EQ(c.name, Get(next, "qx.name.p")) << c.label;
    EXPECT_EQ("ERIC", Get(next, "qx.dbid.p")) << c.label;
  }
}

// The session keeps what it wrote and takes it from memory while the file
// is as it left it; a file changed in any other way is read again.
TEST_F(StateTest, AFileChangedBehindTheSessionIsReadAgain) {
  const std::string partial = dir_ / "partial.7.42.state";
  const std::string complete = dir_ / "complete.7.42.state";
  const struct {
    const char* label;
    // Runs between the save and the restore, in place of whatever else might touch the files.
    std::function<void()> change;
    const char* expected;  // qx.name.p after the next restore
  } kCases[] = {
      {"untouched", [] {}, "old"},
      {"rewritten in place, same length",
       [&] {
         // "old" and "new" have the same length, and "r+" neither truncates nor replaces the file.
         // Size and inode stay the same, so a check of those two alone would miss the change.
         std::string text = ReadFile(partial);
         text.replace(text.find("old"), 3, "new");
         std::FILE* f = std::fopen(partial.c_str(), "r+");
         std::fwrite(text.data(), 1, text.size(), f);
         std::fclose(f);
       },
       "new"},
      {"rewritten shorter", [&] { WriteFile(partial, "qx.name.p=x&"); }, "x"},
      {"replaced by another file",
       [&] {
         // The rename puts a different file under the old name.
         WriteFile(partial + ".tmp", "qx.name.p=moved&");
         std::rename((partial + ".tmp").c_str(), partial.c_str());
       },
       "moved"},
      {"removed",
       [&] {
         // The session still remembers both texts here, but they must not stand in for files that
         // are gone.
         std::remove(partial.c_str());
         std::remove(complete.c_str());
       },
       "<absent>"},
  };
  for (const auto& c : kCases) {
    // Empties the items so that nothing from the previous row remains; the session still remembers
    // its texts. The second call below plays the start of the next request, so the name can only
    // come back through LoadState.
    session_.SetConfig(nullptr, false);
    session_.StoreItem("qx.usernumber.p", "42");
    session_.StoreItem("qx.name.p", "old");
    ASSERT_TRUE(session_.SaveState(42, directory_)) << c.label;
    session_.SetConfig(nullptr, false);
    c.change();
    session_.StoreItem("qx.usernumber.p", "42");
    session_.LoadState(0, directory_);
    EXPECT_EQ(c.expected, Get(session_, "qx.name.p")) << c.label;
  }
}

// An unchanged text is not written again, but a file that no longer holds it
// is.
TEST_F(StateTest, AnUnchangedTextIsWrittenAgainOnlyWhenTheFileLostIt) {
  const std::string partial = dir_ / "partial.7.42.state";
  session_.StoreItem("qx.usernumber.p", "42");
  session_.StoreItem("qx.name.p", "kept");
  ASSERT_TRUE(session_.SaveState(42, directory_));
  const std::string written = ReadFile(partial);
  ASSERT_NE(std::string::npos, written.find("qx.name.p=kept"));
  // The items have not changed since the first save, so comparing only with the remembered text
  // would skip the write and leave this content in place.
  WriteFile(partial, "qx.name.p=lost&");
  ASSERT_TRUE(session_.SaveState(42, directory_));
  EXPECT_EQ(written, ReadFile(partial));
  EXPECT_EQ(0600, Mode(partial));
  ::chmod(partial.c_str(), 0644);
  // The content is right this time and only the mode differs; the save must still bring it back to
  // 0600.
  ASSERT_TRUE(session_.SaveState(42, directory_));
  EXPECT_EQ(0600, Mode(partial));
  EXPECT_EQ(written, ReadFile(partial));
}

TEST_F(StateTest, WithoutUserNumberTheTextsInMemoryServe) {
  session_.StoreItem("qx.usernumber.p", "42");
  session_.StoreItem("qx.dbid.p", "ERIC");
  session_.BuildStateTexts(prString());
  // Drops the items, including the user number, but not the texts just built. They were never
  // saved, so ERIC can only come from memory.
  session_.SetConfig(nullptr, false);
  session_.LoadState(0, directory_);  // no file exists, none is read
  EXPECT_EQ("ERIC", Get(session_, "qx.dbid.p"));
}

TEST_F(StateTest, AnotherUsersFilesAreNeverRead) {
  WriteFile(dir_ / "partial.7.99.state", "qx.dbid.p=SECRET&");
  // The request claims 99 while the identity says 42. The file for 99 exists and is readable, so
  // only the comparison of the two numbers keeps it out.
  session_.StoreItem("qx.usernumber.p", "99");
  session_.LoadState(0, directory_);
  EXPECT_EQ("<absent>", Get(session_, "qx.dbid.p"));
}

TEST_F(StateTest, FileContextOffTouchesNoFile) {
  settings_.StoreItem("www.connection.usefilecontext", "0");
  session_.StoreItem("qx.usernumber.p", "42");
  session_.StoreItem("qx.dbid.p", "ERIC");
  // With file context off the save still reports success, so callers need not treat the setting as
  // an error.
  ASSERT_TRUE(session_.SaveState(42, directory_));
  EXPECT_FALSE(Exists(dir_ / "partial.7.42.state"));
  EXPECT_FALSE(Exists(dir_ / "complete.7.42.state"));
}

TEST_F(StateTest, UnwritableDirectoryIsReported) {
  session_.StoreItem("qx.dbid.p", "ERIC");
  // A missing directory fails even for root, whom permission bits would not stop.
  EXPECT_FALSE(session_.SaveState(42, prString("/nonexistent-dir/")));
}

TEST_F(StateTest, AFullDiskFailsTheSaveAndTheNextSaveWritesItWhole) {
  const std::string partial = dir_ / "partial.7.42.state";
  session_.StoreItem("qx.usernumber.p", "42");
  session_.StoreItem("qx.name.p", "kept");
  {
    // The inner block ends the fault before the second save. The items stay the same, so that save
    // writes only if the failed text was not remembered as written.
    platform::ScopedFault fullDisk(
        platform::Fault{platform::FaultPoint::Write, 1, 2, ENOSPC, 0});  // both tries
    testing::internal::CaptureStderr();
    EXPECT_FALSE(session_.SaveState(42, directory_));
    // The message must appear exactly once, although two writes fail.
    EXPECT_EQ("nimbal_user: unable to open state file!\n", testing::internal::GetCapturedStderr());
  }
  ASSERT_TRUE(session_.SaveState(42, directory_));
  EXPECT_NE(std::string::npos, ReadFile(partial).find("qx.name.p=kept"));
}

// The session's own two files go in every row. Files of other users go only if the limit is above
// zero and they are older: with 24, the 48-hour-old file of user 5 is removed and the new one of
// user 6 stays.
TEST_F(StateTest, RemoveStateKeepsOthersUnlessAgeIsPositive) {
  const struct {
    const char* hours;
    bool oldOtherSurvives;
  } kCases[] = {{"", true}, {"0", true}, {"24", false}};
  for (const auto& c : kCases) {
    // Written anew in each round, since the round before removed them.
    WriteFile(dir_ / "partial.7.42.state", "a");
    WriteFile(dir_ / "complete.7.42.state", "a");
    WriteFile(dir_ / "partial.7.5.state", "old");
    WriteFile(dir_ / "partial.7.6.state", "young");
    struct utimbuf twoDays = {time(nullptr) - 48 * 3600, time(nullptr) - 48 * 3600};
    utime((dir_ / "partial.7.5.state").c_str(), &twoDays);
    www_Session s;
    s.SetStateIdentity(prString("7"), 42);
    s.StoreItem("QX.STATE.DELETE.TIME", c.hours);
    s.RemoveState(42, directory_);
    EXPECT_FALSE(Exists(dir_ / "partial.7.42.state")) << c.hours;
    EXPECT_FALSE(Exists(dir_ / "complete.7.42.state")) << c.hours;
    EXPECT_EQ(c.oldOtherSurvives, Exists(dir_ / "partial.7.5.state")) << c.hours;
    EXPECT_TRUE(Exists(dir_ / "partial.7.6.state")) << c.hours;
  }
}

TEST(StateCipher, SealOpenAndTamper) {
  ScratchDir dir;
  // The directory is new, so the first Seal has to create the key.
  www_StateCipher cipher(dir / "k");
  std::string sealed = cipher.Seal("pass word & more");
  ASSERT_TRUE(www_StateCipher::LooksSealed(sealed));
  std::string clear;
  EXPECT_TRUE(cipher.Open(sealed, clear));
  EXPECT_EQ("pass word & more", clear);
  // In turn: nothing, the prefix alone, digits that are not hexadecimal, no prefix, and valid
  // hexadecimal that was never sealed.
  const char* kBad[] = {"", "nmx1-", "nmx1-zz", "plain", "nmx1-00ff"};
  for (const char* bad : kBad) EXPECT_FALSE(cipher.Open(bad, clear)) << bad;
  std::string flipped = sealed;
  // Picks a digit that differs from the present one, so the text surely changes while its length
  // and prefix stay valid.
  flipped.back() = flipped.back() == '0' ? '1' : '0';
  EXPECT_FALSE(cipher.Open(flipped, clear));
  // A failed Open leaves the output empty, so a caller cannot take an earlier result for this one.
  EXPECT_TRUE(clear.empty());
}

TEST(StateCipher, NoKeyMeansNoSealedText) {
  www_StateCipher cipher("/nonexistent-dir/key");
  // The key can be neither read nor created here. Seal then returns an empty text instead of the
  // password, so nothing readable can reach a state file.
  EXPECT_EQ("", cipher.Seal("pw"));
}

}  // namespace
