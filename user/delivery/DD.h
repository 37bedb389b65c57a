// DD.h: document delivery: the configured providers (suppliers of full
// texts), their delivery methods, and the manager that loads them once at
// start-up and answers which providers can supply a record.
//
// Files below the root "DD.ROOT.SPEC.DIRECTORY.P" (a setting; a browser can
// never set a name beginning "dd.root."): providers/NAME.cfg, one per
// provider, and users/USER/NAME.cfg, the logged-in user's own values for
// provider NAME. Provider and user names reach a path only as plain names
// (weblib/FileNames.h).
//
// Invariants:
//  (1) the provider list only changes through LoadProviders (once) and
//      through Reload of the logged-in user's files;
//  (2) every provider's index is its position in the list;
//  (3) a method's address entries are at most 33 characters.
// Single-threaded: the session process handles one request at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "coreapi/prStringArray.h"
#include "prim/prString.h"
#include "weblib/FileHelpers.h"
#include "weblib/www_Variables.h"

class core_Record;
class DeliveryProvider;

class DeliveryMethod {
 public:
  DeliveryMethod(DeliveryProvider* provider, int index);
  virtual ~DeliveryMethod();

  virtual const prString& GetRequiredFields() const { return required_; }
  virtual const prString& GetBlankFields() const { return blank_; }
  // Stores the empty text under each name of the blank fields.
  virtual void ClearBlankFields(www_Variables& variables) const;
  virtual const prString& GetSyntax() const { return syntax_; }
  virtual const prString& GetName() const { return name_; }
  virtual const prString& GetTemplate() const { return template_; }
  virtual const prString& GetAllowAddress() const { return allowAddress_; }
  // Address entry k (1 to 5); null outside.
  virtual const prString* GetAddress(int k) const;
  int GetIndex() const { return index_; }
  // The provider whose configuration this method came from.
  DeliveryProvider* GetProvider() const { return provider_; }

 private:
  friend class DeliveryProvider;
  DeliveryProvider* provider_;
  prString name_;
  prString template_;
  int index_;
  prString required_;
  prString blank_;
  prString syntax_;
  prString allowAddress_;
  prStringArray addresses_{5};
};

class DeliveryProvider {
 public:
  explicit DeliveryProvider(const prString& fileName);
  virtual ~DeliveryProvider();

  // False when the file does not exist.
  virtual bool Load(const char* path);
  // Adds the file's values to the settings (replacing same names).
  virtual bool Reload(const char* path);
  virtual const prString& GetName() const { return name_; }
  virtual const prString& GetFieldsToCheck() const { return toCheck_; }
  virtual const prString& GetFieldsToSend() const { return toSend_; }
  virtual const prString& GetFileName() const { return fileName_; }
  virtual const prString& GetDisplayText() const { return displayText_; }
  virtual const prString& GetImage() const { return image_; }
  virtual const prString& GetLink() const { return link_; }
  virtual const prString& GetProtocol() const { return protocol_; }
  virtual const prString& GetDestination() const { return destination_; }
  virtual prString GetFormatTemplate(const char* dbid, const char* setid) const;
  virtual int GetIndex() const { return index_; }
  virtual DeliveryMethod* GetMethod(int i) const;
  virtual int GetMethodCount() const { return static_cast<int>(methods_.size()); }
  virtual DeliveryMethod* FindMethod(const char* name) const;
  // Whether the provider can supply the record.
  virtual bool canOrderFullText(www_Variables& variables, core_Record& record) const;
  virtual www_Variables* GetSettings() const { return settings_.get(); }
  // The settings' value of key, "" when absent.
  virtual prString GetConfigValue(const char* key) const;
  virtual void ReadSettings();

  // True for a key a page may read (QX.PROVIDER.GETCONFIGVALUE): one of the
  // provider's own keys or the format templates, or a key the provider file
  // lists in "DD.PROVIDER.PUBLIC.KEYS.P"; never a name that speaks of a
  // password, secret, key, path, directory or file.
  bool IsPublicKey(const char* key) const;

  void SetIndex(int index) { index_ = index; }

 private:
  std::unique_ptr<www_Variables> settings_;
  int index_ = 0;
  std::vector<std::unique_ptr<DeliveryMethod>> methods_;
  prString name_;
  prString protocol_;
  prString destination_;
  prString formatTemplate_;
  prString displayText_;
  prString image_;
  prString link_;
  prString fileName_;
  prString included_;
  prString excluded_;
  prString toCheck_;
  prString toSend_;
};

class DD : public FileVisitor {
 public:
  DD();
  ~DD() override;
  DD(const DD&) = delete;
  DD& operator=(const DD&) = delete;

  // The process's manager; null before start-up made it.
  static DD* Instance();

  void handle(const char* path) override;
  // Once at start-up, from the process configuration.
  virtual void LoadProviders(const core_Config& configuration);
  // The user's own provider files, for the logged-in user `user` (a plain
  // name); the root is `root` (the setting, never a request's value).
  virtual void LoadUserConfig(const prString& root, const std::string& user);
  // The order link for the record (see the .cc); false when no provider
  // with a method can supply it.
  virtual bool BuildOrderLink(www_Variables& variables, core_Record& record, prString& out);
  // Round i of the providers that can supply the record; null at the end.
  virtual DeliveryProvider* iterateProviders(www_Variables& variables, core_Record& record, int i);
  virtual DeliveryProvider* FindProvider(const char* name) const;
  virtual DeliveryProvider* GetProvider(int i) const;
  virtual DeliveryMethod* FindProviderMethod(const char* providerName,
                                             const char* methodName) const;

  int Count() const { return static_cast<int>(providers_.size()); }
  const prString& ChoiceTemplate() const { return choice_; }
  const prString& EditTemplate() const { return edit_; }

 private:
  void handleProvider(const char* path);
  void handleUser(const char* path);
  void SortProviders(const prString& order);

  std::vector<std::unique_ptr<DeliveryProvider>> providers_;
  prString choice_;
  prString edit_;
  int cursor_ = 0;
  int walkMode_ = 0;
};

// The provider's name of a ".cfg" file name, or "" when the file is not a
// provider file (the first ".cfg", case-blind, must end the name, and the
// name must be plain).
prString ProviderNameOf(const char* fileName);
