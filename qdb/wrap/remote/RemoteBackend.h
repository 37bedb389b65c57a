// RemoteBackend.h: the databases of one or more qdbd servers, through the
// same Backend interface as local files.
//
// The servers are the links of a LinkSet that the connection owns and logs
// in; List asks every logged-in server in order, Open opens on the server
// that listed the entry. Each failure of a link or a numbered server error is
// told to the LinkSet's events before the call returns its Status, so the
// connection can raise its notifications.
// Invariants:
//  (1) a location is "ADDRESS|ID"; the address part names the link;
//  (2) an opened database survives a reconnect of its link: it opens itself
//      again on the new connection before its next call.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qdb/backend/Backend.h"
#include "qdb/protocol/ServerLink.h"

namespace qdb::remote {

class LinkEvents {
 public:
  virtual ~LinkEvents() = default;
  virtual void OnLinkFailure(const ServerLink& link, LinkError kind,
                             const std::string& operation) = 0;
  virtual void OnServerError(const ServerLink& link, const std::string& operation,
                             const std::string& database, unsigned number,
                             const std::string& text) = 0;
};

struct LinkSet {
  std::vector<std::shared_ptr<ServerLink>> links;
  LinkEvents* events = nullptr;
  // The address of the server that offers each database (by lower-cased
  // identifier), as the last List found it.
  std::map<std::string, std::string> owner;

  std::shared_ptr<ServerLink> Find(const std::string& address) const;
};

// Runs one exchange on `link`, telling `set.events` about failures; the
// Status is ok exactly when *reply holds an answer without failure.
Status Exchange(const LinkSet& set, ServerLink& link, wire::Envelope& request,
                wire::Envelope* reply, const std::string& operation, const std::string& database);

class RemoteBackend : public Backend {
 public:
  explicit RemoteBackend(std::shared_ptr<LinkSet> links);

  Status List(std::vector<DatabaseEntry>* out) override;
  Status Open(const DatabaseEntry& entry, std::shared_ptr<OpenDatabase>* out) override;
  bool Available(const std::string& location) const override;
  bool NeedsServer() const override { return true; }

  static std::string Location(const std::string& address, const std::string& id) {
    return address + "|" + id;
  }
  static std::string AddressOf(const std::string& location) {
    return location.substr(0, location.find('|'));
  }

 private:
  std::shared_ptr<LinkSet> links_;
};

}  // namespace qdb::remote
