// www_DateText.cc: month names are matched exactly on their first three
// characters; month and day are not padded.
#include "user/macro/www_DateText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "user/session/www_Progress.h"

namespace {

// Splits ctime-style text into month, day and year, and rebuilds such parts in one of five named
// forms. Both public splitters go through Split and differ only in the progress text, and
// ConvertDate works from the parts alone. The parts stay text throughout, and a month becomes a
// number only by its place in this table plus one.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// 1..12, or 0 when the first three characters name no month.
int MonthNumber(const prString& month) {
  // "December" is cut to "Dec" and gives 12, while "dec" or "12" gives 0.
  std::string m(month, month.GetSize() < 3 ? month.GetSize() : 3);
  for (int i = 0; i < 12; ++i) {
    if (m == kMonths[i]) return i + 1;
  }
  return 0;
}

void Split(prString& month, prString& day, prString& year, const prString& dateTime) {
  prString text(dateTime);
  // Six slots reach the year in the longer case. "Tue Dec  7 10:00:00 1999" gives "Tue", "Dec",
  // "", "7", "10:00:00", "1999", so the day is word 3 and the year word 5; with a two-digit day
  // they are words 2 and 4.
  prString words[6];
  // Words at single blanks: two blanks in a row give an empty word.
  words[0] = text.FirstSubstring(' ');
  for (int i = 1; i < 6; ++i) words[i] = text.NextSubstring(' ');
  month = words[1];
  int at = 2;
  if (words[at].GetSize() == 0) ++at;
  day = words[at];
  year = words[at + 2];
  if (dateTime.GetSize() == 0) month = day = year = prString();
}

}  // namespace

void SplitDateTime(prString& month, prString& day, prString& year, const prString& dateTime) {
  // Recorded before the split, so the first three values are what the caller passed in, not the
  // results.
  www_RecordProgress(www_ProgressKind::Date, "ConvertDate2 %s,%s,%s,%s",
                     static_cast<const char*>(month), static_cast<const char*>(day),
                     static_cast<const char*>(year), static_cast<const char*>(dateTime));
  Split(month, day, year, dateTime);
}

void SplitDateTimeQuietly(prString& month, prString& day, prString& year,
                          const prString& dateTime) {
  Split(month, day, year, dateTime);
}

prString ConvertDate(const prString& month, const prString& day, const prString& year,
                     const char* format) {
  if (!month.GetSize() || !day.GetSize() || !year.GetSize()) return prString();
  std::string f(format ? format : "");
  // Handled before the month lookup, so a month word outside the table is kept as text.
  if (f == "DEFAULT") {
    prString m(month, month.GetSize() < 3 ? month.GetSize() : 3);
    return m + day + " " + year;
  }
  int m = MonthNumber(month);
  if (f == "DATETIME") {
    std::tm tm{};
    tm.tm_mday = std::atoi(day);
    tm.tm_mon = m - 1;
    tm.tm_year = std::atoi(year) - 1900;
    tm.tm_isdst = 0;
    // mktime turns an overlong day into a real date, such as February 30 into early March, and
    // ctime_r then prints that date with its weekday at midnight.
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return prString();
    char buf[64];
    if (!ctime_r(&t, buf)) return prString();
    // ctime_r ends its text with a newline, which is cut off here.
    std::size_t n = std::strlen(buf);
    if (n && buf[n - 1] == '\n') buf[--n] = '\0';
    return prString(buf);
  }
  // In the numeric forms an unknown month counts as January.
  if (m == 0) m = 1;
  std::string d(day), y(year), out;
  if (f == "US") {
    out = std::to_string(m) + "/" + d + "/" + y;
  } else if (f == "EUROPE") {
    out = d + "/" + std::to_string(m) + "/" + y;
  } else if (f == "SORTABLE") {
    long n = std::atoi(year);
    // Two-character years pivot at 50: "49" becomes 2049 and "50" becomes 1950, while "1999" stays
    // as it is.
    if (year.GetSize() == 2) n += n < 50 ? 2000 : 1900;
    out = std::to_string(n) + "/" + std::to_string(m) + "/" + d;
  } else {
    return prString();
  }
  return prString(out.c_str());
}
