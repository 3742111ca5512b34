// The security rules of the repository (firestore.rules) on the Firestore emulator: for each kind of user
// (admin, member, non-member, invited, signed out) and each collection and operation, whether the server
// allows it. Every row runs on a project of its own, seeded as the emulator's administrator, so rows never
// depend on each other. Requests go over the emulator's REST interface with unsigned ID tokens made here
// (the emulator reads their claims without checking a signature, as it does the Authentication emulator's).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "support/emulators.h"
#include "support/test_support.h"

namespace {

// A user as the rules see them; an empty uid is a request without a token.
struct Actor {
  // The uid is also the first half of a membership id: uid member1 in workspace W1 gives
  // workspace_members/member1_W1. Code that builds memberships and the token in idToken() have to
  // agree on it.
  QString uid;
  // Goes into the token's email claim. Invitations are tied to a user through this address, so it
  // has to match the email stored in the invitation, character for character.
  QString email;
};

// The uid is repeated as a literal in seed() (users/admin1, the membership in W1, criado_por) and
// in several rows, so changing it here alone would cut this actor off from the seeded records.
const Actor kAdmin{"admin1", "admin@acme.test"};
// Seeded with the role "usuario" in W1 and nothing in W2. That makes it the actor for what an
// ordinary member may do, and also for what has to stay closed between two workspaces.
const Actor kMember{"member1", "membro@acme.test"};
// Holds the role "admin" in W2 and in W1_ana, and nothing in W1. A refusal for this actor
// therefore shows that being an admin somewhere else gives no rights in W1.
const Actor kOutsider{"outsider1", "fora@acme.test"};  // admin of another workspace
// Has a pending invitation to W1 that runs for six more days, but no membership and no profile, so
// whatever it may do in W1 comes from the invitation.
const Actor kInvited{"invited1", "convidada@acme.test"};
const Actor kLate{"late1", "atrasada@acme.test"};  // invited, but the invitation has expired
// The empty uid makes request() leave out the Authorization header. This is not the same as
// passing a null actor, which sends the administrator's token.
const Actor kSignedOut{"", ""};
// Signed up with an address whose invitation id is that of W1's invitation of dave.lima@acme.test.
const Actor kLookalike{"lookalike1", "dave_dot_lima@acme.test"};
// Its address and that of kLookalike both turn into dave_dot_lima_at_acme_dot_test, since "."
// becomes "_dot_" and the other address already spells that out. The stored email is what tells
// the two users apart.
const Actor kDave{"dave1", "dave.lima@acme.test"};

// A workspace id of the shape the application creates (20 letters and digits).
const QString kNewWorkspace = QStringLiteral("NovoWorkspace0000003");

// The parts of a JWT use the URL alphabet of base64 ("-" and "_" for "+" and "/") and carry no "="
// padding. One byte of input thus gives two characters instead of four.
QByteArray base64Url(const QByteArray& bytes) {
  return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// An unsigned ID token shaped like the Authentication emulator's.
QByteArray idToken(const Actor& a, const QString& project) {
  // Read once, so that auth_time, iat and exp agree with each other. A token is made for each
  // request that needs one, so its one-hour life does not have to last for a whole table.
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  // The algorithm "none" declares that no signature follows, which matches the empty last part
  // appended below.
  const QJsonObject header{{"alg", "none"}, {"typ", "JWT"}};
  // Issuer and audience both name the project, so a token fits one project alone. request() passes
  // the current project_, which runTable() changes for each row. The uid appears twice: sub is the
  // standard claim and the one Firebase exposes to rules as the user's uid.
  const QJsonObject claims{{"iss", "https://securetoken.google.com/" + project},
                           {"aud", project},
                           {"auth_time", now},
                           {"user_id", a.uid},
                           {"sub", a.uid},
                           {"iat", now},
                           {"exp", now + 3600},
                           {"email", a.email},
                           {"email_verified", false},
                           {"firebase", QJsonObject{{"sign_in_provider", "password"}}}};
  // A JWT has three parts separated by dots: header, claims, signature. The dot at the end closes
  // the claims and leaves the signature empty; without it the token would have two parts and not
  // be a JWT.
  return base64Url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.' +
         base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + '.';
}

// Firestore's REST value encoding.
QJsonObject str(const QString& s) { return {{"stringValue", s}}; }
// The REST interface carries 64-bit integers as text, because a JSON number read as a double loses
// precision above 2^53. num(2) becomes {"integerValue": "2"}.
QJsonObject num(qint64 n) { return {{"integerValue", QString::number(n)}}; }
QJsonObject boolean(bool b) { return {{"booleanValue", b}}; }
// Firestore keeps integers and doubles apart, and the key "doubleValue" decides the type, not how
// the JSON number is printed. dbl(8.0) and num(8) are thus different values to a type check, which
// the rows on "density of 8.0" and "version number 1.0" depend on.
QJsonObject dbl(double d) { return {{"doubleValue", d}}; }
// A timestamp relative to this machine's clock at the moment of the call: time(-60) is a minute
// ago, time(7 * 24 * 3600) a week ahead. It is a value chosen by the client, unlike the fields in
// Write::serverTimes, which the server fills in.
QJsonObject time(qint64 secondsFromNow) {
  return {{"timestampValue",
           QDateTime::currentDateTimeUtc().addSecs(secondsFromNow).toString(Qt::ISODateWithMs)}};
}
// Called without arguments it gives an empty array, which is still a field of type list. That is
// different from leaving the field out, as the row "fichela without tags" does.
QJsonObject list(const QJsonArray& values = {}) { return {{"arrayValue", QJsonObject{{"values", values}}}}; }
// The fields have to be encoded values themselves, as in map({{"lote", str("7")}}). An empty
// object gives an empty map, still of type map.
QJsonObject map(const QJsonObject& fields) { return {{"mapValue", QJsonObject{{"fields", fields}}}}; }

// One write of a commit.
struct Write {
  // commit() maps the kinds to requests. A set replaces the whole document or creates it. A merge
  // touches the named fields and creates the document if it is missing. An update touches the
  // named fields too but requires the document to exist. A remove deletes it.
  enum class Kind { set, merge, update, create, remove };
  Kind kind;
  // Relative to the documents root and without a leading slash, such as
  // "templates/T1/versions/V1"; commit() puts the project's prefix in front.
  QString path;
  // Values already encoded by str(), num() and the like. For a merge or an update the keys double
  // as the update mask, so a field that is not listed here keeps its stored value.
  QJsonObject fields;
  QStringList serverTimes;  // fields set to the server's time (REQUEST_TIME)
};
// A field belongs either in `fields` or in `serverTimes`: a transform is applied after the fields,
// so a client's value for the same name would be overwritten. with() keeps to this when it changes
// a key.
Write set(QString path, QJsonObject fields, QStringList serverTimes = {}) {
  return {Write::Kind::set, std::move(path), std::move(fields), std::move(serverTimes)};
}
// Suits writes that have to work whether or not the document is there. The profile row for
// outsider1 creates users/outsider1 this way, while the one for member1 leaves the stored email in
// place.
Write merge(QString path, QJsonObject fields, QStringList serverTimes = {}) {
  return {Write::Kind::merge, std::move(path), std::move(fields), std::move(serverTimes)};
}
// Server times are not part of the mask; they travel as transforms. An update of {"deletado",
// "deletado_por"} with "deletado_em" as a server time therefore changes three fields.
Write update(QString path, QJsonObject fields, QStringList serverTimes = {}) {
  return {Write::Kind::update, std::move(path), std::move(fields), std::move(serverTimes)};
}
// Carries no condition that the document exists, so removing a missing document is not an error to
// the server. The row "member removes one already gone" depends on this.
Write remove(QString path) { return {Write::Kind::remove, std::move(path), {}, {}}; }

// Firestore judges a query by its constraints and not by the documents it would return: rules do
// not filter. A query that could reach a forbidden document is refused as a whole, so the
// conditions given here are a large part of what a row tests.
struct Query {
  QString parent;  // "" for the top level, "templates/T1" for a subcollection
  QString collection;
  // Pairs of field name and encoded value, joined with AND. Left empty, the query has no condition
  // and covers the whole collection.
  std::vector<std::pair<QString, QJsonObject>> equal;
  // Empty means no order is sent, and `descending` is then not read.
  QString orderBy;
  bool descending = false;
  // Zero or less leaves the limit out of the request, so the result is not cut off.
  int limit = 0;
};

// Sends requests to the emulator for one project at a time and waits for each answer. useProject()
// has to come first: document names and token claims are both built from the current project.
class Emulator {
 public:
  Emulator() : hosts_(testsupport::emulators()) {}

  // Affects the paths and tokens of the requests that follow. Nothing is sent and nothing in the
  // previous project is cleared.
  void useProject(const QString& project) { project_ = project; }
  // The resource name of the database root, with no slash at either end. It serves both as part of
  // a request's URL and as the prefix of the document names inside a commit's body.
  QString documents() const {
    return QStringLiteral("projects/%1/databases/(default)/documents").arg(project_);
  }

  // HTTP status of the request made as `actor` ("owner" for the administrator).
  int request(const QByteArray& method, const QString& path, const QJsonObject& body, const Actor* actor,
              QByteArray* answer = nullptr) {
    // `path` starts at "projects/..." and may end in a method such as ":commit" or ":runQuery",
    // which the REST interface attaches to the resource name with a colon.
    QNetworkRequest r(QUrl(QStringLiteral("http://%1/v1/%2").arg(hosts_.firestore, path)));
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // If the emulator stops answering, Qt aborts the transfer after 30 seconds and the reply still
    // finishes, so the loop below ends. There is then no HTTP status, the function returns 0, and
    // runTable() reports it as neither allowed nor refused.
    r.setTransferTimeout(30'000);
    // The emulator takes the literal token "owner" as the administrator and skips the rules. This
    // is how seed() can store documents that the rules would refuse to a user.
    if (!actor) {
      r.setRawHeader("Authorization", "Bearer owner");
    } else if (!actor->uid.isEmpty()) {
      r.setRawHeader("Authorization", "Bearer " + idToken(*actor, project_));
    }
    // An empty object means no body at all, which is what get() relies on; otherwise "{}" would be
    // sent along with the GET.
    QNetworkReply* reply = nam_.sendCustomRequest(
        r, method, body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Qt delivers the answer through the event loop, so a local loop makes the call blocking. The
    // connection is made before the loop runs, and so before the reply can report that it has
    // finished.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // Without an HTTP answer (connection refused, timeout) the attribute is an invalid QVariant
    // and toInt() gives 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (answer) *answer = reply->readAll();
    // sendCustomRequest() leaves the reply to the caller to delete. The status and the body have
    // been taken out by now, so nothing reads it afterwards.
    reply->deleteLater();
    return status;
  }

  // The writes go out as one commit, which Firestore applies as a whole or not at all: a single
  // refused write refuses the rest, and there is one status for the lot. Rows that send a document
  // together with its version or membership depend on the pair being handled at once.
  int commit(const std::vector<Write>& writes, const Actor* actor, QByteArray* answer = nullptr) {
    QJsonArray list;
    for (const Write& w : writes) {
      // Writes in a commit need the full resource name, for example
      // projects/<project>/databases/(default)/documents/templates/T1.
      const QString name = documents() + QLatin1Char('/') + w.path;
      // A delete consists of the name alone, so fields, mask and transforms are skipped.
      if (w.kind == Write::Kind::remove) {
        list.append(QJsonObject{{"delete", name}});
        continue;
      }
      // With no mask this replaces the whole stored document, which is the meaning of a set. The
      // two branches below narrow it down.
      QJsonObject write{{"update", QJsonObject{{"name", name}, {"fields", w.fields}}}};
      // The mask limits the write to the listed fields. Without it, merging {"nome"} into
      // users/member1 would drop the stored email.
      if (w.kind == Write::Kind::merge) {
        write.insert("updateMask", QJsonObject{{"fieldPaths", QJsonArray::fromStringList(w.fields.keys())}});
      }
      if (w.kind == Write::Kind::update) {
        write.insert("updateMask", QJsonObject{{"fieldPaths", QJsonArray::fromStringList(w.fields.keys())}});
        // Makes the commit fail when the document is missing, where a merge would create it with
        // just the listed fields.
        write.insert("currentDocument", QJsonObject{{"exists", true}});
      }
      QJsonArray transforms;
      // The server puts the time at which it handles the request into these fields. Rules can
      // compare such a field with request.time, a match that a timestamp sent by the client cannot
      // count on; the rows using time(0) send the client's time instead.
      for (const QString& field : w.serverTimes)
        transforms.append(QJsonObject{{"fieldPath", field}, {"setToServerValue", "REQUEST_TIME"}});
      // The key is left out when there is nothing to transform, so a plain write stays a plain
      // write.
      if (!transforms.isEmpty()) write.insert("updateTransforms", transforms);
      list.append(write);
    }
    return request("POST", documents() + QStringLiteral(":commit"), QJsonObject{{"writes", list}}, actor,
                   answer);
  }

  // Gives 200 for a document that may be read, 404 for one that may be read but does not exist,
  // and 403 for a refusal. runTable() counts 404 as allowed for this reason.
  int get(const QString& path, const Actor* actor) {
    return request("GET", documents() + '/' + path, {}, actor);
  }

  // Builds a structured query from the parts that are filled in. Rows look at the status alone, so
  // a permitted query with an empty result counts as allowed.
  int runQuery(const Query& q, const Actor* actor, QByteArray* answer = nullptr) {
    // Names a collection directly under the parent. Without allDescendants, collections of the
    // same name deeper down are not searched, so "versions" under templates/T1 covers T1's
    // versions and no others.
    QJsonObject structured{{"from", QJsonArray{QJsonObject{{"collectionId", q.collection}}}}};
    QJsonArray filters;
    for (const auto& [field, value] : q.equal) {
      filters.append(QJsonObject{
          {"fieldFilter",
           QJsonObject{{"field", QJsonObject{{"fieldPath", field}}}, {"op", "EQUAL"}, {"value", value}}}});
    }
    // One condition can stand as the filter by itself; two or more have to be wrapped in a
    // compositeFilter. With none, "where" is left out and the query is unbounded.
    if (filters.size() == 1) structured.insert("where", filters.first());
    if (filters.size() > 1)
      structured.insert("where",
                        QJsonObject{{"compositeFilter", QJsonObject{{"op", "AND"}, {"filters", filters}}}});
    // Each order names its field and direction; the versions queries use "numero_versao"
    // descending, which puts the newest version first.
    if (!q.orderBy.isEmpty()) {
      structured.insert("orderBy",
                        QJsonArray{QJsonObject{{"field", QJsonObject{{"fieldPath", q.orderBy}}},
                                               {"direction", q.descending ? "DESCENDING" : "ASCENDING"}}});
    }
    if (q.limit > 0) structured.insert("limit", q.limit);
    // For parent "templates/T1" and collection "versions" the request goes to
    // .../documents/templates/T1:runQuery and reads templates/T1/versions. An empty parent means
    // the root collections.
    const QString parent = q.parent.isEmpty() ? documents() : documents() + '/' + q.parent;
    return request("POST", parent + QStringLiteral(":runQuery"), QJsonObject{{"structuredQuery", structured}},
                   actor, answer);
  }

  // runTable() hands these to setFirestoreRules(), so the rules are loaded into the same emulator
  // that receives the requests.
  const testsupport::EmulatorHosts& hosts() const { return hosts_; }

 private:
  testsupport::EmulatorHosts hosts_;
  // Empty until useProject() is called; paths built before that would name no project.
  QString project_;
  QNetworkAccessManager nam_;
};

// Returns an empty text if the file cannot be opened. runTable() stops on that, since a table run
// without the rules under test would prove nothing about them.
QString rulesText() {
  QFile f(testsupport::fixturePath(QStringLiteral("../firestore.rules")));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

// The documents every row starts from: workspace W1 (admin1 admin, member1 user) with a template, a fichela,
// a printer and a print-log entry, invitations to W1 for convidada@ (pending) and atrasada@ (expired), and
// workspace W2 of outsider1.
std::vector<Write> seed() {
  // One timestamp an hour in the past, shared by the records below, so that what was seeded is
  // older than anything a row writes with the server's time.
  const QJsonObject ts = time(-3600);
  // Builds the id as "<uid>_<workspace>", for example member1_W1. workspaceCreation() and
  // acceptance() use the same shape, and the three have to stay in step.
  auto membership = [&](const QString& uid, const QString& ws, const QString& role) {
    return set("workspace_members/" + uid + "_" + ws,
               {{"workspace_id", str(ws)}, {"user_id", str(uid)}, {"role", str(role)}, {"entrou_em", ts}});
  };
  // `expiresIn` counts seconds from now: 6 * 24 * 3600 leaves six days, and -60 gives an
  // invitation that ran out a minute ago though its status is still "pendente".
  auto invite = [&](const QString& email, qint64 expiresIn) {
    QString id = email;
    id.replace("@", "_at_").replace(".", "_dot_");
    // workspace_nome is a copy of the nome stored in workspaces/W1. The invitation rows check that
    // a new invitation carries the workspace's actual name.
    return set("workspace_invites/W1_" + id, {{"email", str(email)},
                                              {"workspace_id", str("W1")},
                                              {"workspace_nome", str("Acme")},
                                              {"criado_por", str("admin1")},
                                              {"status", str("pendente")},
                                              {"expira_em", time(expiresIn)},
                                              {"ultimo_envio_em", ts},
                                              {"criado_em", ts}});
  };
  // Stored in one commit by the administrator, so the rules do not apply here and the order of the
  // entries does not matter. The seeded versions have no largura_polegadas, altura_polegadas or
  // dpmm, though the row "version without a size" expects a member to be refused such a version.
  // Each versao_atual names a version stored further on in the list.
  return {
      set("workspaces/W1", {{"nome", str("Acme")}, {"criado_em", ts}, {"criado_por", str("admin1")}}),
      set("workspaces/W2", {{"nome", str("Outra")}, {"criado_em", ts}, {"criado_por", str("outsider1")}}),
      membership("admin1", "W1", "admin"),
      membership("member1", "W1", "usuario"),
      membership("outsider1", "W2", "admin"),
      set("users/admin1", {{"nome", str("Admin")}, {"email", str(kAdmin.email)}}),
      set("users/member1", {{"nome", str("Membro")}, {"email", str(kMember.email)}}),
      invite(kInvited.email, 6 * 24 * 3600),
      invite(kLate.email, -60),
      set("templates/T1", {{"workspace_id", str("W1")},
                           {"nome", str("Caixa")},
                           {"versao_atual", str("V1")},
                           {"numero_versao_atual", num(1)},
                           {"criado_em", ts},
                           {"criado_por", str("admin1")}}),
      set("templates/T1/versions/V1", {{"workspace_id", str("W1")},
                                       {"zpl_raw", str("^XA^XZ")},
                                       {"variaveis", list()},
                                       {"numero_versao", num(1)},
                                       {"criado_em", ts},
                                       {"criado_por", str("admin1")}}),
      set("templates/T9", {{"workspace_id", str("W2")},
                           {"nome", str("Alheio")},
                           {"versao_atual", str("V9")},
                           {"numero_versao_atual", num(1)},
                           {"criado_em", ts},
                           {"criado_por", str("outsider1")}}),
      set("fichelas/F1", {{"workspace_id", str("W1")},
                          {"nome", str("Lote 1")},
                          {"template_id", str("T1")},
                          {"versao_atual", str("FV1")},
                          {"numero_versao_atual", num(1)},
                          {"tags", list()},
                          {"criado_em", ts},
                          {"criado_por", str("admin1")}}),
      set("fichelas/F1/versions/FV1", {{"workspace_id", str("W1")},
                                       {"template_version_id", str("V1")},
                                       {"valores", map({})},
                                       {"numero_versao", num(1)},
                                       {"criado_em", ts},
                                       {"criado_por", str("admin1")}}),
      set("impressoras/P1", {{"workspace_id", str("W1")},
                             {"nome", str("Zebra")},
                             {"modelo", str("ZD220")},
                             {"usb_identifier", str("0x0A5F:0x0120")},
                             {"criado_em", ts}}),
      // Invitations whose ids others could reach: "W1_" + "ana_dot_souza..." is also "W1_ana" + "_" + the id
      // of "dot_souza@acme.test"; "dave.lima@" and "dave_dot_lima@" share one id.
      invite("ana.souza@acme.test", 6 * 24 * 3600),
      invite(kDave.email, 6 * 24 * 3600),
      // Stored before workspace ids were checked: a workspace whose id holds "_", of the outsider.
      set("workspaces/W1_ana", {{"nome", str("Colide")}, {"criado_em", ts}, {"criado_por", str("outsider1")}}),
      membership("outsider1", "W1_ana", "admin"),
      // A template another member deleted.
      set("templates/T3", {{"workspace_id", str("W1")},
                           {"nome", str("Velho")},
                           {"versao_atual", str("V1")},
                           {"numero_versao_atual", num(1)},
                           {"criado_em", ts},
                           {"criado_por", str("admin1")},
                           {"deletado", boolean(true)},
                           {"deletado_em", ts},
                           {"deletado_por", str("admin1")}}),
      set("templates/T3/versions/V1", {{"workspace_id", str("W1")},
                                       {"zpl_raw", str("^XA^XZ")},
                                       {"variaveis", list()},
                                       {"numero_versao", num(1)},
                                       {"criado_em", ts},
                                       {"criado_por", str("admin1")}}),
      // The other workspace's fichela, version, printer and print-log entry.
      set("templates/T9/versions/V9", {{"workspace_id", str("W2")},
                                       {"zpl_raw", str("^XA^XZ")},
                                       {"variaveis", list()},
                                       {"numero_versao", num(1)},
                                       {"criado_em", ts},
                                       {"criado_por", str("outsider1")}}),
      set("fichelas/F9", {{"workspace_id", str("W2")},
                          {"nome", str("Alheia")},
                          {"template_id", str("T9")},
                          {"versao_atual", str("FV1")},
                          {"numero_versao_atual", num(1)},
                          {"tags", list()},
                          {"criado_em", ts},
                          {"criado_por", str("outsider1")}}),
      set("fichelas/F9/versions/FV1", {{"workspace_id", str("W2")},
                                       {"template_version_id", str("V9")},
                                       {"valores", map({})},
                                       {"numero_versao", num(1)},
                                       {"criado_em", ts},
                                       {"criado_por", str("outsider1")}}),
      set("impressoras/P8", {{"workspace_id", str("W2")},
                             {"nome", str("Alheia")},
                             {"modelo", str("ZD220")},
                             {"usb_identifier", str("0x0A5F:0x0120")},
                             {"criado_em", ts}}),
      set("print_log/L9", {{"workspace_id", str("W2")},
                           {"user_id", str("outsider1")},
                           {"timestamp", ts},
                           {"fichela_id", str("F9")},
                           {"fichela_version_id", str("FV1")},
                           {"template_id", str("T9")},
                           {"template_version_id", str("V9")},
                           {"impressora_id", str("P8")},
                           {"quantidade", num(1)},
                           {"status", str("sucesso")}}),
      set("print_log/L1", {{"workspace_id", str("W1")},
                           {"user_id", str("member1")},
                           {"timestamp", ts},
                           {"fichela_id", str("F1")},
                           {"fichela_version_id", str("FV1")},
                           {"template_id", str("T1")},
                           {"template_version_id", str("V1")},
                           {"impressora_id", str("P1")},
                           {"quantidade", num(1)},
                           {"status", str("sucesso")}}),
  };
}

// What a new template or fichela writes, as the repositories do.
std::vector<Write> newTemplate(const QString& id, const QString& ws, const QString& by) {
  // Element 0 is the template, element 1 its first version; rows address them by these indexes
  // through with(), and front() takes the template alone. The template's versao_atual "V1" and
  // numero_versao_atual 1 have to match the id and numero_versao of the second write.
  return {set("templates/" + id,
              {{"workspace_id", str(ws)},
               {"nome", str("Nova")},
               {"versao_atual", str("V1")},
               {"numero_versao_atual", num(1)},
               {"criado_por", str(by)}},
              {"criado_em"}),
          set("templates/" + id + "/versions/V1",
              {{"workspace_id", str(ws)},
               {"zpl_raw", str("^XA^XZ")},
               {"variaveis", list()},
               {"numero_versao", num(1)},
               {"criado_por", str(by)},
               {"largura_polegadas", num(4)},
               {"altura_polegadas", num(2)},
               {"dpmm", num(8)}},
              {"criado_em"})};
}
// Always writes fichelas/F2 in W1 and binds its version to template version V1. With "T9" the
// fichela points to a template of W2 while claiming W1. Element 0 is the fichela and element 1 its
// version, as with newTemplate().
std::vector<Write> newFichela(const QString& templateId, const QString& by) {
  return {set("fichelas/F2",
              {{"workspace_id", str("W1")},
               {"nome", str("Lote 2")},
               {"template_id", str(templateId)},
               {"versao_atual", str("FV1")},
               {"numero_versao_atual", num(1)},
               {"tags", list({str("urgente")})},
               {"criado_por", str(by)}},
              {"criado_em"}),
          set("fichelas/F2/versions/FV1",
              {{"workspace_id", str("W1")},
               {"template_version_id", str("V1")},
               {"valores", map({{"lote", str("7")}})},
               {"numero_versao", num(1)},
               {"criado_por", str(by)}},
              {"criado_em"})};
}
// Moves T1 from its seeded version 1 to version 2. With the version, element 0 is the new version
// and element 1 the template's update; without it, the update is the sole element.
std::vector<Write> editTemplate(const QString& by, bool withVersion) {
  std::vector<Write> w;
  if (withVersion) {
    // The sizes are doubles here and integers in newTemplate(), so both kinds of number are
    // exercised in versions that are expected to be accepted.
    w.push_back(set("templates/T1/versions/V2",
                    {{"workspace_id", str("W1")},
                     {"zpl_raw", str("^XA^FDx^XZ")},
                     {"variaveis", list()},
                     {"numero_versao", num(2)},
                     {"criado_por", str(by)},
                     {"largura_polegadas", dbl(3.937007874015748)},
                     {"altura_polegadas", dbl(5.905511811023622)},
                     {"dpmm", num(8)}},
                    {"criado_em"}));
  }
  // Points the template at V2. When withVersion is false nothing in the commit or in the seed has
  // that id, so this is the case of a template sent to a version that does not exist.
  w.push_back(update("templates/T1", {{"versao_atual", str("V2")}, {"numero_versao_atual", num(2)}}));
  return w;
}
// Creator, member and role are separate parameters so that a row can make them disagree, such as a
// workspace created by outsider1 whose admin is member1. Element 0 is the workspace and element 1
// the membership.
std::vector<Write> workspaceCreation(const QString& ws, const QString& creator, const QString& memberUid,
                                     const QString& role) {
  return {set("workspaces/" + ws, {{"nome", str("Nova")}, {"criado_por", str(creator)}}, {"criado_em"}),
          set("workspace_members/" + memberUid + "_" + ws,
              {{"workspace_id", str(ws)}, {"user_id", str(memberUid)}, {"role", str(role)}}, {"entrou_em"})};
}
// Joins W1 and marks the invitation accepted in the same commit. `who` and `inviteOf` are separate
// so that a user can be made to use another's invitation. Rows take front() for the membership
// alone and back() for the acceptance alone; each half without the other is expected to be
// refused.
std::vector<Write> acceptance(const Actor& who, const QString& inviteOf, const QString& role = "usuario") {
  // Has to give the same id as the invite lambda in seed(). If they differed, the update would hit
  // a missing document and the row would no longer test the rule it names.
  QString id = inviteOf;
  id.replace("@", "_at_").replace(".", "_dot_");
  return {set("workspace_members/" + who.uid + "_W1",
              {{"workspace_id", str("W1")}, {"user_id", str(who.uid)}, {"role", str(role)}}, {"entrou_em"}),
          update("workspace_invites/W1_" + id, {{"status", str("aceito")}}, {"aceito_em"})};
}
// A merge, so that one write serves both to invite someone and to invite again over an existing
// document. The id is passed in and not derived from the email, which lets rows use one that does
// not belong to the address. The expiry is seven days ahead, a base that the expiry rows replace.
Write invitation(const QString& docId, const QString& email, const QString& ws, const QString& by) {
  return merge("workspace_invites/" + docId,
               {{"email", str(email)},
                {"workspace_id", str(ws)},
                {"workspace_nome", str("Acme")},
                {"criado_por", str(by)},
                {"status", str("pendente")},
                {"expira_em", time(7 * 24 * 3600)}},
               {"ultimo_envio_em", "criado_em"});
}
// A failed print of two copies that refers to the seeded F1, FV1, T1, V1 and P1, all of W1. The
// default entry therefore has consistent references, and a row can break one at a time. `userId`
// is independent of the actor, so an entry can be made out in someone else's name.
Write logEntry(const QString& userId, const QString& ws = "W1") {
  return set("print_log/L2",
             {{"workspace_id", str(ws)},
              {"user_id", str(userId)},
              {"fichela_id", str("F1")},
              {"fichela_version_id", str("FV1")},
              {"template_id", str("T1")},
              {"template_version_id", str("V1")},
              {"impressora_id", str("P1")},
              {"quantidade", num(2)},
              {"status", str("falha")},
              {"motivo_falha", str("Impressora desconectada")}},
             {"timestamp"});
}

// A write, or the writes of a commit, with one key set to another value (`value` empty: the key left out).
Write with(Write w, const QString& key, const QJsonObject& value) {
  // An encoded value holds at least its type key, as in {"stringValue": ""}, so an empty object
  // cannot be a real value and can stand for "leave out". The key goes from both places, since a
  // field such as criado_em exists as a server time and not in `fields`.
  if (value.isEmpty()) {
    w.fields.remove(key);
    w.serverTimes.removeAll(key);
  } else {
    w.fields.insert(key, value);
    // Without this the transform would replace the value just inserted, and a row such as
    // "creation time of the client" would send a perfectly ordinary write.
    w.serverTimes.removeAll(key);
  }
  return w;
}
// Works on copies, so a base such as `tpl` can be reused by many rows. The index is not checked
// and has to be below the number of writes.
std::vector<Write> with(std::vector<Write> ws, std::size_t index, const QString& key, const QJsonObject& value) {
  ws[index] = with(ws[index], key, value);
  return ws;
}
Write without(const Write& w, const QString& key) { return with(w, key, {}); }

// A variable as the template editor stores it.
QJsonObject variable(const QString& name) {
  // The placeholder is the name between double braces: variable("v0") has the placeholder
  // "{{v0}}". The preview value is present but empty.
  return map({{"nome", str(name)},
              {"tipo", str("texto")},
              {"placeholder", str("{{" + name + "}}")},
              {"valor_preview", str("")}});
}
// Names run from v0 to v<count - 1>, so they are distinct: variables(25) ends at v24.
QJsonObject variables(int count) {
  QJsonArray values;
  for (int i = 0; i < count; ++i) values.append(variable(QStringLiteral("v%1").arg(i)));
  return list(values);
}

// One expectation: this actor, doing this, is allowed or refused. runTable() carries it out on a
// freshly seeded project.
struct Row {
  // Appears in the failure message together with the uid and the HTTP status, and is what
  // identifies the row there.
  const char* what;
  Actor actor;
  // The expected verdict of the rules, not of the lookup: reading a missing document that the user
  // may ask for is `true`.
  bool allowed;
  // Returns the HTTP status. It is a function and not a result because the request may be sent
  // only after runTable() has chosen the project, loaded the rules and seeded the documents.
  std::function<int(Emulator&, const Actor*)> op;
};

// Captures the path by value, since the request is made later, when the temporary it came from is
// gone.
std::function<int(Emulator&, const Actor*)> read(const QString& path) {
  return [path](Emulator& e, const Actor* a) { return e.get(path, a); };
}
// Keeps a copy of the query, so one Query can serve several rows that differ in nothing but the
// actor.
std::function<int(Emulator&, const Actor*)> query(const Query& q) {
  return [q](Emulator& e, const Actor* a) { return e.runQuery(q, a); };
}
// The writes form one commit. Their time() values were worked out when the table was built, not
// when the row runs, so in a long table time(0) is already some way in the past when it is sent.
// Limits tested with time() need a margin for that.
std::function<int(Emulator&, const Actor*)> write(const std::vector<Write>& writes) {
  return [writes](Emulator& e, const Actor* a) { return e.commit(writes, a); };
}

// Gives each test its own Emulator, as googletest builds a new fixture object for each TEST_F, and
// the loop that checks a table row by row.
class FirestoreRules : public ::testing::Test {
 protected:
  // For each row: new project, rules, seed, then the row's request. A failure to prepare stops the
  // whole table, while a wrong verdict is recorded and the remaining rows still run.
  void runTable(const std::vector<Row>& rows) {
    // Read once per table and loaded into each row's project.
    const QString rules = rulesText();
    ASSERT_FALSE(rules.isEmpty()) << "firestore.rules not found";
    for (const Row& row : rows) {
      const QString project = testsupport::uniqueProjectId(QStringLiteral("rules"));
      // Has to come before the seed and the row's request, because both build their document names
      // from the current project.
      emulator.useProject(project);
      // The rules are set for this project by name, so it has to be repeated for each new one.
      ASSERT_NO_THROW(testsupport::setFirestoreRules(emulator.hosts(), project, rules));
      QByteArray answer;
      // The null actor writes as the administrator. Anything but 200 ends the test here: with
      // documents missing, refusals further down could come from the gap in the data and not from
      // the rule in question.
      ASSERT_EQ(emulator.commit(seed(), nullptr, &answer), 200) << answer.toStdString();
      // The actor's address is passed, so it is not null even for kSignedOut, and the rules do
      // apply.
      const int status = row.op(emulator, &row.actor);
      // 404: allowed, and the document is not there.
      const bool allowed = status == 200 || status == 404;
      // Statuses other than 200, 404 and 403 are failures in themselves. Without this check a
      // malformed request (400) or a timeout (0) would count as "not allowed" and let a row that
      // expects a refusal pass.
      EXPECT_TRUE(allowed || status == 403) << row.what << ": HTTP " << status;
      EXPECT_EQ(allowed, row.allowed)
          << row.what << " (" << row.actor.uid.toStdString() << "): HTTP " << status;
    }
  }

  Emulator emulator;
};

TEST_F(FirestoreRules, ProfilesAreReadByAnyoneSignedInAndWrittenOnlyByTheirOwner) {
  runTable({
      {"read another user's profile", kMember, true, read("users/admin1")},
      {"read a profile signed out", kSignedOut, false, read("users/admin1")},
      {"list all profiles", kMember, false, query({"", "users", {}, "", false, 0})},
      {"write own name", kMember, true, write({merge("users/member1", {{"nome", str("Maria")}})})},
      {"write own profile at sign-up", kOutsider, true,
       write({merge("users/outsider1", {{"email", str(kOutsider.email)}})})},
      {"write another user's name", kMember, false, write({merge("users/admin1", {{"nome", str("X")}})})},
      {"claim another address", kMember, false,
       write({merge("users/member1", {{"email", str(kAdmin.email)}})})},
      {"add a key of its own", kMember, false, write({merge("users/member1", {{"role", str("admin")}})})},
      {"delete own profile", kMember, false, write({remove("users/member1")})},
  });
}

// Creation is expected to work as a pair: the workspace and an admin membership of the same user
// who creates it. The rows break one part at a time: no membership, another creator, the role
// "usuario", another member. "Take an existing workspace" sends the same pair at W1, where the set
// would replace the stored document. Once created, a workspace is closed even to its admin, who
// may neither rename nor delete it.
TEST_F(FirestoreRules, WorkspacesAreCreatedWithTheirFirstAdminAndReadByMembersAndInvitedUsers) {
  runTable({
      {"member reads", kMember, true, read("workspaces/W1")},
      {"non-member reads", kOutsider, false, read("workspaces/W1")},
      {"signed out reads", kSignedOut, false, read("workspaces/W1")},
      {"invited user reads", kInvited, true, read("workspaces/W1")},
      {"create with own admin membership", kOutsider, true,
       write(workspaceCreation(kNewWorkspace, "outsider1", "outsider1", "admin"))},
      {"create without a membership", kOutsider, false,
       write(
           {set("workspaces/" + kNewWorkspace, {{"nome", str("Nova")}, {"criado_por", str("outsider1")}}, {"criado_em"})})},
      {"create in someone else's name", kOutsider, false,
       write(workspaceCreation(kNewWorkspace, "admin1", "outsider1", "admin"))},
      {"create as a mere user", kOutsider, false,
       write(workspaceCreation(kNewWorkspace, "outsider1", "outsider1", "usuario"))},
      {"create and make someone else admin", kOutsider, false,
       write(workspaceCreation(kNewWorkspace, "outsider1", "member1", "admin"))},
      {"take an existing workspace", kOutsider, false,
       write(workspaceCreation("W1", "outsider1", "outsider1", "admin"))},
      {"admin renames", kAdmin, false, write({update("workspaces/W1", {{"nome", str("Outro")}})})},
      {"admin deletes", kAdmin, false, write({remove("workspaces/W1")})},
      // Its name is what another user's pending invitations show.
      {"create with a name of U+3000", kOutsider, false,
       write(with(workspaceCreation(kNewWorkspace, "outsider1", "outsider1", "admin"), 0, "nome",
                  str("\u3000")))},
      {"create with a name of U+00A0 and U+2028", kOutsider, false,
       write(with(workspaceCreation(kNewWorkspace, "outsider1", "outsider1", "admin"), 0, "nome",
                  str("\u00a0\u2028")))},
  });
}

TEST_F(FirestoreRules, MembershipsAreJoinedByInvitationAndRemovedByAdminsOnly) {
  // The same two queries are asked by different actors. Filtering by user_id is meant for the user
  // concerned, filtering by workspace_id for members of that workspace.
  const Query byUser{"", "workspace_members", {{"user_id", str("member1")}}, "", false, 0};
  const Query byWorkspace{"", "workspace_members", {{"workspace_id", str("W1")}}, "", false, 0};
  // invited1_W1 does not exist in the seed: its own user gets 404, which counts as allowed, and
  // another user a refusal. For joining, front() sends the membership without the invitation's
  // update, and the last argument "admin" asks for more than the invitation gives. For removal, an
  // admin may remove another member but not themselves, and an ordinary member may not even remove
  // their own membership.
  runTable({
      {"list own memberships", kMember, true, query(byUser)},
      {"list someone else's memberships", kOutsider, false, query(byUser)},
      {"member lists the workspace's", kMember, true, query(byWorkspace)},
      {"non-member lists the workspace's", kOutsider, false, query(byWorkspace)},
      {"signed out lists", kSignedOut, false, query(byWorkspace)},
      {"member reads another's", kMember, true, read("workspace_members/admin1_W1")},
      {"non-member reads one", kOutsider, false, read("workspace_members/admin1_W1")},
      {"read own missing one", kInvited, true, read("workspace_members/invited1_W1")},
      {"read someone else's missing one", kOutsider, false, read("workspace_members/invited1_W1")},
      {"accept own invitation", kInvited, true, write(acceptance(kInvited, kInvited.email))},
      {"accept own invitation as admin", kInvited, false,
       write(acceptance(kInvited, kInvited.email, "admin"))},
      {"join without accepting", kInvited, false, write({acceptance(kInvited, kInvited.email).front()})},
      {"accept someone else's invitation", kOutsider, false, write(acceptance(kOutsider, kInvited.email))},
      {"accept an expired invitation", kLate, false, write(acceptance(kLate, kLate.email))},
      {"admin adds someone directly", kAdmin, false, write({acceptance(kOutsider, kInvited.email).front()})},
      {"user makes themselves admin", kMember, false,
       write({update("workspace_members/member1_W1", {{"role", str("admin")}})})},
      {"admin removes a member", kAdmin, true, write({remove("workspace_members/member1_W1")})},
      {"admin removes themselves", kAdmin, false, write({remove("workspace_members/admin1_W1")})},
      {"member removes the admin", kMember, false, write({remove("workspace_members/admin1_W1")})},
      {"member leaves", kMember, false, write({remove("workspace_members/member1_W1")})},
      {"non-member removes a member", kOutsider, false, write({remove("workspace_members/member1_W1")})},
  });
}

TEST_F(FirestoreRules, InvitationsAreWrittenByAdminsAndSeenByMembersAndTheInvitedUser) {
  // Lists by workspace, the view of its members; the invited user's own view is the query below.
  const Query ofWorkspace{"", "workspace_invites", {{"workspace_id", str("W1")}}, "", false, 0};
  // Filters by the invited user's address, which is what lets the rules compare the query with the
  // token. The same query from another user asks for someone else's invitations and is expected to
  // be refused.
  const Query pendingFor{
      "", "workspace_invites", {{"email", str(kInvited.email)}, {"status", str("pendente")}}, "", false, 0};
  // The expiry rows depend on the seed: the invitation of kLate ended 60 seconds before seeding,
  // so it may be marked "expirado", while that of kInvited has six days left and may not.
  // W1_fora_at_acme_dot_test is the id for the outsider's own address and is not stored, so
  // reading it gives 404, which counts as allowed.
  runTable({
      {"admin invites", kAdmin, true,
       write({invitation("W1_nova_at_acme_dot_test", "nova@acme.test", "W1", "admin1")})},
      {"admin invites again", kAdmin, true,
       write({invitation("W1_convidada_at_acme_dot_test", kInvited.email, "W1", "admin1")})},
      {"member invites", kMember, false,
       write({invitation("W1_nova_at_acme_dot_test", "nova@acme.test", "W1", "member1")})},
      {"non-member invites", kOutsider, false,
       write({invitation("W1_nova_at_acme_dot_test", "nova@acme.test", "W1", "outsider1")})},
      {"admin invites under another id", kAdmin, false,
       write({invitation("W1_outra_at_acme_dot_test", "nova@acme.test", "W1", "admin1")})},
      {"admin invites in someone else's name", kAdmin, false,
       write({invitation("W1_nova_at_acme_dot_test", "nova@acme.test", "W1", "member1")})},
      {"admin invites into another workspace", kOutsider, false,
       write({invitation("W1_nova_at_acme_dot_test", "nova@acme.test", "W1", "outsider1")})},
      {"admin deletes one", kAdmin, false,
       write({remove("workspace_invites/W1_convidada_at_acme_dot_test")})},
      {"member lists the workspace's", kMember, true, query(ofWorkspace)},
      {"non-member lists the workspace's", kOutsider, false, query(ofWorkspace)},
      {"invited user lists theirs", kInvited, true, query(pendingFor)},
      {"someone else lists them", kOutsider, false, query(pendingFor)},
      {"invited user reads theirs", kInvited, true, read("workspace_invites/W1_convidada_at_acme_dot_test")},
      {"someone else reads it", kOutsider, false, read("workspace_invites/W1_convidada_at_acme_dot_test")},
      {"read own missing one", kOutsider, true, read("workspace_invites/W1_fora_at_acme_dot_test")},
      {"invited user accepts without joining", kInvited, false,
       write({acceptance(kInvited, kInvited.email).back()})},
      {"late user records the expiry", kLate, true,
       write({update("workspace_invites/W1_atrasada_at_acme_dot_test", {{"status", str("expirado")}})})},
      {"invited user marks a valid one expired", kInvited, false,
       write({update("workspace_invites/W1_convidada_at_acme_dot_test", {{"status", str("expirado")}})})},
      {"invited user stretches the expiry", kInvited, false,
       write({update("workspace_invites/W1_convidada_at_acme_dot_test", {{"expira_em", time(99999999)}})})},
  });
}

TEST_F(FirestoreRules, TemplatesAndTheirVersionsBelongToTheWorkspacesMembers) {
  // Carries the workspace condition and the order by name. The condition is what makes the query
  // acceptable: a row of a later test sends it without one and expects a refusal.
  const Query listing{"", "templates", {{"workspace_id", str("W1")}}, "nome", false, 0};
  // Needs no workspace condition, because the parent path already fixes the template whose
  // versions are read.
  const Query versions{"templates/T1", "versions", {}, "numero_versao", true, 0};
  // Deleting has two meanings here. Setting deletado with the user's own uid and the server's time
  // is allowed; removing the document is not. Versions are closed to both change and removal, so
  // new content has to come as a new version, written in the same commit that moves the template
  // to it.
  runTable({
      {"member lists", kMember, true, query(listing)},
      {"non-member lists", kOutsider, false, query(listing)},
      {"signed out lists", kSignedOut, false, query(listing)},
      {"member reads", kMember, true, read("templates/T1")},
      {"non-member reads", kOutsider, false, read("templates/T1")},
      {"member creates with its version", kMember, true, write(newTemplate("T2", "W1", "member1"))},
      {"member creates without a version", kMember, false,
       write({newTemplate("T2", "W1", "member1").front()})},
      {"member creates in someone else's name", kMember, false, write(newTemplate("T2", "W1", "admin1"))},
      {"non-member creates", kOutsider, false, write(newTemplate("T2", "W1", "outsider1"))},
      {"member edits with a new version", kMember, true, write(editTemplate("member1", true))},
      {"member moves to a version never written", kMember, false, write(editTemplate("member1", false))},
      {"non-member edits", kOutsider, false, write(editTemplate("outsider1", true))},
      {"member moves it to another workspace", kMember, false,
       write({update("templates/T1", {{"workspace_id", str("W2")}})})},
      {"member deletes it the application's way", kMember, true,
       write({update("templates/T1", {{"deletado", boolean(true)}, {"deletado_por", str("member1")}},
                     {"deletado_em"})})},
      {"member deletes it in someone else's name", kMember, false,
       write({update("templates/T1", {{"deletado", boolean(true)}, {"deletado_por", str("admin1")}},
                     {"deletado_em"})})},
      {"member erases it", kMember, false, write({remove("templates/T1")})},
      {"member lists its versions", kMember, true, query(versions)},
      {"non-member lists its versions", kOutsider, false, query(versions)},
      {"member reads a version", kMember, true, read("templates/T1/versions/V1")},
      {"member changes a version", kMember, false,
       write({update("templates/T1/versions/V1", {{"zpl_raw", str("^XA^XZ^XZ")}})})},
      {"member deletes a version", kMember, false, write({remove("templates/T1/versions/V1")})},
  });
}

TEST_F(FirestoreRules, FichelasAndTheirVersionsBelongToTheWorkspacesMembers) {
  // Same shape as the listing of templates: limited to one workspace and ordered by name.
  const Query listing{"", "fichelas", {{"workspace_id", str("W1")}}, "nome", false, 0};
  const Query versions{"fichelas/F1", "versions", {}, "numero_versao", true, 0};
  // The version comes first and the fichela's update last, since a row below uses back() to send
  // the update without the version it points to. Number 2 follows the seeded version 1.
  std::vector<Write> edit = {
      set("fichelas/F1/versions/FV2",
          {{"workspace_id", str("W1")},
           {"template_version_id", str("V1")},
           {"valores", map({{"lote", str("8")}})},
           {"numero_versao", num(2)},
           {"criado_por", str("member1")}},
          {"criado_em"}),
      update("fichelas/F1",
             {{"versao_atual", str("FV2")}, {"numero_versao_atual", num(2)}, {"tags", list()}})};
  // "T1" belongs to W1 and "T9" to W2, so the two creation rows for the member differ in nothing
  // but the template's workspace.
  runTable({
      {"member lists", kMember, true, query(listing)},
      {"non-member lists", kOutsider, false, query(listing)},
      {"member reads", kMember, true, read("fichelas/F1")},
      {"non-member reads", kOutsider, false, read("fichelas/F1")},
      {"member creates from the workspace's template", kMember, true, write(newFichela("T1", "member1"))},
      {"member creates from another workspace's template", kMember, false,
       write(newFichela("T9", "member1"))},
      {"non-member creates", kOutsider, false, write(newFichela("T1", "outsider1"))},
      {"member edits with a new version", kMember, true, write(edit)},
      {"member edits without the version", kMember, false, write({edit.back()})},
      {"member erases it", kMember, false, write({remove("fichelas/F1")})},
      {"member lists its versions", kMember, true, query(versions)},
      {"non-member lists its versions", kOutsider, false, query(versions)},
      {"member changes a version", kMember, false,
       write({update("fichelas/F1/versions/FV1", {{"numero_versao", num(5)}})})},
      {"member deletes a version", kMember, false, write({remove("fichelas/F1/versions/FV1")})},
  });
}

TEST_F(FirestoreRules, PrintersAreRegisteredAndRemovedByMembersAndNeverChanged) {
  const Query listing{"", "impressoras", {{"workspace_id", str("W1")}}, "nome", false, 0};
  // A complete printer under an id that the seed does not use. The same write is sent by a member
  // and by a non-member, so the actor alone makes the difference.
  const Write printer = set("impressoras/P2",
                            {{"workspace_id", str("W1")},
                             {"nome", str("Outra")},
                             {"modelo", str("ZT230")},
                             {"usb_identifier", str("0x0A5F:0x0121")}},
                            {"criado_em"});
  // P1 is seeded and P9 is not, so removing P9 shows that a second removal of the same printer is
  // not refused. Since a printer cannot be updated, a new name means removing it and registering
  // it again.
  runTable({
      {"member lists", kMember, true, query(listing)},
      {"non-member lists", kOutsider, false, query(listing)},
      {"signed out lists", kSignedOut, false, query(listing)},
      {"member registers", kMember, true, write({printer})},
      {"non-member registers", kOutsider, false, write({printer})},
      {"member renames", kMember, false, write({update("impressoras/P1", {{"nome", str("X")}})})},
      {"member removes", kMember, true, write({remove("impressoras/P1")})},
      {"member removes one already gone", kMember, true, write({remove("impressoras/P9")})},
      {"non-member removes", kOutsider, false, write({remove("impressoras/P1")})},
  });
}

TEST_F(FirestoreRules, PrintLogEntriesAreAddedByTheirOwnUserAndNeverChanged) {
  // Newest entries first, at most 200, for one workspace. The two queries below narrow this down
  // and keep the workspace condition, on which the permission to list depends.
  const Query listing{"", "print_log", {{"workspace_id", str("W1")}}, "timestamp", true, 200};
  const Query byUser{"",          "print_log", {{"workspace_id", str("W1")}, {"user_id", str("member1")}},
                     "timestamp", true,        200};
  const Query byTemplate{"",          "print_log", {{"workspace_id", str("W1")}, {"template_id", str("T1")}},
                         "timestamp", true,        200};
  // The user_id of an entry has to be that of the writer. logEntry("") covers the signed-out case,
  // where the empty user_id matches the actor's empty uid and the write is still expected to be
  // refused. Once stored, an entry is closed even to an admin.
  runTable({
      {"member lists", kMember, true, query(listing)},
      {"member lists one user's", kMember, true, query(byUser)},
      {"member lists one template's", kMember, true, query(byTemplate)},
      {"non-member lists", kOutsider, false, query(listing)},
      {"member reads one", kMember, true, read("print_log/L1")},
      {"non-member reads one", kOutsider, false, read("print_log/L1")},
      {"member records own print", kMember, true, write({logEntry("member1")})},
      {"member records in someone else's name", kMember, false, write({logEntry("admin1")})},
      {"non-member records", kOutsider, false, write({logEntry("outsider1")})},
      {"signed out records", kSignedOut, false, write({logEntry("")})},
      {"member changes an entry", kMember, false,
       write({update("print_log/L1", {{"status", str("sucesso")}})})},
      {"admin deletes an entry", kAdmin, false, write({remove("print_log/L1")})},
  });
}

// The attacks of a signed-in user who talks to the database directly, each refused; and, beside them, the
// application's own way of doing the same thing, allowed.
TEST_F(FirestoreRules, InvitationsCannotBeReachedThroughIdsThatCollide) {
  const QString ana = "workspace_invites/W1_ana_dot_souza_at_acme_dot_test";
  const QString dave = "workspace_invites/W1_dave_dot_lima_at_acme_dot_test";
  // What an admin of the workspace "W1_ana" writes to invite dot_souza@acme.test: W1's invitation of Ana.
  const Write takeover = with(invitation("W1_ana_dot_souza_at_acme_dot_test", "dot_souza@acme.test", "W1_ana",
                                         "outsider1"),
                              "workspace_nome", str("Colide"));
  // Matches no seeded document, since the stored invitation holds the other address. The query is
  // still allowed, with an empty result: a user may ask for invitations to their own address
  // whether or not there are any.
  const Query lookalikePending{
      "", "workspace_invites", {{"email", str(kLookalike.email)}, {"status", str("pendente")}}, "", false, 0};
  // The first three rows cover the shape of a workspace id: "W1_ana2" holds an underscore, "W4" is
  // too short, and kNewWorkspace with a "1" added has 21 characters where 20 are expected. Without
  // an underscore in the id, the first "_" of an invitation id marks where the workspace ends. The
  // remaining rows start from the seeded W1_ana, which already breaks that shape, and from the two
  // addresses that share one id.
  runTable({
      {"stranger creates a workspace whose id holds _", kOutsider, false,
       write(workspaceCreation("W1_ana2", "outsider1", "outsider1", "admin"))},
      {"stranger creates a workspace with a short id", kOutsider, false,
       write(workspaceCreation("W4", "outsider1", "outsider1", "admin"))},
      {"stranger creates a workspace with a 21-character id", kOutsider, false,
       write(workspaceCreation(kNewWorkspace + "1", "outsider1", "outsider1", "admin"))},
      {"admin of a colliding workspace overwrites another's invitation", kOutsider, false, write({takeover})},
      {"admin of a colliding workspace invites anyone", kOutsider, false,
       write({with(invitation("W1_ana_nova_at_acme_dot_test", "nova@acme.test", "W1_ana", "outsider1"),
                   "workspace_nome", str("Colide"))})},
      {"Dave reads his invitation", kDave, true, read(dave)},
      {"lookalike address reads Dave's invitation", kLookalike, false, read(dave)},
      {"lookalike address lists its pending invitations", kLookalike, true, query(lookalikePending)},
      {"lookalike address reads the workspace", kLookalike, false, read("workspaces/W1")},
      {"lookalike address accepts Dave's invitation", kLookalike, false,
       write({set("workspace_members/lookalike1_W1",
                  {{"workspace_id", str("W1")}, {"user_id", str("lookalike1")}, {"role", str("usuario")}},
                  {"entrou_em"}),
              update(dave, {{"status", str("aceito")}}, {"aceito_em"})})},
      {"Dave accepts his invitation", kDave, true,
       write({set("workspace_members/dave1_W1",
                  {{"workspace_id", str("W1")}, {"user_id", str("dave1")}, {"role", str("usuario")}},
                  {"entrou_em"}),
              update(dave, {{"status", str("aceito")}}, {"aceito_em"})})},
      {"admin invites the lookalike address over Dave's invitation", kAdmin, false,
       write({invitation("W1_dave_dot_lima_at_acme_dot_test", kLookalike.email, "W1", "admin1")})},
      {"admin invites Ana again", kAdmin, true,
       write({invitation("W1_ana_dot_souza_at_acme_dot_test", "ana.souza@acme.test", "W1", "admin1")})},
      {"admin moves an invitation to another workspace", kOutsider, false,
       write({invitation("W2_ana_dot_souza_at_acme_dot_test", "ana.souza@acme.test", "W2", "outsider1"),
              update(ana, {{"workspace_id", str("W2")}})})},
      {"invited user moves her invitation to another workspace", kInvited, false,
       write({update("workspace_invites/W1_convidada_at_acme_dot_test", {{"workspace_id", str("W2")}})})},
  });
}

TEST_F(FirestoreRules, InvitationsHoldWhatTheApplicationWrites) {
  // The valid base, accepted as it stands in the first row. Most rows below change one key of it,
  // so that a refusal can be put down to that key.
  const Write fresh = invitation("W1_nova_at_acme_dot_test", "nova@acme.test", "W1", "admin1");
  // A valid invitation from the admin of W2. It has to carry "Outra", the name of W2, because
  // invitation() fills in "Acme", the name of W1.
  const Write toDave = with(invitation("W2_dave_dot_lima_at_acme_dot_test", kDave.email, "W2", "outsider1"),
                            "workspace_nome", str("Outra"));
  // The base expires in 7 days, so 8 days and an hour stands for a clock running 25 hours ahead,
  // and 9 days for one 48 hours ahead. Both are accepted while 367 days is not, so the upper limit
  // lies somewhere between. The year 9999 is written as a literal since time() takes an offset
  // from now. Setting criado_em through with() also takes it off the server times, so the client's
  // value is what gets sent.
  runTable({
      {"admin invites", kAdmin, true, write({fresh})},
      {"name other than the workspace's", kAdmin, false, write({with(fresh, "workspace_nome", str("Outra"))})},
      {"admin of another workspace invites Dave", kOutsider, true, write({toDave})},
      {"name of another type", kOutsider, false, write({with(toDave, "workspace_nome", num(42))})},
      {"without the name", kAdmin, false, write({without(fresh, "workspace_nome")})},
      {"expiring in the year 9999", kOutsider, false,
       write({with(toDave, "expira_em", QJsonObject{{"timestampValue", "9999-12-31T23:59:59Z"}})})},
      // The sender's clock sets the expiry: one running a day or two fast is not refused.
      {"expiring in 8 days and an hour (sent 25 h fast)", kAdmin, true,
       write({with(fresh, "expira_em", time(8 * 24 * 3600 + 3600))})},
      {"expiring in 9 days (sent 48 h fast)", kAdmin, true,
       write({with(fresh, "expira_em", time(9 * 24 * 3600))})},
      {"expiring in 367 days", kAdmin, false, write({with(fresh, "expira_em", time(367 * 24 * 3600))})},
      {"already expired", kAdmin, false, write({with(fresh, "expira_em", time(-60))})},
      {"expiry of another type", kAdmin, false, write({with(fresh, "expira_em", str("amanhã"))})},
      {"address in capitals", kAdmin, false,
       write({invitation("W1_nova_at_acme_dot_test", "NOVA@acme.test", "W1", "admin1")})},
      {"address without a dot after @", kAdmin, false,
       write({invitation("W1_nova_at_acme", "nova@acme", "W1", "admin1")})},
      {"status other than pending", kAdmin, false, write({with(fresh, "status", str("aceito"))})},
      {"creation time of the client", kAdmin, false, write({with(fresh, "criado_em", time(0))})},
      {"a key of its own", kAdmin, false, write({with(fresh, "extra", str("x"))})},
      {"accepted time written by an admin", kAdmin, false, write({with(fresh, "aceito_em", time(0))})},
  });
}

TEST_F(FirestoreRules, RecordsHoldWhatTheApplicationWrites) {
  // Element 0 is the template and element 1 the version, so with(tpl, 0, ...) spoils a field of
  // the template and with(tpl, 1, ...) one of the version. The unchanged pair is accepted in the
  // templates test.
  const std::vector<Write> tpl = newTemplate("T2", "W1", "member1");
  // Same layout as `tpl`: names and tags are in element 0, the values and the template version in
  // element 1.
  const std::vector<Write> fichela = newFichela("T1", "member1");
  // Types count as well as values: a density of 8 is accepted and 8.0 refused. The limit of 500
  // characters applies to a name without its surrounding blanks: 500 letters between U+3000 and
  // U+2028 make 502 characters and are still accepted, while 501 letters are not. U+200B does not
  // count as a blank. A new version has to follow the current one, so going from 1 to 3 is refused
  // even though both writes agree on 3.
  runTable({
      // The variables are a list whose elements the rules do not look into (the application reads any
      // value there); only the server's own limits on a request bound its length.
      {"template with 25 variables", kMember, true, write(with(tpl, 1, "variaveis", variables(25)))},
      {"template with 26 variables", kMember, true, write(with(tpl, 1, "variaveis", variables(26)))},
      {"template with 2,000 variables", kMember, true, write(with(tpl, 1, "variaveis", variables(2000)))},
      {"variables that are a text", kMember, false, write(with(tpl, 1, "variaveis", str("x")))},
      {"variable that is a text", kMember, true, write(with(tpl, 1, "variaveis", list({str("x")})))},
      {"variable whose name is a number", kMember, true,
       write(with(tpl, 1, "variaveis", list({map({{"nome", num(1)}, {"tipo", str("texto")},
                                                  {"placeholder", str("{{1}}")}})})))},
      {"variable with a key of its own", kMember, true,
       write(with(tpl, 1, "variaveis",
                  list({map({{"nome", str("a")}, {"tipo", str("texto")}, {"placeholder", str("{{a}}")},
                             {"extra", str("x")}})})))},
      {"ZPL that is a number", kMember, false, write(with(tpl, 1, "zpl_raw", num(12345)))},
      {"ZPL of blanks", kMember, false, write(with(tpl, 1, "zpl_raw", str("   ")))},
      {"ZPL of U+00A0, U+3000, U+2028, U+FEFF and U+0085", kMember, false,
       write(with(tpl, 1, "zpl_raw", str(QStringLiteral("\u00a0\u3000\u2028\ufeff") + QChar(0x85))))},
      {"ZPL of a zero-width space", kMember, true, write(with(tpl, 1, "zpl_raw", str("\u200b")))},
      {"version without ZPL", kMember, false, write(with(tpl, 1, "zpl_raw", {}))},
      {"version without a size", kMember, false, write(with(tpl, 1, "largura_polegadas", {}))},
      {"density of 2^40", kMember, false, write(with(tpl, 1, "dpmm", num(1LL << 40)))},
      {"density of 10", kMember, false, write(with(tpl, 1, "dpmm", num(10)))},
      {"density of 8.0", kMember, false, write(with(tpl, 1, "dpmm", dbl(8.0)))},
      {"negative width", kMember, false, write(with(tpl, 1, "largura_polegadas", num(-3)))},
      {"infinite height", kMember, false,
       write(with(tpl, 1, "altura_polegadas", QJsonObject{{"doubleValue", "Infinity"}}))},
      {"width that is a text", kMember, false, write(with(tpl, 1, "largura_polegadas", str("4")))},
      {"version number 1.0", kMember, false, write(with(tpl, 0, "numero_versao_atual", dbl(1.0)))},
      {"template name of 500 characters", kMember, true, write(with(tpl, 0, "nome", str(QString(500, 'x'))))},
      {"template name of 501 characters", kMember, false, write(with(tpl, 0, "nome", str(QString(501, 'x'))))},
      {"template name of blanks", kMember, false, write(with(tpl, 0, "nome", str("  ")))},
      {"template name of U+00A0", kMember, false, write(with(tpl, 0, "nome", str("\u00a0")))},
      {"template name of U+3000", kMember, false, write(with(tpl, 0, "nome", str("\u3000")))},
      {"template name of U+2028", kMember, false, write(with(tpl, 0, "nome", str("\u2028")))},
      {"template name of U+FEFF", kMember, false, write(with(tpl, 0, "nome", str("\ufeff")))},
      {"template name of U+0085", kMember, false, write(with(tpl, 0, "nome", str(QString(QChar(0x85)))))},
      {"template name of 500 characters between blanks", kMember, true,
       write(with(tpl, 0, "nome", str("\u3000" + QString(500, 'x') + "\u2028")))},
      {"fichela name of U+3000 and U+FEFF", kMember, false,
       write(with(fichela, 0, "nome", str("\u3000\ufeff")))},
      {"tag of U+00A0", kMember, false, write(with(fichela, 0, "tags", list({str("\u00a0")})))},
      {"template renamed to a number", kMember, false,
       write({editTemplate("member1", true)[0], with(editTemplate("member1", true)[1], "nome", num(42))})},
      {"template renamed to nothing", kMember, false,
       write({editTemplate("member1", true)[0], with(editTemplate("member1", true)[1], "nome", str(""))})},
      {"template renamed the application's way", kMember, true,
       write({editTemplate("member1", true)[0], with(editTemplate("member1", true)[1], "nome", str("Nova"))})},
      {"template edited to version 3 from 1", kMember, false,
       write(with(with(editTemplate("member1", true), 0, "numero_versao", num(3)), 1, "numero_versao_atual",
                  num(3)))},
      {"template with a key of its own", kMember, false, write(with(tpl, 0, "extra", str("x")))},
      {"version with a key of its own", kMember, false, write(with(tpl, 1, "extra", str("x")))},
      {"fichela whose values are a text", kMember, false, write(with(fichela, 1, "valores", str("x")))},
      {"fichela with 20 tags", kMember, true,
       write(with(fichela, 0, "tags",
                  [] {
                    QJsonArray tags;
                    // Tags t0 to t19, twenty in all: the longest list that is expected to be
                    // accepted.
                    for (int i = 0; i < 20; ++i) tags.append(str(QStringLiteral("t%1").arg(i)));
                    return list(tags);
                  }()))},
      {"fichela with 21 tags", kMember, false,
       write(with(fichela, 0, "tags",
                  [] {
                    QJsonArray tags;
                    // Tags t0 to t20, one more than the row above, so the two rows together fix
                    // the limit at 20.
                    for (int i = 0; i < 21; ++i) tags.append(str(QStringLiteral("t%1").arg(i)));
                    return list(tags);
                  }()))},
      {"tag of 33 characters", kMember, false, write(with(fichela, 0, "tags", list({str(QString(33, 'a'))})))},
      {"tags that are a text", kMember, false, write(with(fichela, 0, "tags", str("urgente")))},
      {"fichela without tags", kMember, false, write(with(fichela, 0, "tags", {}))},
      {"fichela name that is a number", kMember, false, write(with(fichela, 0, "nome", num(7)))},
      {"fichela edited with tags that are a text", kMember, false,
       write({set("fichelas/F1/versions/FV2",
                  {{"workspace_id", str("W1")},
                   {"template_version_id", str("V1")},
                   {"valores", map({})},
                   {"numero_versao", num(2)},
                   {"criado_por", str("member1")}},
                  {"criado_em"}),
              update("fichelas/F1",
                     {{"versao_atual", str("FV2")}, {"numero_versao_atual", num(2)}, {"tags", str("x")}})})},
  });
}

TEST_F(FirestoreRules, PrintersAndPrintLogEntriesHoldWhatTheApplicationWrites) {
  // Valid as it stands, and accepted in the printers test. The rows below remove or replace one
  // key each.
  const Write printer = set("impressoras/P2",
                            {{"workspace_id", str("W1")},
                             {"nome", str("Outra")},
                             {"modelo", str("ZT230")},
                             {"usb_identifier", str("0x0A5F:0x0121")}},
                            {"criado_em"});
  // A failed print with a reason, by the member who sends it. Rows about a successful print have
  // to change the status as well as drop motivo_falha.
  const Write entry = logEntry("member1");
  // Quantities are checked at both ends: 0 and -5 are refused, 2147483647 (2^31 - 1, the largest
  // 32-bit signed integer) is accepted and 2147483648 is not. The 900,000-character text stays
  // below Firestore's own limit of 1 MiB per document, so its refusal can come from the rules and
  // not from the size of the document.
  runTable({
      {"printer without a name", kMember, false, write({without(printer, "nome")})},
      {"printer without a model", kMember, false, write({without(printer, "modelo")})},
      {"printer without an identifier", kMember, false, write({without(printer, "usb_identifier")})},
      {"printer name that is a number", kMember, false, write({with(printer, "nome", num(42))})},
      {"printer name of U+2028", kMember, false, write({with(printer, "nome", str("\u2028"))})},
      {"printer model of U+0085", kMember, false,
       write({with(printer, "modelo", str(QString(QChar(0x85))))})},
      {"identifier in lower case", kMember, false, write({with(printer, "usb_identifier", str("0x0a5f:0x0121"))})},
      {"identifier that is no identifier", kMember, false, write({with(printer, "usb_identifier", str("zebra"))})},
      {"printer with a key of its own", kMember, false, write({with(printer, "extra", str("x"))})},
      {"entry with three keys", kMember, false,
       write({set("print_log/L2", {{"workspace_id", str("W1")}, {"user_id", str("member1")}}, {"timestamp"})})},
      {"quantity that is a text", kMember, false, write({with(entry, "quantidade", str("muitas"))})},
      {"quantity of 1e300", kMember, false, write({with(entry, "quantidade", dbl(1e300))})},
      {"quantity of -5", kMember, false, write({with(entry, "quantidade", num(-5))})},
      {"quantity of 0", kMember, false, write({with(entry, "quantidade", num(0))})},
      {"quantity of 2^31 - 1", kMember, true, write({with(entry, "quantidade", num(2147483647))})},
      {"quantity of 2^31", kMember, false, write({with(entry, "quantidade", num(2147483648LL))})},
      {"status of its own", kMember, false, write({with(entry, "status", str("talvez"))})},
      {"failure reason that is a number", kMember, false, write({with(entry, "motivo_falha", num(1))})},
      {"empty failure reason", kMember, false, write({with(entry, "motivo_falha", str(""))})},
      {"time of the client", kMember, false, write({with(entry, "timestamp", time(0))})},
      {"a 900 kB key of its own", kMember, false, write({with(entry, "extra", str(QString(900'000, 'x')))})},
      {"success without a reason", kMember, true,
       write({with(without(entry, "motivo_falha"), "status", str("sucesso"))})},
      {"reprint of an entry of the workspace", kMember, true, write({with(entry, "reimpressao_de", str("L1"))})},
  });
}

TEST_F(FirestoreRules, ReferencesStayInsideTheirWorkspace) {
  // Its references are consistent within W1. The rows below point one of them elsewhere, or two
  // where a single change would break a second relation as well.
  const Write entry = logEntry("member1");
  // A valid edit of F1 with version FV2 first. Rows replace template_version_id in element 0 and
  // leave the fichela's own update as it is.
  std::vector<Write> edit = {
      set("fichelas/F1/versions/FV2",
          {{"workspace_id", str("W1")},
           {"template_version_id", str("V1")},
           {"valores", map({{"lote", str("8")}})},
           {"numero_versao", num(2)},
           {"criado_por", str("member1")}},
          {"criado_em"}),
      update("fichelas/F1", {{"versao_atual", str("FV2")}, {"numero_versao_atual", num(2)}, {"tags", list()}})};
  // V9 exists, but under T9 of W2, while "inventada" exists nowhere; both have to be refused.
  // fichela_id and template_id change together to F9 and T9, so the entry still names the template
  // of its fichela. T3 belongs to W1, which shows that being in the same workspace is not enough
  // for an entry. The last row claims W1 in the version's fields while its path lies under a
  // template of W2.
  runTable({
      {"fichela version bound to another workspace's template version", kMember, false,
       write(with(edit, 0, "template_version_id", str("V9")))},
      {"fichela version bound to a made-up template version", kMember, false,
       write(with(edit, 0, "template_version_id", str("inventada")))},
      {"new fichela bound to another workspace's template version", kMember, false,
       write(with(newFichela("T1", "member1"), 1, "template_version_id", str("V9")))},
      {"fichela moved to another template", kMember, false,
       write({update("fichelas/F1", {{"template_id", str("T3")}})})},
      {"entry about another workspace's fichela", kMember, false,
       write({with(with(entry, "fichela_id", str("F9")), "template_id", str("T9"))})},
      {"entry about another template than the fichela's", kMember, false,
       write({with(entry, "template_id", str("T3"))})},
      {"entry about a made-up fichela version", kMember, false,
       write({with(entry, "fichela_version_id", str("inventada"))})},
      {"entry about a made-up template version", kMember, false,
       write({with(entry, "template_version_id", str("inventada"))})},
      {"entry about another workspace's printer", kMember, false, write({with(entry, "impressora_id", str("P8"))})},
      {"entry about a removed printer", kMember, false, write({with(entry, "impressora_id", str("P9"))})},
      {"reprint of another workspace's entry", kMember, false,
       write({with(entry, "reimpressao_de", str("L9"))})},
      {"member adds a version to another workspace's template", kMember, false,
       write({set("templates/T9/versions/V5",
                  {{"workspace_id", str("W1")},
                   {"zpl_raw", str("^XA^XZ")},
                   {"variaveis", list()},
                   {"numero_versao", num(2)},
                   {"criado_por", str("member1")},
                   {"largura_polegadas", num(4)},
                   {"altura_polegadas", num(2)},
                   {"dpmm", num(8)}},
                  {"criado_em"})})},
  });
}

TEST_F(FirestoreRules, DeletionsAreRecordedOnceAndRecordsKeepTheirHistory) {
  // The same fields that are accepted for T1 in the templates test. T3 is already marked as
  // deleted by admin1, so here they would replace who deleted it and when.
  const Write deletion =
      update("templates/T3", {{"deletado", boolean(true)}, {"deletado_por", str("member1")}}, {"deletado_em"});
  // A deletion has to stand alone and use the server's time, so a rename or a client's timestamp
  // beside it is refused. Being marked as deleted does not freeze the content: T3 may still move
  // from version 1 to 2, provided the version comes in the same commit. The creator and the
  // creation time stay as they were first written.
  runTable({
      {"member marks a deleted template deleted by himself", kMember, false, write({deletion})},
      {"member brings a deleted template back", kMember, false,
       write({update("templates/T3", {{"deletado", boolean(false)}})})},
      {"member clears who deleted it", kMember, false,
       write({update("templates/T3", {{"deletado_por", str("member1")}})})},
      {"member deletes at a time of his own", kMember, false,
       write({update("templates/T1",
                     {{"deletado", boolean(true)}, {"deletado_por", str("member1")}, {"deletado_em", time(0)}})})},
      {"member deletes and renames at once", kMember, false,
       write({update("templates/T1", {{"deletado", boolean(true)}, {"deletado_por", str("member1")},
                                      {"nome", str("X")}},
                     {"deletado_em"})})},
      {"member edits a deleted template", kMember, true,
       write({set("templates/T3/versions/V2",
                  {{"workspace_id", str("W1")},
                   {"zpl_raw", str("^XA^XZ")},
                   {"variaveis", list()},
                   {"numero_versao", num(2)},
                   {"criado_por", str("member1")},
                   {"largura_polegadas", num(4)},
                   {"altura_polegadas", num(2)},
                   {"dpmm", num(8)}},
                  {"criado_em"}),
              update("templates/T3", {{"versao_atual", str("V2")}, {"numero_versao_atual", num(2)}})})},
      {"member rewrites the creator", kMember, false,
       write({update("templates/T1", {{"criado_por", str("member1")}})})},
      {"member rewrites the creation time", kMember, false,
       write({update("templates/T1", {{"criado_em", time(0)}})})},
      {"member deletes a fichela the application's way", kMember, true,
       write({update("fichelas/F1", {{"deletado", boolean(true)}, {"deletado_por", str("member1")}},
                     {"deletado_em"})})},
  });
}

TEST_F(FirestoreRules, WideQueriesAndStrayVersionsAreRefusedAndMissingPrintersAndEntriesAreNotFound) {
  // The first three queries lack a condition on the workspace, and are refused even though the
  // member could read part of the result. VX is a well-formed version, but nothing in the commit
  // moves T1 to it. P9 and L404 are not in the seed, so a member gets 404, which counts as
  // allowed, while a signed-out request for P9 is refused. The registration of P9 under W2 is gone
  // by the next row, which has a project of its own; that row therefore reads the seeded P8, also
  // of W2.
  runTable({
      {"member lists every workspace's print log", kMember, false,
       query({"", "print_log", {}, "timestamp", true, 200})},
      {"member lists every invitation", kMember, false, query({"", "workspace_invites", {}, "", false, 0})},
      {"member lists every template", kMember, false, query({"", "templates", {}, "nome", false, 0})},
      {"member adds a stray version to a template", kMember, false,
       write({set("templates/T1/versions/VX",
                  {{"workspace_id", str("W1")},
                   {"zpl_raw", str("^XA^XZ")},
                   {"variaveis", list()},
                   {"numero_versao", num(1)},
                   {"criado_por", str("member1")},
                   {"largura_polegadas", num(4)},
                   {"altura_polegadas", num(2)},
                   {"dpmm", num(8)}},
                  {"criado_em"})})},
      {"member reads a removed printer", kMember, true, read("impressoras/P9")},
      {"member reads a missing print-log entry", kMember, true, read("print_log/L404")},
      {"member reads another workspace's printer", kMember, false, read("impressoras/P8")},
      {"member reads another workspace's entry", kMember, false, read("print_log/L9")},
      {"signed out reads a removed printer", kSignedOut, false, read("impressoras/P9")},
      // A removed printer's id may be registered again by a member of another workspace; the first
      // workspace's members then cannot read it, and the application takes that printer as gone.
      {"admin of another workspace registers a removed printer's id", kOutsider, true,
       write({set("impressoras/P9",
                  {{"workspace_id", str("W2")},
                   {"nome", str("Reaproveitada")},
                   {"modelo", str("ZD220")},
                   {"usb_identifier", str("0x0A5F:0x0120")}},
                  {"criado_em"})})},
      {"member reads another workspace's printer under a logged id", kMember, false, read("impressoras/P8")},
  });
}

}  // namespace
