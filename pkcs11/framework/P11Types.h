#pragma once
// Forward declarations of the token framework's structures and the mutex handle.
//
// Naming rule for locks: a helper that expects a lock to be held by its caller ends in `Inlock`
// (logoutInlock, endOperationInlock); one that takes a lock itself does not. The framework's named
// operations (P11Token_*, P11Session_*, P11Obj_*, class and mechanism-table slots) keep their names; where
// one expects a lock held, its header says which.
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
