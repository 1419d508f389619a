#pragma once
// A token database for the framework's tests: its store is a list of CKA_ID values, each refreshed into one
// token object (a software object) at every find, as the module's database does with its certificates.
#include <string>
#include <vector>

#include "pkcs11/framework/P11Types.h"

namespace fakedb {

struct Settings {
    std::vector<std::string> storeIds;   // the store's objects, by CKA_ID
    std::string label = "fake";          // CKA_LABEL of every token object
    bool acceptSoPin = true;
    CK_RV findResult = CKR_OK;           // a failure that P11DB_FindObjects answers after offering
};

// The settings the hooks read; reset by every test fixture.
Settings& settings();

} // namespace fakedb
