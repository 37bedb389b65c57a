// RemoteSearch.cc: log in, open, search and fetch over one server link.
#include "qdb/tools/RemoteSearch.h"

#include <sodium.h>
#include <unistd.h>

#include <cstdio>

#include "qdb/engine/RecordText.h"
#include "qdb/protocol/PasswordInput.h"
#include "qdb/protocol/ServerLink.h"
#include "qdb/tools/ToolOutput.h"

namespace qdb::tools {
namespace {

// Runs one query against a database on a server and prints the records it finds. RemoteSearch
// sends login, open, search and then one fetch per record over a single link, in that order,
// because the later calls need the handle from the open and the server keeps handles per session.
// The first failure ends the run with a message on standard error and status 1. Ask wraps the
// plain exchanges; the search is exchanged directly, since its failure may also carry the place of
// the error in the query.
int Fail(const std::string& text) {
  std::fprintf(stderr, "nimbal-db: %s\n", text.c_str());
  return 1;
}

// One exchange; a failure answer or a broken link becomes a message.
bool Ask(remote::ServerLink& link, wire::Envelope& request, wire::Envelope* reply,
         std::string* error) {
  if (link.Exchange(request, reply) != remote::LinkError::kNone) {
    *error = "server " + link.address() + ": " + link.error_text();
    return false;
  }
  if (reply->has_failure()) {
    *error = reply->failure().message();
    return false;
  }
  return true;
}

const char* LoginProblem(wire::LoginReply::Outcome o) {
  switch (o) {
    case wire::LoginReply::INVALID_USER:
      return "invalid user or password";
    case wire::LoginReply::PASSWORD_EXPIRED:
      return "the password has expired";
    case wire::LoginReply::MAX_LOGINS:
      return "the maximum number of logins is reached";
    default:
      return "the login was refused";
  }
}

}  // namespace

int RemoteSearch(const RemoteSearchRequest& r) {
  if (r.user.empty()) return Fail("--server needs --user");
  std::string password;
  if (!ReadPassword(r.password_file, &password)) return Fail("no password given");
  remote::ServerLink link(r.server, 30000);
  wire::LoginReply login;
  remote::LinkError e = link.Login(r.user, password, "", "QX$NIMBALDB$1", &login);
  // Wiped as soon as Login is done and ahead of the early returns below. sodium_memzero is used
  // because a compiler may drop a plain memset on memory that is not read again.
  sodium_memzero(password.data(), password.size());
  if (e != remote::LinkError::kNone) return Fail("server " + r.server + ": " + link.error_text());
  if (login.outcome() != wire::LoginReply::OK) {
    std::string text = LoginProblem(login.outcome());
    // LoginProblem has only a general wording for ERROR, so the server's own number and text are
    // added.
    if (login.outcome() == wire::LoginReply::ERROR)
      text += " (error " + std::to_string(login.error_number()) + ": " + login.text1() + ")";
    return Fail(text);
  }

  std::string error;
  wire::Envelope open, opened;
  open.mutable_open()->set_id(r.database);
  if (!Ask(link, open, &opened, &error)) return Fail(error);
  std::uint32_t handle = opened.open_reply().handle();

  wire::Envelope search, found;
  wire::DbCall* c = search.mutable_call();
  c->set_handle(handle);
  c->set_op(wire::DbCall::SEARCH);
  c->set_text(r.query);
  if (link.Exchange(search, &found) != remote::LinkError::kNone) return Fail(link.error_text());
  const wire::DbReply& result = found.call_reply();
  if (found.has_failure()) {
    // Without an error_text there is no place in the query to point at, so the general message is
    // shown; otherwise MarkError gets the text with its start and length.
    if (result.error_text().empty()) return Fail(found.failure().message());
    QueryError qe;
    qe.text = result.error_text();
    qe.start = result.error_start();
    qe.length = result.error_length();
    std::fputs(MarkError(r.query, qe).c_str(), stderr);
    return 1;
  }
  std::printf("%d records\n", result.records_size());
  bool tty = ::isatty(STDOUT_FILENO) != 0;
  // The count printed above covers everything found, while first limits only the fetching: 250
  // hits with first at 10 print "250 records" and show 10.
  for (int i = 0; i < result.records_size() && static_cast<std::uint64_t>(i) < r.first; ++i) {
    wire::Envelope fetch, fetched;
    wire::DbCall* f = fetch.mutable_call();
    f->set_handle(handle);
    f->set_op(wire::DbCall::FETCH);
    f->set_record(result.records(i));
    f->set_text(r.fields);
    f->set_number(kMarkupDisplay);
    *f->mutable_highlights() = result.highlights();
    if (!Ask(link, fetch, &fetched, &error)) return Fail(error);
    const wire::DbReply& t = fetched.call_reply();
    RecordText record;
    record.id = t.record_id();
    record.accession = t.accession();
    record.update_number = t.update_number();
    record.date_added = t.date_added();
    for (const wire::FieldText& ft : t.fields())
      record.fields.push_back({ft.short_name(), ft.long_name(), ft.text()});
    std::printf("\n-- %d (record %u, AN %s)\n", i + 1, record.id, record.accession.c_str());
    std::fputs(RenderForTerminal(WholeRecordText(record, kMarkupDisplay), tty).c_str(), stdout);
  }
  return 0;
}

}  // namespace qdb::tools
