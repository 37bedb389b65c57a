// www_PermutedIndex.h: the permuted index of the thesaurus terms of the
// databases, page by page: "qx.database.subject_list" links each term to
// the search form with the database that holds it, and
// "qx.database.hyper_subject_list" links it to the search-building form as
// an explode search. Both belong to the database group's table.
#pragma once

#include "prim/prString.h"

class www_MacroHelper;

const prString& QxDatabaseSubjectList(const char* callText, www_MacroHelper* helper);
const prString& QxDatabaseHyperSubjectList(const char* callText, www_MacroHelper* helper);
