/*
 * Supplies the object class behind test keys whose every crypto operation returns the key's
 * `answer` field. Data and final steps report 8 output bytes, attribute peeks find nothing and
 * compares never match. Sign can block on the key's latch, and wrapKey counts its calls.
 * makeScriptedKey attaches this one class to a new key, and the class's destruct undoes it.
 */
#include "ScriptedKey.h"

#include "pkcs11/framework/P11AttrObj.h"

namespace testp11 {
namespace {

// The cast holds only for objects whose header carries kClass, as makeScriptedKey sets it.
ScriptedKey* key(P11Obj* obj) { return static_cast<ScriptedKey*>(obj); }

CK_RV answerOf(P11Obj* obj) { return key(obj)->answer; }

// Built once; every slot left unassigned stays null from the value-initialised `c{}`.
const P11ObjClass kClass = [] {
    P11ObjClass c{};
    c.name = "ScriptedKey";
    c.destruct = [](P11Obj** obj) {
        P11Obj_finiHeader(*obj);
        delete key(*obj);
        *obj = nullptr;
        return CKR_OK;
    };
    c.peekAttribute = [](P11Obj*, CK_ATTRIBUTE_TYPE, CK_ATTRIBUTE** a) {
        *a = nullptr;
        return CKR_OK;
    };
    c.compare = [](P11Obj*, CK_ATTRIBUTE*, CK_BBOOL* equal) {
        *equal = CK_FALSE;
        return CKR_OK;
    };
    const P11ObjInitOp init = [](P11Obj* o, P11Session*, CK_MECHANISM*) { return answerOf(o); };
    const P11ObjDataOp data = [](P11Obj* o, P11Session*, CK_BYTE*, CK_ULONG, CK_BYTE*, CK_ULONG* outLen) {
        *outLen = 8;
        return answerOf(o);
    };
    const P11ObjFinalOp final = [](P11Obj* o, P11Session*, CK_BYTE*, CK_ULONG* outLen) {
        *outLen = 8;
        return answerOf(o);
    };
    const P11ObjUpdateOp update = [](P11Obj* o, P11Session*, CK_BYTE*, CK_ULONG) { return answerOf(o); };
    c.encryptInit = c.decryptInit = c.signInit = c.signRecoverInit = c.verifyInit = c.verifyRecoverInit = init;
    c.encrypt = c.encryptUpdate = c.decrypt = c.decryptUpdate = c.signRecover = c.verifyRecover = data;
    c.encryptFinal = c.decryptFinal = c.signFinal = final;
    c.signUpdate = c.verifyUpdate = c.verifyFinal = update;
    c.sign = [](P11Obj* o, P11Session*, CK_BYTE*, CK_ULONG, CK_BYTE*, CK_ULONG* outLen) {
        // Blocks here until the test calls release(), after signalling entered.
        if (key(o)->signLatch)
            key(o)->signLatch->enterAndWait();
        *outLen = 8;
        return answerOf(o);
    };
    c.verify = [](P11Obj* o, P11Session*, CK_BYTE*, CK_ULONG, CK_BYTE*, CK_ULONG) { return answerOf(o); };
    c.wrapKey = [](P11Obj* o, P11Session*, CK_MECHANISM*, P11Obj*, CK_BYTE*, CK_ULONG*) {
        // Counted before answering, so refused wraps count too.
        ++key(o)->wraps;
        return answerOf(o);
    };
    return c;
}();

} // namespace

const P11ObjClass* scriptedKeyClass() { return &kClass; }

ScriptedKey* makeScriptedKey()
{
    auto* k = new ScriptedKey;
    P11Obj_initHeader(k, &kClass, nullptr);
    return k;
}

} // namespace testp11
