// Index words, thesaurus terms, subheadings and the permuted list.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "coreapi/core_Database.h"
#include "coreapi/core_Dictionary.h"
#include "coreapi/core_LocalDBList.h"
#include "coreapi/core_PermutedList.h"
#include "coreapi/core_Term.h"
#include "coreapi/core_VocabularyMapper.h"
#include "qdb/engine/Thesaurus.h"
#include "tests/qdb/wrap/db/DbFixture.h"

namespace {

using dbclient_test::Definition;

// Checks browsing of merged indexes, thesaurus relations, the permuted list and the mapping of
// phrases to subject terms. The fixture loads this thesaurus into ALPHA but not into BETA and
// opens both as one selection, so the tests can tell merged results from those of a single member.
// Two tests build small volumes of their own, with records few enough to count by hand. In each
// setup the files are written and loaded first, then the path scope and list are made, and the
// client objects come last.
const char* kThesaurus =
    "TERM: Music\nSN: Works on music in general.\nTN: M\nNT: Operas\nNT: Songs\n\n"
    "TERM: Operas\nUF: Opera\nRT: Librettos\nTN: M.1\n\n"
    "TERM: Comic operas\nBT: Operas\nTN: M.1.1\n\n"
    "TERM: Songs\nTN: M.2\n\n"
    "SUBHEADING: 0 8 HI History\nSUBHEADING: 0 2 NO None\nSUBHEADING: 1 16 FR France\n";

class IndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    volume_.Add("a.qdb", Definition("ALPHA", "thesaurus = MUSIC\n"), dbclient_test::kRecords);
    volume_.Add("b.qdb", Definition("BETA"),
                "AN: B1\nTI: Cats of Rome\nAU: Doe, Jane\nPY: 2003\n\n");
    {
      // This engine handle lives only in the enclosing block, so it is released before the list
      // opens the same volume.
      auto db = volume_.Open("a.qdb");
      std::vector<qdb::ThesaurusEntry> entries;
      std::vector<qdb::Subheading> subheadings;
      ASSERT_TRUE(qdb::ParseTaggedThesaurus(kThesaurus, "thesaurus", &entries, &subheadings).ok());
      ASSERT_TRUE(qdb::LoadThesaurus(*db, entries, subheadings).ok());
    }
    scope_ = std::make_unique<dbclient_test::VolumePathScope>(volume_.path());
    list_ = std::make_unique<core_LocalDBList>(nullptr, 0);
    both_.reset(list_->CreateDB("ALPHA,BETA"));
    // A fatal failure in SetUp keeps the test body from running, so the tests may use both_
    // without checking it.
    ASSERT_NE(both_, nullptr);
  }
  dbclient_test::Volume volume_;
  std::unique_ptr<dbclient_test::VolumePathScope> scope_;
  std::unique_ptr<core_LocalDBList> list_;
  std::unique_ptr<core_Database> both_;
};

TEST_F(IndexTest, TheCursorWalksTheMergedIndexWithItsStatuses) {
  core_Dictionary dict(both_.get(), "AU", "*", "Doe, Jane");
  core_DictionaryWord& w = dict.Curr();
  EXPECT_EQ(w.GetStatus(), 3);  // exactly the word asked for
  EXPECT_STREQ(static_cast<const char*>(w.GetWord()), "Doe, Jane");
  EXPECT_EQ(w.GetNumberOfPostings(), 2u);  // one record in each member
  // The postings run on from one member to the next in selection order: ALPHA's record A2 is
  // number 0 and BETA's B1 is number 1. Number 2 is past the end and gives a record without a
  // database.
  core_Record first = w.GetPosting(0);
  EXPECT_STREQ(first.GetAccession(), "A2");
  EXPECT_STREQ(w.GetPosting(1).GetAccession(), "B1");
  EXPECT_EQ(w.GetPosting(2).GetDatabase(), nullptr);

  // Status 2 marks the end and 1 the start, and in both cases the cursor stays on the edge word.
  // The failed step past "Verdi, Giuseppe" therefore leaves it there, and the next 'p' gives
  // "Smith, John", not Verdi again.
  struct Step {
    char move;
    int status;
    const char* word;
  } steps[] = {
      {'n', 0, "Smith, John"}, {'n', 0, "Verdi, Giuseppe"}, {'n', 2, "Verdi, Giuseppe"},
      {'p', 0, "Smith, John"}, {'f', 0, "Doe, Jane"},       {'p', 1, "Doe, Jane"},
  };
  for (const Step& s : steps) {
    core_DictionaryWord& x = s.move == 'n'   ? dict.Next()
                             : s.move == 'p' ? dict.Prev()
                                             : dict.First();
    EXPECT_EQ(x.GetStatus(), s.status) << s.move << " " << s.word;
    EXPECT_STREQ(static_cast<const char*>(x.GetWord()), s.word) << s.move;
  }
  // No word equals "sm", so the cursor lands on the next one in order with status 0. With the
  // asterisk the same letters count as a match and give 3.
  core_DictionaryWord& near = dict.Lookup("sm");
  EXPECT_EQ(near.GetStatus(), 0);
  EXPECT_STREQ(static_cast<const char*>(near.GetWord()), "Smith, John");
  EXPECT_EQ(dict.Lookup("sm*").GetStatus(), 3);
  EXPECT_NE(dict.Lookup("@@*").GetStatus(), 3);  // no structure terms here
  EXPECT_EQ(dict.Lookup("zzz").GetStatus(), 2);
}

TEST_F(IndexTest, PastTheLastWordPrevGivesTheLastAndNextStaysPast) {
  // Here the lookup itself starts beyond the last word, unlike a Next that fails on it. Prev then
  // gives the last word, "Verdi, Giuseppe", and only a second Prev reaches "Smith, John".
  core_Dictionary dict(both_.get(), "AU", "*", "zzz");
  EXPECT_EQ(dict.Curr().GetStatus(), 2);
  EXPECT_EQ(dict.Next().GetStatus(), 2);
  core_DictionaryWord& last = dict.Prev();
  EXPECT_EQ(last.GetStatus(), 0);
  EXPECT_STREQ(static_cast<const char*>(last.GetWord()), "Verdi, Giuseppe");
  EXPECT_EQ(last.GetNumberOfPostings(), 1u);
  EXPECT_STREQ(dict.Prev().GetWord(), "Smith, John");

  // A field without an index leaves the cursor at both edges at once: Prev reports the start, Next
  // and Curr the end, and there are no postings.
  core_Dictionary empty(both_.get(), "NOSUCH", "*", "");
  EXPECT_EQ(empty.Curr().GetStatus(), 2);
  EXPECT_EQ(empty.Prev().GetStatus(), 1);
  EXPECT_EQ(empty.Next().GetStatus(), 2);
  EXPECT_EQ(empty.Curr().GetNumberOfPostings(), 0u);
}

TEST(IndexCounts, AWordInTwoBrowsedFieldsCountsEachRecordOnce) {
  dbclient_test::Volume volume;
  // "harbour" is in the title of records 1 and 2 and in the abstract of records 1 and 3. Adding up
  // the fields would give four, but there are three different records.
  volume.Add("c.qdb",
             "[database]\nid = COUNT\n[field TI]\nflags = all searchable showable\n"
             "[field AB]\nflags = all searchable showable\n",
             "TI: Harbour lights\nAB: A harbour at night\n\nTI: Harbour walls\n\n"
             "AB: The old harbour\n\n");
  dbclient_test::VolumePathScope scope(volume.path());
  core_LocalDBList list(nullptr, 0);
  std::unique_ptr<core_Database> db(list.CreateDB("COUNT"));
  ASSERT_NE(db, nullptr);
  core_Dictionary both(db.get(), "TI,AB", "*", "harbour");
  ASSERT_EQ(both.Curr().GetStatus(), 3);
  EXPECT_EQ(both.Curr().GetNumberOfPostings(), 3u);  // the first record has it twice
  core_Dictionary title(db.get(), "TI", "*", "harbour");
  EXPECT_EQ(title.Curr().GetNumberOfPostings(), 2u);
  // With two title postings the valid positions are 0 and 1; position 2 gives a record that is not
  // valid.
  EXPECT_TRUE(title.Curr().GetPosting(1).IsValid());
  EXPECT_FALSE(title.Curr().GetPosting(2).IsValid());
}

TEST_F(IndexTest, ThesaurusTermsGiveNotesAndRelations) {
  // Only the member itself tells whether it has a thesaurus; the selection passes on the id from
  // ALPHA's definition.
  EXPECT_TRUE(both_->GetMember(0)->GetDatabaseInfo()->HasThesaurus());
  EXPECT_FALSE(both_->GetMember(1)->GetDatabaseInfo()->HasThesaurus());
  EXPECT_STREQ(both_->GetDatabaseInfo()->GetThesaurusId(), "MUSIC");
  // The lookup ignores case, while GetTerm gives the spelling stored in the thesaurus.
  core_Term music(both_.get(), "MUSIC");
  ASSERT_TRUE(music.IsThesaurusTerm());
  EXPECT_STREQ(music.GetTerm(), "Music");
  EXPECT_EQ(music.GetDatabase(), both_->GetMember(0));
  EXPECT_STREQ(music.GetSearchField(), "SU");
  ASSERT_EQ(music.CountDescriptiveFields(), 1u);
  EXPECT_STREQ(static_cast<const char*>(music.GetDescriptiveField(0).GetAll(nullptr)),
               "Works on music in general.");
  // Music names Operas and Songs directly. With the tree on, Comic operas is added from the level
  // below Operas, which makes three; turning it off restores two.
  EXPECT_EQ(music.CountNarrowers(), 2u);
  music.SetTree(true);
  EXPECT_EQ(music.CountNarrowers(), 3u);  // every level below
  music.SetTree(false);
  EXPECT_EQ(music.CountNarrowers(), 2u);

  core_Term operas(both_.get(), "operas");
  // The entry for Operas has no BT line. Its broader term comes from the NT line under Music, so
  // relations can be read from either end.
  EXPECT_STREQ(operas.GetBroader(0), "Music");
  EXPECT_STREQ(operas.GetRelated(0), "Librettos");
  EXPECT_STREQ(operas.GetUsedFor(0), "Opera");
  // "Opera" has no entry of its own, only a UF line under Operas. It still counts as a thesaurus
  // term, and GetUse leads to the preferred one.
  core_Term leadIn(both_.get(), "Opera");
  EXPECT_TRUE(leadIn.IsThesaurusTerm());
  EXPECT_STREQ(leadIn.GetUse(), "Operas");
  EXPECT_FALSE(core_Term(both_.get(), "Jazz").IsThesaurusTerm());
  EXPECT_STREQ(core_Term(both_.get(), "Jazz").GetRelated(0), "");

  // The first number on a SUBHEADING line is the level asked for here and the second is the type.
  // Level 0 thus holds History and None, and level 1 holds France with type 16. A position past
  // the end gives type 0.
  core_Subheadings level0 = music.GetSubheadings(0);
  ASSERT_EQ(level0.Count(), 2u);
  EXPECT_EQ(level0.GetType(0), 8);
  EXPECT_STREQ(level0.GetAbbreviation(0), "HI");
  EXPECT_STREQ(level0.GetName(0), "History");
  EXPECT_EQ(music.GetSubheadings(1).GetType(0), 16);
  EXPECT_EQ(level0.GetType(7), 0);
}

TEST_F(IndexTest, ThePermutedListStepsThroughTheWordsOfTerms) {
  core_PermutedList list(both_.get());
  // A part of a word is enough: the list goes to "opera", the first word from "oper" onwards. An
  // empty string goes to the first word of all, and "zzz", with nothing after it, fails.
  ASSERT_TRUE(list.LookupWord("oper"));
  EXPECT_STREQ(list.GetCurrWord(), "opera");
  ASSERT_EQ(list.CountTerms(), 1u);
  EXPECT_STREQ(list.GetTerm(0)->GetText(), "Opera");
  EXPECT_STREQ(list.GetTerm(0)->GetSee(), "Operas");
  EXPECT_EQ(list.GetTerm(0)->GetDatabase(), both_->GetMember(0));
  EXPECT_STREQ(list.GetNextWord(), "operas");
  EXPECT_EQ(list.CountTerms(), 2u);  // Operas, Comic operas
  EXPECT_STREQ(list.GetPrevWord(), "opera");
  ASSERT_TRUE(list.LookupWord(""));
  EXPECT_STREQ(list.GetCurrWord(), "comic");
  EXPECT_EQ(list.GetPrevWord(), nullptr);  // stays on the first word
  EXPECT_STREQ(list.GetCurrWord(), "comic");
  ASSERT_TRUE(list.LookupWord("songs"));
  // "songs" is the last word, so there is no next one and the result is null.
  EXPECT_EQ(list.GetNextWord(), nullptr);
  EXPECT_FALSE(list.LookupWord("zzz"));
  // A failed lookup also drops the terms of the word that was current before.
  EXPECT_EQ(list.CountTerms(), 0u);
}

TEST(VocabularyMapper, SuggestsTheSubjectsOfTheRecordsAPhraseFinds) {
  dbclient_test::Volume volume;
  volume.Add("s.qdb",
             "[database]\nid = SUBJ\n[field TI]\nflags = all searchable showable\n"
             "[field SU]\nlong = Subject\nindex = 3\nflags = all searchable showable\n",
             "TI: Verdi and his operas\nSU: Operas\nSU: Composers\n\n"
             "TI: Opera houses of Italy\nSU: Operas\nSU: Theaters\n\n"
             "TI: Songs of Italy\nSU: Songs\n\n");
  {
    auto db = volume.Open("s.qdb");
    std::vector<qdb::ThesaurusEntry> entries;
    std::vector<qdb::Subheading> subheadings;
    ASSERT_TRUE(qdb::ParseTaggedThesaurus(kThesaurus, "thesaurus", &entries, &subheadings).ok());
    ASSERT_TRUE(qdb::LoadThesaurus(*db, entries, subheadings).ok());
  }
  dbclient_test::VolumePathScope scope(volume.path());
  core_LocalDBList list(nullptr, 0);
  std::unique_ptr<core_Database> db(list.CreateDB("SUBJ"));
  ASSERT_NE(db, nullptr);

  // The phrase leads to the first two records. Operas is a subject of both, Composers and Theaters
  // of one each, so a threshold of 2 leaves Operas alone. The permuted option then adds Comic
  // operas, which no record has as a subject but which shares the word in the thesaurus.
  struct Case {
    unsigned long threshold;
    bool permuted;
    const char* terms;
  } cases[] = {
      {1, false, "Operas Composers Theaters "},
      {2, false, "Operas "},
      {2, true, "Operas Comic operas "},
  };
  for (const Case& c : cases) {
    // The threshold and the permuted option are constructor arguments, so each row needs a mapper
    // of its own.
    core_VocabularyMapper mapper(db.get(), "", 200, c.threshold, 100, 20, c.permuted, true);
    ASSERT_TRUE(mapper.Parse("operas verdi|ignored"));
    std::string terms;
    for (unsigned long i = 0; i < mapper.Count(); ++i)
      terms += std::string(mapper.GetTerm(i)->GetText()) + " ";
    EXPECT_EQ(terms, c.terms) << c.threshold << c.permuted;
  }
  core_VocabularyMapper mapper(db.get(), "SU", 200, 1, 100, 20, false, true);
  ASSERT_TRUE(mapper.Parse("operas"));
  const core_VocabularyTerm* first = mapper.GetTerm(0);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsThesaurusTerm());
  // The search string quotes the term and limits it to its field, ready to run as a search; the
  // normalized form is the bare words in lower case.
  EXPECT_STREQ(first->GetSearchString(), "\"Operas\" in SU");
  EXPECT_STREQ(first->GetNormalizedSearch(), "operas");
  EXPECT_EQ(first->GetCount(), 2u);
  // Subjects are taken from the records, so a term such as Composers can be suggested without
  // being in the thesaurus.
  EXPECT_FALSE(mapper.GetTerm(1)->IsThesaurusTerm());  // Composers
  // Operators alone leave no word to search for on either side of the bar, so Parse fails.
  EXPECT_FALSE(mapper.Parse("and | or"));
}

}  // namespace
