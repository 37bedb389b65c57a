// server_log_test.cc: qdbd's log lines: the time, the client, one line each.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "qdb/server/ServerLog.h"

namespace qdb::server {
namespace {

using std::chrono::system_clock;

// Sets TZ for one test and puts it back.
class Zone {
 public:
  // TZ belongs to the whole process, and tzset() makes the C library read it again, so the zone
  // holds for all local time conversions until the destructor runs.
  explicit Zone(const char* tz) {
    const char* old = std::getenv("TZ");
    // An unset TZ and an empty one mean different things, so the destructor needs to know which it
    // was.
    had_ = old != nullptr;
    // The text is copied because the setenv() below may invalidate the pointer that getenv()
    // returned.
    if (had_) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~Zone() {
    if (had_) {
      ::setenv("TZ", old_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// True when `text` begins with a local time in RFC 3339 form and a blank:
// "2024-05-06T10:11:12.345+02:00 ".
bool StartsWithRfc3339Time(std::string_view text) {
  // '#' stands for a digit and '+' for either sign; every other character stands for itself. A
  // time ending in "Z" therefore does not match.
  const char shape[] = "####-##-##T##:##:##.###+##:## ";
  // sizeof counts the closing zero, so the shape proper is 30 characters long.
  if (text.size() < sizeof shape - 1) return false;
  for (std::size_t i = 0; i + 1 < sizeof shape; ++i) {
    char c = text[i], s = shape[i];
    bool ok = s == '#' ? c >= '0' && c <= '9' : s == '+' ? c == '+' || c == '-' : c == s;
    if (!ok) return false;
  }
  return true;
}

TEST(ServerLog, TimesAreRfc3339WithMillisecondsAndTheOffset) {
  // 2024-03-01 12:34:56.789 UTC
  system_clock::time_point when =
      system_clock::from_time_t(1709296496) + std::chrono::milliseconds(789);
  // POSIX zone strings count hours west of Greenwich as positive, the reverse of the printed
  // offset: "IST-5:30" is ahead of UTC, so 12:34 becomes 18:04 and prints +05:30.
  const struct {
    const char* tz;
    const char* text;
  } kCases[] = {
      {"UTC0", "2024-03-01T12:34:56.789+00:00"},
      {"CET-1", "2024-03-01T13:34:56.789+01:00"},
      {"IST-5:30", "2024-03-01T18:04:56.789+05:30"},
      {"EST5", "2024-03-01T07:34:56.789-05:00"},
  };
  for (const auto& c : kCases) {
    // The zone is put back at the end of each round, before the next one is set.
    Zone zone(c.tz);
    EXPECT_EQ(c.text, Rfc3339Time(when)) << c.tz;
  }
  Zone zone("UTC0");
  EXPECT_EQ("1970-01-01T00:00:00.000+00:00", Rfc3339Time(system_clock::from_time_t(0)));
}

TEST(ServerLog, ALineNamesItsClientAndNothingInItBreaksTheLine) {
  Zone zone("UTC0");
  system_clock::time_point when = system_clock::from_time_t(1709296496);
  // An empty client prints as "-". Each control character, in the client or the text, becomes one
  // '?', so a text with a line break cannot pass for a second log entry.
  const struct {
    const char* client;
    const char* text;
    const char* line;
  } kCases[] = {
      {"127.0.0.1", "login anna: ok", "2024-03-01T12:34:56.000+00:00 127.0.0.1 login anna: ok"},
      {"", "serving /srv on 127.0.0.1:7000",
       "2024-03-01T12:34:56.000+00:00 - serving /srv on 127.0.0.1:7000"},
      {"10.0.0.9", "login eve\n2024-03-01T00:00:00.000+00:00 1.2.3.4 login root: ok",
       "2024-03-01T12:34:56.000+00:00 10.0.0.9 login eve?2024-03-01T00:00:00.000+00:00 1.2.3.4 "
       "login root: ok"},
      {"1.2.3.4\r", "a\tb\x7f", "2024-03-01T12:34:56.000+00:00 1.2.3.4? a?b?"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.line, FormatLogLine(when, c.client, c.text));
}

TEST(ServerLog, AFileTargetAppendsAndSurvivesTheFileBeingMovedAway) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // files.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("server-log-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "qdbd.log").string();
  SetLogTarget(LogTarget::kFile, path);
  LogLine("127.0.0.1", "first");
  std::filesystem::rename(path, path + ".1");  // what log rotation does
  // This line has to land in a new file under the old name, not follow the renamed one.
  LogLine("127.0.0.2", "second");
  // The target outlives this test, so it is set back before the directory goes away.
  SetLogTarget(LogTarget::kStandardError);
  auto read = [](const std::string& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  const struct {
    std::string file;
    const char* rest;
  } kFiles[] = {{path + ".1", "127.0.0.1 first\n"}, {path, "127.0.0.2 second\n"}};
  for (const auto& f : kFiles) {
    std::string text = read(f.file);
    EXPECT_TRUE(StartsWithRfc3339Time(text)) << text;
    // The time and its blank take 30 characters. The size check keeps substr() from throwing on a
    // shorter text, so the failure still shows what was read.
    EXPECT_EQ(f.rest, text.substr(text.size() < 30 ? 0 : 30)) << text;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qdb::server
