/*
 * Turns PKCS#11 values (attributes, object handles, token and session info, byte buffers) into
 * text and writes it to a trace sink. The sink is a replacement set through Qoz_TraceSetSink if
 * there is one, otherwise the log manager's logger. Byte dumps check admission first, using the
 * enabled flag and maxLevel set by Qoz_Trace_Init, a level between 1 and 4, and the sink's own
 * admits. Attribute values marked secret in the schema are shown only by their length. Object
 * descriptions borrow the token from a registered lender and look up the object's label or ID.
 */
#include "pkcs11/framework/Torvi_p11trace.h"

#include <QByteArray>
#include <QStringList>

#include <atomic>
#include <cstdarg>
#include <mutex>

#include "pkcs11/framework/P11AttributeSchema.h"
#include "pkcs11/framework/P11Mutex.h"
#include "pkcs11/framework/P11Obj.h"
#include "pkcs11/framework/P11Token.h"

// The log manager's trace logger behind the sink interface, and its set-up from the configuration.
P11TraceSink* Qoz_TraceLoggerSink();
void Qoz_TraceStartLogging();

namespace {

// Holds the enabled flag and maximum level that admitted checks. Qoz_Trace_Init sets both.
P11TraceContext traceContext;
using p11trace_detail::replacementSink;
// Atomic so that tracing threads read a whole pointer while another thread registers a lender.
std::atomic<const P11TraceTokenLender*> tokenLender{nullptr};

// Caps hex dumps: for 300 bytes, the first 256 are shown followed by "...", while %u still prints
// 300.
constexpr CK_ULONG kMaxHexBytes = 256;

// A replacement sink takes precedence over the log manager's logger.
P11TraceSink* sink()
{
    P11TraceSink* replacement = replacementSink.load();
    return replacement ? replacement : Qoz_TraceLoggerSink();
}

bool admitted(int32_t enabled, int32_t maxLevel, int level)
{
    P11TraceSink* s = sink();
    // All five conditions must hold: level 0 or 5 is always refused, and so is a level above
    // maxLevel.
    return enabled != 0 && level >= 1 && level <= 4 && level <= maxLevel && s != nullptr && s->admits(level);
}

QString vformat(const char* format, va_list args)
{
    return QString::vasprintf(format, args);
}

// Fills a format whose conversions are one %s and, optionally, one %u (the length), in either order.
QString fillTextAndLength(const char* format, const QString& text, CK_ULONG length)
{
    QString result;
    const QString f = QString::fromUtf8(format);
    for (int i = 0; i < f.size(); ++i) {
        // "%%" becomes a single '%'. Any other conversion, and a trailing lone '%', is copied
        // unchanged. For example, "data[%u] = %s" with text "AB" and length 1 gives "data[1] =
        // AB".
        if (f[i] == QLatin1Char('%') && i + 1 < f.size()) {
            const QChar c = f[i + 1];
            if (c == QLatin1Char('s')) {
                result += text;
                ++i;
                continue;
            }
            if (c == QLatin1Char('u')) {
                result += QString::number(length);
                ++i;
                continue;
            }
            if (c == QLatin1Char('%')) {
                result += c;
                ++i;
                continue;
            }
        }
        result += f[i];
    }
    return result;
}

QString classToString(CK_ULONG value)
{
    static const struct {
        CK_ULONG value;
        const char* name;
    } kClasses[] = {
        {CKO_DATA, "CKO_DATA"}, {CKO_CERTIFICATE, "CKO_CERTIFICATE"}, {CKO_PUBLIC_KEY, "CKO_PUBLIC_KEY"},
        {CKO_PRIVATE_KEY, "CKO_PRIVATE_KEY"}, {CKO_SECRET_KEY, "CKO_SECRET_KEY"},
        {CKO_HW_FEATURE, "CKO_HW_FEATURE"}, {CKO_DOMAIN_PARAMETERS, "CKO_DOMAIN_PARAMETERS"},
        {CKO_VENDOR_DEFINED, "CKO_VENDOR_DEFINED"}, {CKO_NSS_CRL, "CKO_NSS_CRL"}, {CKO_NSS_SMIME, "CKO_NSS_SMIME"},
        {CKO_NSS_TRUST, "CKO_NSS_TRUST"}, {CKO_NSS_BUILTIN_ROOT_LIST, "CKO_NSS_BUILTIN_ROOT_LIST"},
        {CKO_NSS_NEWSLOT, "CKO_NSS_NEWSLOT"}, {CKO_NSS_DELSLOT, "CKO_NSS_DELSLOT"},
    };
    for (const auto& row : kClasses)
        if (row.value == value)
            return QString::fromLatin1(row.name);
    // An unlisted class is printed as its decimal value.
    return QString::number(value);
}

QString trustToString(CK_ULONG value)
{
    switch (value) {
    case CKT_NSS_TRUSTED:
    // A trusted delegator is printed as trusted.
    case CKT_NSS_TRUSTED_DELEGATOR:
        return QStringLiteral("CKT_NSS_TRUSTED");
    case CKT_NSS_UNTRUSTED:
        return QStringLiteral("CKT_NSS_UNTRUSTED");
    case CKT_NSS_MUST_VERIFY:
        return QStringLiteral("CKT_NSS_MUST_VERIFY");
    case CKT_NSS_TRUST_UNKNOWN:
        return QStringLiteral("CKT_NSS_TRUST_UNKNOWN");
    default:
        return QStringLiteral("unknown");
    }
}

// Values that may be key material never reach the log: only their length is printed.
QString valueText(const CK_ATTRIBUTE* a)
{
    const auto* bytes = static_cast<const CK_BYTE*>(a->pValue);
    const P11AttributeInfo* row = P11Attribute_find(a->type);
    // An attribute missing from the schema is treated as plain bytes and, having no row, is
    // printed in full as hex.
    const P11AttrValue kind = row ? row->value : P11AttrValue::bytes;
    switch (kind) {
    case P11AttrValue::objectClass:
    case P11AttrValue::keyType:
    case P11AttrValue::number:
    case P11AttrValue::trust: {
        // Numeric kinds need exactly sizeof(CK_ULONG) bytes. The value is copied with memcpy, so
        // the buffer needs no alignment.
        if (a->ulValueLen != sizeof(CK_ULONG))
            return QStringLiteral("bad length");
        CK_ULONG value = 0;
        std::memcpy(&value, bytes, sizeof value);
        if (kind == P11AttrValue::objectClass)
            return classToString(value);
        if (kind == P11AttrValue::keyType)
            return keyTypetoString(value);
        if (kind == P11AttrValue::number)
            return QString::number(value);
        return trustToString(value);
    }
    case P11AttrValue::flag:
        if (a->ulValueLen != sizeof(CK_BBOOL))
            return QStringLiteral("bad length");
        return bytes[0] ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case P11AttrValue::text:
        return QString::fromUtf8(reinterpret_cast<const char*>(bytes), static_cast<int>(a->ulValueLen));
    case P11AttrValue::bytes:
        break;
    }
    // Only byte-valued attributes reach here; a secret one shows its size and never its content.
    if (row != nullptr && row->secret)
        return QStringLiteral("(removed) (size:%1)").arg(a->ulValueLen);
    return toHex(QByteArray(reinterpret_cast<const char*>(bytes), static_cast<int>(a->ulValueLen)));
}

// Fixed-width PKCS#11 fields are not NUL-terminated, so all N bytes are read, including padding.
template <std::size_t N>
QString fieldText(const CK_UTF8CHAR (&field)[N], bool utf8)
{
    const auto* text = reinterpret_cast<const char*>(field);
    return utf8 ? QString::fromUtf8(text, N) : QString::fromLatin1(text, N);
}

QString versionText(const CK_VERSION& v)
{
    return QStringLiteral("%1.%2").arg(v.major).arg(v.minor);
}

} // namespace

// Exposes the context to other translation units; it points at traceContext for the whole run.
P11TraceContext* pP11TraceContext = &traceContext;
std::atomic<P11TraceSink*> p11trace_detail::replacementSink{nullptr};

namespace {
// Several threads may call C_Initialize at once; the set-up runs once at a time, and tracing threads only ever
// read the atomic context words.
std::mutex initMutex;
} // namespace

void Qoz_Trace_Init()
{
    std::lock_guard<std::mutex> lock(initMutex);
    Qoz_TraceStartLogging();
    // Any non-zero value enables tracing, and level 4 admits every level.
    traceContext.enabled = -1;
    traceContext.maxLevel = 4;
}

void Qoz_Trace_Exit() {}

// Lets a fork be bracketed so that it never happens while Qoz_Trace_Init holds initMutex.
void Qoz_TraceHoldForFork() { initMutex.lock(); }
void Qoz_TraceReleaseAfterFork() { initMutex.unlock(); }

bool p11trace_detail::admits(int level)
{
    return admitted(traceContext.enabled, traceContext.maxLevel, level);
}

// A null sink falls back to the log manager's logger.
void Qoz_TraceSetSink(P11TraceSink* s) { replacementSink = s; }
void Qoz_TraceSetTokenLender(const P11TraceTokenLender* lender) { tokenLender = lender; }

// Checks only the level range and the sink, not traceContext.enabled.
void Qoz_Trace(int level, const QString& text)
{
    P11TraceSink* s = sink();
    if (s != nullptr && level >= 1 && level <= 4 && s->admits(level))
        s->write(level, text);
}

// The three leading integers are ignored, and the text is formatted before any admission check.
void Qoz_Trace(int32_t, int32_t, int32_t, int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const QString text = vformat(format, args);
    va_end(args);
    Qoz_Trace(level, text);
}

void Qoz_TraceWithRv(int32_t, int32_t, int32_t, int level, const char* format, const char* functionName, CK_RV rv)
{
    Qoz_Trace(level, QString::asprintf(format, functionName, ckrToString(rv).toUtf8().constData()));
}

void Qoz_TraceBool(int32_t, int32_t, int32_t, int level, const char* format, CK_BBOOL value)
{
    Qoz_Trace(level, QString::asprintf(format, value ? "TRUE" : "FALSE"));
}

void Qoz_TraceBytes(int32_t, int32_t enabled, int32_t maxLevel, int level, const char* format, const void* data,
                    CK_ULONG length)
{
    // Checks admission first, so no hex is built for a message that would be dropped.
    if (!admitted(enabled, maxLevel, level))
        return;
    QString text = QStringLiteral("NULL");
    if (data != nullptr) {
        const CK_ULONG shown = length < kMaxHexBytes ? length : kMaxHexBytes;
        text = toHex(QByteArray(static_cast<const char*>(data), static_cast<int>(shown)));
        if (length > kMaxHexBytes)
            text += QStringLiteral("...");
    }
    Qoz_Trace(level, fillTextAndLength(format, text, length));
}

void Qoz_TraceSecureBytes(int32_t, int32_t enabled, int32_t maxLevel, int level, const char* format,
                          const void* data, CK_ULONG length)
{
    if (!admitted(enabled, maxLevel, level))
        return;
    // The content is never shown: only "(removed)", or "NULL" for a null pointer, plus the length.
    Qoz_Trace(level, fillTextAndLength(format, data ? QStringLiteral("(removed)") : QStringLiteral("NULL"), length));
}

void Qoz_TraceData(int32_t, int32_t, int32_t, int level, const char* format, const void* text, CK_ULONG length)
{
    // length is taken as given, with no cap, unlike Qoz_TraceBytes.
    const QString s = text ? QString::fromUtf8(static_cast<const char*>(text), static_cast<int>(length))
                           : QStringLiteral("NULL");
    Qoz_Trace(level, fillTextAndLength(format, s, length));
}

void Qoz_TraceAttributes(int32_t, int32_t, int32_t, int level, const char* prefix, const CK_ATTRIBUTE* attributes,
                         CK_ULONG count)
{
    const QString p = QString::fromUtf8(prefix);
    // The prefix is written once on its own and again as the head of the block. Only types and
    // sizes are listed, never values.
    Qoz_Trace(level, p);
    QString block = p + QLatin1Char('\n');
    for (CK_ULONG i = 0; attributes != nullptr && i < count; ++i)
        block += QStringLiteral("  %1 size: %2\n").arg(attributeTypeToString(attributes[i].type))
                     .arg(attributes[i].ulValueLen);
    Qoz_Trace(level, block);
}

void Qoz_TraceAttributeValues(int32_t, int32_t, int32_t, int level, const char* prefix,
                              const CK_ATTRIBUTE* attributes, CK_ULONG count)
{
    QString block = QString::fromUtf8(prefix) + QLatin1Char('\n');
    for (CK_ULONG i = 0; attributes != nullptr && i < count; ++i)
        block += QStringLiteral("  ") + attributeValueToString(&attributes[i]) + QLatin1Char('\n');
    Qoz_Trace(level, block);
}

void Qoz_TraceAttributeType(int32_t, int32_t, int32_t, int level, const char* prefix, CK_ATTRIBUTE_TYPE type)
{
    Qoz_Trace(level, QString::fromUtf8(prefix) + attributeTypeToString(type));
}

void Qoz_TraceObject(int32_t, int32_t, int32_t, int level, const char* prefix, CK_OBJECT_HANDLE handle)
{
    Qoz_Trace(level, QString::fromUtf8(prefix) + QLatin1Char(' ') + objectHandleToString(handle));
}

void Qoz_TraceObjects(int32_t, int32_t, int32_t, int level, const char* prefix, const CK_OBJECT_HANDLE* handles,
                      CK_ULONG count)
{
    QString text = QString::fromUtf8(prefix) + QStringLiteral(" = \n");
    for (CK_ULONG i = 0; handles != nullptr && i < count; ++i)
        text += QLatin1Char(' ') + objectHandleToString(handles[i]);
    Qoz_Trace(level, text);
}

void Qoz_TraceMechanism(int32_t, int32_t, int32_t, int level, const char* prefix, const CK_MECHANISM* mechanism)
{
    Qoz_Trace(level, QString::fromUtf8(prefix) + QLatin1Char(' ') +
                         (mechanism ? mechanismTypeToString(mechanism->mechanism) : QStringLiteral("NULL")));
}

void Qoz_TraceInfo(int32_t, int32_t, int32_t, int level, const char* prefix, const CK_INFO* info)
{
    // A null info writes nothing.
    if (info == nullptr)
        return;
    Qoz_Trace(level, QStringLiteral("%1->flags = %2, ->cryptokiVersion = %3, ->manufacturerID = %4\n"
                                    "  ->libraryVersion = %5, ->libraryDescription = %6")
                         .arg(QString::fromUtf8(prefix))
                         .arg(info->flags)
                         .arg(versionText(info->cryptokiVersion), fieldText(info->manufacturerID, true),
                              versionText(info->libraryVersion), fieldText(info->libraryDescription, true)));
}

void Qoz_TraceTokenInfo(int32_t, int32_t, int32_t, int level, const char* prefix, const CK_TOKEN_INFO* info)
{
    if (info == nullptr)
        return;
    QStringList lines;
    lines << QString::fromUtf8(prefix) + QStringLiteral("->label = ") + fieldText(info->label, true)
          << QStringLiteral("  ->manufacturerId = ") + fieldText(info->manufacturerID, true)
          << QStringLiteral("  ->model = ") + fieldText(info->model, true)
          << QStringLiteral("  ->serialNumber = ") + fieldText(info->serialNumber, false)
          << QStringLiteral("  ->flags = %1").arg(info->flags)
          << QStringLiteral("  ->ulMaxSessionCount = %1").arg(info->ulMaxSessionCount)
          << QStringLiteral("  ->ulSessionCount = %1").arg(info->ulSessionCount)
          << QStringLiteral("  ->ulMaxRwSessionCount = %1").arg(info->ulMaxRwSessionCount)
          << QStringLiteral("  ->ulMaxPinLen = %1").arg(info->ulMaxPinLen)
          << QStringLiteral("  ->ulMinPinLen = %1").arg(info->ulMinPinLen)
          << QStringLiteral("  ->ulTotalPublicMemory = %1").arg(info->ulTotalPublicMemory)
          << QStringLiteral("  ->ulFreePublicMemory = %1").arg(info->ulFreePublicMemory)
          << QStringLiteral("  ->ulTotalPrivateMemory = %1").arg(info->ulTotalPrivateMemory)
          << QStringLiteral("  ->ulFreePrivateMemory = %1").arg(info->ulFreePrivateMemory)
          << QStringLiteral("  ->hardwareVersion = ") + versionText(info->hardwareVersion)
          << QStringLiteral("  ->firmwareVersion = ") + versionText(info->firmwareVersion)
          << QStringLiteral("  ->utcTime = ") + fieldText(info->utcTime, false);
    Qoz_Trace(level, lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void Qoz_TraceSessionInfo(int32_t, int32_t, int32_t, int level, const char* prefix, const CK_SESSION_INFO* info)
{
    if (info == nullptr)
        return;
    Qoz_Trace(level, QStringLiteral("%1->slotId = %2, ->state = %3, ->flags = %4, ->ulDeviceError = %5")
                         .arg(QString::fromUtf8(prefix))
                         .arg(info->slotID)
                         .arg(info->state)
                         .arg(info->flags)
                         .arg(info->ulDeviceError));
}

void Qoz_TraceSlotInfo(int32_t, int32_t, int32_t, int, const char*, const CK_SLOT_INFO*) {}
void Qoz_TraceMechInfo(int32_t, int32_t, int32_t, int, const char*, const CK_MECHANISM_INFO*) {}
void Qoz_TraceMechanismTypes(int32_t, int32_t, int32_t, int, const char*, const CK_MECHANISM_TYPE*, CK_ULONG) {}

QString attributeValueToString(const CK_ATTRIBUTE* attribute)
{
    QString text = attributeTypeToString(attribute->type) + QLatin1Char(':');
    // A null pValue is a size query, so only the length is shown.
    if (attribute->pValue == nullptr)
        return text + QStringLiteral("NULL (size:%1)").arg(attribute->ulValueLen);
    // CK_UNAVAILABLE_INFORMATION marks an attribute whose value could not be read.
    if (attribute->ulValueLen == CK_UNAVAILABLE_INFORMATION)
        return text + QStringLiteral("error (size:-1)");
    return text + valueText(attribute);
}

namespace {

// The description of an object of `token` with that handle.
QString describeObject(P11Token* token, CK_OBJECT_HANDLE handle)
{
    const QString number = QString::number(handle);
    if (token == nullptr)
        return QStringLiteral("hObject=%1 (No token handle)").arg(number);
    P11Obj* obj = nullptr;
    // The lookup takes the token lock and the database lock itself.
    if (P11Token_objectHandleToPointer(token, handle, &obj) != CKR_OK || obj == nullptr)
        return QStringLiteral("hObject=%1 (Invalid handle)").arg(number);
    // The lookup's reference keeps the object alive; its attribute lock keeps the label steady while read.
    QString text = QStringLiteral("hObject=%1").arg(number);
    P11Mutex cookie = nullptr;
    if (P11Obj_lockAttributes(obj, &cookie) == CKR_OK) {
        CK_ATTRIBUTE* label = nullptr;
        CK_ATTRIBUTE* id = nullptr;
        P11Obj_peekAttribute(obj, CKA_LABEL, &label);
        P11Obj_peekAttribute(obj, CKA_ID, &id);
        if (label != nullptr && label->pValue != nullptr)
            text += QStringLiteral(" CKA_LABEL=\"%1\"")
                        .arg(QString::fromUtf8(static_cast<const char*>(label->pValue),
                                               static_cast<int>(label->ulValueLen)));
        else if (id != nullptr && id->pValue != nullptr)
            text += QStringLiteral(" CKA_ID=\"%1\"")
                        .arg(toHex(QByteArray(static_cast<const char*>(id->pValue),
                                              static_cast<int>(id->ulValueLen))));
        P11Obj_unlockAttributes(obj, &cookie);
    }
    P11Obj_release(obj);
    return text;
}

// The lender's token for the length of one description.
class TokenLoan {
public:
    // Members are initialised in declaration order (lender_, loan_, token_), so loan_ is already
    // null when lend writes to it.
    TokenLoan() : lender_(tokenLender.load()), token_(lender_ ? lender_->lend(&loan_) : nullptr) {}
    ~TokenLoan()
    {
        // The loan is handed back even if lend returned no token.
        if (lender_ != nullptr)
            lender_->giveBack(loan_);
    }
    TokenLoan(const TokenLoan&) = delete;
    TokenLoan& operator=(const TokenLoan&) = delete;
    P11Token* token() const { return token_; }

private:
    const P11TraceTokenLender* lender_;
    void* loan_ = nullptr;
    P11Token* token_;
};

} // namespace

QString objectHandleToString(CK_OBJECT_HANDLE handle)
{
    // The token is borrowed only for this one description and given back when loan goes out of
    // scope.
    const TokenLoan loan;
    return describeObject(loan.token(), handle);
}

QString toHex(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size() * 2);
    // Two uppercase digits per byte, high nibble first: 0x3A gives "3A".
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        text += nibbleToHex(b >> 4);
        text += nibbleToHex(b & 0x0F);
    }
    return text;
}

QString nibbleToHex(int nibble)
{
    // The mask keeps any int within the 16-character table.
    return QString(QLatin1Char("0123456789ABCDEF"[nibble & 0x0F]));
}
