#pragma once

// The ordered result of one live query, kept up to date from the server's changes at the cost of what
// changed.
//
// The server sends a query's documents as changes, and the emulator (like a server that lost its place) sends
// the whole result again after RESET on every write. So a document sent again with the version it already has
// is not decoded again, a changed one is decoded once and compared with what we hold, and only the documents
// that entered, changed or left are placed again in the order, by a merge into the documents that kept their
// place. A consistent point whose result equals the last one given gives nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "marvilo/firestore_wire.pb.h"
#include "platform/firebase/cloud/wire_codec.h"
#include "platform/firebase/firestore.h"

namespace firestore::cloud {

class ListenResult {
 public:
  ListenResult(QuerySpec query, const ResourceNames& names) : query_(std::move(query)), names_(names) {}
  ListenResult(const ListenResult&) = delete;
  ListenResult& operator=(const ListenResult&) = delete;

  // A document that matches the query now: new, changed, or sent again. Throws FirestoreException for a
  // document that cannot be read, and then holds what it held before.
  void put(const marvilo::wire::Document& d);
  // A document that left the query (deleted, or no longer matching).
  void remove(const std::string& name);
  // Forgets which documents match: those that still do come again before the next consistent point; those
  // that do not come again are dropped there. Until then they stay at hand, so an unchanged one costs
  // nothing.
  void reset();
  // The documents known to match (those waiting to come again after a reset not counted).
  std::size_t size() const { return confirmed_; }

  // At a consistent point: the result in the query's order (within its limit) when it differs from the last
  // one given, or none.
  std::optional<QuerySnapshot> take();

 private:
  struct Entry {
    DocumentSnapshot snap;
    std::int64_t seconds = 0;  // the server's update time, the document's version; 0/0 when not sent
    std::int32_t nanos = 0;
    std::uint64_t seq = 0;    // new for every content the document had; the published window is kept as these
    std::uint64_t round = 0;  // the last reset after which the server sent it
    bool dirty = false;       // entered, changed or left since the last consistent point
    bool gone = false;
  };
  // Nodes stay where they are, also when the table grows: `ordered_` and `touched_` point at them.
  using Docs = std::unordered_map<std::string, Entry>;

  void touch(Entry& e);
  void leave(Docs::iterator it);
  bool before(const Entry* a, const Entry* b) const;

  QuerySpec query_;
  const ResourceNames& names_;
  Docs docs_;
  std::uint64_t round_ = 0;    // resets so far; a document of an earlier round waits to come again
  std::size_t confirmed_ = 0;  // documents of this round
  // Left since the last consistent point; `ordered_` may still point at them.
  std::vector<Docs::node_type> leaving_;
  std::vector<Entry*> touched_;           // dirty entries, each once
  std::vector<Entry*> ordered_;           // every matching document in the query's order
  std::vector<std::uint64_t> published_;  // the window last given
  bool hasPublished_ = false;
  std::uint64_t nextSeq_ = 0;
};

}  // namespace firestore::cloud
