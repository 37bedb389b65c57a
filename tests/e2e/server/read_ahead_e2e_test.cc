// read_ahead_e2e_test.cc: the records read ahead over a scripted server:
// what a caller sees for one record never depends on the others of its
// batch, and pages that read records with two sets of options still read
// them in batches.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "qdb/protocol/Convert.h"
#include "qdb/protocol/RecordPack.h"
#include "qdb/protocol/Socket.h"
#include "qdb/wrap/remote/RemoteBackend.h"

namespace {

namespace wire = qdb::wire;

// The record the scripted server gives for `id` with `fields`.
qdb::RecordText Record(qdb::RecordId id, const std::string& fields) {
  qdb::RecordText r;
  r.id = id;
  r.accession = "A" + std::to_string(id);
  r.fields.push_back({"TI", "Title", "record " + std::to_string(id) + " " + fields});
  return r;
}

// Serves one connection: logs in, lists and opens "DB", finds records 1-3,
// answers FETCH with the record alone and FETCH_MANY with the records, or
// with a Failure carrying `batch_error` (0: none) when `refuse`.
class ScriptedServer {
 public:
  ScriptedServer(bool refuse, std::uint32_t batch_error)
      : refuse_(refuse), batch_error_(batch_error) {
    std::string error;
    listener_ = wire::ListenOn("127.0.0.1", 0, &port_, &error);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  int batches() const { return batches_; }
  int singles() const { return singles_; }

 private:
  void Serve() {
    int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    wire::FrameDecoder decoder;
    wire::Envelope in;
    while (wire::ReceiveEnvelope(fd, decoder, &in, 5000) == wire::IoResult::kOk) {
      wire::Envelope out;
      Answer(in, &out);
      if (wire::SendEnvelope(fd, out, 5000) != wire::IoResult::kOk) break;
      in.Clear();
    }
    ::close(fd);
  }
  void Answer(const wire::Envelope& in, wire::Envelope* out) {
    out->set_sequence(in.sequence());
    if (in.has_login()) {
      out->mutable_login_reply()->set_outcome(wire::LoginReply::OK);
    } else if (in.has_list()) {
      out->mutable_list_reply()->add_databases()->set_id("DB");
    } else if (in.has_open()) {
      out->mutable_open_reply()->set_handle(1);
      out->mutable_open_reply()->set_id("DB");
    } else if (in.call().op() == wire::DbCall::SEARCH) {
      for (std::uint32_t id : {1, 2, 3}) out->mutable_call_reply()->add_records(id);
    } else if (in.call().op() == wire::DbCall::FETCH_MANY) {
      ++batches_;
      if (refuse_) {
        out->mutable_failure()->set_code(static_cast<int>(qdb::StatusCode::kInvalidArgument));
        out->mutable_failure()->set_message("no batches today");
        out->mutable_failure()->set_error_number(batch_error_);
        return;
      }
      std::vector<qdb::RecordText> records;
      for (std::uint32_t id : in.call().records()) records.push_back(Record(id, in.call().text()));
      wire::PackRecords(records, out->mutable_call_reply()->mutable_packed_batch());
    } else if (in.call().op() == wire::DbCall::FETCH) {
      ++singles_;
      wire::ToWire(Record(in.call().record(), in.call().text()), out->mutable_call_reply());
    } else {
      out->mutable_call_reply();
    }
  }

  bool refuse_;
  std::uint32_t batch_error_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<int> batches_{0}, singles_{0};
};

struct Opened {
  std::shared_ptr<qdb::remote::LinkSet> links;
  std::shared_ptr<qdb::OpenDatabase> db;
  ~Opened() {
    db.reset();
    if (links) links->links[0]->Close();
  }
};

void OpenAndSearch(const ScriptedServer& server, Opened* out) {
  out->links = std::make_shared<qdb::remote::LinkSet>();
  out->links->links.push_back(std::make_shared<qdb::remote::ServerLink>(server.Address(), 5000));
  wire::LoginReply login;
  ASSERT_EQ(qdb::remote::LinkError::kNone, out->links->links[0]->Login("u", "p", "", "t", &login));
  qdb::remote::RemoteBackend backend(out->links);
  std::vector<qdb::DatabaseEntry> entries;
  ASSERT_TRUE(backend.List(&entries).ok());
  ASSERT_EQ(1u, entries.size());
  ASSERT_TRUE(backend.Open(entries[0], &out->db).ok());
  qdb::SearchOutcome found;
  ASSERT_TRUE(out->db->Search("anything", &found).ok());
}

TEST(ReadAhead, ABatchRefusedWithoutANumberFallsBackToTheRecordAlone) {
  const struct {
    std::uint32_t batch_error;
    bool fetched;
    int singles;
  } kCases[] = {
      {0, true, 1},    // the server's own reason: the record is asked for alone
      {22, false, 0},  // a numbered refusal (the charge limit) is the answer
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.batch_error);
    ScriptedServer server(true, c.batch_error);
    Opened opened;
    ASSERT_NO_FATAL_FAILURE(OpenAndSearch(server, &opened));
    qdb::RecordText text;
    qdb::Status s = opened.db->Fetch(1, qdb::FetchOptions{}, &text);
    EXPECT_EQ(c.fetched, s.ok()) << s.message();
    if (c.fetched) {
      EXPECT_EQ("A1", text.accession);
      ASSERT_EQ(1u, text.fields.size());
      EXPECT_EQ("record 1 ", text.fields[0].text);
    } else {
      EXPECT_EQ("no batches today", s.message());
    }
    EXPECT_EQ(1, server.batches());
    EXPECT_EQ(c.singles, server.singles());
  }
}

TEST(ReadAhead, EachSetOfOptionsReadsAheadOnItsOwn) {
  ScriptedServer server(false, 0);
  Opened opened;
  ASSERT_NO_FATAL_FAILURE(OpenAndSearch(server, &opened));
  // A page: each record whole, then its title by name.
  for (qdb::RecordId id : {1u, 2u, 3u}) {
    for (const char* fields : {"", "TI"}) {
      qdb::FetchOptions o;
      o.field_list = fields;
      qdb::RecordText text;
      ASSERT_TRUE(opened.db->Fetch(id, o, &text).ok());
      ASSERT_EQ(1u, text.fields.size());
      EXPECT_EQ("record " + std::to_string(id) + " " + fields, text.fields[0].text);
    }
  }
  EXPECT_EQ(2, server.batches());
  EXPECT_EQ(0, server.singles());
}

}  // namespace
