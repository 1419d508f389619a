// Slot and token management (PKCS#11 v2.20 section 11.5). The module has one slot, 0, whose token is always
// present. PINs are passed on unchanged and never traced.
#include "pkcs11/framework/P11Session.h"
#include "pkcs11/framework/P11Token.h"
#include "pkcs11/token/Torvi_p11entry.h"

using namespace p11entry;

TORVI_P11_EXPORT CK_RV C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount)
{
    return run(
        __func__,
        [&] {
            QOZ_TRACE_CALL(TraceBool, 4, "tokenPresent = %s", tokenPresent);
            QOZ_TRACE(4, "pSlotList = %p, pulCount = %p", static_cast<void*>(pSlotList), static_cast<void*>(pulCount));
        },
        [&] {
            return withLibrary([&](P11Token* token) {
                // pulCount is required in every case, since the count is always written back
                // through it.
                if (pulCount == nullptr)
                    return CKR_ARGUMENTS_BAD;
                // Without tokenPresent the one slot is always counted; only the exact value
                // CK_TRUE asks the token whether it is present, and an absent token then makes
                // count 0.
                CK_ULONG count = 1;
                if (tokenPresent == CK_TRUE) {
                    CK_BBOOL present = CK_FALSE;
                    const CK_RV rv = P11Token_isPresent(token, &present);
                    if (rv != CKR_OK)
                        return rv;
                    count = present ? 1 : 0;
                }
                if (pSlotList != nullptr) {
                    // Length protocol: a list shorter than count gets the needed size and
                    // CKR_BUFFER_TOO_SMALL, e.g. *pulCount 0 with count 1 returns 1 and the error
                    // with nothing written; a null pSlotList skips this and only reports the
                    // count.
                    if (*pulCount < count) {
                        *pulCount = count;
                        return CKR_BUFFER_TOO_SMALL;
                    }
                    if (count == 1)
                        pSlotList[0] = kSlotID;
                }
                *pulCount = count;
                return CKR_OK;
            });
        },
        [&] {
            QOZ_TRACE(4, "*pulCount = %lu", *pulCount);
            // The slot ID is traced only when a list was given and the count is not zero.
            if (*pulCount != 0 && pSlotList != nullptr)
                QOZ_TRACE(4, "*pSlotList[0] = %lu", pSlotList[0]);
        });
}

TORVI_P11_EXPORT CK_RV C_GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo)
{
    return run(
        __func__, [&] { QOZ_TRACE(4, "slotID = %lu, pInfo = %p", slotID, static_cast<void*>(pInfo)); },
        [&] {
            // The slot and the output pointer go to withSlotOutput together; the token fills
            // pInfo.
            return withSlotOutput(slotID, pInfo, [&](P11Token* token) { return P11Token_getSlotInfo(token, pInfo); });
        },
        [&] { QOZ_TRACE_CALL(TraceSlotInfo, 4, "pInfo", pInfo); });
}

TORVI_P11_EXPORT CK_RV C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo)
{
    return run(
        __func__, [&] { QOZ_TRACE(4, "slotID = %lu, pInfo = %p", slotID, static_cast<void*>(pInfo)); },
        [&] {
            return withSlotOutput(slotID, pInfo, [&](P11Token* token) { return P11Token_getTokenInfo(token, pInfo); });
        },
        [&] { QOZ_TRACE_CALL(TraceTokenInfo, 4, "pInfo", pInfo); });
}

// The token of slot 0 is always present, so no event ever comes; the call never blocks.
TORVI_P11_EXPORT CK_RV C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR pSlot, CK_VOID_PTR pReserved)
{
    // Goes through withLibrary, not withSlot, since no slot ID is passed in; pReserved is traced
    // but not passed to the token.
    return run(
        __func__,
        [&] { QOZ_TRACE(4, "flags = %lu, pSlot = %p, pReserved = %p", flags, static_cast<void*>(pSlot), pReserved); },
        [&] { return withLibrary([&](P11Token* token) { return P11Token_waitForSlotEvent(token, flags, pSlot); }); });
}

TORVI_P11_EXPORT CK_RV C_GetMechanismList(CK_SLOT_ID slotID, CK_MECHANISM_TYPE_PTR pMechanismList,
                                          CK_ULONG_PTR pulCount)
{
    return run(
        __func__,
        [&] {
            QOZ_TRACE(4, "slotID = %lu, pMechanismList = %p, pulCount = %p", slotID,
                      static_cast<void*>(pMechanismList), static_cast<void*>(pulCount));
        },
        [&] {
            // pulCount, not the list, is the output handed to withSlotOutput, since pMechanismList
            // may be null when the caller only asks for the count.
            return withSlotOutput(slotID, pulCount, [&](P11Token* token) {
                return P11Token_getMechanismList(token, pMechanismList, pulCount);
            });
        },
        [&] {
            // Traces *pulCount mechanism types, and only when a list was given.
            if (pMechanismList != nullptr)
                QOZ_TRACE_CALL(TraceMechanismTypes, 4, "pMechanismList", pMechanismList, *pulCount);
        });
}

TORVI_P11_EXPORT CK_RV C_GetMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR pInfo)
{
    return run(
        __func__,
        [&] { QOZ_TRACE(4, "slotID = %lu, type = %lu, pInfo = %p", slotID, type, static_cast<void*>(pInfo)); },
        [&] {
            // type is passed on unchecked; P11Token_getMechanismInfo decides what an unknown
            // mechanism returns.
            return withSlotOutput(slotID, pInfo,
                             [&](P11Token* token) { return P11Token_getMechanismInfo(token, type, pInfo); });
        },
        [&] { QOZ_TRACE_CALL(TraceMechInfo, 4, "pInfo", pInfo); });
}

TORVI_P11_EXPORT CK_RV C_InitToken(CK_SLOT_ID slotID, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen, CK_UTF8CHAR_PTR pLabel)
{
    return run(
        __func__,
        [&] {
            QOZ_TRACE(4, "slotID = %lu, pLabel = %p", slotID, static_cast<void*>(pLabel));
            // The label is traced as a fixed 32 bytes, the size of a PKCS#11 token label, which
            // has no terminating NUL.
            if (pLabel != nullptr)
                QOZ_TRACE_CALL(TraceData, 4, "*pLabel = %s, length of label = %lu", pLabel, 32);
        },
        [&] {
            return withSlot(slotID, [&](P11Token* token) {
                // The label and PIN are checked inside the slot callback, after withSlot has taken
                // slotID; a null label or a PIN that missing rejects gives CKR_ARGUMENTS_BAD.
                if (pLabel == nullptr || missing(pPin, ulPinLen))
                    return CKR_ARGUMENTS_BAD;
                return P11Token_initToken(token, pPin, ulPinLen, pLabel);
            });
        });
}

TORVI_P11_EXPORT CK_RV C_InitPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen)
{
    return run(__func__, [&] { traceSession(hSession); }, [&] {
        return withSession(hSession, [&](P11Session* session) {
            // Only the PIN buffer is checked here; everything else is left to P11Session_initPIN.
            return missing(pPin, ulPinLen) ? CKR_ARGUMENTS_BAD : P11Session_initPIN(session, pPin, ulPinLen);
        });
    });
}

TORVI_P11_EXPORT CK_RV C_SetPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pOldPin, CK_ULONG ulOldLen,
                                CK_UTF8CHAR_PTR pNewPin, CK_ULONG ulNewLen)
{
    return run(__func__, [&] { traceSession(hSession); }, [&] {
        return withSession(hSession, [&](P11Session* session) {
            // Both PINs are checked before the session call, so neither is passed on if either is
            // missing.
            if (missing(pOldPin, ulOldLen) || missing(pNewPin, ulNewLen))
                return CKR_ARGUMENTS_BAD;
            return P11Session_setPIN(session, pOldPin, ulOldLen, pNewPin, ulNewLen);
        });
    });
}
