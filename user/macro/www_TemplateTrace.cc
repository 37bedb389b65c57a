// www_TemplateTrace.cc: the frames of the named templates and the log lines.
#include "user/macro/www_TemplateTrace.h"

#include <cstring>
#include <ctime>
#include <vector>

#include "platform/AsciiText.h"
#include "user/macro/www_MacroHelper.h"
#include "user/session/www_Environment.h"
#include "user/session/www_Session.h"

namespace {

struct Frame {
  const prString* name;
  const prString* text;
  std::size_t next_search = 0;  // where the next search for a call starts
};

std::vector<Frame>& Frames() {
  static std::vector<Frame> frames;
  return frames;
}

// The 1-based line of the call in the frame's text: the first occurrence at
// or after the last one found (so that repeated calls are told in turn),
// else the first one; 0 when the text does not hold it (a call made by a
// block or assembled at run time).
std::size_t LineOf(Frame& frame, const char* callText) {
  std::string_view text(*frame.text, frame.text->GetSize());
  std::string_view call(callText);
  if (call.empty()) return 0;
  std::size_t at = text.find(call, frame.next_search);
  if (at == std::string_view::npos) at = text.find(call);
  if (at == std::string_view::npos) return 0;
  frame.next_search = at + 1;
  std::size_t line = 1;
  for (std::size_t i = 0; i < at; ++i) line += text[i] == '\n';
  return line;
}

std::string Shown(const char* callText) {
  std::string text(callText ? callText : "");
  std::size_t first = text.find_first_not_of(" \t\r\n");
  text.erase(0, first == std::string::npos ? text.size() : first);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  if (text.size() > 80) text = text.substr(0, 77) + "...";
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return text;
}

void Write(const std::string& line) {
  if (line.empty()) return;
  std::time_t now = std::time(nullptr);
  std::tm tm;
  char when[64] = "";
  ::localtime_r(&now, &tm);
  ::asctime_r(&tm, when);
  std::string entry = std::string(when, 24) + " " + line + "\n";
  www_Environment::AppendToLog(entry.c_str());
}

// The group of the first table entry without a handler that the call names.
const www_MacroHelper* UnbuiltGroup(www_Session* session, const char* callText) {
  for (const auto& helper : session->Helpers()) {
    for (unsigned i = 0; i < helper->EntryCount(); ++i) {
      const MacroEntry& entry = helper->Entry(i);
      if (entry.Handler() == nullptr && entry.Matches(callText)) return helper.get();
    }
  }
  return nullptr;
}

}  // namespace

www_TemplateTraceFrame::www_TemplateTraceFrame(const prString& name, const prString& text) {
  Frames().push_back({&name, &text});
}

www_TemplateTraceFrame::~www_TemplateTraceFrame() { Frames().pop_back(); }

bool TemplateTraceOn(www_Session* session) {
  if (session == nullptr) return false;
  prString value = session->Setting("debug.templates", "no");
  return platform::FoldEqual(std::string_view(value, value.GetSize()), "yes");
}

std::string TemplateProblemText(const std::string& problem, const char* callText) {
  if (Frames().empty()) return "";
  Frame& frame = Frames().back();
  std::size_t line = LineOf(frame, callText);
  std::string where = "template " + std::string(*frame.name, frame.name->GetSize());
  where += line > 0 ? " line " + std::to_string(line) : " (a call made at run time)";
  return where + ": " + problem;
}

void TraceUnmatchedCall(www_Session* session, const char* callText) {
  if (!TemplateTraceOn(session)) return;
  std::string shown = Shown(callText);
  const www_MacroHelper* group = UnbuiltGroup(session, callText);
  std::string problem =
      group != nullptr ? "macro \"" + shown + "\" is not built yet (" +
                             std::string(group->Title(), group->Title().GetSize()) + ")"
                       : "unknown macro \"" + shown + "\" (no macro and no variable of that name)";
  Write(TemplateProblemText(problem, callText));
}

void TraceMissingInclude(www_Session* session, const prString& fileName, const char* callText) {
  if (!TemplateTraceOn(session)) return;
  std::string shown = Shown(fileName);
  Write(TemplateProblemText("include \"" + shown + "\" not found", callText));
}
