// www_TemplateTrace.h: feedback for template writers. With the setting
// "debug.templates" = yes (nimbal_user.cfg), "webuser.log" gets one line for
// every call of an unknown macro (no macro and no variable of that name),
// every call of a macro whose family is not built yet, and every include
// whose file was not found, each with the template and the line of the call:
//   Mon May  6 10:11:12 2024 template results.htm line 12: unknown macro "QX.RECORD.TXT"
// Without the setting nothing is written, and a call that matched costs nothing.
// Invariants:
//  (1) frames nest exactly as the expansions of named templates do; a call
//      is told by the innermost named template (blocks and loops have no
//      file of their own);
//  (2) a line names the call as written, cut to 80 bytes, with every byte
//      below 0x20 shown as a blank: page text never breaks a log line.
#pragma once

#include <string>

#include "prim/prString.h"

class www_Session;

// The named template being expanded, for as long as the frame lives.
// REQUIRES: `name` and `text` outlive the frame.
class www_TemplateTraceFrame {
 public:
  www_TemplateTraceFrame(const prString& name, const prString& text);
  ~www_TemplateTraceFrame();
  www_TemplateTraceFrame(const www_TemplateTraceFrame&) = delete;
  www_TemplateTraceFrame& operator=(const www_TemplateTraceFrame&) = delete;
};

// True when "debug.templates" is yes for this session.
bool TemplateTraceOn(www_Session* session);

// A macro call the macro pass could not match. Tells whether the name is a
// macro of a family not built yet, else an unknown one; writes nothing
// unless TemplateTraceOn.
void TraceUnmatchedCall(www_Session* session, const char* callText);

// An include whose file was not found; `callText` is the include's call.
void TraceMissingInclude(www_Session* session, const prString& fileName, const char* callText);

// The log line for `problem` at the call `callText` of the innermost named
// template, without the time (for tests); "" outside every template.
std::string TemplateProblemText(const std::string& problem, const char* callText);
