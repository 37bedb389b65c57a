// Convert.h: engine values to and from their wire messages.
// Each pair is exact: FromWire(ToWire(x)) == x for every field carried.
#pragma once

#include <vector>

#include "qdb/backend/Backend.h"
#include "qdb/protocol/qdb.pb.h"

namespace qdb::wire {

void ToWire(const ItemList& items, google::protobuf::RepeatedPtrField<Item>* out);
ItemList FromWire(const google::protobuf::RepeatedPtrField<Item>& items);

void ToWire(const qdb::Field& f, Field* out);
qdb::Field FromWire(const Field& f);

void ToWire(const qdb::DatabaseEntry& e, DatabaseEntry* out);
qdb::DatabaseEntry FromWire(const DatabaseEntry& e);

void ToWire(const std::vector<HighlightTerm>& h,
            google::protobuf::RepeatedPtrField<Highlight>* out);
std::vector<HighlightTerm> FromWire(const google::protobuf::RepeatedPtrField<Highlight>& h);

// A fetched record and its FETCH answer; both move the texts (a batch of
// records is mostly text, so copies would double its cost).
void ToWire(RecordText&& r, DbReply* out);
RecordText FromWire(DbReply&& r);

void ToWire(const qdb::TocEntry& t, TocEntry* out);
qdb::TocEntry FromWire(const TocEntry& t);

}  // namespace qdb::wire
