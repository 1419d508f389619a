#pragma once
// Forward declarations of the token framework's structures and the mutex handle.
#include "pkcs11/framework/pkcs11.h"

struct P11Token;
struct P11Session;
struct P11SessionList;
struct P11Obj;
struct P11ObjClass;
struct P11ObjList;
struct P11FindContext;
struct P11OperationData;

// The opaque handle that the chosen CreateMutex returns; 0 when there is no locking. A lock cookie has the
// same type: 0 while the lock is not held by the function that keeps it, else the handle it holds.
typedef CK_VOID_PTR P11Mutex;
