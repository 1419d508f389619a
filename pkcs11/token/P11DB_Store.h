#pragma once
// The certificate store behind the token database's hooks (P11DB.h), as far as the module needs it besides them.

// The store's lock across fork(): taken before it, and given back after it in the parent and in the child.
void TorviStore_holdForFork();
void TorviStore_releaseAfterFork();
