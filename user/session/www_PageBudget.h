// www_PageBudget.h: the work one page may take, and the per-process template
// markers, kept by the session rather than in globals.
//
// Invariants:
//  (1) depth() counts the template expansions now running;
//  (2) the counts (expansions started, bytes produced) start afresh when an
//      outermost expansion starts (depth() == 0) and only grow inside it;
//  (3) once exhausted, a budget stays exhausted until the next page.
#pragma once

#include "prim/prString.h"

// Deepest nesting of template expansions (page, includes, block values).
inline constexpr int kMaxTemplateDepth = 32;
// Work allowed for one outermost expansion: nested expansions started, and
// bytes produced by macro calls. Past either, further expansions give
// nothing, so that a template that multiplies itself still ends.
inline constexpr long kMaxExpansionsPerPage = 200000;
inline constexpr long kMaxOutputPerPage = 32L * 1024 * 1024;

class www_PageBudget {
 public:
  int depth() const { return depth_; }
  bool exhausted() const { return exhausted_; }

  // Counts an expansion that is about to start; a new page's when none is
  // running. False when the budget is spent (the expansion gives nothing).
  bool StartExpansion() {
    if (depth_ == 0) *this = www_PageBudget();
    if (++expansions_ > kMaxExpansionsPerPage) exhausted_ = true;
    return !exhausted_;
  }
  // True the first time it is asked after the budget ran out, so the page
  // says so once.
  bool TakeExhaustedReport() {
    if (!exhausted_ || reported_) return false;
    reported_ = true;
    return true;
  }
  void CountOutput(unsigned long bytes) {
    output_ += bytes;
    if (output_ > static_cast<unsigned long>(kMaxOutputPerPage)) exhausted_ = true;
  }
  void Enter() { ++depth_; }
  void Leave() { --depth_; }

 private:
  int depth_ = 0;
  long expansions_ = 0;
  unsigned long output_ = 0;
  bool exhausted_ = false;
  bool reported_ = false;
};

// The macro markers of this process's templates, read from the session the
// first time a page needs them.
struct www_TemplateMarkers {
  bool loaded = false;
  prString start;
  prString stop;
};
