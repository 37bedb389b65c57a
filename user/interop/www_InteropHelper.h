// www_InteropHelper.h: the macro group for facets and standard exports.
//
//   QX.FACETS FIELDS="AU,SU" MAX="8" NEXTFORM="search.htm"
//       the values of the fields over the current search, with counts; each
//       value links to the current search narrowed to it, run as a new set
//       of the history (the search form's own variables)
//   QX.SEARCH.PROBLEMS
//       the members of the current search that could not be searched (a
//       Z39.50 target that failed or did not answer in time), and why
//   QX.EXPORT.RECORDS FORMAT="ris" SOURCE="_HOTLINK"
//       the records of a record source (default: the variable SOURCE, else
//       the marked records) as RIS, BibTeX, MARCXML or ISO 2709
//   QX.EXPORT.TYPE FORMAT="ris"   the media type of the format
//   QX.EXPORT.FILENAME FORMAT="ris"   "records" and the format's ending
// Values and counts come from records and are HTML-escaped; a format a
// browser names that is not one of the four gives nothing and a warning.
#pragma once

#include "user/macro/www_MacroHelper.h"

class www_InteropHelper : public www_MacroHelper {
 public:
  explicit www_InteropHelper(www_Session* session);
};

// Registry factory: registered after the product's twelve groups.
www_MacroHelper* NewInteropHelper(www_Session* session);
