/*
 * Opens and ends transactions by scope, using the connection's autocommit state to skip a ROLLBACK
 * or COMMIT when none is open.
 */
#include "platform/firebase/sqlite/transaction.h"

#include "platform/firebase/sqlite/statement.h"

namespace sqlite {

WriteTransaction::WriteTransaction(Connection& c) : c_(c) { exec(c_, "BEGIN IMMEDIATE"); }

WriteTransaction::WriteTransaction(Connection& c, Adopt) : c_(c) {}

WriteTransaction::~WriteTransaction() {
  if (!done_ && c_.inTransaction()) c_.execQuietly("ROLLBACK");
}

void WriteTransaction::commit() {
  exec(c_, "COMMIT");
  // Reached only if COMMIT succeeded; after a Busy here the destructor still rolls back.
  done_ = true;
}

ReadTransaction::ReadTransaction(Connection& c) : c_(c) {
  if (c_.inTransaction()) return;  // inside a write transaction already
  exec(c_, "BEGIN");
  open_ = true;
}

ReadTransaction::~ReadTransaction() { end(); }

void ReadTransaction::end() {
  // open_ is false for a joined transaction, which stays open for its owner.
  if (open_ && c_.inTransaction()) c_.execQuietly("COMMIT");
  open_ = false;
}

}  // namespace sqlite
