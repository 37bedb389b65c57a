// FuzzSession.h: one session for the fuzz targets, with a private working
// directory (the process changes into it: pass corpus paths as absolute ones)
// and template directory, small loop limits, and "QX.EXIT.NOW" disarmed.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "user/macro/www_SupportHelper.h"
#include "user/session/www_Session.h"

inline void FuzzNoExit() {}

inline www_Session& FuzzSession() {
  static www_Session* session = [] {
    // Template paths are lower-cased: the directory name must be lower-case.
    // Below TMPDIR, which the fuzz runner points into its scratch directory.
    std::string root = std::filesystem::temp_directory_path().string() + "/nimbal-fuzz-" +
                       std::to_string(::getpid());
    ::mkdir(root.c_str(), 0700);
    if (::chdir(root.c_str()) != 0) std::abort();
    std::ofstream(root + "/self.htm") << "[QX_MACRO]QX.INCLUDE FILENAME=\"self.htm\"[/QX_MACRO]";
    std::ofstream(root + "/row.htm") << "<[QX_MACRO]it[/QX_MACRO]>";
    std::ofstream(root + "/vars.cfg") << "a=1\nb=2\n";
    support::SetExitNowAction(FuzzNoExit);
    auto* s = new www_Session;
    s->StoreItem("www.connection.template_directory", root.c_str());
    return s;
  }();
  return *session;
}

// Puts the session back to its fixed start between inputs.
inline void ResetFuzzSession(www_Session& session, const char* root) {
  session.SetConfig(nullptr, false);
  session.SetError(prString(), false);
  session.SetErrorCode(prString());
  session.StoreItem("www.connection.template_directory", root);
  session.StoreItem("qx.loop.max", "50");
  session.StoreItem("qx.usernumber.p", "7");
  session.StoreItem("list", "a|b|c");
}
