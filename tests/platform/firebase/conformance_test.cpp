// The store conformance suite against the embedded backend: one client on a file, and two clients on the same
// file standing for two processes.
#include "firestore_conformance.h"

namespace firestoretest {

INSTANTIATE_TEST_SUITE_P(
    Embedded, FirestoreConformance,
    ::testing::Values(
        BackendCase{"OneConnection", [] { return std::make_unique<EmbeddedEnvironment>(false); }},
        BackendCase{"TwoConnections", [] { return std::make_unique<EmbeddedEnvironment>(true); }}),
    caseName);

}  // namespace firestoretest
