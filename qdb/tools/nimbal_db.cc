// nimbal_db.cc: the database tool: create, load, thesaurus, guide,
// document, info, check and search.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CommandLine.h"
#include "qdb/engine/Backup.h"
#include "qdb/engine/Database.h"
#include "qdb/engine/Documents.h"
#include "qdb/engine/Guide.h"
#include "qdb/engine/IndexBrowse.h"
#include "qdb/engine/InputFile.h"
#include "qdb/engine/Loader.h"
#include "qdb/engine/MarcExport.h"
#include "qdb/engine/MarcReader.h"
#include "qdb/engine/QxUrl.h"
#include "qdb/engine/RecordText.h"
#include "qdb/engine/Search.h"
#include "qdb/engine/TaggedReader.h"
#include "qdb/engine/Thesaurus.h"
#include "qdb/tools/RemoteSearch.h"
#include "qdb/tools/ToolOutput.h"

namespace {

using qdb::Status;

// Printed on stderr with the usage status when no command is given, and on stdout when help is
// asked for. It is written by hand: a change to kCommands or to the exit statuses has to be
// repeated here.
constexpr const char* kOverview =
    "usage: nimbal-db COMMAND DB ... [options]\n"
    "Creates and loads Nimbal databases (one SQLite file each).\n"
    "\n"
    "commands:\n"
    "  create DB DEFINITION          make a new database (DB ends in .qdb) from a definition\n"
    "  load DB FILE                  add records: MARC 21 (ISO 2709 or MARCXML) or tagged text\n"
    "  thesaurus DB FILE             replace the thesaurus (MARC authority records or tagged)\n"
    "  guide DB FILE                 replace the guide\n"
    "  document DB NAME FILE [TYPE]  store a named document (a DTD, an entity file)\n"
    "  info DB                       information items, fields, counts and sizes\n"
    "  check DB                      check the database file and its indexes\n"
    "  backup DB FILE                copy DB (or the accounts file) to FILE, also while in use\n"
    "  search DB QUERY               count and show the first records\n"
    "  export DB QUERY --format F    write the records found as RIS, BibTeX, MARCXML or ISO 2709\n"
    "  help [COMMAND]                this text, or a command's options\n"
    "\n"
    "`nimbal-db COMMAND --help` lists the options of a command.\n"
    "Exit status: 0 done; 1 failed (the message says why); 2 usage (an unknown command or\n"
    "option, a missing or bad value, operands missing) or, for check, a damaged database;\n"
    "3 a load stopped on purpose (--max-batches) that the same command resumes.\n";

// The options of each command, by the names the commands read them with.
const std::vector<platform::OptionRow> kLoadOptions = {
    {"map", 'm', "FIELDMAP", "field map for MARC input (needed for MARC)"},
    {"format", 'f', "marc|tagged", "input format (default: from the name or the contents)"},
    {"batch", 'b', "N", "records per transaction (default 5000)"},
    {"restart", 'r', nullptr, "forget an interrupted load of FILE and start again"},
    {"max-batches", 0, "N", "stop after N batches (the rest can be resumed)"},
    {"skip-bad", 0, nullptr, "report each damaged record and go on (default: stop at it)"},
    {"date", 0, "YYYY-MM-DD", "date added for new records (default today)"},
    {"max-record-bytes", 0, "N", "refuse a record of more than N bytes (default 1M)"},
    {"max-file-bytes", 0, "N", "refuse a FILE of more than N bytes (default 16G)"},
};
// There is no "map" row: unlike load, this command reads MARC input without a field map. The
// defaults named in these help texts are plain words; the values in force come from the constants
// given to ReadCaps.
const std::vector<platform::OptionRow> kThesaurusOptions = {
    {"format", 'f', "marc|tagged", "input format (default: from the name or the contents)"},
    {"from-field", 0, "FIELD", "also add the headings of FIELD (SU), narrower under broader"},
    {"max-record-bytes", 0, "N", "refuse a record of more than N bytes (default 1M)"},
    {"max-file-bytes", 0, "N", "refuse a FILE of more than N bytes (default 256M)"},
};
// The table only describes "format" as needed; it is Export that refuses to run without a valid
// one.
const std::vector<platform::OptionRow> kExportOptions = {
    {"format", 'f', "ris|bibtex|marcxml|iso2709", "the format (needed)"},
    {"first", 'n', "N", "write at most the first N records (default all)"},
    {"output", 'o', "FILE", "write to the new file FILE (default standard output)"},
};
// "user" and "password-file" are read only together with "server"; a local search does not look at
// them.
const std::vector<platform::OptionRow> kSearchOptions = {
    {"first", 'n', "N", "show the first N records (default 5)"},
    {"fields", 0, "LIST", "fields to show, comma list (default: the database's own)"},
    {"server", 's', "HOST:PORT", "search the database with identifier DB on a qdbd"},
    {"user", 'u', "NAME", "the account on the server"},
    {"password-file", 0, "FILE", "the password, else read from standard input"},
};
// The commands that read their file whole.
const std::vector<platform::OptionRow> kWholeFileOptions = {
    {"max-file-bytes", 0, "N", "refuse a file of more than N bytes (default 256M)"},
};
// Lets a command without options still point to a table, since main and PrintCommandHelp follow
// Command::options without a null test.
const std::vector<platform::OptionRow> kNoOptions;

// What a command reads from its command line: operands, and options by the
// names written "--map".
struct Args {
  // Filled by main, which has compared its size with the command's limits before the command runs.
  // Backup and Export index it on the strength of that.
  std::vector<std::string> positional;
  platform::CommandLine line;
  // The name must be written with its two dashes: `name + 2` skips them, so "--map" asks for
  // "map", and a name without dashes would lose its first two letters.
  bool Flag(const char* name) const { return line.Has(name + 2); }
  // Most callers take an empty result to mean "not given", so an option given an empty value
  // counts as absent there.
  std::string Option(const char* name, const std::string& fallback = "") const {
    return line.Get(name + 2, fallback);
  }
};

// A usage error: named, with the help to read, and status 2.
int Usage(const std::string& command, const std::string& problem) {
  // An empty command name stands for a fault before any command was recognised, and points to the
  // general help instead of a command's own.
  std::string help = command.empty() ? "nimbal-db --help" : "nimbal-db " + command + " --help";
  std::fprintf(stderr, "nimbal-db: %s (try '%s')\n", problem.c_str(), help.c_str());
  return platform::kExitUsage;
}

// For failures of the work itself, status 1, where Usage covers faults in how the command was
// typed. Commands return either value straight to main as the exit status.
int Fail(const Status& s) {
  std::fprintf(stderr, "nimbal-db: %s\n", s.message().c_str());
  return 1;
}

// At most 12 digits are taken, so the value is at most 999999999999 and cannot overflow 64 bits;
// that is why no range error is looked for. Zero is accepted, and callers that cannot use it test
// for it. On failure `out` keeps its old value.
bool ParseCount(const std::string& text, std::uint64_t* out) {
  // Digits only: strtoull would take "-5" for a huge count.
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  // After the digit test the conversion stops at the end of the string.
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (*end) return false;
  *out = v;
  return true;
}

// A byte count: digits, optionally followed by K, M or G (powers of 1024).
bool ParseBytes(const std::string& text, std::uint64_t* out) {
  // "2M" becomes the digits "2" and the unit 1048576, giving 2097152. A lone "M" leaves no digits
  // and is refused by ParseCount.
  std::string digits = text;
  std::uint64_t unit = 1;
  // back() may not be called on an empty string.
  if (!digits.empty()) {
    char last = digits.back();
    unit = (last == 'K' || last == 'k')   ? std::uint64_t{1} << 10
           : (last == 'M' || last == 'm') ? std::uint64_t{1} << 20
           : (last == 'G' || last == 'g') ? std::uint64_t{1} << 30
                                          : 1;
    // Only a recognised suffix is taken off. In "5T" the letter stays, and ParseCount then refuses
    // the text.
    if (unit > 1) digits.pop_back();
  }
  std::uint64_t n = 0;
  // Dividing the maximum by the unit finds an overflow before the multiplication can wrap: with G
  // the largest number accepted is 17179869183, as one more would make exactly 2^64 bytes.
  if (!ParseCount(digits, &n) || n == 0 || n > UINT64_MAX / unit) return false;
  *out = n * unit;
  return true;
}

// What an input file may unpack to (see InputFile.h): the command line's
// values, or the defaults, `file_default` for the file.
struct InputCaps {
  // ReadCaps replaces this 0 with the command's default before anything else uses it.
  std::uint64_t file = 0;
  std::size_t record = qdb::kDefaultRecordBytes;
};

// Callers turn an error from here into a usage error (status 2), as it can only come from a badly
// written option value. They do so before opening any file or database.
Status ReadCaps(const Args& a, std::uint64_t file_default, InputCaps* caps) {
  // Set first, so that an option given on the line overrides it.
  caps->file = file_default;
  // Commands that offer only one of the two options share this loop; the other one is simply not
  // set and is skipped.
  for (const char* name : {"--max-file-bytes", "--max-record-bytes"}) {
    if (!a.Flag(name)) continue;
    std::uint64_t n = 0;
    // The SIZE_MAX test matters where size_t is narrower than 64 bits: the cast below would
    // otherwise cut the record cap short.
    if (!ParseBytes(a.Option(name), &n) || n > SIZE_MAX)
      return Status::Invalid(std::string(name) +
                             " needs a byte count above 0, such as 1048576 or 1M");
    if (std::strcmp(name, "--max-file-bytes") == 0) {
      caps->file = n;
    } else {
      caps->record = static_cast<std::size_t>(n);
    }
  }
  return Status::Ok();
}

// Goes by the ending alone, in lower case only, after taking off one ".gz": "names.mrc.gz" is
// judged as "names.mrc".
bool IsMarcName(const std::string& path) {
  std::string p = path;
  if (p.size() > 3 && p.compare(p.size() - 3, 3, ".gz") == 0) p.resize(p.size() - 3);
  for (const char* ext : {".xml", ".mrc", ".marc", ".iso", ".iso2709"}) {
    std::size_t n = std::strlen(ext);
    if (p.size() > n && p.compare(p.size() - n, n, ext) == 0) return true;
  }
  return false;
}

// MARC when the name says so, or when the bytes look like MARCXML or
// ISO 2709 (a five-digit record length and a record terminator).
bool LooksLikeMarc(const std::string& path, std::string_view data) {
  // A telling name settles it without a look at the bytes. The callers use the whole answer only
  // as the default for --format, so the user can overrule it.
  if (IsMarcName(path)) return true;
  std::size_t first = data.find_first_not_of(" \t\r\n");
  // Empty or blank input is not taken for MARC.
  if (first == std::string_view::npos) return false;
  if (data[first] == '<') return true;
  // 24 bytes is the length of an ISO 2709 leader. The test also keeps the five digit reads below
  // inside the data.
  bool digits = data.size() >= first + 24;
  for (std::size_t i = first; digits && i < first + 5; ++i)
    digits = data[i] >= '0' && data[i] <= '9';
  // `data` is only the part read so far, so the record terminator has to occur within it.
  // Requiring it keeps tagged text that happens to start with five digits from passing as MARC.
  return digits && data.find('\x1d') != std::string_view::npos;
}

// "in/sample.txt" gives "in", and a bare "sample.txt" gives ".", the current directory. Load hands
// the result to the tagged reader beside the base name.
std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Messages and record sources name an input by this short form: "in/sample.mrc" becomes
// "sample.mrc".
std::string BaseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Info, Search and Export pass true for `read_only`; the commands that store something pass false,
// and so does Check.
Status OpenDb(const std::string& path, bool read_only, std::unique_ptr<qdb::Database>* db) {
  return qdb::Database::Open(path, read_only, db);
}

// The start of the loading commands: the database named first, opened for
// writing, and the input file opened with its first bytes read (at most
// 1 MiB), by which its format is told and its records estimated.
Status OpenForLoading(const Args& a, const std::string& input, std::uint64_t max_file_bytes,
                      std::unique_ptr<qdb::Database>* db, std::unique_ptr<qdb::InputStream>* in) {
  // The database comes first, so a wrong database name is reported before the input is touched.
  NM_RETURN_IF_ERROR(OpenDb(a.positional[0], false, db));
  NM_RETURN_IF_ERROR(qdb::InputStream::Open(input, max_file_bytes, in));
  // A failure here (a cap, a damaged gzip stream) comes again when the
  // reader needs those bytes, and then names the record.
  (void)(*in)->Fill(std::size_t{1} << 20);
  return Status::Ok();
}

// A rough record count of the whole input: the records of the bytes read so
// far, scaled by the part of the file they took.
std::uint64_t EstimateRecords(const qdb::InputStream& in, bool marc) {
  // 400 records in the first tenth of the file give an estimate of 4000.
  std::uint64_t n = qdb::tools::EstimateRecords(in.window(), marc);
  // When the whole input is in the buffer, the count needs no scaling. The offset test also
  // prevents a division by zero below.
  if (in.AllBuffered() || in.raw_offset() == 0 || in.raw_size() <= in.raw_offset()) return n;
  // Computed in floating point because the product of records and file size could exceed 64 bits;
  // the lost digits do not matter to an estimate.
  return static_cast<std::uint64_t>(static_cast<double>(n) * static_cast<double>(in.raw_size()) /
                                    static_cast<double>(in.raw_offset()));
}

// The name, the options and the definition are all checked before Database::Create is called, so a
// mistake in any of them does not leave a new database behind.
int Create(const Args& a) {
  // main has already refused a wrong number of operands with status 2, so in normal use this test,
  // like its twins in the other commands, does not fire.
  if (a.positional.size() != 2) return Fail(Status::Invalid("create needs DB and DEFINITION"));
  // The session's lister and qdbd take only "*.qdb" files: a database under
  // another name would be made and then never seen.
  const std::string name = std::filesystem::path(a.positional[0]).filename().string();
  // The length test refuses a file called just ".qdb", and it keeps the subtraction in the compare
  // from going below zero.
  if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".qdb") != 0)
    return Fail(Status::Invalid(a.positional[0] +
                                ": a database file name ends in \".qdb\" (only such files are "
                                "listed by nimbal_user and served by qdbd)"));
  InputCaps caps;
  Status s = ReadCaps(a, qdb::kDefaultWholeFileBytes, &caps);
  if (!s.ok()) return Usage("create", s.message());
  std::string text;
  s = qdb::ReadInputFile(a.positional[1], &text, caps.file);
  if (!s.ok()) return Fail(s);
  qdb::Definition def;
  s = qdb::ParseDefinition(text, &def);
  // The parser sees only the text, so the file name is put in front of its message here.
  if (!s.ok()) return Fail(Status::Invalid(a.positional[1] + ": " + s.message()));
  std::unique_ptr<qdb::Database> db;
  s = qdb::Database::Create(a.positional[0], def, &db);
  if (!s.ok()) return Fail(s);
  std::printf("created %s (%zu fields)\n", a.positional[0].c_str(), def.fields.size());
  return 0;
}

// Opens both files, settles the format, builds the matching record source, and lets LoadRecords
// pull records from it. The order matters: everything that needs the input's buffered bytes has to
// happen before the stream is moved into the source.
int Load(const Args& a) {
  if (a.positional.size() != 2) return Fail(Status::Invalid("load needs DB and FILE"));
  const std::string& file = a.positional[1];
  InputCaps caps;
  Status s = ReadCaps(a, qdb::kDefaultStreamedFileBytes, &caps);
  if (!s.ok()) return Usage("load", s.message());
  std::unique_ptr<qdb::Database> db;
  std::unique_ptr<qdb::InputStream> in;
  s = OpenForLoading(a, file, caps.file, &db, &in);
  if (!s.ok()) return Fail(s);
  // --format wins over the guess. The guess needs the bytes that OpenForLoading has already put in
  // the window.
  std::string format = a.Option("--format", LooksLikeMarc(file, in->window()) ? "marc" : "tagged");
  std::unique_ptr<qdb::RecordSource> source;
  // Has to be taken now, as `in` is empty once a source owns the stream.
  std::uint64_t estimate = EstimateRecords(*in, format == "marc");
  if (format == "marc") {
    std::string map_path = a.Option("--map");
    if (map_path.empty()) return Usage("load", "MARC input needs --map FIELDMAP");
    std::string map_text;
    // The field map is read under the reader's default cap; --max-file-bytes applies to FILE
    // alone.
    s = qdb::ReadInputFile(map_path, &map_text);
    if (!s.ok()) return Fail(s);
    std::vector<qdb::MapRule> rules;
    s = qdb::ParseFieldMap(map_text, *db, &rules);
    if (!s.ok()) return Fail(Status::Invalid(map_path + ": " + s.message()));
    // The source takes over the stream and the rules. BaseName gives it a short name for the
    // input.
    source = std::make_unique<qdb::MarcSource>(std::move(in), BaseName(file), std::move(rules),
                                               caps.record);
  } else if (format == "tagged") {
    source = std::make_unique<qdb::TaggedSource>(std::move(in), BaseName(file), DirectoryOf(file),
                                                 caps.record);
  } else {
    return Usage("load", "unknown format " + format + " (marc or tagged)");
  }
  qdb::LoadOptions options;
  // The resume point belongs to this file as it is now: another file of the
  // same name (other size or time) starts from its first record.
  char real[4096];
  struct stat st;
  // realpath makes one key out of the different ways to name a file, such as a relative path or a
  // symbolic link. If it fails, the path is used as typed.
  options.source_key = realpath(file.c_str(), real) ? real : file;
  if (::stat(file.c_str(), &st) == 0) {
    // A file of 5000 bytes changed at second 77 gets a key like "/data/a.mrc|5000|77". A change of
    // either number makes a new key, and with it a load from the first record.
    options.source_key += "|" + std::to_string(st.st_size) + "|" + std::to_string(st.st_mtime);
  }
  options.restart = a.Flag("--restart");
  // Passed on as typed; without the option it is empty.
  options.date_added = a.Option("--date");
  std::uint64_t n = 0;
  // Without the option LoadOptions keeps its own batch size. A size of 0 is refused, as such a
  // batch could hold no record.
  if (!a.Option("--batch").empty()) {
    if (!ParseCount(a.Option("--batch"), &n) || n == 0)
      return Usage("load", "--batch needs a number above 0");
    options.batch_size = n;
  }
  if (!a.Option("--max-batches").empty()) {
    if (!ParseCount(a.Option("--max-batches"), &n))
      return Usage("load", "--max-batches needs a number");
    options.max_batches = n;
  }
  // The display goes to stderr, and that stream decides between bar and plain lines. Standard
  // output carries only the summary, so it can be redirected without losing the progress.
  qdb::tools::Progress progress(estimate, isatty(STDERR_FILENO) != 0);
  // This callback and the one for bad records hold references to `progress`, which therefore has
  // to live until LoadRecords returns.
  options.progress = [&](const qdb::LoadProgress& p) { progress.Show(p); };
  options.skip_bad = a.Flag("--skip-bad");
  options.bad_record = [&](const std::string& why) {
    progress.Say("nimbal-db: bad record passed over: " + why);
  };
  qdb::LoadResult result;
  s = qdb::LoadRecords(*db, *source, options, &result);
  // Comes before every message below, so that none is appended to the bar. Only a load that read
  // all its input shows 100%.
  progress.Finish(s.ok());
  // kAborted is the stop asked for with --max-batches. It is not treated as a failure: the code
  // goes on to the summary and returns 3 at the end.
  if (!s.ok() && s.code() != qdb::StatusCode::kAborted) {
    std::fprintf(stderr, "nimbal-db: load stopped: %s\n", s.message().c_str());
    std::fprintf(
        stderr,
        "nimbal-db: the database holds every batch before that record (%llu records added)\n",
        static_cast<unsigned long long>(result.added));
    return 1;
  }
  // Documents are indexed only for a database with at least one SGML field. This also runs after a
  // stop by --max-batches, so the records loaded so far are covered.
  bool has_sgml = false;
  for (const qdb::Field& f : db->fields().all()) has_sgml = has_sgml || f.Has(qdb::kFlagSgml);
  if (has_sgml) {
    Status d = qdb::IndexDocuments(*db);
    // The records are already stored at this point; only the summary is left out.
    if (!d.ok()) return Fail(d);
  }
  std::printf("%s\n", qdb::tools::LoadSummary(BaseName(file), result).c_str());
  if (!s.ok()) {
    std::printf("%s; run the same load again to go on\n", s.message().c_str());
    // Lets a script tell "run it again" from done (0) and failed (1).
    return 3;
  }
  return 0;
}

// Gathers all entries in memory, from the file and, if asked, from the headings of the loaded
// records, and stores them with one call at the end. An input that cannot be read or parsed thus
// ends the command before LoadThesaurus is reached.
int Thesaurus(const Args& a) {
  if (a.positional.size() != 2) return Fail(Status::Invalid("thesaurus needs DB and FILE"));
  const std::string& file = a.positional[1];
  // The whole thesaurus is held in memory before it is stored, so its file
  // gets the cap of files read whole.
  InputCaps caps;
  Status s = ReadCaps(a, qdb::kDefaultWholeFileBytes, &caps);
  if (!s.ok()) return Usage("thesaurus", s.message());
  std::unique_ptr<qdb::Database> db;
  std::unique_ptr<qdb::InputStream> in;
  s = OpenForLoading(a, file, caps.file, &db, &in);
  if (!s.ok()) return Fail(s);
  std::vector<qdb::ThesaurusEntry> entries;
  std::vector<qdb::Subheading> subheadings;
  std::string format = a.Option("--format", LooksLikeMarc(file, in->window()) ? "marc" : "tagged");
  if (format == "marc") {
    // The MARC reader takes over the stream and works record by record under the record cap; the
    // tagged parser below needs the complete text instead.
    qdb::MarcReader reader(std::move(in), BaseName(file), caps.record);
    s = qdb::ThesaurusFromMarc(reader, &entries);
  } else {
    std::string data;
    s = in->ReadAll(&data);
    // The status code is kept while the file name is put in front of the message.
    if (!s.ok()) return Fail(Status(s.code(), file + ": " + s.message()));
    s = qdb::ParseTaggedThesaurus(data, BaseName(file), &entries, &subheadings);
  }
  if (!s.ok()) return Fail(s);
  // These entries come from the database, not from FILE, so records have to be loaded first for
  // them to add anything.
  if (!a.Option("--from-field").empty()) {
    std::vector<qdb::ThesaurusEntry> more;
    s = qdb::EntriesFromHeadings(*db, a.Option("--from-field"), &more);
    if (!s.ok()) return Fail(s);
    // Added after the file's own entries, and without removing duplicates here.
    entries.insert(entries.end(), more.begin(), more.end());
  }
  s = qdb::LoadThesaurus(*db, entries, subheadings);
  if (!s.ok()) return Fail(s);
  // Counted in the database after storing, so it may differ from the number of entries handed
  // over.
  std::uint64_t terms = 0;
  s = qdb::CountTerms(*db, &terms);
  if (!s.ok()) return Fail(s);
  std::printf("thesaurus: %zu entries, %llu terms\n", entries.size(),
              static_cast<unsigned long long>(terms));
  return 0;
}

// The file is read and parsed in full before LoadGuide is called, so a fault in it is reported
// without a call to replace the guide.
int Guide(const Args& a) {
  if (a.positional.size() != 2) return Fail(Status::Invalid("guide needs DB and FILE"));
  InputCaps caps;
  Status s = ReadCaps(a, qdb::kDefaultWholeFileBytes, &caps);
  if (!s.ok()) return Usage("guide", s.message());
  std::unique_ptr<qdb::Database> db;
  s = OpenDb(a.positional[0], false, &db);
  if (!s.ok()) return Fail(s);
  std::string data;
  s = qdb::ReadInputFile(a.positional[1], &data, caps.file);
  if (!s.ok()) return Fail(s);
  std::vector<qdb::GuideTopic> topics;
  // The base name serves the parser as the name of its input.
  s = qdb::ParseGuide(data, BaseName(a.positional[1]), &topics);
  if (!s.ok()) return Fail(s);
  s = qdb::LoadGuide(*db, topics);
  if (!s.ok()) return Fail(s);
  std::printf("guide: %zu topics\n", topics.size());
  return 0;
}

// The one command with an optional operand: TYPE, when present, is the fourth.
int Document(const Args& a) {
  if (a.positional.size() != 3 && a.positional.size() != 4) {
    return Fail(Status::Invalid("document needs DB, NAME and FILE"));
  }
  InputCaps caps;
  Status s = ReadCaps(a, qdb::kDefaultWholeFileBytes, &caps);
  if (!s.ok()) return Usage("document", s.message());
  std::unique_ptr<qdb::Database> db;
  s = OpenDb(a.positional[0], false, &db);
  if (!s.ok()) return Fail(s);
  qdb::NamedDocument doc;
  doc.name = a.positional[1];
  // The operand count is tested before positional[3] is read, which exists only when TYPE was
  // given.
  doc.content_type = a.positional.size() == 4 ? a.positional[3] : "text/plain";
  // Read straight into the document, which spares a second copy of a body that may be large.
  s = qdb::ReadInputFile(a.positional[2], &doc.body, caps.file);
  if (!s.ok()) return Fail(s);
  s = qdb::StoreNamedDocument(*db, doc);
  if (!s.ok()) return Fail(s);
  std::printf("document %s: %zu bytes\n", doc.name.c_str(), doc.body.size());
  return 0;
}

// PrintInfo prints its own error messages, so its result is only turned into an exit status here.
int Info(const Args& a) {
  if (a.positional.size() != 1) return Fail(Status::Invalid("info needs DB"));
  std::unique_ptr<qdb::Database> db;
  Status s = OpenDb(a.positional[0], true, &db);
  if (!s.ok()) return Fail(s);
  return qdb::tools::PrintInfo(*db) ? 0 : 1;
}

// Status 1 means that the check could not be carried out, status 2 that it ran and found damage.
int Check(const Args& a) {
  if (a.positional.size() != 1) return Fail(Status::Invalid("check needs DB"));
  std::unique_ptr<qdb::Database> db;
  // Opened for writing although nothing is to be changed: the full-text check in CheckDatabase is
  // an INSERT, which SQLite refuses on a read-only connection.
  Status s = OpenDb(a.positional[0], false, &db);
  if (!s.ok()) return Fail(s);
  std::vector<std::string> problems;
  s = qdb::tools::CheckDatabase(*db, &problems);
  if (!s.ok()) return Fail(s);
  // Findings go to standard output as the result of the command, with the verdict as the last
  // line.
  for (const std::string& p : problems) std::printf("problem: %s\n", p.c_str());
  std::printf("%s: %s\n", a.positional[0].c_str(), problems.empty() ? "ok" : "damaged");
  return problems.empty() ? 0 : 2;
}

// Works on file paths and does not open a qdb::Database, because other SQLite files, such as the
// accounts file, are accepted too.
int Backup(const Args& a) {
  Status s = qdb::BackupFile(a.positional[0], a.positional[1]);
  if (!s.ok()) return Fail(s);
  std::printf("backed up %s to %s\n", a.positional[0].c_str(), a.positional[1].c_str());
  return 0;
}

// With --server the first operand is an identifier on that server and not a path, so this branch
// has to be taken before any local file is opened.
int Search(const Args& a) {
  if (a.positional.size() != 2) return Fail(Status::Invalid("search needs DB and QUERY"));
  if (!a.Option("--server").empty()) {
    // The values are matched by position, so their order must follow the members of
    // RemoteSearchRequest. `first` is left out and keeps its default of 5.
    qdb::tools::RemoteSearchRequest r{
        a.Option("--server"), a.Option("--user"), a.Option("--password-file"),
        a.positional[0],      a.positional[1],    a.Option("--fields")};
    // ParseCount writes directly into the request and leaves the default in place when the option
    // is missing.
    if (!a.Option("--first").empty() && !ParseCount(a.Option("--first"), &r.first)) {
      return Usage("search", "--first needs a number");
    }
    return qdb::tools::RemoteSearch(r);
  }
  std::unique_ptr<qdb::Database> db;
  Status s = OpenDb(a.positional[0], true, &db);
  if (!s.ok()) return Fail(s);
  std::uint64_t first = 5;
  if (!a.Option("--first").empty() && !ParseCount(a.Option("--first"), &first)) {
    return Usage("search", "--first needs a number");
  }
  qdb::SearchOutcome outcome;
  // Each run starts with an empty history, as the tool keeps nothing from one search to the next.
  s = qdb::RunSearch(*db, a.positional[1], qdb::SearchHistory(), &outcome);
  if (!s.ok()) {
    // An error text means that the query itself is at fault, and it is shown with its place
    // marked. Without one, something else failed and only the status has a message.
    if (outcome.error.text.empty()) return Fail(s);
    std::fputs(qdb::tools::MarkError(a.positional[1], outcome.error).c_str(), stderr);
    return 1;
  }
  // The count covers everything found, even when fewer records are shown.
  std::printf("%zu records\n", outcome.records.size());
  qdb::FetchOptions options;
  options.field_list = a.Option("--fields");
  options.markup = qdb::kMarkupDisplay;
  options.highlights = outcome.highlights;
  // Here standard output decides, since the records go there: bold on a terminal, asterisks in a
  // file or pipe.
  bool tty = isatty(STDOUT_FILENO) != 0;
  // With --first 0 only the count is printed. Records are fetched one at a time, so those beyond
  // the limit cost nothing.
  for (std::size_t i = 0; i < outcome.records.size() && i < first; ++i) {
    qdb::RecordText record;
    s = qdb::FetchRecord(*db, outcome.records[i], options, &record);
    if (!s.ok()) return Fail(s);
    std::printf("\n-- %zu (record %u, AN %s)\n", i + 1, record.id, record.accession.c_str());
    // The text is made with the same display markup that was asked for in the fetch;
    // RenderForTerminal then turns its escape codes into what the output can show.
    std::fputs(qdb::tools::RenderForTerminal(qdb::WholeRecordText(record, qdb::kMarkupDisplay), tty)
                   .c_str(),
               stdout);
  }
  return 0;
}

// The options are checked before the database is opened, so a mistyped one costs no search. The
// whole export is built in memory and written only once it is complete.
int Export(const Args& a) {
  qdb::ExportFormat format;
  if (!qdb::ParseExportFormat(a.Option("--format"), &format))
    return Usage("export", "--format needs ris, bibtex, marcxml or iso2709");
  // Stands for "no limit": no result can hold more records than this.
  std::uint64_t first = UINT64_MAX;
  if (!a.Option("--first").empty() && !ParseCount(a.Option("--first"), &first))
    return Usage("export", "--first needs a number");
  std::unique_ptr<qdb::Database> db;
  Status s = OpenDb(a.positional[0], true, &db);
  if (!s.ok()) return Fail(s);
  qdb::SearchOutcome outcome;
  s = qdb::RunSearch(*db, a.positional[1], qdb::SearchHistory(), &outcome);
  if (!s.ok()) {
    if (outcome.error.text.empty()) return Fail(s);
    std::fputs(qdb::tools::MarkError(a.positional[1], outcome.error).c_str(), stderr);
    return 1;
  }
  // The comparison makes sure that resize only shortens the list; with fewer records than the
  // limit it would otherwise pad it with empty entries. 10 found and --first 3 leaves 3.
  if (outcome.records.size() > first) outcome.records.resize(first);
  std::string text;
  std::size_t written = 0;
  s = qdb::ExportRecords(*db, outcome.records, format, &text, &written);
  if (!s.ok()) return Fail(s);
  // Option returns a temporary; binding it to a const reference keeps it alive to the end of the
  // function.
  const std::string& output = a.Option("--output");
  if (output.empty()) {
    // The flush is part of the test because a full disk or closed pipe may show only when the
    // buffer is written out.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout))
      return Fail(Status::IoError("cannot write the records to standard output"));
  } else {
    s = qdb::tools::WriteNewFile(output, text);
    if (!s.ok()) return Fail(s);
  }
  // Goes to stderr so that it does not end up among the exported records on standard output.
  std::fprintf(stderr, "%zu records written as %s\n", written, qdb::ExportFormatName(format));
  return 0;
}

// Ties a command's name to its help, its limits and its function, so that main can treat all
// commands alike.
struct Command {
  const char* name;
  // Has to begin with "usage: nimbal-db NAME " exactly, since OperandProblem skips that much by
  // length to reach the operands.
  const char* synopsis;
  // Both limits are inclusive; they are equal for a command without optional operands.
  std::size_t min_operands, max_operands;
  // Points to one of the tables above and may not be null.
  const std::vector<platform::OptionRow>* options;
  // Called only after options and operand count have been accepted; the result becomes the exit
  // status of the program.
  int (*run)(const Args&);
};

// A new command needs a row here and a line in kOverview. The operand limits must agree with what
// its function reads, because main relies on them alone.
const Command kCommands[] = {
    {"create",
     "usage: nimbal-db create DB DEFINITION\n"
     "Makes the database DB from a definition file. DB ends in .qdb: only such files are\n"
     "listed by nimbal_user and served by qdbd.\n",
     2, 2, &kWholeFileOptions, Create},
    {"load",
     "usage: nimbal-db load DB FILE [options]\n"
     "Adds the records of FILE (also .gz); a record already there (same identifier) is\n"
     "replaced. Loads in batches: an interrupted load goes on from its last batch when run\n"
     "again. The byte caps count decompressed bytes; N may end in K, M or G.\n",
     2, 2, &kLoadOptions, Load},
    {"thesaurus", "usage: nimbal-db thesaurus DB FILE [options]\n", 2, 2, &kThesaurusOptions,
     Thesaurus},
    {"guide", "usage: nimbal-db guide DB FILE\n", 2, 2, &kWholeFileOptions, Guide},
    {"document",
     "usage: nimbal-db document DB NAME FILE [TYPE]\n"
     "Stores FILE as the named document NAME (TYPE: its content type, default text/plain).\n",
     3, 4, &kWholeFileOptions, Document},
    {"info", "usage: nimbal-db info DB\n", 1, 1, &kNoOptions, Info},
    {"check",
     "usage: nimbal-db check DB\n"
     "Exit status 0 when the database is sound, 2 when it is damaged (each problem shown).\n",
     1, 1, &kNoOptions, Check},
    {"backup",
     "usage: nimbal-db backup DB FILE\n"
     "Copies DB, or any SQLite file of the service such as accounts.db, to the new file FILE\n"
     "with SQLite's online backup: safe while DB is served or loaded. FILE must not exist.\n",
     2, 2, &kNoOptions, Backup},
    {"search",
     "usage: nimbal-db search DB QUERY [options]\n"
     "Runs QUERY (the retrieval language) and shows the count and the first records; a bad\n"
     "query is shown with a caret under the fault.\n",
     2, 2, &kSearchOptions, Search},
    {"export",
     "usage: nimbal-db export DB QUERY --format ris|bibtex|marcxml|iso2709 [options]\n"
     "Writes the records QUERY finds in the format, UTF-8, to standard output or a new file.\n",
     2, 2, &kExportOptions, Export},
};

// Only the full name matches, with case respected; abbreviations are not accepted. The pointer
// refers to the static table, so it stays valid. Null means an unknown command, for which the two
// places that call this have different messages.
const Command* FindCommand(const std::string& name) {
  for (const Command& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// Help that was asked for is a result and goes to standard output, unlike the hint that Usage
// prints.
void PrintCommandHelp(const Command& c) {
  std::fputs(c.synopsis, stdout);
  // A command without options gets no empty "options:" heading.
  if (!c.options->empty()) {
    std::fputs("options:\n", stdout);
    std::fputs(platform::OptionHelp(*c.options).c_str(), stdout);
  }
}

// "load takes 2 operands (DB FILE), not 3".
std::string OperandProblem(const Command& c, std::size_t given) {
  // For document the limits are 3 and 4, which gives "3 to 4"; equal limits give a single number.
  std::string wanted = std::to_string(c.min_operands);
  if (c.max_operands > c.min_operands) wanted += " to " + std::to_string(c.max_operands);
  // Steps over "usage: nimbal-db ", the name and the space after it. For document "DB NAME FILE
  // [TYPE]" and the text below it remain.
  std::string synopsis = c.synopsis + std::strlen("usage: nimbal-db ") + std::strlen(c.name) + 1;
  // Cuts at the first bracket or line end, whichever comes first, leaving "DB NAME FILE " for
  // document; the loop below then removes the trailing space.
  synopsis = synopsis.substr(0, synopsis.find_first_of("[\n"));
  while (!synopsis.empty() && synopsis.back() == ' ') synopsis.pop_back();
  return std::string(c.name) + " takes " + wanted + " operands (" + synopsis + "), not " +
         std::to_string(given);
}

}  // namespace

// Finds the command first, because the options can only be parsed against that command's own
// table. Help is answered next, then option errors, then a wrong operand count, and only after
// these does the command run.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kOverview, stderr);
    return platform::kExitUsage;
  }
  std::string name = argv[1];
  // Help is not a row in kCommands, so it has to be recognised before the lookup.
  if (name == "--help" || name == "-h" || name == "help") {
    if (argc < 3) {
      std::fputs(kOverview, stdout);
      return 0;
    }
    // Only the first name after "help" is looked at.
    const Command* c = FindCommand(argv[2]);
    if (c == nullptr) return Usage("", "unknown command '" + std::string(argv[2]) + "'");
    PrintCommandHelp(*c);
    return 0;
  }
  const Command* command = FindCommand(name);
  if (command == nullptr) {
    // An option placed before the command would be looked up as a command name, so it gets a
    // message of its own.
    if (!name.empty() && name[0] == '-') return Usage("", "unknown option " + name);
    return Usage("", "unknown command '" + name + "'");
  }
  Args args;
  // Parsing starts at argument 2, after the program and the command name.
  args.line = platform::ParseCommandLine(argc, argv, 2, *command->options);
  // Tested before errors and operand counts, so that "nimbal-db load --help" works without DB and
  // FILE.
  if (args.line.help) {
    PrintCommandHelp(*command);
    return 0;
  }
  if (!args.line.error.empty()) return Usage(command->name, args.line.error);
  // Copied only after the error test, so commands never see operands from a line that failed to
  // parse.
  args.positional = args.line.operands;
  std::size_t n = args.positional.size();
  if (n < command->min_operands || n > command->max_operands)
    return Usage(command->name, OperandProblem(*command, n));
  return command->run(args);
}
