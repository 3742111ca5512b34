#include "platform/firebase/cloud/listen_result.h"

#include <algorithm>

#include "platform/firebase/cloud/value_order.h"

namespace firestore::cloud {

void ListenResult::touch(Entry& e) {
  if (e.dirty) return;
  e.dirty = true;
  touched_.push_back(&e);
}

bool ListenResult::before(const Entry* a, const Entry* b) const {
  int c = 0;
  int dir = 1;
  if (query_.orderBy) {
    dir = query_.orderBy->direction == Direction::Descending ? -1 : 1;
    static const Value kNull;
    const Value* x = a->snap.data.find(query_.orderBy->field);
    const Value* y = b->snap.data.find(query_.orderBy->field);
    c = compareValues(x ? *x : kNull, y ? *y : kNull);
  }
  if (c == 0) c = compareIds(a->snap.id, b->snap.id);  // ties by id, in the query's direction as the server
  return c * dir < 0;
}

void ListenResult::put(const marvilo::wire::Document& d) {
  const bool versioned = d.has_update_time();
  const std::int64_t seconds = versioned ? d.update_time().seconds() : 0;
  const std::int32_t nanos = versioned ? d.update_time().nanos() : 0;
  auto it = docs_.find(d.name());
  if (it == docs_.end()) {
    // Removed and back before the consistent point: compared with what it was, it may be no change at all.
    auto back = std::find_if(leaving_.begin(), leaving_.end(),
                             [&d](const Docs::node_type& n) { return n.key() == d.name(); });
    if (back != leaving_.end()) {
      back->mapped().gone = false;
      back->mapped().round = round_ - 1;  // not confirmed yet: counted below
      it = docs_.insert(std::move(*back)).position;
      leaving_.erase(back);
    }
  }
  if (it != docs_.end()) {
    Entry& e = it->second;
    const bool sameVersion =
        versioned && (seconds != 0 || nanos != 0) && e.seconds == seconds && e.nanos == nanos;
    DocumentSnapshot snap;
    if (!sameVersion) snap = decodeDocument(d, names_);  // may throw: nothing has changed yet
    if (e.round != round_) {
      e.round = round_;
      ++confirmed_;
    }
    if (sameVersion) return;
    e.seconds = seconds;
    e.nanos = nanos;
    if (snap == e.snap) return;  // a new version with the same content shows nothing new
    e.snap = std::move(snap);
    e.seq = ++nextSeq_;
    touch(e);
    return;
  }
  Entry e;
  e.snap = decodeDocument(d, names_);
  e.seconds = seconds;
  e.nanos = nanos;
  e.seq = ++nextSeq_;
  e.round = round_;
  ++confirmed_;
  touch(docs_.emplace(d.name(), std::move(e)).first->second);
}

void ListenResult::leave(Docs::iterator it) {
  if (it->second.round == round_) --confirmed_;
  Docs::node_type node = docs_.extract(it);
  node.mapped().gone = true;
  touch(node.mapped());
  leaving_.push_back(std::move(node));
}

void ListenResult::remove(const std::string& name) {
  if (auto it = docs_.find(name); it != docs_.end()) leave(it);
}

// The documents stay at hand, marked as of an earlier round, until they come again or the consistent point.
void ListenResult::reset() {
  ++round_;
  confirmed_ = 0;
}

std::optional<QuerySnapshot> ListenResult::take() {
  if (confirmed_ != docs_.size()) {
    // Not sent again since the reset: no longer matching.
    for (auto it = docs_.begin(); it != docs_.end();) {
      auto next = std::next(it);
      if (it->second.round != round_) leave(it);
      it = next;
    }
  }
  if (touched_.empty() && hasPublished_) return std::nullopt;
  if (!touched_.empty()) {
    // The documents that kept their place keep their order; the others are sorted alone and merged in.
    std::vector<Entry*> kept;
    kept.reserve(ordered_.size());
    for (Entry* e : ordered_)
      if (!e->dirty) kept.push_back(e);
    std::vector<Entry*> placed;
    for (Entry* e : touched_)
      if (!e->gone) placed.push_back(e);
    auto less = [this](const Entry* a, const Entry* b) { return before(a, b); };
    std::sort(placed.begin(), placed.end(), less);
    ordered_.resize(kept.size() + placed.size());
    std::merge(kept.begin(), kept.end(), placed.begin(), placed.end(), ordered_.begin(), less);
    for (Entry* e : touched_) e->dirty = false;
    touched_.clear();
    leaving_.clear();
  }
  const std::size_t n = query_.limit
                            ? std::min(ordered_.size(), static_cast<std::size_t>(std::max(*query_.limit, 0)))
                            : ordered_.size();
  bool same = hasPublished_ && published_.size() == n;
  for (std::size_t i = 0; same && i < n; ++i) same = published_[i] == ordered_[i]->seq;
  if (same) return std::nullopt;
  published_.resize(n);
  QuerySnapshot snap;
  snap.docs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    published_[i] = ordered_[i]->seq;
    snap.docs.push_back(ordered_[i]->snap);
  }
  hasPublished_ = true;
  return snap;
}

}  // namespace firestore::cloud
