#include "platform/firebase/storage_failure.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStorageInfo>

#include "platform/firebase/auth_client.h"
#include "platform/firebase/firestore.h"

namespace storagefailure {

namespace {

// Below this much free room a disk that failed a write is taken as full: SQLite reports a write refused for
// lack of room as "disk I/O error" when it meets it in the write-ahead log or a temporary file.
constexpr qint64 kNearlyFull = 256 * 1024;

bool has(const QString& text, const char* fragment) {
  return text.contains(QLatin1String(fragment), Qt::CaseInsensitive);
}

// The data file an error of the store or of the accounts names ("The database file <path> cannot be used
// (...)", "... is damaged ...").
QString fileNamedBy(const QString& message) {
  static const QRegularExpression pattern(
      QStringLiteral("database file (.+?) (?:cannot|is damaged|is not|failed|stayed|was written|could not)"));
  const QRegularExpressionMatch m = pattern.match(message);
  return m.hasMatch() ? m.captured(1) : QString();
}

Cause causeOf(const QString& code, const QString& message) {
  // SQLite's own words (kept inside the messages) first: they are more precise than the code.
  if (has(message, "database or disk is full") || has(message, "no space left")) return Cause::DiskFull;
  if (has(message, "readonly database") || has(message, "read-only")) return Cause::ReadOnly;
  if (has(message, "file is not a database")) return Cause::NotADatabase;
  if (has(message, "not a data file of this application")) return Cause::Foreign;
  if (has(message, "stayed locked") || has(message, "database is locked")) return Cause::Locked;
  if (has(message, "another version of the application")) return Cause::NewerVersion;
  if (has(message, "would be larger than") || has(message, "maximum allowed size") ||
      has(message, "exceeds the maximum"))
    return Cause::TooLarge;
  if (code == QLatin1String(firestore::code::kDataLoss) || has(message, "is damaged") ||
      has(message, "malformed"))
    return Cause::Damaged;
  if (has(message, "permission denied") || has(message, "access permission") ||
      has(message, "unable to open database file"))
    return Cause::Permission;
  return Cause::Unknown;
}

// Whether the pages after the first of `file` are those of an SQLite database of some page size: each
// begins as a b-tree page does (its kind, then a cell count and a content start that fit the page), or is a
// page of a freed list or an overflow chain (its first four bytes the number of a page of the file). A file of
// another program (a text, an image) fails at its second page.
bool lostItsFirstPage(QFile& file) {
  const qint64 size = file.size();
  for (qint64 page = 512; page <= 65536; page *= 2) {
    if (size < 2 * page || size % page != 0) continue;
    const qint64 pages = size / page;
    const qint64 looked = std::min<qint64>(pages - 1, 8);
    bool all = true;
    for (qint64 n = 1; n <= looked && all; ++n) {
      if (!file.seek(n * page)) return false;
      const QByteArray head = file.read(8);
      if (head.size() < 8) return false;
      const auto byte = [&](int i) { return static_cast<quint8>(head[i]); };
      const quint32 first = (quint32(byte(0)) << 24) | (quint32(byte(1)) << 16) | (quint32(byte(2)) << 8) |
                            byte(3);
      const int kind = byte(0);
      const int cells = (byte(3) << 8) | byte(4);
      const int content = (byte(5) << 8) | byte(6);
      const bool btree = (kind == 2 || kind == 5 || kind == 10 || kind == 13) && cells * 2 + 8 <= page &&
                         (content == 0 ? page == 65536 : content <= page && content >= cells * 2 + 8);
      const bool chained = first <= static_cast<quint64>(pages);
      all = btree || chained;
    }
    if (all) return true;
  }
  return false;
}

// Whether this process (its effective user, as for opening) may use `path` so.
bool mayUse(const QByteArray& path, int mode) {
  return ::faccessat(AT_FDCWD, path.constData(), mode, AT_EACCESS) == 0;
}

// The longest path of a database file SQLite opens: its limit less the "-wal" its log adds.
int maxPathBytes() {
  const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  return (vfs ? vfs->mxPathname : 512) - 4;
}

QString quoted(const QString& path) { return QStringLiteral("\"%1\"").arg(path); }

QString limitText() {
  return QStringLiteral("1 MiB (%1 bytes)")
      .arg(QLocale(QLocale::Portuguese, QLocale::Brazil).toString(firestore::kMaxDocumentSize));
}

}  // namespace

std::optional<Diagnosis> diagnose(const QString& code, const QString& message) {
  const Cause cause = causeOf(code, message);
  const bool storeCode = code == QLatin1String(firestore::code::kUnavailable) ||
                         code == QLatin1String(firestore::code::kDataLoss) ||
                         code == QLatin1String(firestore::code::kInternal) ||
                         code == QLatin1String(firestore::code::kFailedPrecondition) ||
                         code == QLatin1String(firestore::code::kInvalidArgument) ||
                         code == firebaseauth::codes::localBackendError;
  if (!storeCode) return std::nullopt;
  if (cause == Cause::Unknown && !has(message, "database file")) return std::nullopt;
  return Diagnosis{cause, fileNamedBy(message)};
}

std::optional<Diagnosis> diagnose(std::exception_ptr error) {
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const firestore::FirestoreException& e) {
    return diagnose(e.code(), e.message());
  } catch (const firebaseauth::AuthError& e) {
    return diagnose(e.code(), e.message().value_or(QString()));
  } catch (...) {
  }
  return std::nullopt;
}

Cause diagnoseStart(const QString& databasePath, const std::optional<Diagnosis>& fromError) {
  const Cause said = fromError ? fromError->cause : Cause::Unknown;
  if (said == Cause::NewerVersion || said == Cause::Locked) return said;
  const QFileInfo info(databasePath);
  // SQLite refuses a path longer than its own limit (the side files' names add to it), whatever it says.
  if (QFile::encodeName(info.absoluteFilePath()).size() > maxPathBytes()) return Cause::PathTooLong;
  if (info.exists() && !info.isFile()) return Cause::NotADatabase;
  const QByteArray folder = QFile::encodeName(info.absolutePath());
  const QStorageInfo disk(info.absolutePath());
  if (disk.isValid() && disk.isReadOnly()) return Cause::ReadOnlyDisk;
  bool sqliteHeader = false;
  if (info.exists()) {
    const QByteArray name = QFile::encodeName(databasePath);
    if (!mayUse(name, R_OK)) return Cause::Permission;
    if (!mayUse(name, W_OK)) return Cause::ReadOnly;
    QFile file(databasePath);
    if (file.open(QIODevice::ReadOnly) && file.size() > 0) {
      const QByteArray head = file.read(16);
      sqliteHeader = head == QByteArrayLiteral("SQLite format 3\0");
      // A header wiped to zeros, or a first page gone while the pages after it still are a database's, is
      // a data file that lost its beginning, not some other file.
      if (!sqliteHeader)
        return head.count('\0') == head.size() || lostItsFirstPage(file) ? Cause::Damaged
                                                                         : Cause::NotADatabase;
    }
  }
  // The folder must take the side files (write-ahead log, shared memory) beside the database.
  if (QFileInfo(info.absolutePath()).exists() && !mayUse(folder, W_OK | X_OK))
    return Cause::Permission;
  if (said == Cause::DiskFull) return said;
  if (disk.isValid() && disk.bytesAvailable() < kNearlyFull) return Cause::DiskFull;
  if (said == Cause::ReadOnly) return Cause::Permission;
  // SQLite's "not a database" for a file that begins as one: the rest of it is damaged (cut short,
  // overwritten).
  if (said == Cause::NotADatabase && sqliteHeader) return Cause::Damaged;
  return said;
}

QString startSentence(Cause cause, const QString& databasePath) {
  const QString file = quoted(databasePath);
  const QString restoreOrMove = QStringLiteral(
      " Restaure uma cópia de segurança desse arquivo ou, para começar com os dados vazios, mova-o para "
      "outra pasta, e abra o aplicativo de novo.");
  switch (cause) {
    case Cause::Damaged:
      return QStringLiteral("O arquivo de dados %1 está danificado.").arg(file) + restoreOrMove;
    case Cause::NotADatabase:
    case Cause::Foreign:
      return QStringLiteral("O que está em %1 não é um arquivo de dados do marvilo.").arg(file) +
             restoreOrMove;
    case Cause::Permission:
      return QStringLiteral(
                 "Seu usuário não tem permissão para ler e gravar o arquivo de dados %1 (ou a pasta dele). "
                 "Devolva essa permissão ao seu usuário, ou restaure uma cópia de segurança do arquivo, e "
                 "abra o aplicativo de novo.")
          .arg(file);
    case Cause::ReadOnly:
      return QStringLiteral(
                 "O arquivo de dados %1 só permite leitura ao seu usuário (pela permissão dele, ou porque "
                 "pertence a outro usuário). O marvilo grava nesse arquivo a cada entrada e a cada alteração, "
                 "então não abre assim; nada foi mudado nele. Devolva ao seu usuário a permissão de gravar "
                 "nesse arquivo e abra o aplicativo de novo.")
          .arg(file);
    case Cause::ReadOnlyDisk:
      return QStringLiteral(
                 "O arquivo de dados %1 está num disco montado só para leitura. O marvilo grava nesse "
                 "arquivo a cada entrada e a cada alteração, então não abre assim; nada foi mudado nele. "
                 "Monte esse disco com gravação permitida e abra o aplicativo de novo.")
          .arg(file);
    case Cause::PathTooLong:
      return QStringLiteral(
                 "O caminho do arquivo de dados %1 é longo demais para o banco de dados do marvilo (que "
                 "aceita até %2 bytes, contando os arquivos que ele grava ao lado). Use uma pasta de dados "
                 "de caminho mais curto (a variável XDG_DATA_HOME escolhe onde ela fica) e abra o aplicativo "
                 "de novo.")
          .arg(file)
          .arg(maxPathBytes());
    case Cause::DiskFull:
      return QStringLiteral(
                 "O disco onde está o arquivo de dados %1 está cheio. Libere espaço nesse disco e abra o "
                 "aplicativo de novo; nada foi perdido.")
          .arg(file);
    case Cause::Locked:
      return QStringLiteral(
                 "O arquivo de dados %1 está bloqueado por outro programa. Feche esse programa e abra o "
                 "aplicativo de novo.")
          .arg(file);
    case Cause::NewerVersion:
      return QStringLiteral(
                 "O arquivo de dados %1 foi gravado por uma versão mais nova do marvilo. Instale essa "
                 "versão, "
                 "ou restaure uma cópia de segurança feita por esta, e abra o aplicativo de novo.")
          .arg(file);
    case Cause::TooLarge:
    case Cause::Unknown:
      break;
  }
  return QStringLiteral("Não foi possível abrir o arquivo de dados %1.").arg(file) + restoreOrMove;
}

namespace {

// Why a call found no server: none reached (no network, the service down), or none answered in time. The
// embedded store never fails this way: its own "unavailable" always names its data file.
std::optional<QString> connectionCause(std::exception_ptr error) {
  const QString noConnection =
      QStringLiteral("Sem conexão com o servidor: verifique a rede e tente de novo.");
  try {
    std::rethrow_exception(error);
  } catch (const firestore::FirestoreException& e) {
    if (e.code() == QLatin1String(firestore::code::kUnavailable)) return noConnection;
    if (e.code() == QLatin1String(firestore::code::kDeadlineExceeded))
      return QStringLiteral("O servidor não respondeu a tempo: verifique a conexão e tente de novo.");
  } catch (const firebaseauth::AuthError& e) {
    if (e.code() == firebaseauth::codes::networkRequestFailed) return noConnection;
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace

std::optional<QString> saveCause(std::exception_ptr error) {
  const std::optional<Diagnosis> d = diagnose(error);
  if (!d) return std::nullopt;
  const QString file = d->file.isEmpty() ? QString() : QLatin1Char(' ') + quoted(d->file);
  switch (d->cause) {
    case Cause::DiskFull:
      return QStringLiteral("O disco está cheio: libere espaço e tente de novo. Nada foi gravado.");
    case Cause::TooLarge:
      return QStringLiteral("O registro passa do limite de %1 por documento. Nada foi gravado.")
          .arg(limitText());
    case Cause::ReadOnly:
    case Cause::Permission:
      return QStringLiteral("O arquivo de dados%1 só permite leitura. Nada foi gravado.").arg(file);
    case Cause::ReadOnlyDisk:
      return QStringLiteral("O arquivo de dados%1 está num disco montado só para leitura. Nada foi gravado.")
          .arg(file);
    case Cause::Damaged:
    case Cause::NotADatabase:
    case Cause::Foreign:
      return QStringLiteral(
                 "O arquivo de dados%1 está danificado; nada foi gravado nele. Restaure uma cópia de "
                 "segurança.")
          .arg(file);
    case Cause::Locked:
      return QStringLiteral("O arquivo de dados%1 está bloqueado por outro programa. Tente de novo.")
          .arg(file);
    case Cause::NewerVersion:
      return QStringLiteral("O arquivo de dados%1 foi gravado por uma versão mais nova do marvilo.")
          .arg(file);
    case Cause::PathTooLong:
    case Cause::Unknown:
      break;
  }
  return std::nullopt;
}

std::optional<QString> readCause(std::exception_ptr error) {
  const std::optional<Diagnosis> d = diagnose(error);
  if (!d) return std::nullopt;
  const QString file = d->file.isEmpty() ? QString() : QLatin1Char(' ') + quoted(d->file);
  switch (d->cause) {
    case Cause::Damaged:
    case Cause::NotADatabase:
    case Cause::Foreign:
      return QStringLiteral(
                 "O arquivo de dados%1 está danificado, e nada mais é gravado nele. Restaure uma cópia de "
                 "segurança desse arquivo ou, para começar com os dados vazios, saia do aplicativo e mova-o "
                 "para outra pasta.")
          .arg(file);
    case Cause::Permission:
    case Cause::ReadOnly:
    case Cause::ReadOnlyDisk:
      return QStringLiteral("Seu usuário não tem permissão para ler o arquivo de dados%1.").arg(file);
    case Cause::DiskFull:
      return QStringLiteral("O disco está cheio: libere espaço e abra o aplicativo de novo.");
    case Cause::Locked:
      return QStringLiteral("O arquivo de dados%1 está bloqueado por outro programa.").arg(file);
    case Cause::NewerVersion:
      return QStringLiteral("O arquivo de dados%1 foi gravado por uma versão mais nova do marvilo.")
          .arg(file);
    case Cause::TooLarge:
    case Cause::PathTooLong:
    case Cause::Unknown:
      break;
  }
  return std::nullopt;
}

QString signedOutSessionKept(std::exception_ptr error) {
  const std::optional<Diagnosis> d = diagnose(error);
  const QString file = d && !d->file.isEmpty() ? QLatin1Char(' ') + quoted(d->file) : QString();
  return QStringLiteral(
             "Você saiu da conta, mas o arquivo de dados%1 está danificado e nada mais é gravado nele: a "
             "sessão continua gravada ali, e esta conta volta a entrar sozinha quando o aplicativo abrir "
             "com esse arquivo. Restaure uma cópia de segurança dele ou mova-o para outra pasta.")
      .arg(file);
}

QString withCause(const QString& lead, std::exception_ptr error) {
  if (!error) return lead;
  // A failure of the data file is never one of the connection, even when its cause is not known.
  const std::optional<QString> cause = diagnose(error) ? saveCause(error) : connectionCause(error);
  return cause ? lead + QLatin1Char(' ') + *cause : lead;
}

}  // namespace storagefailure
