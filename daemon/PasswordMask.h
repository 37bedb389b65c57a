// PasswordMask.h: passwords kept out of the daemon's logs.
//
// Every value of a variable whose name contains "password" (any letter case)
// is written as "***". The name is taken as the session process will read it:
// after the query text's own decoding ("QX.PASS%57ORD" and "%51X.PASSWORD" are
// "QX.PASSWORD"), and inside query text held in a value, at any depth (a
// "QUERY_STRING" value, or a value that the "&%" rule of the query parser
// runs on into what looks like the next pair). A value that holds such a pair
// is masked whole. Masking errs on the side of hiding: a value is never kept
// because the text could not be read.
#ifndef DAEMON_PASSWORDMASK_H
#define DAEMON_PASSWORDMASK_H

#include <string>
#include <string_view>

namespace nimbald {

// A browser request as received, for "rawreq.log": the query of the request
// line and the body of a POST are read as the session's query parser reads
// them; the header lines (and any other body) as RedactPasswords reads text.
std::string RedactRequest(std::string_view request);

// Any other text (pages, log lines): name=value pairs wherever they stand,
// "name = value" lines, and HTML input fields whose name, percent escapes and
// character references decoded, contains "password".
std::string RedactPasswords(std::string_view text);

// The query text as a session process would store it, with the value of
// every pair that is or holds a password written as "***". Exposed for tests.
std::string RedactQuery(std::string_view query);

}  // namespace nimbald

#endif
