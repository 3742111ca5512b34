// The store conformance suite against Cloud Firestore on the emulator: two clients of one project.
#include "cloud_environment.h"
#include "platform/firebase/firestore_conformance.h"

namespace firestoretest {

namespace {

// What Cloud Firestore itself does otherwise; cloud_firestore_test.cpp checks everything else these cases
// assert.
const std::map<std::string, std::string> kUnmet = {
    {"RoundTripKeepsValueKindsAndKeyOrder",
     "Cloud Firestore keeps timestamps to the microsecond: 123456789 ns reads back as 123456000 ns. Kinds "
     "and "
     "key order do hold (CloudStore.KindsAndKeyOrderRoundTripWithMicrosecondTimestamps)."},
    {"MergeReplacesGivenKeysAndKeepsTheOthers",
     "Cloud Firestore moves the keys a merge writes behind the keys it keeps, so the key order differs; the "
     "values are as asserted (CloudStore.MergeUpdateAndTransactionStoreTheSameValuesInFirestoresKeyOrder)."},
    {"TransactionCommitsItsWritesTogetherAndGivesTheFunctionsValue",
     "Cloud Firestore moves the keys an update writes behind the keys it keeps, so the key order differs; "
     "the "
     "values, the function's value and the single event are as asserted "
     "(CloudStore.MergeUpdateAndTransactionStoreTheSameValuesInFirestoresKeyOrder)."},
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Cloud, FirestoreConformance,
                         ::testing::Values(BackendCase{
                             "TwoClients", [] { return std::make_unique<CloudEnvironment>(); }, kUnmet}),
                         caseName);

}  // namespace firestoretest
