// DbCall.cc: one database operation from its wire form, answered in kind.
#include <algorithm>

#include "qdb/protocol/Convert.h"
#include "qdb/server/Session.h"

namespace qdb::server {
namespace {

// Caps the limit the client asks for in BROWSE and PERMUTED_WORDS; the other listing operations
// are not cut by it.
constexpr std::size_t kMaxListed = 10000;  // terms, words per call

std::vector<std::string> Names(const wire::DbCall& c) {
  return {c.names().begin(), c.names().end()};
}

// Appends the ids in the order of r, so callers decide the order of the answer; the early Reserve
// spares repeated growth on a large result.
void PutRecords(const ResultSet& r, wire::DbReply* out) {
  out->mutable_records()->Reserve(static_cast<int>(r.size()));
  for (RecordId id : r) out->add_records(id);
}

void PutTexts(const std::vector<std::string>& v, wire::DbReply* out) {
  for (const std::string& s : v) out->add_texts(s);
}

}  // namespace

// Each case takes its arguments from c, runs the matching method of db and copies the result into
// the reply fields that belong to that operation. A failing status is returned as it is, and
// Session::Call turns it into a failure answer. CLOSE and FETCH_MANY do not arrive here, because
// Session::Call handles them before it calls this function.
Status ExecuteCall(OpenDatabase& db, const wire::DbCall& c, wire::DbReply* out) {
  using Op = wire::DbCall;
  switch (c.op()) {
    case Op::COUNT: {
      std::uint64_t n = 0;
      NM_RETURN_IF_ERROR(db.CountRecords(&n));
      out->set_number(n);
      return Status::Ok();
    }
    case Op::MAX_ID: {
      RecordId n = 0;
      NM_RETURN_IF_ERROR(db.MaxRecordId(&n));
      out->set_number(n);
      return Status::Ok();
    }
    case Op::SEARCH: {
      SearchOutcome r;
      // The status is kept instead of returned at once, so that the text and position of a query
      // error reach out even when the search fails. NM_RETURN_IF_ERROR here would lose them.
      Status s = db.Search(c.text(), &r);
      out->set_error_text(r.error.text);
      out->set_error_start(r.error.start);
      out->set_error_length(r.error.length);
      if (!s.ok()) return s;
      PutRecords(r.records, out);
      wire::ToWire(r.highlights, out->mutable_highlights());
      return Status::Ok();
    }
    case Op::RANK: {
      ResultSet records(c.records().begin(), c.records().end());
      // The list comes from the client, so its order is checked before Rank sees it. Equal
      // neighbours pass: 3, 3, 7 is accepted, while 3, 7, 5 is refused.
      if (!std::is_sorted(records.begin(), records.end()))
        return Status::Invalid("the records to rank are not in ascending order");
      std::vector<RankedRecord> ranked;
      NM_RETURN_IF_ERROR(db.Rank(ParseQuery(c.text()), c.text(), records, &ranked));
      std::uint64_t scored = 0;
      out->mutable_records()->Reserve(static_cast<int>(ranked.size()));
      out->mutable_scores()->Reserve(static_cast<int>(ranked.size()));
      // Records and scores are parallel lists: entry i of one belongs to entry i of the other, so
      // both must be appended on every turn. Two ranked records of which one has scored set give
      // two ids, two scores and the number 1.
      for (const RankedRecord& r : ranked) {
        out->add_records(r.id);
        out->add_scores(r.score);
        scored += r.scored ? 1 : 0;
      }
      out->set_number(scored);
      return Status::Ok();
    }
    case Op::FETCH: {
      FetchOptions o;
      o.field_list = c.text();
      o.markup = static_cast<unsigned>(c.number());
      o.highlights = wire::FromWire(c.highlights());
      RecordText r;
      NM_RETURN_IF_ERROR(db.Fetch(c.record(), o, &r));
      wire::ToWire(std::move(r), out);
      return Status::Ok();
    }
    case Op::BROWSE: {
      std::vector<IndexTerm> terms;
      bool exact = false;
      // A limit of 50000 becomes 10000, one of 20 stays 20.
      std::size_t limit = std::min<std::size_t>(c.limit(), kMaxListed);
      // The flag has two meanings here: in the call it asks for the backward direction, in the
      // reply it carries exact.
      NM_RETURN_IF_ERROR(db.Browse(
          Names(c), c.text(), c.flag() ? BrowseDirection::kBackward : BrowseDirection::kForward,
          limit, &terms, &exact));
      for (const IndexTerm& t : terms) {
        wire::Term* w = out->add_terms();
        w->set_term(t.term);
        w->set_display(t.display);
        w->set_postings(t.postings);
      }
      out->set_flag(exact);
      return Status::Ok();
    }
    case Op::POSTINGS: {
      ResultSet r;
      NM_RETURN_IF_ERROR(db.Postings(Names(c), c.text(), &r));
      PutRecords(r, out);
      return Status::Ok();
    }
    case Op::ADDED_SINCE: {
      ResultSet r;
      NM_RETURN_IF_ERROR(db.AddedSince(c.text(), &r));
      PutRecords(r, out);
      return Status::Ok();
    }
    case Op::LOOKUP_TERM: {
      TermInfo t;
      // A term that is not found is no error: the status is Ok with the flag false, and term_info
      // is filled from t all the same. A reader has to test the flag first.
      bool found = false;
      NM_RETURN_IF_ERROR(db.LookupTerm(c.text(), &t, &found));
      out->set_flag(found);
      wire::TermInfo* w = out->mutable_term_info();
      w->set_id(t.id);
      w->set_term(t.term);
      w->set_preferred(t.preferred);
      w->set_search_field(t.search_field);
      wire::ToWire(t.notes, w->mutable_notes());
      for (const std::string& s : t.tree) w->add_tree(s);
      return Status::Ok();
    }
    case Op::RELATED_TERMS: {
      // The range is checked before the cast, so no number outside the enum's span becomes a
      // Relation. A relation numbered after kUse needs this bound raised.
      if (c.kind() < 0 || c.kind() > static_cast<int>(Relation::kUse))
        return Status::Invalid("unknown relation");
      std::vector<std::string> v;
      NM_RETURN_IF_ERROR(db.RelatedTerms(c.number(), static_cast<Relation>(c.kind()), &v));
      PutTexts(v, out);
      return Status::Ok();
    }
    case Op::NARROWER_TREE: {
      std::vector<std::string> v;
      NM_RETURN_IF_ERROR(db.NarrowerTree(c.number(), &v));
      PutTexts(v, out);
      return Status::Ok();
    }
    case Op::SUBHEADINGS: {
      std::vector<Subheading> v;
      NM_RETURN_IF_ERROR(db.Subheadings(static_cast<int>(c.number()), &v));
      for (const Subheading& s : v) {
        wire::Subheading* w = out->add_subheadings();
        w->set_level(s.level);
        w->set_type(s.type);
        w->set_abbreviation(s.abbreviation);
        w->set_name(s.name);
      }
      return Status::Ok();
    }
    case Op::PERMUTED_WORDS: {
      std::vector<std::string> v;
      NM_RETURN_IF_ERROR(
          db.PermutedWords(c.text(), c.flag(), std::min<std::size_t>(c.limit(), kMaxListed), &v));
      PutTexts(v, out);
      return Status::Ok();
    }
    case Op::PERMUTED_TERMS: {
      std::vector<PermutedTerm> v;
      NM_RETURN_IF_ERROR(db.PermutedTerms(c.text(), &v));
      for (const PermutedTerm& t : v) {
        // Shares the terms field with BROWSE but fills other members: see is set here, display and
        // postings are not.
        wire::Term* w = out->add_terms();
        w->set_term(t.term);
        w->set_see(t.see);
      }
      return Status::Ok();
    }
    case Op::GUIDE_TOPICS: {
      std::vector<GuideTopic> v;
      NM_RETURN_IF_ERROR(db.GuideTopics(&v));
      for (const GuideTopic& t : v) {
        wire::GuideTopic* w = out->add_topics();
        w->set_number(t.number);
        w->set_type(t.type);
        w->set_title(t.title);
        w->set_text(t.text);
      }
      return Status::Ok();
    }
    case Op::NAMED_DOCUMENT: {
      NamedDocument d;
      NM_RETURN_IF_ERROR(db.FindNamedDocument(c.text(), &d));
      out->set_name(d.name);
      out->set_content_type(d.content_type);
      out->set_body(d.body);
      return Status::Ok();
    }
    case Op::STRUCTURE_INDEX: {
      std::vector<StructureElement> v;
      NM_RETURN_IF_ERROR(db.StructureIndex(&v));
      for (const StructureElement& e : v) {
        wire::Item* w = out->add_items();
        w->set_name(e.element);
        w->set_value(e.long_name);
      }
      return Status::Ok();
    }
    case Op::TOC_CHILDREN: {
      std::vector<TocEntry> v;
      NM_RETURN_IF_ERROR(db.TocChildren(c.number(), &v));
      for (const TocEntry& t : v) wire::ToWire(t, out->add_toc());
      return Status::Ok();
    }
    // Both answer with a single entry in the same toc field that TOC_CHILDREN fills. They differ
    // in the key: TOC_ENTRY looks up by number, TOC_OF_RECORD by record.
    case Op::TOC_ENTRY:
    case Op::TOC_OF_RECORD: {
      TocEntry t;
      NM_RETURN_IF_ERROR(c.op() == Op::TOC_ENTRY ? db.TocEntryById(c.number(), &t)
                                                 : db.TocEntryOfRecord(c.record(), &t));
      wire::ToWire(t, out->add_toc());
      return Status::Ok();
    }
    case Op::READ_DOCUMENT: {
      std::string body, type;
      NM_RETURN_IF_ERROR(db.ReadDocument(c.record(), c.text(), &body, &type));
      out->set_body(body);
      out->set_content_type(type);
      return Status::Ok();
    }
    default:
      return Status::Invalid("unknown database operation " +
                             std::to_string(static_cast<int>(c.op())));
  }
}

}  // namespace qdb::server
