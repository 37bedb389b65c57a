// www_TermLinks.h: links from the terms of an index field to a new search
// for the term, or to the thesaurus page of a term the thesaurus holds,
// and the guide-topic numbers of record text.
//
// Which fields link: "qx.thesaurus.url.fields.p" (with the database's
// vocabulary map fields) and "qx.search.url.fields.p", comma lists of short
// names or SETID:NAME pieces, less their ".exclude.p" lists.
// "qx.record.suppress.urls" beginning with "1" switches both off.
#pragma once

#include <string>
#include <string_view>

class core_Database;
class core_RecordField;
class www_MacroHelper;

// When the field links its terms: true, with `*out` the field's HTML (the
// escaped work text split into terms, each term a link). `work` is the
// field's escaped text.
bool www_TermLinks(www_MacroHelper* helper, core_Database* db, core_RecordField& field,
                   std::string_view work, std::string* out);

// The topic number of a two-character guide-topic code; 0 for none.
long www_DecodeGuideTopic(std::string_view code);

// The search text a term link searches: punctuation other than "-" and
// "'" left out or made a blank ("." kept for a dot-indexed field), in
// double quotes, with " in " and the field's short name.
std::string www_TermSearchText(std::string_view term, std::string_view field, bool dotIndexed);
