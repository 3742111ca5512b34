/*
 * Translates between the store's own values, documents, writes and queries and the protobuf
 * messages sent to and received from Firestore. ResourceNames turns paths relative to the database
 * into full resource names and back, and the encoders and decoders take it as an argument. Values
 * are handled recursively in both directions. A write is built in three parts that have to agree:
 * the fields, the mask of what may change, and the transforms for server timestamps. Field paths
 * in masks, transforms, filters and orderings all go through the same quoting.
 */
#include "platform/firebase/cloud/wire_codec.h"

#include <cmath>

#include <QByteArray>
#include <QUrl>

namespace firestore::cloud {

namespace v1 = google::firestore::v1;
namespace wire = marvilo::wire;

namespace {

// The length is passed on explicitly here and in fromUtf8, so text with a zero character inside is
// not cut short.
std::string utf8(const QString& s) {
  const QByteArray b = s.toUtf8();
  return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

QString fromUtf8(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Tells which names may stand unquoted in a field path: ASCII letters, digits and underscores, not
// starting with a digit. `a1` passes; `1a`, `a-b` and the empty name do not.
bool isSimpleFieldName(const QString& key) {
  if (key.isEmpty()) return false;
  for (qsizetype i = 0; i < key.size(); ++i) {
    const char16_t c = key[i].unicode();
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    if (!(letter || (digit && i > 0))) return false;
  }
  return true;
}

}  // namespace

// documentsRoot_ is built from database_, so database_ must stay declared before it in the class.
// For project p and database d the root is `projects/p/databases/d/documents`.
ResourceNames::ResourceNames(const QString& projectId, const QString& databaseId)
    : database_(utf8(QStringLiteral("projects/%1/databases/%2").arg(projectId, databaseId))),
      documentsRoot_(database_ + "/documents") {}

std::string ResourceNames::document(const QString& path) const { return documentsRoot_ + "/" + utf8(path); }

// A collection without a parent document hangs directly under the documents root, which is then
// given without a trailing slash.
std::string ResourceNames::collectionParent(const QString& collectionPath) const {
  const QString parent = paths::parentOf(collectionPath);
  return parent.isEmpty() ? documentsRoot_ : document(parent);
}

QString ResourceNames::pathOf(const std::string& name) const {
  // The trailing slash belongs to the test: without it a name that merely begins with the same
  // letters as the root would pass. A name shorter than the prefix simply compares unequal and
  // throws.
  const std::string prefix = documentsRoot_ + "/";
  if (name.compare(0, prefix.size(), prefix) != 0)
    throw FirestoreException(
        code::kDataLoss,
        QStringLiteral("The server sent a document outside this database: %1").arg(fromUtf8(name)));
  return fromUtf8(name.substr(prefix.size()));
}

// Unlike pathOf this does not throw on a foreign name, so one such reference in a field does not
// make its whole document unreadable.
QString ResourceNames::referenceText(const std::string& name) const {
  const std::string prefix = documentsRoot_ + "/";
  // A reference elsewhere is only a value someone stored: it is shown whole, never followed.
  if (name.compare(0, prefix.size(), prefix) != 0) return fromUtf8(name);
  return fromUtf8(name.substr(prefix.size()));
}

std::string ResourceNames::requestParams() const {
  // The slashes are encoded too, giving `database=projects%2Fp%2Fdatabases%2Fd`.
  return "database=" + QUrl::toPercentEncoding(fromUtf8(database_)).toStdString();
}

QString quoteFieldName(const QString& key) {
  if (isSimpleFieldName(key)) return key;
  QString quoted = key;
  // Backslashes must be doubled first. The other way round, the backslash put before a backtick
  // would be doubled as well, and that backtick would end the quoted name early.
  quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('`'), QLatin1String("\\`"));
  return QLatin1Char('`') + quoted + QLatin1Char('`');
}

void toProto(const Timestamp& t, google::protobuf::Timestamp* out) {
  out->set_seconds(t.seconds);
  out->set_nanos(t.nanoseconds);
}

Timestamp fromProto(const google::protobuf::Timestamp& t) { return Timestamp{t.seconds(), t.nanos()}; }

void encodeValue(const Value& v, wire::Value* out) {
  switch (v.kind()) {
    case Value::Kind::Null:
    case Value::Kind::ServerTimestamp:  // the transform that replaces it travels beside the document
      out->set_null_value(google::protobuf::NULL_VALUE);
      break;
    case Value::Kind::Bool:
      out->set_boolean_value(v.asBool());
      break;
    case Value::Kind::Integer:
      out->set_integer_value(v.asInteger());
      break;
    case Value::Kind::Double:
      out->set_double_value(v.asDouble());
      break;
    case Value::Kind::Timestamp:
      toProto(v.asTimestamp(), out->mutable_timestamp_value());
      break;
    case Value::Kind::String:
      out->set_string_value(utf8(v.asString()));
      break;
    case Value::Kind::List: {
      // Asking for the mutable array marks it as set even when the list is empty; an unset value
      // would be read back as null by decodeValue. The map case below works the same way.
      auto* array = out->mutable_array_value();
      for (const Value& e : v.asList()) encodeValue(e, array->add_values());
      break;
    }
    case Value::Kind::Map: {
      auto* map = out->mutable_map_value();
      for (const auto& [k, e] : v.asMap()) {
        wire::Field* f = map->add_fields();
        f->set_key(utf8(k));
        encodeValue(e, f->mutable_value());
      }
      break;
    }
  }
}

Value decodeValue(const wire::Value& v, const ResourceNames& names) {
  switch (v.value_type_case()) {
    // A value of a type the message does not know also arrives as not set, and so becomes null
    // rather than an error.
    case wire::Value::kNullValue:
    case wire::Value::VALUE_TYPE_NOT_SET:
      return Value();
    case wire::Value::kBooleanValue:
      return Value(v.boolean_value());
    case wire::Value::kIntegerValue:
      return Value(static_cast<std::int64_t>(v.integer_value()));
    case wire::Value::kDoubleValue:
      return Value(v.double_value());
    case wire::Value::kTimestampValue:
      return Value(fromProto(v.timestamp_value()));
    case wire::Value::kStringValue:
      return Value(fromUtf8(v.string_value()));
    // Bytes become base64 text, references text and geo points a map of two numbers. encodeValue
    // has no case for these types, so such a value written again goes out as a string or a map.
    case wire::Value::kBytesValue:
      return Value(QString::fromLatin1(
          QByteArray(v.bytes_value().data(), static_cast<qsizetype>(v.bytes_value().size())).toBase64()));
    case wire::Value::kReferenceValue:
      return Value(names.referenceText(v.reference_value()));
    case wire::Value::kGeoPointValue:
      return Value(
          Map{{"latitude", v.geo_point_value().latitude()}, {"longitude", v.geo_point_value().longitude()}});
    case wire::Value::kArrayValue: {
      List list;
      list.reserve(static_cast<std::size_t>(v.array_value().values_size()));
      for (const auto& e : v.array_value().values()) list.push_back(decodeValue(e, names));
      return Value(std::move(list));
    }
    case wire::Value::kMapValue:
      return Value(decodeFields(v.map_value().fields(), names));
  }
  return Value();
}

Map decodeFields(const google::protobuf::RepeatedPtrField<wire::Field>& fields, const ResourceNames& names) {
  Map m;
  for (const auto& f : fields) m.set(fromUtf8(f.key()), decodeValue(f.value(), names));
  return m;
}

DocumentSnapshot decodeDocument(const wire::Document& d, const ResourceNames& names) {
  DocumentSnapshot snap;
  // Throws for a name outside the database before any field is decoded. The update time is not
  // part of the snapshot; ListenResult::put reads it from the message itself.
  snap.path = names.pathOf(d.name());
  snap.id = paths::lastSegment(snap.path);
  snap.exists = true;
  snap.data = decodeFields(d.fields(), names);
  return snap;
}

namespace {

// Collects the paths of server timestamps under `prefix` (already quoted).
void serverTimestampPaths(const Map& m, const QString& prefix, QStringList* out) {
  // Each key is quoted by itself and then joined with dots, so a dot inside a key is not taken for
  // a separator: {"x.y": {t: stamp}} gives `x.y`.t, with the backticks around x.y.
  for (const auto& [k, v] : m) {
    const QString path = prefix + quoteFieldName(k);
    if (v.isServerTimestamp())
      *out << path;
    else if (v.isMap())
      serverTimestampPaths(v.asMap(), path + QLatin1Char('.'), out);
  }
}

// The mask of a merge: every leaf key; a non-empty map merges key by key, an empty map replaces.
void mergeMask(const Map& m, const QString& prefix, QStringList* out) {
  // {a: {b: 1, c: {}}, d: 2} gives a.b, a.c and d. Lists count as leaves and are replaced whole.
  for (const auto& [k, v] : m) {
    const QString path = prefix + quoteFieldName(k);
    if (v.isMap() && !v.asMap().isEmpty())
      mergeMask(v.asMap(), path + QLatin1Char('.'), out);
    else
      *out << path;
  }
}

void encodeFields(const Map& data, wire::Document* doc) {
  for (const auto& [k, v] : data) {
    wire::Field* f = doc->add_fields();
    f->set_key(utf8(k));
    encodeValue(v, f->mutable_value());
  }
}

}  // namespace

void encodeWrite(const Write& w, const ResourceNames& names, wire::Write* out) {
  // A write holds either a deletion or an update, so a deletion ends here without fields, mask or
  // transforms.
  if (w.kind == Write::Kind::Delete) {
    out->set_delete_(names.document(w.path));
    return;
  }
  wire::Document* doc = out->mutable_update();
  doc->set_name(names.document(w.path));
  encodeFields(w.data, doc);
  QStringList mask;
  if (w.kind == Write::Kind::Merge) mergeMask(w.data, QString(), &mask);
  // Only top-level keys are named, so {a: {b: 1}} replaces all of a, where a merge would name a.b
  // and keep its other keys. A key with a dot is quoted and means one field, not a path.
  if (w.kind == Write::Kind::Update)
    for (const auto& [k, v] : w.data) mask << quoteFieldName(k);
  if (w.kind != Write::Kind::Set) {
    // Creates the mask even if no path follows. An empty merge thus stays different from a Set,
    // whose missing mask means that the whole document is replaced.
    auto* m = out->mutable_update_mask();
    for (const QString& p : mask) m->add_field_paths(utf8(p));
  }
  QStringList stamps;
  // Runs for sets, merges and updates alike. encodeFields has put null at these paths, and the
  // transform, applied after the update, fills in the server's time.
  serverTimestampPaths(w.data, QString(), &stamps);
  for (const QString& p : stamps) {
    auto* t = out->add_update_transforms();
    t->set_field_path(utf8(p));
    t->set_set_to_server_value(v1::DocumentTransform::FieldTransform::REQUEST_TIME);
  }
}

namespace {

// The filter message holds one kind at a time, so the unary branch has to return: going on to the
// field filter would clear it.
void encodeFilter(const EqualityFilter& f, v1::StructuredQuery::Filter* out) {
  const std::string field = utf8(quoteFieldName(f.field));
  // Null and NaN are matched with unary filters: production refuses them as equality operands.
  if (f.value.isNull() || (f.value.isDouble() && std::isnan(f.value.asDouble()))) {
    auto* u = out->mutable_unary_filter();
    u->mutable_field()->set_field_path(field);
    u->set_op(f.value.isNull() ? v1::StructuredQuery::UnaryFilter::IS_NULL
                               : v1::StructuredQuery::UnaryFilter::IS_NAN);
    return;
  }
  auto* ff = out->mutable_field_filter();
  ff->mutable_field()->set_field_path(field);
  ff->set_op(v1::StructuredQuery::FieldFilter::EQUAL);
  // The wire twin and the published Value travel alike; the generated Value takes the bytes.
  wire::Value value;
  encodeValue(f.value, &value);
  ff->mutable_value()->ParseFromString(value.SerializeAsString());
}

}  // namespace

// The query itself names just the last segment of the collection, so the parent is handed back
// separately and must be sent with it. `out` has to be empty on entry, since sources and orderings
// are appended.
void encodeQuery(const QuerySpec& q, const ResourceNames& names, v1::StructuredQuery* out,
                 std::string* parent) {
  *parent = names.collectionParent(q.collectionPath);
  out->add_from()->set_collection_id(utf8(paths::lastSegment(q.collectionPath)));
  // A single condition stands alone and several are joined under AND; with none, the where clause
  // stays unset.
  if (q.filters.size() == 1) {
    encodeFilter(q.filters.front(), out->mutable_where());
  } else if (q.filters.size() > 1) {
    auto* c = out->mutable_where()->mutable_composite_filter();
    c->set_op(v1::StructuredQuery::CompositeFilter::AND);
    for (const auto& f : q.filters) encodeFilter(f, c->add_filters());
  }
  // ListenResult::before sorts by the same field and direction on this side, so a change to the
  // ordering sent has to be made there too.
  if (q.orderBy) {
    auto* o = out->add_order_by();
    o->mutable_field()->set_field_path(utf8(quoteFieldName(q.orderBy->field)));
    o->set_direction(q.orderBy->direction == Direction::Descending ? v1::StructuredQuery::DESCENDING
                                                                   : v1::StructuredQuery::ASCENDING);
  }
  // The limit is a message of its own, so a limit of 0 is sent as such and differs from no limit.
  if (q.limit) out->mutable_limit()->set_value(*q.limit);
}

}  // namespace firestore::cloud
