#pragma once

// Live queries and the authentication state as cell streams, so stream cells can watch them.
#include "platform/cells/stream.h"
#include "platform/firebase/auth_client.h"
#include "platform/firebase/firestore.h"

namespace firestore {

// The query's full result at the start and after every change that alters it; a failed query becomes an
// error event carrying the FirestoreException. Each subscriber gets its own listener, removed on cancel.
cells::Stream<QuerySnapshot> snapshots(Query query);

}  // namespace firestore

namespace firebaseauth {

// The current authentication state first, then every change. The client must outlive the subscriptions.
cells::Stream<AuthState> authStateChanges(AuthClient& client);

}  // namespace firebaseauth
