// Z3950Server.cc: the GFS handlers. GFS calls them from its threads, one
// session at a time each; the session state hangs on the handle of init.
#include "qdb/z3950/Z3950Server.h"

#include <strings.h>
#include <yaz/backend.h>
#include <yaz/diagbib1.h>
#include <yaz/oid_db.h>
#include <yaz/srw.h>

#include <atomic>
#include <map>
#include <mutex>

#include "qdb/z3950/QueryMap.h"
#include "qdb/z3950/RecordFormats.h"

namespace qdb::z3950 {
namespace {

// RunServer stores the backend and the session limit, then hands control to YAZ, which calls back
// Init, the request handlers and Close. Init makes the Session that later calls receive as their
// handle. Search translates a query, runs it and keeps the hits under a set name, from which Fetch
// reads single records. The scan handlers and Explain, like Search, reach a database through
// OpenNamed, which caches it in the session. Search, Fetch and the scans report failure in the
// request's error fields and return 0. The plain globals are set before the server starts and only
// read afterwards.
Backend* g_backend = nullptr;
// Atomic because sessions on different threads open and close at the same time.
std::atomic<int> g_sessions{0};
int g_max_sessions = 256;

// Holds its own share of the database the hits came from, so Fetch needs no name lookup. A smaller
// age means an older search.
struct ResultEntry {
  std::shared_ptr<OpenDatabase> db;
  ResultSet records;
  std::uint64_t age = 0;
};

// Has no lock, as its calls come one at a time. Databases are only added, so each stays open until
// Close deletes the session, and the search counter only rises, so no two sets share an age.
struct Session {
  std::map<std::string, std::shared_ptr<OpenDatabase>> open;  // by lower-cased id
  std::map<std::string, ResultEntry> sets;                    // by set name
  std::uint64_t searches = 0;
};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The database a client names, opened once per session; null with *diag.
std::shared_ptr<OpenDatabase> OpenNamed(Session& s, const char* name, Diagnostic* diag) {
  std::string key = Lower(name ? name : "");
  auto it = s.open.find(key);
  if (it != s.open.end()) return it->second;
  std::vector<DatabaseEntry> list;
  Status st = g_backend->List(&list);
  if (!st.ok()) {
    *diag = {YAZ_BIB1_TEMPORARY_SYSTEM_ERROR, "the databases cannot be listed"};
    return nullptr;
  }
  for (const DatabaseEntry& e : list) {
    if (Lower(e.id) != key) continue;
    std::shared_ptr<OpenDatabase> db;
    if (!g_backend->Open(e, &db).ok()) {
      *diag = {YAZ_BIB1_DATABASE_UNAVAILABLE, e.id};
      return nullptr;
    }
    // Stored only after a successful open, so a failed one is tried again at the next request.
    // Later requests for "BOOKS" or "books" both find this one entry.
    s.open[key] = db;
    return db;
  }
  *diag = {YAZ_BIB1_DATABASE_DOES_NOT_EXIST, std::string(name ? name : "").substr(0, 64)};
  return nullptr;
}

// The copy belongs to the ODR stream, so no handler frees it. It ends at the first NUL byte, which
// is why Fetch copies record data by length instead.
char* Copy(ODR o, const std::string& text) { return odr_strdup(o, text.c_str()); }

// Takes pointers to the two error fields because the search, fetch and scan requests are different
// types that each carry such a pair.
void SetError(ODR o, int* code, char** info, const Diagnostic& d) {
  *code = d.code;
  *info = d.addinfo.empty() ? nullptr : Copy(o, d.addinfo);
}

// The database is opened before the query is looked at, since the translation needs a FieldMap of
// that database's fields. No result set is stored or replaced unless the search succeeds.
int Search(void* handle, bend_search_rr* rr) noexcept {
  Session& s = *static_cast<Session*>(handle);
  Diagnostic diag;
  if (rr->num_bases != 1) {
    SetError(rr->stream, &rr->errcode, &rr->errstring,
             {YAZ_BIB1_TOO_MANY_DATABASES_SPECIFIED, "1"});
    return 0;
  }
  std::shared_ptr<OpenDatabase> db = OpenNamed(s, rr->basenames[0], &diag);
  if (!db) {
    SetError(rr->stream, &rr->errcode, &rr->errstring, diag);
    return 0;
  }
  FieldMap map(db->fields(), db->items());
  std::string text;
  bool ok = false;
  const Z_Query* q = rr->query;
  // Types 1 and 101 both carry RPN in the same union member. CQL comes as an external inside type
  // 104, so its inner kind has to be checked before the text is read.
  if (q && (q->which == Z_Query_type_1 || q->which == Z_Query_type_101) && q->u.type_1) {
    ok = RpnToQuery(*q->u.type_1, map, &text, &diag);
  } else if (q && q->which == Z_Query_type_104 && q->u.type_104 &&
             q->u.type_104->which == Z_External_CQL) {
    ok = CqlToQuery(q->u.type_104->u.cql, map, &text, &diag);
  } else {
    diag = {YAZ_BIB1_QUERY_TYPE_UNSUPP, ""};
  }
  if (!ok) {
    SetError(rr->stream, &rr->errcode, &rr->errstring, diag);
    return 0;
  }
  SearchOutcome out;
  Status st = db->Search(text, &out);
  if (!st.ok()) {
    // An invalid argument means the query itself is at fault, so the client gets the engine's
    // explanation. For other failures it gets a fixed text without the internal status.
    bool bad = st.code() == StatusCode::kInvalidArgument;
    SetError(rr->stream, &rr->errcode, &rr->errstring,
             {bad ? kQuerySyntaxError : YAZ_BIB1_TEMPORARY_SYSTEM_ERROR,
              bad ? out.error.text : std::string("the search failed")});
    return 0;
  }
  rr->hits = static_cast<Odr_int>(out.records.size());
  std::string name = rr->setname ? rr->setname : "default";
  // Only a new name can push a set out. With ten sets stored, an eleventh name removes the one
  // with the smallest age, while searching again under a stored name just replaces that set.
  if (s.sets.size() >= kMaxResultSets && !s.sets.count(name)) {
    auto oldest = s.sets.begin();
    for (auto it = s.sets.begin(); it != s.sets.end(); ++it)
      if (it->second.age < oldest->second.age) oldest = it;
    s.sets.erase(oldest);
  }
  // The new age makes this the youngest set, even under a reused name. Fetching does not renew it.
  s.sets[name] = {db, std::move(out.records), ++s.searches};
  return 0;
}

// Compares without regard to case. A null schema matches nothing, so callers need not test for it
// first.
bool IsSchema(const char* schema, std::initializer_list<const char*> names) {
  if (!schema) return false;
  for (const char* n : names)
    if (strcasecmp(schema, n) == 0) return true;
  return false;
}

// Finds the set, checks the position, settles the output form and only then reads the record, so a
// request for an unsupported form costs no database access.
int Fetch(void* handle, bend_fetch_rr* rr) noexcept {
  Session& s = *static_cast<Session*>(handle);
  auto it = s.sets.find(rr->setname ? rr->setname : "default");
  if (it == s.sets.end()) {
    SetError(rr->stream, &rr->errcode, &rr->errstring,
             {YAZ_BIB1_SPECIFIED_RESULT_SET_DOES_NOT_EXIST, rr->setname ? rr->setname : ""});
    return 0;
  }
  const ResultEntry& set = it->second;
  // Positions count from 1. With 5 records, 0 and 6 are refused and 5 reads index 4. Testing for
  // less than 1 first keeps a negative number from becoming a huge unsigned one in the cast.
  if (rr->number < 1 || static_cast<std::size_t>(rr->number) > set.records.size()) {
    SetError(rr->stream, &rr->errcode, &rr->errstring,
             {YAZ_BIB1_PRESENT_REQUEST_OUT_OF_RANGE, std::to_string(rr->number)});
    return 0;
  }
  // ISO 2709 stands when the client names no syntax, or names usmarc or marc21, and no schema
  // below selects another form.
  RecordForm form = RecordForm::kIso2709;
  const Odr_oid* oid = yaz_oid_recsyn_usmarc;
  bool xml = rr->request_format && !oid_oidcmp(rr->request_format, yaz_oid_recsyn_xml);
  // Tested before the syntax, so the Dublin Core schema wins whatever syntax was requested.
  if (IsSchema(rr->schema, {"dc", "info:srw/schema/1/dc-v1.1"})) {
    form = RecordForm::kDublinCore;
    oid = yaz_oid_recsyn_xml;
    rr->schema = Copy(rr->stream, "info:srw/schema/1/dc-v1.1");
  } else if (xml || IsSchema(rr->schema, {"marcxml", "info:srw/schema/1/marcxml-v1.1"})) {
    // Reached with a foreign schema only when XML was requested. XML with no schema at all gets
    // MARCXML.
    if (rr->schema && !IsSchema(rr->schema, {"marcxml", "info:srw/schema/1/marcxml-v1.1"})) {
      SetError(rr->stream, &rr->errcode, &rr->errstring,
               {YAZ_BIB1_RECORD_SYNTAX_UNSUPP, rr->schema});
      return 0;
    }
    form = RecordForm::kMarcXml;
    oid = yaz_oid_recsyn_xml;
    rr->schema = Copy(rr->stream, "info:srw/schema/1/marcxml-v1.1");
  } else if (rr->request_format && !oid_oidcmp(rr->request_format, yaz_oid_recsyn_sutrs)) {
    form = RecordForm::kSutrs;
    oid = yaz_oid_recsyn_sutrs;
  } else if (rr->request_format && oid_oidcmp(rr->request_format, yaz_oid_recsyn_usmarc) &&
             oid_oidcmp(rr->request_format, yaz_oid_recsyn_marc21)) {
    SetError(rr->stream, &rr->errcode, &rr->errstring, {YAZ_BIB1_RECORD_SYNTAX_UNSUPP, ""});
    return 0;
  }
  RecordText record;
  Status st =
      set.db->Fetch(set.records[static_cast<std::size_t>(rr->number - 1)], FetchOptions(), &record);
  std::string data;
  if (!st.ok() || !WriteRecord(record, set.db->items(), form, &data)) {
    // Marks the diagnostic as standing in for this one record, not for the whole request.
    rr->surrogate_flag = 1;
    SetError(rr->stream, &rr->errcode, &rr->errstring,
             {YAZ_BIB1_TEMPORARY_SYSTEM_ERROR, "the record cannot be read"});
    return 0;
  }
  // The length leaves out the closing NUL, which is added to the buffer only as a terminator.
  rr->len = static_cast<int>(data.size());
  rr->record = static_cast<char*>(odr_malloc(rr->stream, data.size() + 1));
  memcpy(rr->record, data.data(), data.size());
  rr->record[data.size()] = '\0';
  rr->output_format = odr_oiddup(rr->stream, oid);
  rr->basename = Copy(rr->stream, set.db->id());
  rr->last_in_set = static_cast<std::size_t>(rr->number) == set.records.size();
  return 0;
}

// Second half of both scan handlers, which differ only in how they read the start term. A failure
// they found while reading it comes in as the last argument and is answered first.
void AnswerScan(Session& s, bend_scan_rr* rr, const std::string& field, const std::string& term,
                const Diagnostic& failed) {
  if (failed.code) {
    SetError(rr->stream, &rr->errcode, &rr->errstring, failed);
    return;
  }
  Diagnostic diag;
  if (rr->num_bases != 1) {
    SetError(rr->stream, &rr->errcode, &rr->errstring,
             {YAZ_BIB1_TOO_MANY_DATABASES_SPECIFIED, "1"});
    return;
  }
  // Normally returns the database the caller has just cached. If the caller could not open it,
  // this second try supplies the diagnostic.
  std::shared_ptr<OpenDatabase> db = OpenNamed(s, rr->basenames[0], &diag);
  if (!db) {
    SetError(rr->stream, &rr->errcode, &rr->errstring, diag);
    return;
  }
  std::vector<IndexTerm> terms;
  bool exact = false;
  std::vector<std::string> fields;
  if (!field.empty()) fields.push_back(field);
  // Asking for no entries means 20. Asking for 500 still browses at most 200 terms, so the answer
  // then holds no more than 200 and is marked partial below.
  std::size_t wanted = rr->num_entries > 0 ? static_cast<std::size_t>(rr->num_entries) : 20;
  Status st = db->Browse(fields, term, BrowseDirection::kForward,
                         std::min<std::size_t>(wanted, 200), &terms, &exact);
  if (!st.ok()) {
    SetError(rr->stream, &rr->errcode, &rr->errstring, {YAZ_BIB1_TEMPORARY_SYSTEM_ERROR, "scan"});
    return;
  }
  if (!rr->entries)
    rr->entries = static_cast<scan_entry*>(odr_malloc(rr->stream, sizeof(scan_entry) * wanted));
  int n = 0;
  for (const IndexTerm& t : terms) {
    if (static_cast<std::size_t>(n) >= wanted) break;
    scan_entry& e = rr->entries[n++];
    memset(&e, 0, sizeof e);
    e.term = Copy(rr->stream, t.term);
    e.display_term = Copy(rr->stream, t.display);
    e.occurrences = static_cast<Odr_int>(t.postings);
  }
  rr->num_entries = n;
  // Browsing runs forward from the start term, so its place is the first entry.
  rr->term_position = 1;
  rr->status = n < static_cast<int>(wanted) ? BEND_SCAN_PARTIAL : BEND_SCAN_SUCCESS;
}

int Scan(void* handle, bend_scan_rr* rr) noexcept {
  Session& s = *static_cast<Session*>(handle);
  std::string field, term;
  Diagnostic diag;
  if (!rr->term) {
    diag = {YAZ_BIB1_SCAN_MALFORMED_SCAN, ""};
  } else {
    // Not reported from here: a wrong database count or a failed open leaves the outer diagnostic
    // empty, and AnswerScan then finds the same problem and answers it.
    Diagnostic open;
    std::shared_ptr<OpenDatabase> db =
        rr->num_bases == 1 ? OpenNamed(s, rr->basenames[0], &open) : nullptr;
    if (db) {
      FieldMap map(db->fields(), db->items());
      ScanStart(*rr->term, map, &field, &term, &diag);
    }
  }
  AnswerScan(s, rr, field, term, diag);
  return 0;
}

// Same course as Scan, but the start term comes as a CQL clause in text form, and a missing clause
// is read as an empty one.
int SruScan(void* handle, bend_scan_rr* rr) noexcept {
  Session& s = *static_cast<Session*>(handle);
  std::string field, term;
  Diagnostic diag;
  Diagnostic open;
  std::shared_ptr<OpenDatabase> db =
      rr->num_bases == 1 ? OpenNamed(s, rr->basenames[0], &open) : nullptr;
  if (db) {
    FieldMap map(db->fields(), db->items());
    CqlScanStart(rr->scanClause ? rr->scanClause : "", map, &field, &term, &diag);
  }
  AnswerScan(s, rr, field, term, diag);
  return 0;
}

// Describes one database as an XML string: its title, its searchable fields as indexes and the two
// XML schemas that Fetch accepts.
int Explain(void* handle, bend_explain_rr* rr) noexcept {
  Session& s = *static_cast<Session*>(handle);
  Diagnostic diag;
  std::shared_ptr<OpenDatabase> db = OpenNamed(s, rr->database ? rr->database : "", &diag);
  if (!db) return 0;  // GFS answers with its own diagnostic
  FieldMap map(db->fields(), db->items());
  // The id serves as title unless the database has a "name" item. With several, the last one wins.
  std::string name = db->id();
  for (const auto& [k, v] : db->items())
    if (k == "name") name = v;
  std::string xml =
      "<explain xmlns=\"http://explain.z3950.org/dtd/2.0/\">\n"
      "  <serverInfo protocol=\"SRU\"><database>" +
      XmlEscape(db->id()) + "</database></serverInfo>\n  <databaseInfo><title>" + XmlEscape(name) +
      "</title></databaseInfo>\n  <indexInfo>\n";
  for (const Field& f : db->fields().all()) {
    if (f.IsSet() || !f.Has(kFlagSearchable)) continue;
    xml += "    <index><title>" + XmlEscape(f.long_name.empty() ? f.short_name : f.long_name) +
           "</title><map><name>" + XmlEscape(Lower(f.short_name)) + "</name></map>";
    // A field without a Bib-1 use attribute is still listed, by name only.
    if (long use = map.UseOf(f.short_name))
      xml += "<map><attr type=\"1\" set=\"bib1\">" + std::to_string(use) + "</attr></map>";
    xml += "</index>\n";
  }
  xml +=
      "  </indexInfo>\n  <schemaInfo><schema identifier=\"info:srw/schema/1/marcxml-v1.1\" "
      "name=\"marcxml\"/><schema identifier=\"info:srw/schema/1/dc-v1.1\" name=\"dc\"/>"
      "</schemaInfo>\n</explain>\n";
  rr->explain_buf = Copy(rr->stream, xml);
  return 0;
}

bend_initresult* Init(bend_initrequest* r) noexcept {
  bend_initresult* result =
      static_cast<bend_initresult*>(odr_malloc(r->stream, sizeof(bend_initresult)));
  memset(result, 0, sizeof *result);
  // Adding before testing keeps two simultaneous connections from both taking the last place. With
  // a limit of 256, the 256th caller sees 255 and passes, the next sees 256 and takes its own
  // count back.
  if (g_sessions.fetch_add(1) >= g_max_sessions) {
    g_sessions.fetch_sub(1);
    // The handle stays null from the memset above, so Close does not count a refused session down
    // a second time.
    result->errcode = YAZ_BIB1_TEMPORARY_SYSTEM_ERROR;
    result->errstring = Copy(r->stream, "too many connections");
    return result;
  }
  r->bend_search = Search;
  r->bend_fetch = Fetch;
  r->bend_scan = Scan;
  r->bend_srw_scan = SruScan;
  r->bend_explain = Explain;
  r->implementation_name = Copy(r->stream, "Nimbal");
  r->query_charset = Copy(r->stream, "UTF-8");
  r->records_in_same_charset = 1;
  result->handle = new Session();
  return result;
}

// Deleting the session drops its result sets and its shares of the open databases.
void Close(void* handle) noexcept {
  if (!handle) return;
  delete static_cast<Session*>(handle);
  g_sessions.fetch_sub(1);
}

}  // namespace

// The globals must be set before statserv_main, which may call Init from then on.
int RunServer(Backend& backend, const ServerOptions& options, const char* program) {
  g_backend = &backend;
  g_max_sessions = options.max_connections;
  // "-T" has YAZ serve connections in threads of one process. The session count and the shared
  // backend rely on that.
  std::vector<std::string> args = {program, "-T",
                                   "-k",    std::to_string(options.max_message_kb),
                                   "-t",    std::to_string(options.idle_minutes)};
  if (!options.log_file.empty()) {
    args.push_back("-l");
    args.push_back(options.log_file);
  }
  args.push_back("tcp:" + options.listen);
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must not change from here on: growing it
  // could move the strings.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return statserv_main(static_cast<int>(args.size()), argv.data(), Init, Close);
}

}  // namespace qdb::z3950
