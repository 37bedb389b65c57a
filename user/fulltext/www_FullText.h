// www_FullText.h: the full-text and table-of-contents macros of the record
// group ("Macros that control Record Text Extraction"), kept with the
// full-text family. Each takes the record helper as its helper.
//
// Documents are served as command answers (url=cmd&qx.url.p=...): the
// header lines go through the answer head (www_Session::SetAnswerHeader,
// SetAnswerStatus), so a content type from a link or a database is checked
// before it reaches a header line, and the macro's text is the body.
#pragma once

#include "prim/prString.h"

class www_MacroHelper;

// "QX.URL.P": the document named by "qx.url.p": a record's field (the
// record's full text shown as HTML when the link asks for "text/html"), or
// a named document (a document type definition or entity file of a
// database, a template-directory file of an allowed kind, or the QX URL a
// "nimbal." variable holds).
const prString& QxUrlP(const char* callText, www_MacroHelper* helper);
// "QX.CURRENTRECORD.ABSOLUTE.URL": a link that leads to the current record
// alone.
const prString& QxCurrentRecordAbsoluteUrl(const char* callText, www_MacroHelper* helper);

// The tables of contents (www_TocMacros.cc).
const prString& QxRecordToc(const char* callText, www_MacroHelper* helper);
const prString& QxBetweenToc(const char* callText, www_MacroHelper* helper);
const prString& QxRecordRawToc(const char* callText, www_MacroHelper* helper);
const prString& QxRecordRawTocUrlPart(const char* callText, www_MacroHelper* helper);
const prString& QxRecordTocLink(const char* callText, www_MacroHelper* helper);
const prString& QxRecordTocNext(const char* callText, www_MacroHelper* helper);
const prString& QxRecordTocPrev(const char* callText, www_MacroHelper* helper);
const prString& QxRecordHasToc(const char* callText, www_MacroHelper* helper);

// The last QX URL "QX.URL.P" served in this process ("QX.WILD.CITATION").
const prString& www_LastServedQxUrl();
