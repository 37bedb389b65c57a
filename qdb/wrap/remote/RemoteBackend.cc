// RemoteBackend.cc: listing, opening and every database call over qdbd.
#include "qdb/wrap/remote/RemoteBackend.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "qdb/protocol/Convert.h"
#include "qdb/protocol/RecordPack.h"

namespace qdb::remote {
namespace {

// Turns database calls into messages to a server and unpacks the answers. RemoteBackend lists and
// opens databases over the links of a LinkSet, and Open yields a RemoteDatabase that shares
// ownership of the set and its link. Its database calls fill a wire::DbCall and pass it, directly
// or through a helper, to CallInto, which reopens the database if the connection changed; the free
// Exchange then turns failures into a Status. Search stores the result list by which Fetch decides
// whether to read ahead, so the two share last_results_ and ahead_.
class RemoteDatabase : public OpenDatabase {
 public:
  // The generation is read through link_, because the parameter link has been moved from by then;
  // link_ must therefore stay declared before generation_. Items, fields and the charge flag are
  // taken once here, and Reopen does not refresh them.
  RemoteDatabase(std::shared_ptr<LinkSet> set, std::shared_ptr<ServerLink> link,
                 const wire::OpenReply& r)
      : set_(std::move(set)),
        link_(std::move(link)),
        handle_(r.handle()),
        generation_(link_->generation()),
        id_(r.id()),
        items_(wire::FromWire(r.items())),
        charged_(r.charged()) {
    std::vector<Field> fields;
    for (const wire::Field& f : r.fields()) fields.push_back(wire::FromWire(f));
    fields_ = FieldTable(std::move(fields));
  }

  ~RemoteDatabase() override {
    // The handle belongs to the connection generation it was given on. After a loss or a reconnect
    // there is nothing to close under that number, so no message is sent.
    if (!link_->connected() || link_->generation() != generation_) return;
    wire::Envelope request, reply;
    wire::DbCall* c = request.mutable_call();
    c->set_handle(handle_);
    c->set_op(wire::DbCall::CLOSE);
    // Goes straight to the link instead of through the free Exchange, so a failed close raises no
    // event. The result is dropped because a destructor has no Status to return.
    link_->Exchange(request, &reply);
  }

  const std::string& id() const override { return id_; }
  const ItemList& items() const override { return items_; }
  const FieldTable& fields() const override { return fields_; }

  Status CountRecords(std::uint64_t* count) override {
    wire::DbCall c;
    c.set_op(wire::DbCall::COUNT);
    wire::DbReply r;
    // On failure the macro leaves the method here, so *count keeps its former value. The other
    // calls that use it before writing their outputs behave the same way.
    NM_RETURN_IF_ERROR(Call(c, &r, "Count"));
    *count = r.number();
    return Status::Ok();
  }
  Status MaxRecordId(RecordId* id) override {
    wire::DbCall c;
    c.set_op(wire::DbCall::MAX_ID);
    wire::DbReply r;
    NM_RETURN_IF_ERROR(Call(c, &r, "MaxRecord"));
    *id = static_cast<RecordId>(r.number());
    return Status::Ok();
  }
  Status Search(std::string_view text, SearchOutcome* out) override {
    wire::DbCall c;
    c.set_op(wire::DbCall::SEARCH);
    c.set_text(std::string(text));
    wire::DbReply r;
    Status s = Call(c, &r, "Search");
    // The error details are copied before the status is tested, so they are set on failure too. If
    // the answer held no call reply, r is still empty and these become its default values.
    out->error.text = r.error_text();
    out->error.start = r.error_start();
    out->error.length = r.error_length();
    if (!s.ok()) return s;
    out->records.assign(r.records().begin(), r.records().end());
    out->highlights = wire::FromWire(r.highlights());
    // Remembered only after a successful search; a failed one leaves the former result and its
    // read-ahead in place.
    last_results_ = out->records;
    // The streams hold positions in the former result as well as records, so they must go whenever
    // last_results_ is replaced.
    ahead_.clear();
    return Status::Ok();
  }
  // Records are mostly read in result order, a page at a time: a fetch of a
  // record of the last result reads the next ones with it (databases that
  // charge per record excepted) and later fetches take them from there.
  // A page may read each record twice with other options (the whole record,
  // then one field by name): each set of options reads ahead on its own.
  Status Fetch(RecordId id, const FetchOptions& options, RecordText* out) override {
    // The sources are tried in order: a record already read ahead, then a batch, then a single
    // fetch. The key and the stream are references into members that CallInto does not change, so
    // they stay valid across the exchange.
    const std::string& options_key = KeyOf(options);
    // The binary search relies on last_results_ being in ascending order of record id.
    auto at = std::lower_bound(last_results_.begin(), last_results_.end(), id);
    bool inResult = at != last_results_.end() && *at == id;
    // A record outside the result gets -2. Its successor, -1, is no valid position, so after such
    // a fetch reading ahead resumes only at position 0 or after another fetch inside the result.
    long position = inResult ? static_cast<long>(at - last_results_.begin()) : -2;
    Ahead& stream = AheadFor(options_key);
    // Only a reader going through the result in order gains by reading ahead.
    bool inOrder = position == 0 || position == stream.last_position + 1;
    // Updated before the lookup, so records served from the stream advance it too. After a batch
    // for positions 0 to 19 is used up, last_position is 19, and a fetch at 20 counts as in order
    // and requests the next batch.
    stream.last_position = position;
    auto hit = stream.records.find(id);
    if (hit != stream.records.end()) {
      *out = std::move(hit->second);
      // Each record read ahead is handed out once, since its text has been moved out. A repeated
      // fetch with the same options goes to the server again.
      stream.records.erase(hit);
      return Status::Ok();
    }
    wire::DbCall c;
    c.set_op(wire::DbCall::FETCH);
    c.set_text(options.field_list);
    c.set_number(options.markup);
    wire::ToWire(options.highlights, c.mutable_highlights());
    if (!charged_ && inResult && inOrder) {
      c.set_op(wire::DbCall::FETCH_MANY);
      // The batch starts with the record asked for and stops at kReadAhead records or the end of
      // the result: from position 30 of 45 it asks for 15.
      for (auto it = at; it != last_results_.end() && it - at < kReadAhead; ++it)
        c.add_records(*it);
      wire::Envelope reply;
      Status s = CallInto(c, &reply, "Fetch");
      if (s.ok()) s = TakeBatch(reply.mutable_call_reply(), &stream.records);
      if (s.ok()) {
        hit = stream.records.find(id);
        // An answer that unpacks well may still lack the requested record; that is reported as
        // corrupt instead of returning another record's text.
        if (hit == stream.records.end())
          return Status::Corrupt("the batch lacks the record asked for");
        *out = std::move(hit->second);
        stream.records.erase(hit);
        return Status::Ok();
      }
      // A batch the server refused for a reason of its own (no numbered
      // error, the link intact) says nothing about this record: ask for it
      // alone, so the caller sees its own answer.
      if (!reply.has_failure() || reply.failure().error_number() != 0 || !link_->connected())
        return s;
      // CallInto has given c back with its field list, markup and highlights, so only the
      // operation and the record list need changing for the single fetch.
      c.set_op(wire::DbCall::FETCH);
      c.clear_records();
    }
    c.set_record(id);
    wire::DbReply r;
    NM_RETURN_IF_ERROR(Call(c, &r, "Fetch"));
    *out = wire::FromWire(std::move(r));
    return Status::Ok();
  }
  Status Browse(const std::vector<std::string>& fields, std::string_view from,
                BrowseDirection direction, std::size_t limit, std::vector<IndexTerm>* out,
                bool* exact) override {
    wire::DbCall c;
    c.set_op(wire::DbCall::BROWSE);
    for (const std::string& f : fields) c.add_names(f);
    c.set_text(std::string(from));
    // Here a true flag means backward, whereas in PermutedWords it means forward.
    c.set_flag(direction == BrowseDirection::kBackward);
    c.set_limit(limit);
    wire::DbReply r;
    NM_RETURN_IF_ERROR(Call(c, &r, "Browse"));
    out->clear();
    for (const wire::Term& t : r.terms()) out->push_back({t.term(), t.display(), t.postings()});
    *exact = r.flag();
    return Status::Ok();
  }
  Status Rank(const ParsedQuery& /*query*/, std::string_view text, const ResultSet& records,
              std::vector<RankedRecord>* out) override {
    wire::DbCall c;
    c.set_op(wire::DbCall::RANK);
    c.set_text(std::string(text));
    c.mutable_records()->Reserve(static_cast<int>(records.size()));
    for (RecordId id : records) c.add_records(id);
    wire::DbReply r;
    NM_RETURN_IF_ERROR(Call(c, &r, "Rank"));
    out->clear();
    // Records and scores are paired by index, so their counts must agree. *out has already been
    // cleared and stays empty on this error.
    if (r.records_size() != r.scores_size()) return Status::Corrupt("a ranking without scores");
    for (int i = 0; i < r.records_size(); ++i) {
      // The reply's number says how many leading records have a score. With three records and a
      // number of 2, the third is still returned, with 0.0 and scored false.
      bool scored = static_cast<std::uint64_t>(i) < r.number();
      out->push_back({r.records(i), scored ? r.scores(i) : 0.0, scored});
    }
    return Status::Ok();
  }
  Status Postings(const std::vector<std::string>& fields, std::string_view term,
                  ResultSet* out) override {
    wire::DbCall c;
    c.set_op(wire::DbCall::POSTINGS);
    for (const std::string& f : fields) c.add_names(f);
    c.set_text(std::string(term));
    return Records(c, out, "Postings");
  }
  Status AddedSince(std::string_view date, ResultSet* out) override {
    wire::DbCall c;
    c.set_op(wire::DbCall::ADDED_SINCE);
    c.set_text(std::string(date));
    return Records(c, out, "AddedSince");
  }
  Status LookupTerm(std::string_view text, TermInfo* out, bool* found) override {
    wire::DbCall c;
    c.set_op(wire::DbCall::LOOKUP_TERM);
    c.set_text(std::string(text));
    wire::DbReply r;
    NM_RETURN_IF_ERROR(Call(c, &r, "LookupTerm"));
    *found = r.flag();
    // Copied whether or not the term was found, so callers must look at *found before using *out.
    const wire::TermInfo& t = r.term_info();
    out->id = t.id();
    out->term = t.term();
    out->preferred = t.preferred();
    out->search_field = t.search_field();
    out->notes = wire::FromWire(t.notes());
    out->tree.assign(t.tree().begin(), t.tree().end());
    return Status::Ok();
  }
  Status RelatedTerms(std::int64_t id, Relation kind, std::vector<std::string>* out) override {
    wire::DbCall c;
    c.set_op(wire::DbCall::RELATED_TERMS);
    c.set_number(id);
    // The relation travels as its enum's integer value, so renumbering Relation changes what is
    // sent.
    c.set_kind(static_cast<int>(kind));
    return Texts(c, out, "RelatedTerms");
  }
  Status NarrowerTree(std::int64_t id, std::vector<std::string>* out) override {
    wire::DbCall c;
    c.set_op(wire::DbCall::NARROWER_TREE);
    c.set_number(id);
    return Texts(c, out, "NarrowerTree");
  }
  Status Subheadings(int level, std::vector<Subheading>* out) override {
    wire::DbCall c;
    c.set_op(wire::DbCall::SUBHEADINGS);
    c.set_number(level);
    wire::DbReply r;
    NM_RETURN_IF_ERROR(Call(c, &r, "Subheadings"));
    out->clear();
    for (const wire::Subheading& s : r.subheadings())
      out->push_back({s.level(), s.type(), s.abbreviation(), s.name()});
    return Status::Ok();
  }
  Status PermutedWords(std::string_view from, bool forward, std::size_t limit,
                       std::vector<std::string>* out) override {
    wire::DbCall c;
    c.set_op(wire::DbCall::PERMUTED_WORDS);
    c.set_text(std::string(from));
    c.set_flag(forward);
    c.set_limit(limit);
    return Texts(c, out, "PermutedWords");
  }
  Status PermutedTerms(std::string_view word, std::vector<PermutedTerm>* out) override {
    wire::DbCall c;
    c.set_op(wire::DbCall::PERMUTED_TERMS);
    c.set_text(std::string(word));
    wire::DbReply r;
    NM_RETURN_IF_ERROR(Call(c, &r, "PermutedTerms"));
    out->clear();
    for (const wire::Term& t : r.terms()) out->push_back({t.term(), t.see()});
    return Status::Ok();
  }
  Status GuideTopics(std::vector<GuideTopic>* out) override {
    wire::DbCall c;
    c.set_op(wire::DbCall::GUIDE_TOPICS);
    wire::DbReply r;
    NM_RETURN_IF_ERROR(Call(c, &r, "GuideTopics"));
    out->clear();
    for (const wire::GuideTopic& t : r.topics())
      out->push_back({t.number(), t.type(), t.title(), t.text()});
    return Status::Ok();
  }
  Status FindNamedDocument(std::string_view name, NamedDocument* out) override {
    wire::DbCall c;
    c.set_op(wire::DbCall::NAMED_DOCUMENT);
    c.set_text(std::string(name));
    wire::DbReply r;
    NM_RETURN_IF_ERROR(Call(c, &r, "NamedDocument"));
    out->name = r.name();
    out->content_type = r.content_type();
    out->body = r.body();
    return Status::Ok();
  }
  Status StructureIndex(std::vector<StructureElement>* out) override {
    wire::DbCall c;
    c.set_op(wire::DbCall::STRUCTURE_INDEX);
    wire::DbReply r;
    NM_RETURN_IF_ERROR(Call(c, &r, "StructureIndex"));
    out->clear();
    for (const wire::Item& i : r.items()) out->push_back({i.name(), i.value()});
    return Status::Ok();
  }
  Status TocChildren(std::int64_t parent, std::vector<TocEntry>* out) override {
    wire::DbCall c;
    c.set_op(wire::DbCall::TOC_CHILDREN);
    c.set_number(parent);
    wire::DbReply r;
    NM_RETURN_IF_ERROR(Call(c, &r, "TocChildren"));
    out->clear();
    for (const wire::TocEntry& t : r.toc()) out->push_back(wire::FromWire(t));
    return Status::Ok();
  }
  Status TocEntryById(std::int64_t id, TocEntry* out) override {
    wire::DbCall c;
    c.set_op(wire::DbCall::TOC_ENTRY);
    c.set_number(id);
    // Both lookups of a single entry share Toc, so their failures are reported under the same
    // operation name, "TocEntry".
    return Toc(c, out);
  }
  Status TocEntryOfRecord(RecordId record, TocEntry* out) override {
    wire::DbCall c;
    c.set_op(wire::DbCall::TOC_OF_RECORD);
    c.set_record(record);
    return Toc(c, out);
  }
  Status ReadDocument(RecordId record, std::string_view field, std::string* body,
                      std::string* content_type) override {
    wire::DbCall c;
    c.set_op(wire::DbCall::READ_DOCUMENT);
    c.set_record(record);
    c.set_text(std::string(field));
    wire::DbReply r;
    NM_RETURN_IF_ERROR(Call(c, &r, "ReadDocument"));
    *body = r.body();
    *content_type = r.content_type();
    return Status::Ok();
  }

 private:
  // Opens the same id again and replaces only the handle and its generation. The last result and
  // the records read ahead are kept, so a reader can go on where it was.
  Status Reopen() {
    wire::Envelope request, reply;
    request.mutable_open()->set_id(id_);
    // Uses the free Exchange directly; going through Call would lead back into CallInto and from
    // there to Reopen again.
    NM_RETURN_IF_ERROR(Exchange(*set_, *link_, request, &reply, "Open", id_));
    if (!reply.has_open_reply()) return Status::Corrupt("answer to an open is not an open answer");
    handle_ = reply.open_reply().handle();
    // Read after the exchange, so that it names the connection on which the new handle was given.
    generation_ = link_->generation();
    return Status::Ok();
  }

  // Sends `call` on this database's handle; *reply is the whole answer.
  // `call` is lent to the request and given back unchanged but for the handle.
  Status CallInto(wire::DbCall& call, wire::Envelope* reply, const char* operation) {
    // Either a dead link or a changed generation makes handle_ stale; the second covers a link
    // that is alive again after a reconnect. If reopening fails, the call is not sent and *reply
    // is untouched.
    if (!link_->CheckAlive() || link_->generation() != generation_) NM_RETURN_IF_ERROR(Reopen());
    // Must follow the reopening, which may have replaced handle_.
    call.set_handle(handle_);
    wire::Envelope request;
    // Swapping avoids copying the call, which can carry long record lists as in Rank.
    request.mutable_call()->Swap(&call);
    Status s = Exchange(*set_, *link_, request, reply, operation, id_);
    // Swapped back before the status is tested, because Fetch reuses the call after a failed
    // batch.
    request.mutable_call()->Swap(&call);
    if (!s.ok()) return s;
    if (!reply->has_call_reply()) return Status::Corrupt("answer does not match the call");
    return Status::Ok();
  }

  // Highlights are compared in order, so the same terms in another order count as different
  // options and get a stream of their own.
  static bool SameOptions(const FetchOptions& a, const FetchOptions& b) {
    if (a.field_list != b.field_list || a.markup != b.markup ||
        a.highlights.size() != b.highlights.size())
      return false;
    for (std::size_t i = 0; i < a.highlights.size(); ++i) {
      const HighlightTerm &x = a.highlights[i], &y = b.highlights[i];
      if (x.word != y.word || x.prefix != y.prefix || x.fields != y.fields) return false;
    }
    return true;
  }

  // The options as one text, the key of their read-ahead. A page fetches
  // its records with the same options: the last key is kept.
  const std::string& KeyOf(const FetchOptions& options) {
    // Serializing is skipped while the options stay the same. The options are copied, since the
    // caller's object may change or be gone by the next fetch.
    if (!key_options_ || !SameOptions(*key_options_, options)) {
      wire::DbCall c;
      c.set_text(options.field_list);
      c.set_number(options.markup);
      wire::ToWire(options.highlights, c.mutable_highlights());
      key_ = c.SerializeAsString();
      key_options_ = std::make_unique<FetchOptions>(options);
    }
    return key_;
  }

  // What was read ahead with one set of fetch options.
  struct Ahead {
    std::string key;  // the options, serialized
    std::map<RecordId, RecordText> records;
    long last_position = -2;  // in last_results_ of the last fetch with them, -2 none
  };

  // The read-ahead of `key`, made the most recent; a new one pushes out the
  // least recently used beyond kAheadKeys.
  Ahead& AheadFor(const std::string& key) {
    auto it =
        std::find_if(ahead_.begin(), ahead_.end(), [&](const Ahead& a) { return a.key == key; });
    if (it == ahead_.end()) {
      // The list is kept with the most recent first, so the last element is the least recently
      // used. With kAheadKeys at 4, a fifth key drops it together with its unread records.
      if (ahead_.size() >= kAheadKeys) ahead_.pop_back();
      ahead_.insert(ahead_.begin(), Ahead{key, {}, -2});
    } else if (it != ahead_.begin()) {
      // Moves the found stream to the front and shifts those before it back by one: A, B, C with C
      // found becomes C, A, B.
      std::rotate(ahead_.begin(), it, it + 1);
    }
    return ahead_.front();
  }

  // Fills *ahead from the answer to a FETCH_MANY.
  static Status TakeBatch(wire::DbReply* r, std::map<RecordId, RecordText>* ahead) {
    // Leftovers of the former batch are dropped, so a stream holds the records of one batch at
    // most.
    ahead->clear();
    // The batch comes either as separate messages or as one packed block; the block is read only
    // when there are no separate messages.
    if (r->batch_size() > 0) {
      for (wire::DbReply& one : *r->mutable_batch()) {
        // The id is taken first because the message is moved from in the next statement.
        RecordId got = one.record_id();
        (*ahead)[got] = wire::FromWire(std::move(one));
      }
      return Status::Ok();
    }
    std::vector<RecordText> records;
    // Unpacked into a local vector, so a failure leaves *ahead empty instead of partly filled.
    NM_RETURN_IF_ERROR(wire::UnpackRecords(r->packed_batch(), &records));
    for (RecordText& one : records) {
      RecordId got = one.id;
      (*ahead)[got] = std::move(one);
    }
    return Status::Ok();
  }

  Status Call(wire::DbCall& call, wire::DbReply* out, const char* operation) {
    wire::Envelope reply;
    Status s = CallInto(call, &reply, operation);
    // Without a call reply *out stays as the caller passed it, which is what lets Search read its
    // error fields after a failure.
    if (reply.has_call_reply()) out->Swap(reply.mutable_call_reply());
    return s;
  }

  // Like Texts below, replaces *out only after a successful call; on failure the caller's list is
  // unchanged.
  Status Records(wire::DbCall& c, ResultSet* out, const char* operation) {
    wire::DbReply r;
    NM_RETURN_IF_ERROR(Call(c, &r, operation));
    out->assign(r.records().begin(), r.records().end());
    return Status::Ok();
  }
  Status Texts(wire::DbCall& c, std::vector<std::string>* out, const char* operation) {
    wire::DbReply r;
    NM_RETURN_IF_ERROR(Call(c, &r, operation));
    out->assign(r.texts().begin(), r.texts().end());
    return Status::Ok();
  }
  Status Toc(wire::DbCall& c, TocEntry* out) {
    wire::DbReply r;
    NM_RETURN_IF_ERROR(Call(c, &r, "TocEntry"));
    // Exactly one entry is required, so an empty answer is an error here, not a "not found"
    // result.
    if (r.toc_size() != 1) return Status::Corrupt("a table-of-contents answer without its entry");
    *out = wire::FromWire(r.toc(0));
    return Status::Ok();
  }

  std::shared_ptr<LinkSet> set_;
  std::shared_ptr<ServerLink> link_;
  std::uint32_t handle_;
  std::uint64_t generation_;
  std::string id_;
  ItemList items_;
  FieldTable fields_;
  bool charged_;
  static constexpr long kReadAhead = 20;
  std::unique_ptr<FetchOptions> key_options_;  // the options key_ was made of
  std::string key_;
  static constexpr std::size_t kAheadKeys = 4;
  ResultSet last_results_;    // of the last search, sorted
  std::vector<Ahead> ahead_;  // most recently used first
};

}  // namespace

// The address must match exactly, including case. The first match wins, and null means that no
// link has it.
std::shared_ptr<ServerLink> LinkSet::Find(const std::string& address) const {
  for (const auto& l : links)
    if (l->address() == address) return l;
  return nullptr;
}

Status Exchange(const LinkSet& set, ServerLink& link, wire::Envelope& request,
                wire::Envelope* reply, const std::string& operation, const std::string& database) {
  LinkError e = link.Exchange(request, reply);
  if (e != LinkError::kNone) {
    // The event is raised before returning, and only if a listener is set. A protocol error
    // becomes Corrupt, and the other link errors become IoError.
    if (set.events) set.events->OnLinkFailure(link, e, operation);
    return e == LinkError::kProtocol
               ? Status::Corrupt("Protocol error: " + link.error_text())
               : Status::IoError("Server: " + link.address() + " is not responding.");
  }
  if (reply->has_failure()) {
    const wire::Failure& f = reply->failure();
    // A failure numbered 0 raises no event and shows only in the Status. Fetch relies on the same
    // distinction when it retries a refused batch as a single fetch.
    if (f.error_number() != 0 && set.events)
      set.events->OnServerError(link, operation, database, f.error_number(), f.message());
    int code = f.code();
    // A code of zero or below, or above kAborted, becomes kIoError, so a failure can't be cast to
    // a value outside the enum's range or to zero.
    if (code <= 0 || code > static_cast<int>(StatusCode::kAborted))
      code = static_cast<int>(StatusCode::kIoError);
    return Status(static_cast<StatusCode>(code), f.message());
  }
  return Status::Ok();
}

RemoteBackend::RemoteBackend(std::shared_ptr<LinkSet> links) : links_(std::move(links)) {}

Status RemoteBackend::List(std::vector<DatabaseEntry>* out) {
  out->clear();
  // Ownership is rebuilt from scratch on each listing, so databases of servers that no longer
  // answer lose their entry.
  links_->owner.clear();
  Status first_failure;
  for (const auto& link : links_->links) {
    // A link that is not logged in is passed over without counting as a failure.
    if (!link->logged_in()) continue;
    wire::Envelope request, reply;
    request.mutable_list();
    Status s = Exchange(*links_, *link, request, &reply, "List", "");
    if (s.ok() && !reply.has_list_reply()) s = Status::Corrupt("answer to a list is not a list");
    if (!s.ok()) {
      // Only the first failure is kept, and it is returned only if no server supplied an entry.
      if (first_failure.ok()) first_failure = s;
      continue;
    }
    for (const wire::DatabaseEntry& w : reply.list_reply().databases()) {
      DatabaseEntry e = wire::FromWire(w);
      // The first server offering an identifier owns it (a backup listed
      // beside its primary adds nothing).
      std::string key = e.id;
      // The cast to unsigned char is needed because std::tolower is undefined for negative values
      // other than EOF, which a plain char may hold.
      for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // emplace leaves an existing key alone. If server A lists "Books" and then B lists "BOOKS",
      // both give the key "books"; A keeps it, B's entry is skipped, and the location is "A|Books"
      // in A's spelling.
      if (!links_->owner.emplace(key, link->address()).second) continue;
      e.location = Location(link->address(), e.id);
      out->push_back(std::move(e));
    }
  }
  // Databases of the servers that answered are still offered.
  return out->empty() ? first_failure : Status::Ok();
}

Status RemoteBackend::Open(const DatabaseEntry& entry, std::shared_ptr<OpenDatabase>* out) {
  // The link is found by the address in the entry's location, not through the owner map, so an
  // entry from an earlier listing opens as long as its server is still in the set.
  std::shared_ptr<ServerLink> link = links_->Find(AddressOf(entry.location));
  if (!link) return Status::NotFound("the server of " + entry.id + " is no longer in the list");
  wire::Envelope request, reply;
  request.mutable_open()->set_id(entry.id);
  NM_RETURN_IF_ERROR(Exchange(*links_, *link, request, &reply, "Open", entry.id));
  // A success status says only that the answer holds no failure, so its kind is checked before the
  // open reply is read.
  if (!reply.has_open_reply()) return Status::Corrupt("answer to an open is not an open answer");
  *out = std::make_shared<RemoteDatabase>(links_, link, reply.open_reply());
  return Status::Ok();
}

bool RemoteBackend::Available(const std::string& location) const {
  std::shared_ptr<ServerLink> link = links_->Find(AddressOf(location));
  // Judged from the link's login state alone; nothing is sent, and the database part of the
  // location is not looked at.
  return link && link->logged_in();
}

}  // namespace qdb::remote
