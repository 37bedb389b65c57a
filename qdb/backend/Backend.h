// Backend.h: where the database-client classes get their databases from.
//
// A Backend lists the databases it offers and opens them; an OpenDatabase
// answers everything the client classes ask of one database. LocalBackend
// serves SQLite database files found in directories (the volume path); a
// server backend speaks to qdbd over TCP and plugs in beside it, giving the
// same answers.
// Invariants:
//  (1) List gives every database once, in the backend's order, each with
//      its information items (at least "id").
//  (2) an OpenDatabase stays usable until its last shared owner lets go;
//      its items and field table never change while it is open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qdb/engine/Documents.h"
#include "qdb/engine/Facets.h"
#include "qdb/engine/FieldTable.h"
#include "qdb/engine/Guide.h"
#include "qdb/engine/IndexBrowse.h"
#include "qdb/engine/RecordText.h"
#include "qdb/engine/ResultSet.h"
#include "qdb/engine/Search.h"
#include "qdb/engine/Status.h"
#include "qdb/engine/Thesaurus.h"

namespace qdb {

using ItemList = std::vector<std::pair<std::string, std::string>>;

// One database as a list shows it, before it is opened.
struct DatabaseEntry {
  std::string id;
  std::string location;  // where the backend finds it (a file, a server address)
  ItemList items;        // the database's information items, in their order
  std::uint64_t records = 0;
  bool has_fulltext = false;
  bool has_sgml = false;
  std::string fulltext_field;  // short name of the first full-text field
  bool has_thesaurus = false;  // thesaurus terms are loaded
};

class OpenDatabase {
 public:
  virtual ~OpenDatabase() = default;
  virtual const std::string& id() const = 0;
  virtual const ItemList& items() const = 0;
  virtual const FieldTable& fields() const = 0;

  virtual Status CountRecords(std::uint64_t* count) = 0;
  virtual Status MaxRecordId(RecordId* id) = 0;
  // Runs a query without references to a history ("#n" are resolved by the
  // caller into text).
  virtual Status Search(std::string_view text, SearchOutcome* out) = 0;
  // The same for a query the caller parsed already from `text`; a backend
  // that evaluates in this process runs `query` as it stands, so the text is
  // read once. The default sends the text.
  virtual Status SearchParsed(const ParsedQuery& query, std::string_view text, SearchOutcome* out) {
    (void)query;
    return Search(text, out);
  }
  // The records of a query's result (ascending ids) ranked for the query
  // (RankRecords of Search.h). The default gives them unranked, newest
  // first: a backend that cannot rank keeps record order.
  virtual Status Rank(const ParsedQuery& query, std::string_view text, const ResultSet& records,
                      std::vector<RankedRecord>* out) {
    (void)query;
    (void)text;
    out->clear();
    for (auto it = records.rbegin(); it != records.rend(); ++it) out->push_back({*it, 0, false});
    return Status::Ok();
  }
  virtual Status Fetch(RecordId id, const FetchOptions& options, RecordText* out) = 0;
  // Fetch for each of `ids`, in order; the first failure ends it. A backend
  // may read them all from one snapshot.
  virtual Status FetchMany(const std::vector<RecordId>& ids, const FetchOptions& options,
                           std::vector<RecordText>* out) {
    out->clear();
    out->reserve(ids.size());
    for (RecordId id : ids) {
      RecordText r;
      NM_RETURN_IF_ERROR(Fetch(id, options, &r));
      out->push_back(std::move(r));
    }
    return Status::Ok();
  }
  virtual Status Browse(const std::vector<std::string>& fields, std::string_view from,
                        BrowseDirection direction, std::size_t limit, std::vector<IndexTerm>* out,
                        bool* exact) = 0;
  virtual Status Postings(const std::vector<std::string>& fields, std::string_view term,
                          ResultSet* out) = 0;
  virtual Status AddedSince(std::string_view date, ResultSet* out) = 0;
  // Counts of `set` by the values of `fields` (empty: the fields flagged
  // facet), at most `limit` values each (Facets.h). A backend that cannot
  // count gives kInvalidArgument and leaves *out empty.
  virtual Status Facets(const ResultSet& set, const std::vector<std::string>& fields,
                        std::size_t limit, std::vector<Facet>* out) {
    (void)set, (void)fields, (void)limit;
    out->clear();
    return Status::Invalid("this database offers no facets");
  }

  // Thesaurus.
  virtual Status LookupTerm(std::string_view text, TermInfo* out, bool* found) = 0;
  virtual Status RelatedTerms(std::int64_t id, Relation kind, std::vector<std::string>* out) = 0;
  virtual Status NarrowerTree(std::int64_t id, std::vector<std::string>* out) = 0;
  virtual Status Subheadings(int level, std::vector<Subheading>* out) = 0;
  virtual Status PermutedWords(std::string_view from, bool forward, std::size_t limit,
                               std::vector<std::string>* out) = 0;
  virtual Status PermutedTerms(std::string_view word, std::vector<PermutedTerm>* out) = 0;

  // Guides.
  virtual Status GuideTopics(std::vector<GuideTopic>* out) = 0;

  // Documents.
  virtual Status FindNamedDocument(std::string_view name, NamedDocument* out) = 0;
  virtual Status StructureIndex(std::vector<StructureElement>* out) = 0;
  virtual Status TocChildren(std::int64_t parent, std::vector<TocEntry>* out) = 0;
  virtual Status TocEntryById(std::int64_t id, TocEntry* out) = 0;
  virtual Status TocEntryOfRecord(RecordId record, TocEntry* out) = 0;
  virtual Status ReadDocument(RecordId record, std::string_view field, std::string* body,
                              std::string* content_type) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // The databases offered now; a failure leaves *out empty.
  virtual Status List(std::vector<DatabaseEntry>* out) = 0;
  // List for a caller that keeps what it was given: `*generation` names
  // the listing the caller holds (0: none). When the backend can tell that
  // nothing changed since, *changed is false and *out is left alone;
  // otherwise *out is the new listing, *changed true and *generation its
  // name. The default lists every time.
  virtual Status ListIfChanged(std::uint64_t* generation, bool* changed,
                               std::vector<DatabaseEntry>* out) {
    *changed = true;
    ++*generation;
    return List(out);
  }
  // Opens the database of an entry List gave.
  virtual Status Open(const DatabaseEntry& entry, std::shared_ptr<OpenDatabase>* out) = 0;
  // Whether the database at location can still be reached.
  virtual bool Available(const std::string& location) const = 0;
  // True when the backend needs a server connection to answer.
  virtual bool NeedsServer() const = 0;
};

}  // namespace qdb
