// MacroFixture.h: a session with a private template directory, for running
// templates without a daemon.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "user/macro/www_Template.h"
#include "user/session/www_Session.h"

class MacroFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Template paths are lower-cased as a whole, so the directory name must
    // be lower-case: digits only after the prefix.
    static unsigned serial = 0;
    for (;;) {
      dir_ = std::filesystem::temp_directory_path().string() + "/nimbal-macro-" +
             std::to_string(::getpid()) + "-" + std::to_string(serial++);
      if (::mkdir(dir_.c_str(), 0700) == 0) break;
      ASSERT_EQ(errno, EEXIST);
    }
    for (char c : dir_) ASSERT_FALSE(std::isupper(static_cast<unsigned char>(c))) << dir_;
    session_.StoreItem("www.connection.template_directory", dir_.c_str());
    session_.TemplateMarkers() = www_TemplateMarkers();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }

  // The text expanded as a value.
  std::string Expand(const std::string& text) {
    www_Template t(&session_);
    t.SetText(text.c_str());
    const prString& r = t.Process(true);
    return std::string(r, r.GetSize());
  }

  // The template `name` expanded as a page.
  std::string Page(const std::string& name) {
    www_Template t(&session_, prString(name.c_str()));
    const prString& r = t.Process(false);
    return std::string(r, r.GetSize());
  }

  std::string Var(const char* name) { return session_.GetItem(name, ""); }
  void Set(const char* name, const char* value) { session_.StoreItem(name, value); }
  std::string Error() { return std::string(session_.GetError()); }

  std::string dir_;
  www_Session session_;
};
