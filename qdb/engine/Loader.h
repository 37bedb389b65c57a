// Loader.h: adds records to a database in batches.
//
// A batch is read whole before anything is written, then written in one
// transaction together with the load's resume point. So a bad record stops
// the load with its file, record number and reason, and the database is
// exactly as it was after the previous batch; a later load of the same
// source skips the records already committed and goes on from there. With
// skip_bad, a damaged record is told and passed over instead, and counts
// among the records the resume point covers.
// A record whose accession number is already stored replaces that record
// (same id, update number + 1).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qdb/engine/Database.h"
#include "qdb/engine/Status.h"

namespace qdb {

struct InputRecord {
  std::string accession;  // empty: the loader gives the record id as text
  std::vector<StoredField> fields;
  bool content_key = false;  // the accession is a digest of the content (the input had none)
};

// Where records come from. Next gives the next record, or sets *end.
// A failure names the place in the input ("file.mrc record 12: ...").
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  virtual Status Next(InputRecord* record, bool* end) = 0;
  // The place of the record Next gave last, such as "file.mrc record 12".
  virtual std::string Where() const = 0;
  // After Next failed on a damaged record: passes over it, so that Next
  // gives the record after it. False when reading cannot go on (the input
  // itself failed); the base can never go on.
  virtual bool SkipDamaged() { return false; }
};

struct LoadProgress {
  std::uint64_t records = 0;  // records read from the source so far, skipped ones included
  std::uint64_t written = 0;  // records written by this run
  double seconds = 0;         // since the run began
};

struct LoadOptions {
  std::size_t batch_size = 5000;
  // Names the source for resuming; empty disables resuming.
  std::string source_key;
  // Forget an unfinished earlier load of the same source and start again.
  bool restart = false;
  // Stop (kAborted) after this many batches of this run; 0 means no limit.
  std::uint64_t max_batches = 0;
  // The date stamped on new records, YYYY-MM-DD; empty means today (UTC).
  std::string date_added;
  std::function<void(const LoadProgress&)> progress;
  // Pass over damaged records (those the source can read past, and those
  // that do not fit the field table) instead of stopping: each is told to
  // `bad_record` with its place and reason, and counted in LoadResult::bad.
  // Without it, the first damaged record stops the load.
  bool skip_bad = false;
  std::function<void(const std::string& place_and_reason)> bad_record;
};

struct LoadResult {
  std::uint64_t skipped = 0;  // committed by an earlier run, not read again
  std::uint64_t added = 0;
  std::uint64_t replaced = 0;
  std::uint64_t content_keyed = 0;  // of the added and replaced, those keyed by their content
  // Damaged records passed over by this run (skip_bad), by their number in
  // the input (1 for the first record).
  std::vector<std::uint64_t> bad;
};

Status LoadRecords(Database& db, RecordSource& source, const LoadOptions& options,
                   LoadResult* result);

// Checks one record against the field table (every field known and plain).
Status CheckRecord(const Database& db, const InputRecord& record);

// The first run of digits in a value (at most 9), for range fields; false
// when the value holds none.
bool NumberOf(std::string_view value, std::int64_t* number);

}  // namespace qdb
