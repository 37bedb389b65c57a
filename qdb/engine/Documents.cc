// Documents.cc: named documents, structure index and tables of contents.
#include "qdb/engine/Documents.h"

#include <strings.h>

#include <cctype>
#include <set>

#include "qdb/engine/Text.h"

namespace qdb {
namespace {

// Stores named documents, and builds and reads tables of contents and the list of elements found
// in SGML fields. IndexDocuments rebuilds both tables in one transaction, passing each SGML value
// in record id order to a TocBuilder, which scans the tags in one forward pass and writes rows as
// it meets titles. The functions that read entries share one column list and ReadEntry, so the
// order of the columns and the numbers used there must change together.
constexpr int kMaxSectionDepth = 16;

struct Tag {
  std::string name;  // lower case
  bool closing = false;
  std::size_t end = 0;  // offset after ">"
};

// The tag that starts at text[pos] ("<"), or false when there is none.
bool ReadTag(std::string_view text, std::size_t pos, Tag* tag) {
  std::size_t i = pos + 1;
  tag->closing = i < text.size() && text[i] == '/';
  if (tag->closing) ++i;
  std::size_t b = i;
  while (i < text.size() &&
         (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '-' || text[i] == '.'))
    ++i;
  // A "<" in running text or before "!" has no tag name after it; the caller then moves on by one
  // character.
  if (i == b) return false;
  tag->name.clear();
  for (std::size_t k = b; k < i; ++k)
    tag->name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(text[k]))));
  std::size_t close = text.find('>', i);
  if (close == std::string_view::npos) return false;
  tag->end = close + 1;
  return true;
}

// Used for titles with inline markup: "<i>Aida</i>, act 1" becomes "Aida, act 1" before
// CleanValue.
std::string StripTags(std::string_view text) {
  std::string out;
  bool in_tag = false;
  for (char c : text) {
    if (c == '<')
      in_tag = true;
    else if (c == '>')
      in_tag = false;
    else if (!in_tag)
      out.push_back(c);
  }
  return CleanValue(out);
}

// One builder serves a whole rebuild, because the elements seen and the count of top entries carry
// over from document to document. Prepare must succeed before Document is called, since both
// insert statements are made there.
class TocBuilder {
 public:
  TocBuilder(Database& db) : db_(db) {}

  Status Prepare() {
    NM_RETURN_IF_ERROR(db_.connection().Prepare(
        "INSERT INTO toc(parent, position, type, text, rec, field_span) VALUES(?,?,?,?,?,?)",
        &add_));
    return db_.connection().Prepare(
        "INSERT OR IGNORE INTO structure(element, long_name) VALUES(?,?)", &element_);
  }

  Status Document(RecordId rec, const std::string& field, std::string_view sgml) {
    struct Level {
      std::int64_t id;
      int children;
      int depth;
    };
    // A section without a title gets no entry here, so a titled section inside it hangs from the
    // nearest titled section around it, or from the top entry.
    std::vector<Level> stack;  // open sections with a heading entry
    std::int64_t top = 0;
    int top_children = 0;
    std::size_t pos = 0;
    int depth = 0;
    while ((pos = sgml.find('<', pos)) != std::string_view::npos) {
      Tag tag;
      if (!ReadTag(sgml, pos, &tag)) {
        ++pos;
        continue;
      }
      if (!tag.closing) NM_RETURN_IF_ERROR(Element(tag.name));
      if (tag.name == "sec" || tag.name == "section") {
        if (tag.closing) {
          while (!stack.empty() && stack.back().depth >= depth) stack.pop_back();
          // Entries at this depth were popped just before, while `depth` still named the section
          // being closed. A surplus closing tag leaves the depth at 0.
          depth = depth > 0 ? depth - 1 : 0;
        } else {
          ++depth;
        }
      } else if (tag.name == "title" && !tag.closing) {
        std::size_t close = sgml.find("</", tag.end);
        std::string title =
            StripTags(sgml.substr(tag.end, close == std::string_view::npos ? 0 : close - tag.end));
        // A title with no "</" after it also comes out empty, and still gets its row.
        if (title.empty()) title = "(untitled)";
        // The first title of the document becomes its top entry, whether or not it stands in a
        // section. Later titles count only inside a section, one per section: after the first, the
        // stack's last depth equals `depth`, and further titles there are ignored.
        if (top == 0) {
          NM_RETURN_IF_ERROR(Add(0, 0, 1, title, rec, field, &top));
        } else if (depth > 0 && depth <= kMaxSectionDepth &&
                   (stack.empty() || stack.back().depth < depth)) {
          // Take a document title, then a section "Act 1" with a nested section "Scene 1". "Act 1"
          // goes under the top entry at position 0 and gets a body row at its own position 0;
          // "Scene 1" then goes under "Act 1" at position 1.
          std::int64_t parent = stack.empty() ? top : stack.back().id;
          // `count` may refer into the stack, so it has to be used before the push_back below,
          // which can move the entries.
          int& count = stack.empty() ? top_children : stack.back().children;
          std::int64_t heading = 0, body = 0;
          NM_RETURN_IF_ERROR(Add(parent, count++, 1, title, kNoRecord, field, &heading));
          NM_RETURN_IF_ERROR(Add(heading, 0, 2, title, rec, field, &body));
          // The child count starts at 1 because the body row has taken position 0.
          stack.push_back({heading, 1, depth});
        }
      }
      pos = tag.end;
    }
    return Status::Ok();
  }

 private:
  Status Element(const std::string& name) {
    // Each element is written once per rebuild, at its first opening tag, so seq follows the order
    // of first appearance. The item "element." plus the name can supply a long name.
    if (!seen_.insert(name).second) return Status::Ok();
    std::string long_name = db_.Item("element." + name);
    element_.Bind(1, name).Bind(2, long_name.empty() ? name : long_name);
    return element_.Run();
  }

  Status Add(std::int64_t parent, int position, int type, const std::string& text,
             std::uint32_t rec, const std::string& field, std::int64_t* id) {
    // Top entries ignore the position passed in and are numbered through all documents, which
    // gives them record order.
    if (parent == 0) position = top_position_++;
    add_.Bind(1, parent).Bind(2, std::int64_t{position}).Bind(3, std::int64_t{type}).Bind(4, text);
    add_.Bind(5, std::int64_t{rec}).Bind(6, field);
    NM_RETURN_IF_ERROR(add_.Run());
    *id = db_.connection().LastRowId();
    return Status::Ok();
  }

  Database& db_;
  Statement add_, element_;
  std::set<std::string> seen_;
  int top_position_ = 0;
};

TocEntry ReadEntry(Statement& q) {
  TocEntry e;
  e.id = q.Int(0);
  e.parent = q.Int(1);
  e.position = static_cast<int>(q.Int(2));
  e.type = static_cast<int>(q.Int(3));
  e.text = q.Text(4);
  e.record = static_cast<std::uint32_t>(q.Int(5));
  e.field_span = q.Text(6);
  e.has_children = q.Int(7) != 0;
  return e;
}

constexpr const char* kEntryColumns =
    "SELECT id, parent, position, type, text, rec, field_span, "
    "EXISTS(SELECT 1 FROM toc c WHERE c.parent = toc.id) FROM toc ";

}  // namespace

Status StoreNamedDocument(Database& db, const NamedDocument& doc) {
  if (doc.name.empty() || doc.name.size() > 128)
    return Status::Invalid("document name must be 1 to 128 characters");
  Statement q;
  NM_RETURN_IF_ERROR(
      db.connection().Prepare("INSERT INTO named_docs(name, content_type, body) VALUES(?,?,?) ON "
                              "CONFLICT(name) DO UPDATE SET "
                              "content_type=excluded.content_type, body=excluded.body",
                              &q));
  q.Bind(1, doc.name).Bind(2, doc.content_type).Bind(3, doc.body);
  return q.Run();
}

Status FindNamedDocument(Database& db, std::string_view name, NamedDocument* out) {
  Statement q;
  NM_RETURN_IF_ERROR(
      db.connection().Prepare("SELECT name, content_type, body FROM named_docs WHERE name=?", &q));
  q.Bind(1, name);
  if (!q.Step()) {
    NM_RETURN_IF_ERROR(q.Done());
    return Status::NotFound("no document named " + std::string(name));
  }
  *out = {q.Text(0), q.Text(1), q.Text(2)};
  return Status::Ok();
}

Status IndexDocuments(Database& db) {
  // The pointers lead into the database's field table, which nothing below replaces; SetItem
  // changes only items.
  std::vector<const Field*> sgml;
  for (const Field& f : db.fields().all()) {
    if (f.Has(kFlagSgml)) sgml.push_back(&f);
  }
  Transaction t(db.connection());
  NM_RETURN_IF_ERROR(t.Begin());
  // Deleting inside the transaction means other connections see the old tables until the new ones
  // are committed.
  NM_RETURN_IF_ERROR(db.connection().Exec("DELETE FROM toc; DELETE FROM structure;"));
  TocBuilder builder(db);
  NM_RETURN_IF_ERROR(builder.Prepare());
  Statement q;
  NM_RETURN_IF_ERROR(db.connection().Prepare("SELECT id, body FROM records ORDER BY id", &q));
  while (q.Step()) {
    std::vector<StoredField> fields;
    NM_RETURN_IF_ERROR(Database::DecodeFields(q.View(1), &fields));
    for (const StoredField& v : fields) {
      // A record with several SGML values gets a separate top entry for each value that contains a
      // title.
      for (const Field* f : sgml) {
        if (strcasecmp(f->short_name.c_str(), v.name.c_str()) == 0) {
          NM_RETURN_IF_ERROR(
              builder.Document(static_cast<RecordId>(q.Int(0)), f->short_name, v.value));
        }
      }
    }
  }
  NM_RETURN_IF_ERROR(q.Done());
  if (!sgml.empty()) {
    NM_RETURN_IF_ERROR(db.SetItem("has_sgml", "1"));
    NM_RETURN_IF_ERROR(db.SetItem("has_toc", "1"));
  }
  return t.Commit();
}

Status StructureIndex(Database& db, std::vector<StructureElement>* out) {
  out->clear();
  Statement q;
  NM_RETURN_IF_ERROR(
      db.connection().Prepare("SELECT element, long_name FROM structure ORDER BY seq", &q));
  while (q.Step()) out->push_back({q.Text(0), q.Text(1)});
  return q.Done();
}

Status TocChildren(Database& db, std::int64_t parent, std::vector<TocEntry>* out) {
  out->clear();
  Statement q;
  NM_RETURN_IF_ERROR(
      db.connection().Prepare(std::string(kEntryColumns) + "WHERE parent=? ORDER BY position", &q));
  // Parent 0 lists the top entries of all documents.
  q.Bind(1, parent);
  while (q.Step()) out->push_back(ReadEntry(q));
  return q.Done();
}

Status TocEntryById(Database& db, std::int64_t id, TocEntry* out) {
  Statement q;
  NM_RETURN_IF_ERROR(db.connection().Prepare(std::string(kEntryColumns) + "WHERE id=?", &q));
  q.Bind(1, id);
  if (!q.Step()) {
    NM_RETURN_IF_ERROR(q.Done());
    return Status::NotFound("no table of contents entry " + std::to_string(id));
  }
  *out = ReadEntry(q);
  return Status::Ok();
}

Status TocEntryOfRecord(Database& db, RecordId record, TocEntry* out) {
  Statement q;
  // Body rows carry the record id too, so parent=0 is what singles out the document's top entry.
  NM_RETURN_IF_ERROR(
      db.connection().Prepare(std::string(kEntryColumns) + "WHERE parent=0 AND rec=?", &q));
  q.Bind(1, std::int64_t{record});
  if (!q.Step()) {
    NM_RETURN_IF_ERROR(q.Done());
    return Status::NotFound("record " + std::to_string(record) + " has no table of contents");
  }
  *out = ReadEntry(q);
  return Status::Ok();
}

Status ReadDocument(Database& db, RecordId record, std::string_view field, std::string* body,
                    std::string* content_type) {
  StoredRecord r;
  NM_RETURN_IF_ERROR(db.ReadRecord(record, &r));
  const Field* f = db.fields().Find(field);
  if (!f) return Status::NotFound("no field " + std::string(field));
  body->clear();
  bool found = false;
  for (const StoredField& v : r.fields) {
    if (strcasecmp(v.name.c_str(), f->short_name.c_str()) == 0) {
      // Testing `found` instead of an empty body keeps the separator after an empty first value:
      // "" and "b" give a newline and "b".
      if (found) body->push_back('\n');
      *body += v.value;
      found = true;
    }
  }
  if (!found)
    return Status::NotFound("record " + std::to_string(record) + " has no " + f->short_name);
  *content_type = db.Item("fi." + f->short_name + ".ContentType");
  // An information item for the field takes precedence; the SGML flag decides only when that item
  // is absent or empty.
  if (content_type->empty()) *content_type = f->Has(kFlagSgml) ? "text/x-sgml" : "text/plain";
  return Status::Ok();
}

}  // namespace qdb
