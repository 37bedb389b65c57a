// core_DBListInfo: the information of one database-list entry, which is also
// the information of that database once opened. It is a core_Config of
// items: the database's own items as defined when it was made, plus "L01"
// (identifier) and "L03" (name), plus whatever callers store.
// Invariants:
//  (1) one object per list entry, kept for the life of the list, so items
//      a caller stores ("nimbal.initialized", content types, costs) stay for
//      every later open of the same database;
//  (2) the accessors read items, so a caller's StoreItem changes them too.
#ifndef COREAPI_CORE_DBLISTINFO_H
#define COREAPI_CORE_DBLISTINFO_H

#include <map>
#include <string>
#include <vector>

#include "coreapi/core_Config.h"

class core_Field;

// What a database's server reports about itself. Local databases have the
// name "local" and kind 0.
struct ServerInfo {
  std::string name;
  std::string address;  // for local databases their directory
  unsigned kind = 0;
};

class core_DBListInfo : public core_Config {
 public:
  core_DBListInfo() = default;

  // Identifier (item "id", else "L01"), set identifier ("setid", default
  // the identifier) and name ("name").
  const char* GetId() const;
  const char* GetSetid() const;
  const char* GetName() const;
  // "coverage", "dates", "description", "family", "thesaurus" (a comma list
  // of thesaurus identifiers; without it a database with a thesaurus of its
  // own gives its identifier), "idlist", "vocabularymap"; the server address
  // is the entry's (for local databases their directory, never empty).
  const char* GetCoverageMessage() const;
  const char* GetDatesCovered() const;
  const char* GetDescription() const;
  const char* GetFamilyName() const;
  const char* GetThesaurusId() const;
  const char* GetIdList() const;
  const char* GetVocabularyMapToFields() const;
  const char* GetServerAddress() const { return server_.address.c_str(); }
  // The entry's list type ("type", default 0; 7 and above are never listed).
  long GetType() const;
  // "hidden" / "update" hold a true value ("1", "yes", "true", "on").
  bool IsHideFromDBList() const;
  bool IsUpdate() const;
  // A thesaurus is loaded (or the item "thesaurus" names one).
  bool HasThesaurus() const { return hasThesaurus_ || GetItem("thesaurus", "")[0] != 0; }
  unsigned long GetNumberOfRecords() const;
  long GetNumberOfSubheadingLevels()
      const;  // "subheading.levels", else "subheadinglevels", default 0
  bool HasFulltext() const { return hasFulltext_; }
  bool HasSGML() const { return hasSgml_; }
  const char* GetFulltextFieldname() const { return fulltextField_.c_str(); }
  ServerInfo GetServerInfo() const { return server_; }
  // Whether this database belongs to an alert's set text: "S(*)" holds
  // every database; otherwise the text's S(...) parts name set identifiers
  // and I(...) parts identifiers (case-blind); a text without parts is a
  // comma list of set identifiers and identifiers.
  bool Contains(const char* setText) const;

  // Set by the list that owns the entry.
  void SetEntryFacts(bool fulltext, bool sgml, const std::string& fulltextField,
                     unsigned long records, const ServerInfo& server, bool thesaurus = false);

  // Fields added to the database's field table by callers (AddField); kept
  // here so that they last as long as the information.
  struct AddedField {
    std::string shortName;
    std::string longName;
    std::string members;  // comma list
    bool hidden = true;
  };
  std::vector<AddedField>& AddedFields() { return added_; }
  const std::vector<AddedField>& AddedFields() const { return added_; }
  // Field groups registered on the database (core_RegisterFieldGroups).
  struct RegisteredGroup {
    std::string shortName;
    std::string longName;
    std::string members;  // explicit members; empty: decided by test
    unsigned long flags = 0;
    int indexType = 0;
    bool (*test)(const core_Field&) = nullptr;
  };
  std::vector<RegisteredGroup>& RegisteredGroups() { return groups_; }
  const std::vector<RegisteredGroup>& RegisteredGroups() const { return groups_; }
  // Application values of fields (core_Field::SetWhateverIWant + Update),
  // by upper-cased short name.
  std::map<std::string, long>& ApplicationValues() { return appValues_; }

 private:
  const char* Text(const char* name) const { return GetItem(name, ""); }
  bool Flag(const char* name) const;

  bool hasFulltext_ = false;
  bool hasSgml_ = false;
  bool hasThesaurus_ = false;
  std::string fulltextField_;
  unsigned long records_ = 0;
  ServerInfo server_;
  std::vector<AddedField> added_;
  std::vector<RegisteredGroup> groups_;
  std::map<std::string, long> appValues_;
};

using core_DatabaseInfo = core_DBListInfo;

#endif
