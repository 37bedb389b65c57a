// www_DateText.h: reading and rewriting the dates that templates and alerts
// carry (ctime-style texts and month/day/year parts).
#pragma once

#include "prim/prString.h"

// Sets month, day and year from a ctime/asctime text ("Fri Dec 17 10:00:00
// 1999"; a one-digit day follows two blanks). An empty text empties all
// three. Records "ConvertDate2 %s,%s,%s,%s" as progress.
void SplitDateTime(prString& month, prString& day, prString& year, const prString& dateTime);

// The same without the progress text.
void SplitDateTimeQuietly(prString& month, prString& day, prString& year, const prString& dateTime);

// The conversion of "QX.CONVERTDATE": format "DEFAULT", "DATETIME", "US",
// "EUROPE" or "SORTABLE" (exact case). Empty when a part is empty or the
// format is unknown.
prString ConvertDate(const prString& month, const prString& day, const prString& year,
                     const char* format);
