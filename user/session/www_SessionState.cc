// www_SessionState.cc: the two state texts of a user and their files.
// Invariants:
//  (1) a state file is mode 0600 and is rewritten only when its text
//      changed; only this process reads it while the process lives.
//  (2) the value of QX.PASSWORD is never written in the clear: it is sealed
//      (www_StateCipher), or left out when no key is available.
//  (3) only the state files of this process's own user number are read.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/Io.h"
#include "user/session/www_Session.h"
#include "user/session/www_StateCipher.h"
#include "user/session/www_StateSweep.h"
#include "weblib/RequestVariables.h"

namespace {

// A state text is a few kilobytes; a larger file is not ours.
constexpr size_t kMaxStateFile = 4u << 20;

bool EndsWithNoCase(const char* name, const char* tail) {
  size_t n = std::strlen(name), t = std::strlen(tail);
  return n >= t && strcasecmp(name + n - t, tail) == 0;
}

bool IsPersistentName(const char* name) {
  return EndsWithNoCase(name, ".P") || EndsWithNoCase(name, ".PP");
}

bool IsAccountName(const char* name) {
  return strcasecmp(name, "REMOTE_ADDR") == 0 || strcasecmp(name, "QX.USERNAME") == 0 ||
         strcasecmp(name, "QX.PASSWORD") == 0;
}

// The cipher of the key file in use; made again when the setting names
// another file.
www_StateCipher& Cipher(const prString& keyFile) {
  static std::unique_ptr<www_StateCipher> cipher;
  if (!cipher || cipher->KeyFile() != static_cast<const char*>(keyFile)) {
    cipher = std::make_unique<www_StateCipher>(std::string(keyFile));
  }
  return *cipher;
}

// Line ends are not part of a query text and are dropped (files edited on
// other systems carry CR LF).
void AppendWithoutLineEnds(const char* bytes, size_t size, std::string& out) {
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    out.append(bytes + start, i - start);
    start = i + 1;
  }
  out.append(bytes + start, size - start);
}

// Reads a whole state file; false when it does not exist or cannot be read.
bool ReadWholeStateFile(const prString& path, prString& text) {
  text = "";
  platform::UniqueFd fd = platform::OpenFile(path, O_RDONLY | O_NOFOLLOW);
  if (!fd) return false;
  char piece[2047];
  size_t total = 0;
  std::string read;
  for (;;) {
    ssize_t n = platform::ReadSome(fd.get(), piece, sizeof piece);
    if (n <= 0) break;
    total += static_cast<size_t>(n);
    if (total > kMaxStateFile) {
      read.clear();
      break;
    }
    AppendWithoutLineEnds(piece, static_cast<size_t>(n), read);
  }
  text = prString(read.data(), static_cast<unsigned>(read.size()));
  return true;
}

// Items of a ".PP" list value that `offered` (items joined by "|") does not
// hold, as a comma list.
prString ItemsNotOffered(const char* value, const std::string& offered) {
  prString out;
  std::string list = value;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string item = list.substr(start, comma - start);
    std::string bounded = "|" + offered + "|";
    if (!item.empty() && bounded.find("|" + item + "|") == std::string::npos) {
      out.AppendSubstring(prString(item.c_str()), ',');
    }
    start = comma + 1;
  }
  return out;
}

// Finds `name` in the form list "NAME[=item|item],..."; true with the
// offered items (possibly none).
bool FormCarries(const prString& formNames, const char* name, std::string& offered) {
  std::string list = static_cast<const char*>(formNames);
  size_t start = 0;
  while (start < list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string entry = list.substr(start, comma - start);
    while (!entry.empty() && entry.front() == ' ') entry.erase(0, 1);
    size_t eq = entry.find('=');
    std::string entryName = entry.substr(0, eq);
    if (!entryName.empty() && strcasecmp(entryName.c_str(), name) == 0) {
      offered = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
      return true;
    }
    start = comma + 1;
  }
  return false;
}

}  // namespace

prString www_Session::StateFileName(const char* kind, std::uint64_t number,
                                    const prString& directory) const {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(number));
  prString path = directory;
  path += kind;
  path += ".";
  path += wwwid_;
  path += ".";
  path += digits;
  path += ".state";
  return path;
}

const prString& www_Session::BuildStateTexts(const prString& formNames) {
  state_texts_stale_ = false;
  hidden_fields_ = "";
  www_Variables complete, partial;
  prString keyFile = Setting("www.connection.state_key_file", "nimbal_state.key");
  for (const core_ConfigItem* item = FirstItem(); item; item = NextItem()) {
    const char* name = item->GetName();
    const char* value = item->GetValue();
    if (strcasecmp(name, "QX.USERNUMBER.P") == 0) {
      complete.StoreItem(name, value);
      hidden_fields_ = "<INPUT TYPE=\"HIDDEN\" NAME=\"qx.usernumber.p\" VALUE=\"";
      hidden_fields_ += value;
      hidden_fields_ += "\">\n";
    } else if (IsAccountName(name)) {
      if (strcasecmp(name, "QX.PASSWORD") == 0 && *value) {
        std::string sealed = Cipher(keyFile).Seal(value);
        if (sealed.empty()) continue;  // no key: the password is not kept
        complete.StoreItem(name, sealed.c_str());
        partial.StoreItem(name, sealed.c_str());
      } else {
        complete.StoreItem(name, value);
        partial.StoreItem(name, value);
      }
    } else if (IsPersistentName(name) && *value) {
      complete.StoreItem(name, value);
      std::string offered;
      if (!FormCarries(formNames, name, offered)) {
        partial.StoreItem(name, value);
      } else if (EndsWithNoCase(name, ".PP")) {
        prString rest = ItemsNotOffered(value, offered);
        if (rest.GetSize())
          partial.StoreItem((std::string(name) + ".").c_str(), static_cast<const char*>(rest));
      }
    }
  }
  complete_state_ = complete.ToQueryString();
  partial_state_ = partial.ToQueryString();
  return hidden_fields_;
}

bool www_Session::ReadStateFile(const prString& path, prString& text) const {
  // The files are read at every request and, while this process lives, are
  // written only by it: a file that still has the stamp of our last write
  // holds what we wrote, and reading it again would cost four calls. (The
  // stamp is taken right after the write; a kernel with coarse file times
  // could miss a same-length rewrite by another process within that clock
  // tick, which is why only this process may write its files.)
  auto known = written_.find(std::string(static_cast<const char*>(path)));
  struct stat st;
  if (known != written_.end() && known->second.stamp.Known() && ::lstat(path, &st) == 0 &&
      S_ISREG(st.st_mode) && www_FileStamp::Of(st) == known->second.stamp) {
    const std::string& t = known->second.text;
    text = prString(t.data(), static_cast<unsigned>(t.size()));
    return true;
  }
  return ReadWholeStateFile(path, text);
}

void www_Session::LoadState(std::uint64_t number, const prString& directory) {
  std::uint64_t requested = weblib::ParseUserNumber(GetItem("qx.usernumber.p", "0"));
  if (Setting("www.connection.usefilecontext", 1L) != 0 && requested != number) {
    partial_state_ = "";
    complete_state_ = "";
    state_texts_stale_ = false;
    bool ours = own_number_ == 0 || requested == own_number_;
    if (ours && ReadStateFile(StateFileName("partial", requested, directory), partial_state_)) {
      ReadStateFile(StateFileName("complete", requested, directory), complete_state_);
    }
  }
  const char* url = GetItem("url", "");
  const prString& text = (url && *url) ? complete_state_ : partial_state_;
  bool requestHasPassword = GetItem("QX.PASSWORD") != nullptr;
  ParseQuery(static_cast<const char*>(text), false);
  DropRefusedStateNames();
  if (requestHasPassword) return;
  const char* stored = GetItem("QX.PASSWORD");
  if (!stored || !www_StateCipher::LooksSealed(stored)) return;
  std::string clear;
  prString keyFile = Setting("www.connection.state_key_file", "nimbal_state.key");
  if (!Cipher(keyFile).Open(stored, clear)) clear.clear();
  StoreItem("QX.PASSWORD", clear.c_str());
}

void www_Session::DropRefusedStateNames() {
  // Files written before a name was refused may still hold it. The request's
  // own names passed the stricter browser check already, and the
  // configuration is merged later, so whatever goes here came from a file.
  std::vector<std::string> doomed;
  for (const core_ConfigItem* item = FirstItem(); item; item = NextItem()) {
    if (!MayStore(item->GetName(), NameSource::kSite)) doomed.emplace_back(item->GetName());
  }
  for (const std::string& name : doomed) DeleteItem(name.c_str());
}

void www_Session::ForgetWrittenStateFile(const std::string& path) {
  auto it = written_.find(path);
  if (it != written_.end()) written_.erase(it);
}

void www_Session::ForgetWrittenStateFiles() { written_.clear(); }

bool www_Session::WriteStateFile(const prString& path, const prString& text) {
  // Most requests leave the state as it was: rewriting an unchanged file
  // costs a page's worth of time, so a file known to hold the text stays.
  std::string key(static_cast<const char*>(path));
  std::string_view bytes(text, text.GetSize());
  struct stat st;
  auto known = written_.find(key);
  if (known != written_.end() && known->second.written == bytes && known->second.stamp.Known() &&
      ::lstat(path, &st) == 0 && S_ISREG(st.st_mode) &&
      www_FileStamp::Of(st) == known->second.stamp) {
    return true;
  }
  // The file is overwritten in place and then cut to its new length rather
  // than opened with O_TRUNC: on ext4 a file truncated to zero is flushed to
  // disk when it is closed, which would make every page wait for the disk.
  // The descriptor of the last write is used again; a file that has lost its
  // name since (removed, or another file renamed over it) is opened anew.
  // Mode and length are changed only when they need it: each change is a
  // journalled inode update.
  platform::UniqueFd fd;
  if (known != written_.end()) fd = std::move(known->second.fd);
  bool ok = false;
  struct stat after;
  for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
    if (!fd) fd = platform::OpenFile(path, O_WRONLY | O_CREAT | O_NOFOLLOW, 0600);
    if (!fd) break;
    ok = platform::PwriteAll(fd.get(), bytes.data(), bytes.size(), 0).ok() &&
         ::fstat(fd.get(), &after) == 0;
    if (ok && after.st_nlink == 0) ok = false;  // written where no name leads
    if (!ok) fd.reset();
  }
  if (ok && (after.st_mode & 07777) != 0600) {
    // O_CREAT's mode does not change a file that exists.
    ::fchmod(fd.get(), 0600);
    ok = ::fstat(fd.get(), &after) == 0;
  }
  if (ok && after.st_size > static_cast<off_t>(bytes.size())) {
    ok = ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) == 0 &&
         ::fstat(fd.get(), &after) == 0;
  }
  if (!ok) {
    ForgetWrittenStateFile(key);
    return false;
  }
  if (known == written_.end() && written_.size() >= 8) ForgetWrittenStateFiles();
  WrittenStateFile& entry = written_[key];
  entry.written.assign(bytes);
  entry.text.clear();
  AppendWithoutLineEnds(bytes.data(), bytes.size(), entry.text);
  entry.stamp = www_FileStamp::Of(after);
  entry.fd = std::move(fd);
  return true;
}

bool www_Session::SaveState(std::uint64_t number, const prString& directory) {
  BuildStateTexts(prString());
  if (Setting("www.connection.usefilecontext", 1L) == 0) return true;
  if (!WriteStateFile(StateFileName("partial", number, directory), partial_state_)) {
    std::fputs("nimbal_user: unable to open state file!\n", stderr);
    return false;
  }
  WriteStateFile(StateFileName("complete", number, directory), complete_state_);
  return true;
}

void www_Session::RemoveState(std::uint64_t number, const prString& directory) {
  long hours = std::atol(Setting("QX.STATE.DELETE.TIME", ""));
  // Other users' files go only with a positive age: with none, a logout would
  // delete every live session's state in the directory.
  if (hours > 0) {
    const time_t maxAge = static_cast<time_t>(hours) * 3600;
    const time_t now = std::time(nullptr);
    std::string dir = directory.GetSize() ? static_cast<const char*>(directory) : "./";
    if (DIR* d = ::opendir(dir.c_str())) {
      while (dirent* entry = ::readdir(d)) {
        if (::fnmatch("*.state", entry->d_name, FNM_CASEFOLD) != 0) continue;
        std::string path = dir + entry->d_name;
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime > maxAge) {
          ::unlink(path.c_str());
        }
      }
      ::closedir(d);
    }
  }
  ForgetWrittenStateFiles();
  ::unlink(StateFileName("complete", number, directory));
  ::unlink(StateFileName("partial", number, directory));
  ::unlink(StateFileName(kFirstPageMarkKind, number, directory));
}

void www_Session::MarkFirstPage(std::uint64_t number, const prString& directory, bool firstPage) {
  if (Setting("www.connection.usefilecontext", 1L) == 0) return;
  prString mark = StateFileName(kFirstPageMarkKind, number, directory);
  if (!firstPage) {
    ::unlink(mark);
    return;
  }
  platform::OpenFile(mark, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
}
