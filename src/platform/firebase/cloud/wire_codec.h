#pragma once

// Translation between the store's types and the Cloud Firestore v1 messages (protobuf only, no gRPC):
// resource names, values and documents (key order kept, see protos/marvilo/firestore_wire.proto), writes with
// their masks and server-timestamp transforms, and structured queries.
#include <optional>
#include <string>

#include <QString>
#include <QStringList>

#include "marvilo/firestore_wire.pb.h"
#include "platform/firebase/firestore.h"

namespace firestore::cloud {

// Names of a project's database and documents: "projects/P/databases/D/documents/a/b".
class ResourceNames {
 public:
  ResourceNames(const QString& projectId, const QString& databaseId);

  const std::string& database() const { return database_; }            // projects/P/databases/D
  const std::string& documentsRoot() const { return documentsRoot_; }  // .../documents
  std::string document(const QString& path) const;
  // The parent of a collection: the documents root, or the document it is nested under.
  std::string collectionParent(const QString& collectionPath) const;
  // The store path of a document name ("a/b"); throws FirestoreException("data-loss") for a name outside
  // this database.
  QString pathOf(const std::string& name) const;
  // A reference value as text: the store path of a document of this database, the whole name of any other
  // (another project's or database's). Never throws: a stored value is data, not a document of ours.
  QString referenceText(const std::string& name) const;
  // "database=projects%2FP%2Fdatabases%2FD", the routing header production wants.
  std::string requestParams() const;

 private:
  std::string database_;
  std::string documentsRoot_;
};

// One segment of a field path: as it is when it is a simple name, otherwise between backquotes.
QString quoteFieldName(const QString& key);

void encodeValue(const Value& v, marvilo::wire::Value* out);
// Values the store's type lacks are read as the nearest it has: a reference as text (see referenceText),
// bytes as base64 text, a geographical point as a map {latitude, longitude}. Never throws for a value.
Value decodeValue(const marvilo::wire::Value& v, const ResourceNames& names);
Map decodeFields(const google::protobuf::RepeatedPtrField<marvilo::wire::Field>& fields,
                 const ResourceNames& names);
DocumentSnapshot decodeDocument(const marvilo::wire::Document& d, const ResourceNames& names);

Timestamp fromProto(const google::protobuf::Timestamp& t);
void toProto(const Timestamp& t, google::protobuf::Timestamp* out);

// One write of the store as a Firestore write, without precondition: set replaces the document, merge and
// update carry a field mask (merge: every leaf key, nested maps merged key by key; update: the top-level
// keys). A server timestamp travels as null at its place and a REQUEST_TIME transform that replaces it, so
// the document keeps the caller's key order.
void encodeWrite(const Write& w, const ResourceNames& names, marvilo::wire::Write* out);

// The query as a structured query, and the parent it runs under.
void encodeQuery(const QuerySpec& q, const ResourceNames& names, google::firestore::v1::StructuredQuery* out,
                 std::string* parent);

}  // namespace firestore::cloud
