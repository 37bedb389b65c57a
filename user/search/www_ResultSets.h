// www_ResultSets.h: how the other families reach the session's searches and
// the records they found.
//
// The current search:
//   core_RecordArray* records = session->GetRecordArray("_SEARCH");
// gives the records of the current search ("QX.SEARCH.VALUE.P" over the
// opened selection), running it when needed: record order (member by
// member in the selection's order, newest first within a member) unless
// "qx.search.order.p" is "relevance", which ranks them (best first). Null
// when there is no search text or no selection; a bad text gives an array
// of 0 records (the error is in "qx.search.invalid_message.p").
// A set of the numbered history:
//   session->GetRecordArray("_SEARCH#3")
// gives the records of set 3, searched again over the selection.
//
// The arrays belong to the search family and stay valid until the end of
// the request (never keep them longer: the selection is opened anew for
// every request). records->CountRecords() is the count; (*records)[i] the
// record at position i (from 0), read with the array's field list.
//
// The functions below give the same objects typed, and the history.
#pragma once

class www_Session;
class core_Search;
class core_SearchHistory;

// The current search (run when needed); null as above.
core_Search* www_CurrentSearch(www_Session* session);
// The numbered history of this request (built from the history lists on
// first use); null without a selection. Set n is GetSetText(n).
core_SearchHistory* www_SearchHistoryOf(www_Session* session);
// Set n (from 1) of the history as a search over the selection; null when
// there is no such set.
core_Search* www_HistorySet(www_Session* session, unsigned long n);
