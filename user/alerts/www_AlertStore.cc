// www_AlertStore.cc: alert files, the list of loaded alerts, the settings
// files and the expiry rule.
#include "user/alerts/www_AlertStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/AsciiText.h"
#include "platform/Io.h"
#include "user/macro/www_DateText.h"
#include "user/session/www_Session.h"
#include "user/session/www_StateCipher.h"
#include "weblib/FileHelpers.h"
#include "weblib/FileNames.h"

namespace {

// Alert files are small; anything larger is not one of ours.
constexpr std::size_t kMaxAlertFile = 1u << 20;

bool BeginsNoCase(const char* text, const char* prefix) {
  // A text shorter than the prefix differs at its terminating zero, so "qx.al" does not begin with
  // "qx.alert".
  std::size_t n = std::strlen(prefix);
  return ::strncasecmp(text, prefix, n) == 0;
}

bool SameNoCase(const char* a, const char* b) { return ::strcasecmp(a, b) == 0; }

// O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. On failure
// `out` is left empty, so a caller cannot mistake a partial read for the file's text.
bool ReadSmallFile(const std::string& path, std::string& out) {
  out.clear();
  platform::UniqueFd fd = platform::OpenFile(path.c_str(), O_RDONLY | O_NOFOLLOW);
  if (!fd) return false;
  if (!platform::ReadToEnd(fd.get(), out, kMaxAlertFile).ok()) {
    out.clear();
    return false;
  }
  // Text files drop a CR before LF.
  std::string clean;
  clean.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    // A CR stays unless an LF follows it directly: "a\r\r\nb" becomes "a\r\nb", and a CR that is
    // the last byte is kept.
    if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') continue;
    clean += out[i];
  }
  out.swap(clean);
  return true;
}

// One cipher is kept between calls and replaced when the key file setting changes. The returned
// reference is therefore good until a call with a different key file name.
www_StateCipher& Cipher(const std::string& keyFile) {
  static std::unique_ptr<www_StateCipher> cipher;
  if (!cipher || cipher->KeyFile() != keyFile) cipher = std::make_unique<www_StateCipher>(keyFile);
  return *cipher;
}

// The file's lines joined with "&", as the settings files are read.
std::string LinesAsQuery(const std::string& text) {
  // "a=1\nb=2\n" becomes "a=1&b=2&", which lets the query parser do the work for line-based files.
  std::string query = text;
  std::replace(query.begin(), query.end(), '\n', '&');
  return query;
}

}  // namespace

bool WriteFileReplacing(const std::string& path, const std::string& text) {
  std::size_t slash = path.rfind('/');
  // The temporary file has to be in the target's own directory, because rename works within one
  // file system. Its name does not end in ".def", so a file left behind by a crash is not picked
  // up by the directory scans below.
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  std::string temp = dir + "/.alertXXXXXX";
  // mkostemp writes the chosen name over the X characters, so it needs a writable buffer with its
  // own terminating zero. The rename and unlink below use that changed buffer.
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  platform::UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) return false;
  ::fchmod(fd.get(), 0600);
  // The data is synced before the rename. In the other order, a crash could leave the new name
  // pointing at text that had not reached the disk.
  bool ok = platform::WriteAll(fd.get(), text.data(), text.size()).ok() &&
            platform::SyncFile(fd.get()) == 0;
  // Close stands first in the condition so that the descriptor is closed even when the write has
  // failed. Its result counts too, since a close may be what reports a write error.
  ok = fd.Close() == 0 && ok;
  // The rename swaps the file in one step: a reader opening `path` gets either the old text or the
  // whole new one.
  if (ok) ok = ::rename(name.data(), path.c_str()) == 0;
  if (!ok) ::unlink(name.data());
  return ok;
}

// The store is built on the first call and has no session until SetSession. Until then there are
// no settings and SetError does nothing.
www_AlertStore& www_AlertStore::Instance() {
  static www_AlertStore store;
  return store;
}

void www_AlertStore::SetError(const std::string& text) const {
  if (!session_) return;
  session_->SetError(prString(text.c_str()), false);
  // Dispatch clears a macro's error once the macro is done; the pages show
  // this instead.
  session_->StoreItem("qx.alert.error", text.c_str());
}

prString www_AlertStore::AlertDirectory() const {
  return session_ ? session_->Setting("qx.alert.path.p", "") : prString();
}

bool www_AlertStore::IsAlertId(const std::string& id) {
  // A file "a.b.def" would be listed as "a" by LoadAlertRequestFile, which is why the dot is
  // refused before any path is built.
  return weblib::IsPlainName(id) && id.find('.') == std::string::npos;
}

std::string www_AlertStore::BuildAlertFilename(const std::string& alertid,
                                               const std::string& userid, bool isKey) const {
  // The dot rule is applied to the alert id alone; the user name is left to the checks of
  // BuildFileName.
  if (!IsAlertId(alertid)) return std::string();
  prString dir = AlertDirectory();
  return weblib::BuildFileName(std::string_view(dir, dir.GetSize()), {userid, alertid},
                               isKey ? ".key" : ".def");
}

std::string www_AlertStore::UserDirectory(const std::string& userid) const {
  prString dir = AlertDirectory();
  return weblib::BuildFileName(std::string_view(dir, dir.GetSize()), {userid});
}

// ---- the list ----

std::size_t www_AlertStore::FindAlert(const char* name) const {
  if (!name || !*name) return entries_.size();
  // The closing "&" makes the comparison cover the whole name: the key "sales&" does not match an
  // entry that begins "sales2&". The comparison is case-sensitive, and the user is not part of the
  // key.
  prString key = www_Variables::UrlEncoded(name, true) + "&";
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // The size test comes first so that memcmp does not read past the end of a short entry.
    if (entries_[i].GetSize() >= key.GetSize() &&
        std::memcmp(static_cast<const char*>(entries_[i]), static_cast<const char*>(key),
                    key.GetSize()) == 0)
      return i;
  }
  return entries_.size();
}

prString www_AlertStore::GetAlertRequest(const char* id) const {
  std::size_t at = FindAlert(id);
  return at < entries_.size() ? entries_[at] : prString();
}

void www_AlertStore::RemoveAlertEntry(const char* name) {
  std::size_t at = FindAlert(name);
  // The entries behind the removed one move down by one, so positions taken earlier no longer
  // hold. An unknown name changes nothing.
  if (at < entries_.size()) entries_.erase(entries_.begin() + static_cast<long>(at));
}

prString www_AlertStore::EntryName(std::size_t i) const {
  const char* text = entries_[i];
  // The name was encoded when the entry was built, so the first "&" is the separator and not part
  // of the id. An entry without "&" is taken as a name alone.
  const char* amp = std::strchr(text, '&');
  prString raw = amp ? prString(text, static_cast<unsigned>(amp - text)) : prString(text);
  return www_Variables::UrlDecoded(raw);
}

void www_AlertStore::ParseEntry(const prString& entry, www_Variables& into) const {
  const char* text = entry;
  const char* amp = std::strchr(text, '&');
  // The key text sits at the end of the entry and so goes through the same parse as the variables.
  // An entry without "&" leaves `into` as it was.
  if (amp) into.ParseQuery(amp + 1, true);
}

// ---- writing ----

bool www_AlertStore::MakeUserDirectory(const std::string& user) {
  std::string dir = UserDirectory(user);
  // An unset alert directory or a refused user name gives an empty path here and ends in the error
  // below.
  if (!dir.empty()) {
    prString top = AlertDirectory();
    FileInfo topInfo(top);
    // The result is not checked here: if the top directory is still missing, making the user's
    // directory inside it fails and is reported.
    if (!topInfo.IsDirectory()) MakeDirectory(top);
    FileInfo info(dir.c_str());
    if (info.IsDirectory() || MakeDirectory(dir.c_str()) == FileOk) return true;
  }
  SetError("Cannot make user directory " + dir);
  return false;
}

std::string www_AlertStore::ProtectPassword(const std::string& clear) const {
  if (clear.empty()) return clear;
  // RestorePassword must use the same setting and the same default name. If the two differ,
  // passwords sealed here can no longer be opened on loading.
  prString keyFile = session_
                         ? session_->Setting("www.connection.state_key_file", "nimbal_state.key")
                         : prString("nimbal_state.key");
  // Without a key the password is left out rather than written in the clear.
  return Cipher(std::string(keyFile)).Seal(clear);
}

std::string www_AlertStore::RestorePassword(const std::string& stored) const {
  // A stored value that is not in sealed form is dropped, not used as a clear password. The caller
  // gets the same empty text for no password, an unsealed one and one that the key does not open.
  if (!www_StateCipher::LooksSealed(stored)) return std::string();
  prString keyFile = session_
                         ? session_->Setting("www.connection.state_key_file", "nimbal_state.key")
                         : prString("nimbal_state.key");
  std::string clear;
  if (!Cipher(std::string(keyFile)).Open(stored, clear)) return std::string();
  return clear;
}

std::string www_AlertStore::DefText(const std::string& alertid, const prString& defText) const {
  www_Variables vars;
  // The query text is taken apart again because the file needs one pair per line, and because the
  // password has to be found by name and sealed on its own.
  vars.ParseQuery(static_cast<const char*>(defText), true);
  std::string out(www_Variables::UrlEncoded(alertid.c_str(), true));
  out += "\n";
  for (const core_ConfigItem* item = vars.FirstItem(); item; item = vars.NextItem()) {
    if (!*item->GetName()) continue;
    std::string value = item->GetValue();
    // Sealing happens on the way to the file. StoreAlertRequest builds the list entry from the
    // text before this step, so the list holds the password as given and the file holds the sealed
    // form.
    if (SameNoCase(item->GetName(), "qx.password")) value = ProtectPassword(value);
    prString pair;
    www_Variables::UrlEncode(pair, item->GetName(), true);
    pair += "=";
    www_Variables::UrlEncode(pair, value.c_str(), true);
    std::string line(pair, pair.GetSize());
    // The subscriber list keeps its commas readable in the file: "a%2Cb" is written as "a,b". An
    // encoded percent sign is not affected, since "%252C" does not contain "%2C".
    if (SameNoCase(item->GetName(), "QX.ALERT.SUBSCRIBERS.P")) {
      std::string plain;
      for (std::size_t i = 0; i < line.size(); ++i) {
        if (line.compare(i, 3, "%2C") == 0) {
          plain += ',';
          // Together with the loop's own step this passes over the three characters of "%2C".
          i += 2;
        } else {
          plain += line[i];
        }
      }
      line.swap(plain);
    }
    out += line;
    out += "\n";
  }
  return out;
}

bool www_AlertStore::StoreAlert() {
  if (!session_) return false;
  www_Variables set;
  for (const core_ConfigItem* item = session_->FirstItem(); item; item = session_->NextItem()) {
    const char* name = item->GetName();
    if (BeginsNoCase(name, "qx.alert") || SameNoCase(name, "qx.username") ||
        SameNoCase(name, "qx.password") || BeginsNoCase(name, "qx.qdb.") ||
        BeginsNoCase(name, "qdb.")) {
      set.StoreItem(name, item->GetValue());
    }
  }
  // Set after the copy because "qx.nextform" is not among the copied names. "qx.alert.template"
  // begins with "qx.alert", so it is stored under its own name as well.
  set.StoreItem("qx.nextform", session_->GetItem("qx.alert.template", ""));
  prString defText = set.ToQueryString();
  std::string user = session_->GetItem("qx.alert.username", "");
  std::string id = session_->GetItem("qx.alert.id.p", "");
  if (id.empty()) return false;
  // The directory must exist before the store, since WriteFileReplacing creates its temporary file
  // in it.
  if (!MakeUserDirectory(user)) return false;
  return StoreAlertRequest(id, user, defText, prString());
}

bool www_AlertStore::StoreAlertRequest(const std::string& alertid, const std::string& userid,
                                       const prString& defText, const prString& keyText) {
  if (alertid.empty()) return false;
  std::string defPath = BuildAlertFilename(alertid, userid, false);
  if (defPath.empty()) {
    SetError("Cannot store alerts requests file");
    return false;
  }
  prString entry = www_Variables::UrlEncoded(alertid.c_str(), true) + "&" + defText + keyText;
  std::size_t at = FindAlert(alertid.c_str());
  if (at < entries_.size()) {
    entries_[at] = entry;
  } else if (entries_.empty()) {
    entries_.push_back(entry);
  } else {
    // A new entry goes in front of the last one: adding c to [a, b] gives [a, c, b]. The step back
    // from end() needs a non-empty list, hence the separate case above.
    entries_.insert(entries_.end() - 1, entry);
  }
  // An empty key text means that there is nothing to write; a .key file already on disk stays as
  // it is.
  if (keyText.GetSize()) {
    std::string keyPath = BuildAlertFilename(alertid, userid, true);
    WriteFileReplacing(keyPath, std::string(keyText, keyText.GetSize()));
  }
  if (!WriteFileReplacing(defPath, DefText(alertid, defText))) {
    SetError("Cannot store alerts requests file");
    return false;
  }
  return true;
}

// ---- reading ----

int www_AlertStore::LoadAlertRequestFile(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  // The id comes from the file name, not from the first line of the file: ".../ann/sales.def"
  // gives "sales". A path ending in "/" or a file name beginning with "." gives no name and is
  // refused.
  std::string name = file.substr(0, file.find('.'));
  if (name.empty()) return -1;
  // The old entry is taken out first but its position is kept, so a reloaded alert returns to its
  // old place. For a name not yet listed the position is the end of the list.
  std::size_t at = FindAlert(name.c_str());
  if (at < entries_.size()) entries_.erase(entries_.begin() + static_cast<long>(at));
  at = std::min(at, entries_.size());
  std::string text;
  if (!ReadSmallFile(path, text)) {
    // The entry stays out: an alert whose file is gone is no alert.
    return 0;
  }
  // The first line is the alert id; the others are its variables.
  std::size_t lf = text.find('\n');
  // The first line is skipped without being compared with the file name. A file without a line end
  // has no variables and still becomes an entry.
  std::string body = lf == std::string::npos ? std::string() : text.substr(lf + 1);
  www_Variables vars;
  vars.ParseQuery(LinesAsQuery(body).c_str(), true);
  // The password is opened before the entry is built, so readers of the list do not have to unseal
  // it. One that cannot be opened becomes empty.
  if (const char* stored = vars.GetItem("qx.password"); stored && *stored) {
    vars.StoreItem("qx.password", RestorePassword(stored).c_str());
  }
  prString entry = www_Variables::UrlEncoded(name.c_str(), true) + "&" + vars.ToQueryString();
  if (path.size() > 3) {
    // Replaces the last three characters: ".../sales.def" becomes ".../sales.key". This relies on
    // the path ending in a three-letter extension.
    std::string keyPath = path.substr(0, path.size() - 3) + "key";
    std::string key;
    if (ReadSmallFile(keyPath, key)) {
      entry += prString(key.c_str());
      lastKeyFile_ = keyPath;
      keyFileRead_ = true;
    }
  }
  entries_.insert(entries_.begin() + static_cast<long>(at), entry);
  return static_cast<int>(entries_.size());
}

int www_AlertStore::LoadAlert(const std::string& user, const std::string& alertid) {
  std::string path = BuildAlertFilename(alertid, user, false);
  if (path.empty()) return -1;
  return LoadAlertRequestFile(path);
}

int www_AlertStore::LoadUserAlerts(const std::string& user) {
  if (!MakeUserDirectory(user)) return 0;
  std::string dir = UserDirectory(user);
  std::vector<std::string> files;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      // The size test leaves out a file called just ".def", and the id test leaves out names such
      // as "a.b.def".
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".def") == 0 &&
          IsAlertId(n.substr(0, n.size() - 4)))
        files.push_back(n);
    }
    ::closedir(d);
  }
  // readdir gives names in no fixed order. Sorting makes the order of loading, and with it the
  // order of new entries, the same from run to run.
  std::sort(files.begin(), files.end());
  for (const std::string& f : files) LoadAlertRequestFile(dir + "/" + f);
  // This counts the files found; one that could not be read is included although it has no entry.
  return static_cast<int>(files.size());
}

bool www_AlertStore::DeleteAlertFiles(const std::string& alertid, const std::string& userid) {
  std::string key = BuildAlertFilename(alertid, userid, true);
  std::string def = BuildAlertFilename(alertid, userid, false);
  if (key.empty() || def.empty()) return false;
  // A missing file counts as deleted. The key goes first, so a failure here leaves both files in
  // place. The list is not touched; that is the work of RemoveAlertEntry.
  if (FileInfo(key.c_str()).Exists() && ::unlink(key.c_str()) != 0) {
    SetError("Cannot remove alert key file");
    return false;
  }
  if (FileInfo(def.c_str()).Exists() && ::unlink(def.c_str()) != 0) {
    SetError("Cannot remove alert def file");
    return false;
  }
  return true;
}

bool www_AlertStore::RenameAlert(const std::string& user, const std::string& from,
                                 const std::string& to) {
  std::string oldDef = BuildAlertFilename(from, user, false);
  std::string newDef = BuildAlertFilename(to, user, false);
  char text[1024];
  if (oldDef.empty() || newDef.empty() || !FileInfo(oldDef.c_str()).Exists() ||
      MovePath(oldDef.c_str(), newDef.c_str()) != FileOk) {
    // snprintf cuts the message at 1023 characters, so long paths are shortened in the error text.
    std::snprintf(text, sizeof text, "Couldn't rename alert def file (%s to %s)", oldDef.c_str(),
                  newDef.c_str());
    SetError(text);
    return false;
  }
  std::string oldKey = BuildAlertFilename(from, user, true);
  std::string newKey = BuildAlertFilename(to, user, true);
  // An alert without a key file has nothing more to rename.
  if (FileInfo(oldKey.c_str()).Exists() && MovePath(oldKey.c_str(), newKey.c_str()) != FileOk) {
    std::snprintf(text, sizeof text, "Couldn't rename alert key file (%s to %s)", oldKey.c_str(),
                  newKey.c_str());
    SetError(text);
    return false;
  }
  // The alert is listed under its new name once its file is loaded again. The contents need no
  // rewriting, because the loader takes the id from the file name.
  RemoveAlertEntry(from.c_str());
  DeleteAlertFiles(from, user);
  return true;
}

// ---- settings files ----

void www_AlertStore::ReadSettingsFiles(const char* fileName, const std::string& user) {
  if (!session_) return;
  prString dir = AlertDirectory();
  std::string global = weblib::BuildFileName(std::string_view(dir, dir.GetSize()), {fileName});
  std::string own = weblib::BuildFileName(std::string_view(dir, dir.GetSize()), {user, fileName});
  for (const std::string& path : {global, own}) {
    std::string text;
    // An empty path or an unreadable file is passed over without an error, so a user without a
    // settings file of their own still gets the global values.
    if (path.empty() || !ReadSmallFile(path, text)) continue;
    www_Variables vars;
    vars.ParseQuery(LinesAsQuery(text).c_str(), true);
    for (const core_ConfigItem* item = vars.FirstItem(); item; item = vars.NextItem()) {
      // Settings files are the site's; they still never set a protected name.
      if (session_->MayStore(item->GetName(), www_Session::NameSource::kSite))
        session_->StoreItem(item->GetName(), item->GetValue());
    }
  }
}

bool www_AlertStore::StoreDefaults(const std::string& user) {
  if (!session_) return false;
  prString dir = AlertDirectory();
  std::string path =
      weblib::BuildFileName(std::string_view(dir, dir.GetSize()), {user, "defaults.sdi"});
  std::string text;
  for (const core_ConfigItem* item = session_->FirstItem(); item; item = session_->NextItem()) {
    // The file is rebuilt from the session alone. When no variable has this prefix, an empty file
    // is written and the earlier defaults are gone.
    if (!BeginsNoCase(item->GetName(), "qx.default.alert")) continue;
    std::string value = item->GetValue();
    // One line per value: a line end inside it would start a new setting.
    value.erase(
        std::remove_if(value.begin(), value.end(), [](char c) { return c == '\n' || c == '\r'; }),
        value.end());
    text += std::string(item->GetName()) + "=" + value + "\n";
  }
  // The order matters: the user's directory must exist before the temporary file is created in it.
  if (path.empty() || !MakeUserDirectory(user) || !WriteFileReplacing(path, text)) {
    SetError("Cannot store alerts default file");
    return false;
  }
  return true;
}

std::vector<std::unique_ptr<www_Variables>> www_AlertStore::ReadAdminAlerts(
    const std::string& admin) const {
  std::vector<std::unique_ptr<www_Variables>> alerts;
  std::string dir = UserDirectory(admin);
  if (dir.empty()) return alerts;
  std::vector<std::string> files;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      // Unlike LoadUserAlerts, this accepts names with further dots, such as "a.b.def"; the sets
      // are known by their path and do not enter the list.
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".def") == 0 && n[0] != '.')
        files.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(files.begin(), files.end());
  for (const std::string& f : files) {
    std::string text;
    std::string path = dir + "/" + f;
    if (!ReadSmallFile(path, text)) continue;
    auto vars = std::make_unique<www_Variables>();
    // The whole text is parsed, with no first line set apart for an id. A password keeps its
    // stored form here, which WriteAdminAlert takes into account.
    vars->ParseQuery(LinesAsQuery(text).c_str(), true);
    // Stored after the parse, so that the real path is set last even if the file has a line with
    // this name.
    vars->StoreItem("FILENAME", path.c_str());
    alerts.push_back(std::move(vars));
  }
  return alerts;
}

bool www_AlertStore::WriteAdminAlert(www_Variables& alert) {
  // The set must still carry the "FILENAME" that ReadAdminAlerts gave it; without it nothing is
  // written and the error is set.
  std::string path = alert.GetItem("FILENAME", "");
  std::string text;
  for (const core_ConfigItem* item = alert.FirstItem(); item; item = alert.NextItem()) {
    // The path is the set's own, not part of the alert.
    if (!*item->GetName() || SameNoCase(item->GetName(), "FILENAME")) continue;
    std::string value = item->GetValue();
    // A password that was read and not changed is still sealed and passes through. Sealing it
    // again would wrap it twice, and a single opening would not give it back.
    if (SameNoCase(item->GetName(), "qx.password") && !www_StateCipher::LooksSealed(value))
      value = ProtectPassword(value);
    // Values are written here without encoding, so a line end inside one would begin another
    // setting when the file is read.
    value.erase(
        std::remove_if(value.begin(), value.end(), [](char c) { return c == '\n' || c == '\r'; }),
        value.end());
    text += std::string(item->GetName()) + "=" + value + "\n";
  }
  if (path.empty() || !WriteFileReplacing(path, text)) {
    SetError("Cannot store alert settings");
    return false;
  }
  return true;
}

// ---- expiry ----

namespace {

// 1..12 from the first three letters of a month name, 0 when none.
int MonthOf(const prString& month) {
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  if (month.GetSize() < 3) return 0;
  for (int i = 0; i < 12; ++i) {
    // Three letters decide, in either case: "Jan", "JANUARY" and "jan" all give 1.
    if (::strncasecmp(month, kMonths[i], 3) == 0) return i + 1;
  }
  return 0;
}

// Local midnight at the start of the day the text names: an asctime text
// ("Tue Jan  5 00:00:00 2027") or a form's date ("2027-01-05"). A text that
// names no day gives a moment in the past.
std::time_t ExpiryMoment(const std::string& text) {
  std::tm tm{};
  // A negative value lets mktime work out whether daylight saving time applies on that day. With
  // 0, midnight in summer could come out an hour off.
  tm.tm_isdst = -1;
  int y = 0, m = 0, d = 0;
  char tail = 0;
  // The extra %c catches anything after the day: "2027-01-05" gives 3 conversions, while
  // "2027-01-05 x" gives 4 and goes to the other branch.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) == 3) {
    // struct tm counts years from 1900 and months from 0, so 2027-01-05 becomes 127, 0 and 5. A
    // day past the end of its month is carried over by mktime: 2027-02-30 becomes March 2.
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
  } else {
    prString month, day, year;
    SplitDateTimeQuietly(month, day, year, prString(text.c_str()));
    int mon = MonthOf(month);
    tm.tm_year = std::atoi(year) - 1900;
    tm.tm_mon = mon ? mon - 1 : 0;
    tm.tm_mday = std::atoi(day);
    // Zero is the start of 1970, so an unreadable date counts as long past and not as no expiry.
    if (mon == 0 || tm.tm_mday <= 0 || std::atoi(year) <= 0) return 0;
  }
  std::time_t t = std::mktime(&tm);
  return t == static_cast<std::time_t>(-1) ? 0 : t;
}

}  // namespace

www_AlertStore::Expiry www_AlertStore::CheckExpiry(std::time_t now) const {
  Expiry result;
  if (!session_) return result;
  std::string date = session_->GetItem("qx.alert.expiredate.p", "");
  std::size_t first = date.find_first_not_of(' ');
  // A date made up of spaces is treated like an empty one.
  if (first == std::string::npos) return result;  // no expiry date: never expires
  long grace = session_->GetItem("ALERT.GRACE.DAYS", 0L);
  std::time_t moment = ExpiryMoment(date.substr(first));
  if (now < moment) return result;
  // Counts whole 24-hour spans since the moment, rounded down; the test above keeps the difference
  // from being negative.
  long days = static_cast<long>((now - moment) / 86400);
  // With expiry on January 5 and 3 days of grace, January 8 at 23:59 gives 3 and is in grace,
  // while January 9 at 00:00 gives 4 and is expired. With a grace of 0 the expiry day itself still
  // counts as grace. The two flags are not set together.
  if (days <= grace) {
    result.inGrace = true;
  } else {
    result.expired = true;
  }
  return result;
}
