#pragma once

// Transactions that end with their scope: rolled back unless committed. Neither ever outlives one
// synchronous unit of work, so no lock or snapshot is held across a wait.
#include "platform/firebase/sqlite/connection.h"

namespace sqlite {

class WriteTransaction {
 public:
  // The caller has already opened the transaction and taken the write lock in it.
  struct Adopt {};

  // BEGIN IMMEDIATE: takes the write lock before anything is read (Busy while another connection holds it).
  explicit WriteTransaction(Connection& c);
  WriteTransaction(Connection& c, Adopt);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  void commit();

 private:
  Connection& c_;
  bool done_ = false;
};

// A read transaction, so several statements see one state of the file; inside a transaction already open it
// does nothing.
class ReadTransaction {
 public:
  explicit ReadTransaction(Connection& c);
  ~ReadTransaction();
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

  // Ends it before its scope does (nothing when it joined one already open).
  void end();

 private:
  Connection& c_;
  bool open_ = false;
};

}  // namespace sqlite
