#pragma once
// The token database hooks: the framework declares and calls them, the token module implements them over
// its object source. Every hook returns a CK_RV; the framework passes a failure on unchanged.
#include "pkcs11/framework/P11Types.h"

// The database's record begins with these three fields; the rest belongs to the database. The framework
// reads only the two lists (either may be null), under the database lock.
struct P11DB {
    P11Token* token;
    P11ObjList* tokenObjects;
    P11ObjList* moreTokenObjects;
};

CK_RV P11DB_Initialize(P11DB** record, P11Token* token, const char* directory);
CK_RV P11DB_Finalize(P11DB** record);
CK_RV P11DB_GetRandomSeed(P11DB* record, CK_BYTE* buffer, CK_ULONG* length);
CK_RV P11DB_SetRandomSeed(P11DB* record, CK_BYTE* seed, CK_ULONG length);
// Offers every token object to the find context, giving an object met for the first time a handle from
// P11Token_getNewObjectHandle. Called under the token lock.
CK_RV P11DB_FindObjects(P11DB* record, P11FindContext* context);
CK_RV P11DB_GetLabel(P11DB* record, CK_TOKEN_INFO* info);
CK_RV P11DB_SetLabel(P11DB* record, CK_UTF8CHAR* label);
CK_RV P11DB_Login(P11DB* record, CK_UTF8CHAR* pin, CK_ULONG pinLen);
CK_RV P11DB_Logout(P11DB* record);
CK_RV P11DB_IsLoggedIn(P11DB* record, CK_BBOOL* loggedIn, CK_ULONG* userKind);
CK_RV P11DB_CheckSOPIN(P11DB* record, CK_UTF8CHAR* pin, CK_ULONG pinLen);
CK_RV P11DB_SetSOPIN(P11DB* record, CK_UTF8CHAR* pin, CK_ULONG pinLen);
CK_RV P11DB_InitPIN(P11DB* record, CK_UTF8CHAR* pin, CK_ULONG pinLen);
CK_RV P11DB_SetPIN(P11DB* record, CK_UTF8CHAR* oldPin, CK_ULONG oldLen, CK_UTF8CHAR* newPin, CK_ULONG newLen);
CK_RV P11DB_Reset(P11DB* record, CK_UTF8CHAR* soPin, CK_ULONG soPinLen, CK_UTF8CHAR* label);
CK_RV P11DB_AddObject(P11DB* record, P11Obj* obj);
CK_RV P11DB_StoreObject(P11DB* record, P11Obj* obj);
CK_RV P11DB_RemoveObject(P11DB* record, P11Obj* obj);
CK_RV P11DB_lockDB(P11DB* record, P11Mutex* cookie);
CK_RV P11DB_unlockDB(P11DB* record, P11Mutex* cookie);
CK_RV P11DB_lock(P11DB* record);
CK_RV P11DB_unlock(P11DB* record);
