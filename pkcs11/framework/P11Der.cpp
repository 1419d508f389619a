// DER of key material. Writers run their content twice: once to measure (no output), once to write, so
// that every header knows its content's length without a temporary buffer.
#include "pkcs11/framework/P11Der.h"

#include <cstring>

namespace {

// DER tags written and read here; 0x30 is SEQUENCE with its constructed bit set.
constexpr CK_BYTE kTagInteger = 0x02;
constexpr CK_BYTE kTagOctetString = 0x04;
constexpr CK_BYTE kTagNull = 0x05;
constexpr CK_BYTE kTagOid = 0x06;
constexpr CK_BYTE kTagSequence = 0x30;

// Object identifiers' content octets.
constexpr CK_BYTE kRsaEncryption[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
constexpr CK_BYTE kIdDsa[] = {0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x01};
constexpr CK_BYTE kDhKeyAgreement[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x03, 0x01};
// length2ber refuses anything larger, so a long-form header is at most 0x84 plus four octets. That
// is five bytes, which is exactly the scratch buffer in putLength.
constexpr CK_ULONG kMaxLength = 0xFFFFFFFFu; // four length octets

// Output of a writer: counts always, copies only when it has a buffer.
class Sink {
public:
    explicit Sink(CK_BYTE* out) : out_(out) {}
    void put(const CK_BYTE* bytes, CK_ULONG length)
    {
        // The copy offset is the running size, so puts append. The buffer must already hold the
        // measured size, which write checks before the copying pass.
        if (out_ != nullptr && length != 0)
            std::memcpy(out_ + size_, bytes, length);
        size_ += length;
    }
    void put(CK_BYTE byte) { put(&byte, 1); }
    CK_ULONG size() const { return size_; }

private:
    CK_BYTE* out_;
    CK_ULONG size_ = 0;
};

// Encodes a header length through length2ber. Below 128 it is a single octet; 300 becomes 82 01
// 2C.
void putLength(Sink& sink, CK_ULONG length)
{
    CK_BYTE bytes[5];
    CK_ULONG count = sizeof bytes;
    length2ber(length, bytes, &count);
    sink.put(bytes, count);
}

// tag, length, content; content(Sink&) writes the content.
template <typename Content> void putTlv(Sink& sink, CK_BYTE tag, Content content)
{
    // Every level calls its content twice (measure, then write), so content nested d levels deep
    // runs about 2^d times.
    Sink measure(nullptr);
    content(measure);
    sink.put(tag);
    putLength(sink, measure.size());
    content(sink);
}

void putInteger(Sink& sink, const CK_BYTE* magnitude, CK_ULONG length)
{
    static const CK_BYTE kZero = 0;
    putTlv(sink, kTagInteger, [&](Sink& s) {
        // A leading 0x00 keeps the INTEGER non-negative when the top bit is set, so 80 becomes 02
        // 02 00 80. An empty magnitude becomes 02 01 00, the encoding of zero.
        if (length == 0 || (magnitude[0] & 0x80) != 0)
            s.put(kZero);
        s.put(magnitude, length);
    });
}

void putInteger(Sink& sink, const CK_ATTRIBUTE& value)
{
    putInteger(sink, static_cast<const CK_BYTE*>(value.pValue), value.ulValueLen);
}

// Writes the minimal big-endian magnitude. 65537 counts three octets 01 00 01 and gives 02 03 01
// 00 01; 0 counts none and gives 02 01 00.
void putUlong(Sink& sink, CK_ULONG value)
{
    CK_BYTE bytes[sizeof(CK_ULONG)];
    CK_ULONG count = 0;
    for (CK_ULONG v = value; v != 0; v >>= 8)
        ++count;
    for (CK_ULONG i = 0; i < count; ++i)
        bytes[i] = static_cast<CK_BYTE>(value >> (8 * (count - 1 - i)));
    putInteger(sink, bytes, count);
}

// The OID's length is known up front, so its element is written directly without putTlv's
// measuring pass.
void putAlgorithm(Sink& sink, const CK_BYTE* oid, CK_ULONG oidLength)
{
    sink.put(kTagOid);
    putLength(sink, oidLength);
    sink.put(oid, oidLength);
}

// A null pValue passes only with length 0 and is then written as INTEGER 0; a null array is
// refused.
bool valuesUsable(const CK_ATTRIBUTE* values, int count)
{
    if (values == nullptr)
        return false;
    for (int i = 0; i < count; ++i) {
        if (values[i].pValue == nullptr && values[i].ulValueLen != 0)
            return false;
    }
    return true;
}

// Runs a writer: the length on a null output, else the encoding.
template <typename Content> int write(CK_BYTE* out, CK_ULONG* outLength, Content content)
{
    // A buffer smaller than the measured size is refused without storing the needed length. The
    // caller learns that length only from a call with a null out.
    if (outLength == nullptr)
        return 1;
    Sink measure(nullptr);
    content(measure);
    if (out != nullptr) {
        if (*outLength < measure.size())
            return 1;
        Sink sink(out);
        content(sink);
    }
    *outLength = measure.size();
    return 0;
}

// Version 0 (02 01 00), then the eight values in array order.
void putRsaPrivateKey(Sink& sink, const CK_ATTRIBUTE* values)
{
    putTlv(sink, kTagSequence, [&](Sink& s) {
        putUlong(s, 0);
        for (int i = 0; i < kP11RsaPrivateKeyValues; ++i)
            putInteger(s, values[i]);
    });
}

// ---- reading ----

// A cursor over DER input.
class Reader {
public:
    Reader(const CK_BYTE* data, CK_ULONG length) : data_(data), left_(length) {}
    bool atEnd() const { return left_ == 0; }
    const CK_BYTE* position() const { return data_; }
    CK_ULONG left() const { return left_; }

    // The element with that tag: its content and the reader moved past it.
    bool element(CK_BYTE tag, Reader* content)
    {
        // ber2length gets the input after the tag and refuses a length that runs past it. The
        // content and the skip below therefore stay inside the input; a tag with no length octet
        // fails the left_ < 2 check.
        if (left_ < 2 || data_[0] != tag)
            return false;
        CK_ULONG length = 0;
        CK_ULONG consumed = 0;
        if (ber2length(data_ + 1, left_ - 1, &length, &consumed) != 0)
            return false;
        *content = Reader(data_ + 1 + consumed, length);
        skip(1 + consumed + length);
        return true;
    }
    void skip(CK_ULONG count)
    {
        data_ += count;
        left_ -= count;
    }

private:
    const CK_BYTE* data_;
    CK_ULONG left_;
};

// An INTEGER into a value: its length always, its magnitude when the value has a buffer.
bool readInteger(Reader& reader, CK_ATTRIBUTE* value)
{
    CK_ULONG consumed = 0;
    // A null pValue gives zero room and no buffer, so ber2bigint only reports the length. If a
    // buffer is too small the call fails and value->ulValueLen is left as it was.
    CK_ULONG room = value->pValue == nullptr ? 0 : value->ulValueLen;
    CK_BYTE* buffer = static_cast<CK_BYTE*>(value->pValue);
    if (ber2bigint(reader.position(), reader.left(), buffer, &room, &consumed) != 0)
        return false;
    value->ulValueLen = room;
    reader.skip(consumed);
    return true;
}

// The version INTEGER of the key structures: one octet long (any value) or beginning with 0x00.
bool readVersion(Reader& reader)
{
    Reader content(nullptr, 0);
    if (!reader.element(kTagInteger, &content) || content.atEnd())
        return false;
    // For example, 02 01 05 and 02 02 00 01 pass, but 02 02 01 00 fails.
    return content.left() == 1 || content.position()[0] == 0x00;
}

bool readAlgorithm(Reader& algorithm, const CK_BYTE* oid, CK_ULONG oidLength)
{
    Reader identifier(nullptr, 0);
    // The OID must match in length and byte for byte; the reader is left just past it.
    return algorithm.element(kTagOid, &identifier) && identifier.left() == oidLength &&
           std::memcmp(identifier.position(), oid, oidLength) == 0;
}

bool readRsaPrivateKey(Reader reader, CK_ATTRIBUTE* values)
{
    Reader key(nullptr, 0);
    // The SEQUENCE must fill the input exactly. Its version and eight INTEGERs must in turn fill
    // the SEQUENCE, and each value is read as a length or filled according to its pValue.
    if (!reader.element(kTagSequence, &key) || !reader.atEnd() || !readVersion(key))
        return false;
    for (int i = 0; i < kP11RsaPrivateKeyValues; ++i) {
        if (!readInteger(key, &values[i]))
            return false;
    }
    return key.atEnd();
}

// PrivateKeyInfo's outer SEQUENCE, version and algorithm; `algorithm` is left at the parameters.
bool readInfoHead(const CK_BYTE* der, CK_ULONG length, const CK_BYTE* oid, CK_ULONG oidLength, Reader* info,
                  Reader* algorithm)
{
    if (der == nullptr)
        return false;
    // The outer SEQUENCE must span the whole input; info ends up at the element after the
    // AlgorithmIdentifier.
    Reader outer(der, length);
    return outer.element(kTagSequence, info) && outer.atEnd() && readVersion(*info) &&
           info->element(kTagSequence, algorithm) && readAlgorithm(*algorithm, oid, oidLength);
}

} // namespace

int length2ber(CK_ULONG length, CK_BYTE* out, CK_ULONG* outLength)
{
    if (outLength == nullptr || length > kMaxLength)
        return 1;
    // count is the number of bytes in the length. 0x7F needs one octet, 0x80 needs 81 80, and
    // 0x10000 needs 83 01 00 00; a null out stores only the count.
    CK_ULONG count = 0;
    for (CK_ULONG l = length; l != 0; l >>= 8)
        ++count;
    const CK_ULONG needed = length < 0x80 ? 1 : 1 + count;
    if (out != nullptr) {
        if (*outLength < needed)
            return 1;
        if (length < 0x80) {
            out[0] = static_cast<CK_BYTE>(length);
        } else {
            out[0] = static_cast<CK_BYTE>(0x80 + count);
            for (CK_ULONG i = 0; i < count; ++i)
                out[1 + i] = static_cast<CK_BYTE>(length >> (8 * (count - 1 - i)));
        }
    }
    *outLength = needed;
    return 0;
}

int ber2length(const CK_BYTE* in, CK_ULONG inLength, CK_ULONG* length, CK_ULONG* consumed)
{
    if (in == nullptr || length == nullptr || consumed == nullptr || inLength == 0)
        return 1;
    CK_ULONG value = 0;
    CK_ULONG octets = 1;
    if (in[0] < 0x80) {
        value = in[0];
    } else {
        const CK_ULONG count = in[0] & 0x7F;
        // In long form the low bits count the following octets. 0x80 (count 0) and counts above 4
        // are refused, and the octets must be present; 82 01 00 gives length 256 with 3 octets
        // consumed.
        if (count == 0 || count > 4 || count > inLength - 1)
            return 1;
        for (CK_ULONG i = 0; i < count; ++i)
            value = (value << 8) | in[1 + i];
        octets += count;
    }
    // Here octets is never more than inLength, so the subtraction cannot wrap, and the content
    // must fit after the length octets.
    if (value > inLength - octets)
        return 1;
    *length = value;
    *consumed = octets;
    return 0;
}

int bigint2ber(const CK_BYTE* magnitude, CK_ULONG magnitudeLength, CK_BYTE* out, CK_ULONG* outLength)
{
    if (magnitude == nullptr && magnitudeLength != 0)
        return 1;
    return write(out, outLength, [&](Sink& s) { putInteger(s, magnitude, magnitudeLength); });
}

int ber2bigint(const CK_BYTE* in, CK_ULONG inLength, CK_BYTE* magnitude, CK_ULONG* magnitudeLength,
               CK_ULONG* consumed)
{
    if (in == nullptr || magnitudeLength == nullptr || consumed == nullptr)
        return 1;
    Reader reader(in, inLength);
    Reader content(nullptr, 0);
    // An empty INTEGER is refused, and so is one whose first content octet has its top bit set (a
    // negative one).
    if (!reader.element(kTagInteger, &content) || content.atEnd() || (content.position()[0] & 0x80) != 0)
        return 1;
    if (content.position()[0] == 0x00)
        content.skip(1); // INTEGER 0 too: its magnitude is empty, which the writer turns back into 02 01 00
    // The length is stored before the room check, so a refused call still reports the needed size.
    // consumed covers the tag, the length octets and the content.
    const CK_ULONG room = *magnitudeLength;
    *magnitudeLength = content.left();
    *consumed = inLength - reader.left();
    if (magnitude != nullptr) {
        if (room < content.left())
            return 1;
        std::memcpy(magnitude, content.position(), content.left());
    }
    return 0;
}

int ulong2ber(CK_ULONG value, CK_BYTE* out, CK_ULONG* outLength)
{
    return write(out, outLength, [&](Sink& s) { putUlong(s, value); });
}

int ber2ulong(const CK_BYTE* in, CK_ULONG inLength, CK_ULONG* value, CK_ULONG* consumed)
{
    if (value == nullptr)
        return 1;
    // Four octets of room make ber2bigint refuse larger magnitudes. 02 05 00 FF FF FF FF yields
    // 4294967295, and 02 01 00 yields 0.
    CK_BYTE magnitude[4];
    CK_ULONG length = sizeof magnitude;
    if (ber2bigint(in, inLength, magnitude, &length, consumed) != 0)
        return 1;
    CK_ULONG result = 0;
    for (CK_ULONG i = 0; i < length; ++i)
        result = (result << 8) | magnitude[i];
    *value = result;
    return 0;
}

int ber2rsa_publickey(const CK_BYTE* der, CK_ULONG* length, CK_BYTE* modulus, CK_ULONG* modulusLength,
                      CK_BYTE* exponent, CK_ULONG* exponentLength)
{
    if (der == nullptr || length == nullptr || modulusLength == nullptr || exponentLength == nullptr)
        return 1;
    Reader outer(der, *length);
    Reader key(nullptr, 0);
    if (!outer.element(kTagSequence, &key))
        return 1;
    // The caller's lengths are the room, so null buffers give lengths only. The SEQUENCE must hold
    // exactly two INTEGERs.
    CK_ATTRIBUTE values[2] = {{0, modulus, *modulusLength}, {0, exponent, *exponentLength}};
    if (!readInteger(key, &values[0]) || !readInteger(key, &values[1]) || !key.atEnd())
        return 1;
    *modulusLength = values[0].ulValueLen;
    *exponentLength = values[1].ulValueLen;
    *length -= outer.left();
    return 0;
}

int rsa_privatekey2ber(const CK_ATTRIBUTE* values, CK_BYTE* out, CK_ULONG* outLength)
{
    if (!valuesUsable(values, kP11RsaPrivateKeyValues))
        return 1;
    return write(out, outLength, [&](Sink& s) { putRsaPrivateKey(s, values); });
}

int ber2rsa_privatekey(const CK_BYTE* der, CK_ULONG length, CK_ATTRIBUTE* values)
{
    if (der == nullptr || values == nullptr)
        return 1;
    // The input must be exactly one RSAPrivateKey; trailing bytes are refused.
    return readRsaPrivateKey(Reader(der, length), values) ? 0 : 1;
}

int rsa_privatekeyinfo2ber(const CK_ATTRIBUTE* values, CK_BYTE* out, CK_ULONG* outLength)
{
    if (!valuesUsable(values, kP11RsaPrivateKeyValues))
        return 1;
    // Writes SEQUENCE { version 0, SEQUENCE { OID, NULL }, OCTET STRING { RSAPrivateKey } }. The
    // NULL goes out as the two raw bytes 05 00.
    return write(out, outLength, [&](Sink& s) {
        putTlv(s, kTagSequence, [&](Sink& info) {
            putUlong(info, 0);
            putTlv(info, kTagSequence, [&](Sink& algorithm) {
                putAlgorithm(algorithm, kRsaEncryption, sizeof kRsaEncryption);
                algorithm.put(kTagNull);
                algorithm.put(static_cast<CK_BYTE>(0));
            });
            putTlv(info, kTagOctetString, [&](Sink& octets) { putRsaPrivateKey(octets, values); });
        });
    });
}

int ber2rsa_privatekeyinfo(const CK_BYTE* der, CK_ULONG length, CK_ATTRIBUTE* values)
{
    Reader info(nullptr, 0);
    Reader algorithm(nullptr, 0);
    Reader parameters(nullptr, 0);
    Reader octets(nullptr, 0);
    // The AlgorithmIdentifier may hold only the OID and an empty NULL. The OCTET STRING must be
    // the last element of the info.
    if (values == nullptr ||
        !readInfoHead(der, length, kRsaEncryption, sizeof kRsaEncryption, &info, &algorithm) ||
        !algorithm.element(kTagNull, &parameters) || !parameters.atEnd() || !algorithm.atEnd() ||
        !info.element(kTagOctetString, &octets) || !info.atEnd())
        return 1;
    return readRsaPrivateKey(octets, values) ? 0 : 1;
}

int dsa_privatekeyinfo2ber(const CK_ATTRIBUTE* values, CK_BYTE* out, CK_ULONG* outLength)
{
    if (!valuesUsable(values, kP11DsaPrivateKeyValues))
        return 1;
    // Writes SEQUENCE { version 0, SEQUENCE { OID, SEQUENCE { p, q, g } }, INTEGER x }.
    return write(out, outLength, [&](Sink& s) {
        putTlv(s, kTagSequence, [&](Sink& info) {
            putUlong(info, 0);
            putTlv(info, kTagSequence, [&](Sink& algorithm) {
                putAlgorithm(algorithm, kIdDsa, sizeof kIdDsa);
                putTlv(algorithm, kTagSequence, [&](Sink& pqg) {
                    for (int i = 0; i < 3; ++i)
                        putInteger(pqg, values[i]);
                });
            });
            putInteger(info, values[3]);
        });
    });
}

int ber2dsa_privatekeyinfo(const CK_BYTE* der, CK_ULONG length, CK_ATTRIBUTE* values)
{
    Reader info(nullptr, 0);
    Reader algorithm(nullptr, 0);
    Reader pqg(nullptr, 0);
    // The parameters SEQUENCE must be the only element after the OID and hold exactly p, q and g.
    // x must be the last element of the info.
    if (values == nullptr || !readInfoHead(der, length, kIdDsa, sizeof kIdDsa, &info, &algorithm) ||
        !algorithm.element(kTagSequence, &pqg) || !algorithm.atEnd())
        return 1;
    for (int i = 0; i < 3; ++i) {
        if (!readInteger(pqg, &values[i]))
            return 1;
    }
    return pqg.atEnd() && readInteger(info, &values[3]) && info.atEnd() ? 0 : 1;
}

int dh_privatekeyinfo2ber(const CK_ATTRIBUTE* values, CK_ULONG valueBits, CK_BYTE* out, CK_ULONG* outLength)
{
    if (!valuesUsable(values, kP11DhPrivateKeyValues))
        return 1;
    return write(out, outLength, [&](Sink& s) {
        putTlv(s, kTagSequence, [&](Sink& info) {
            putUlong(info, 0);
            putTlv(info, kTagSequence, [&](Sink& algorithm) {
                putAlgorithm(algorithm, kDhKeyAgreement, sizeof kDhKeyAgreement);
                putTlv(algorithm, kTagSequence, [&](Sink& parameters) {
                    putInteger(parameters, values[0]);
                    putInteger(parameters, values[1]);
                    // A zero bit length is left out, and ber2dh_privatekeyinfo reads its absence
                    // back as 0.
                    if (valueBits != 0)
                        putUlong(parameters, valueBits);
                });
            });
            putInteger(info, values[2]);
        });
    });
}

int ber2dh_privatekeyinfo(const CK_BYTE* der, CK_ULONG length, CK_ATTRIBUTE* values, CK_ULONG* valueBits)
{
    Reader info(nullptr, 0);
    Reader algorithm(nullptr, 0);
    Reader parameters(nullptr, 0);
    if (values == nullptr || valueBits == nullptr ||
        !readInfoHead(der, length, kDhKeyAgreement, sizeof kDhKeyAgreement, &info, &algorithm) ||
        !algorithm.element(kTagSequence, &parameters) || !algorithm.atEnd() ||
        !readInteger(parameters, &values[0]) || !readInteger(parameters, &values[1]))
        return 1;
    CK_ULONG bits = 0;
    // An optional third parameter is the bit length. It is decoded with ber2ulong, so it is
    // limited to four magnitude octets, and anything after it is refused.
    if (!parameters.atEnd()) {
        CK_ULONG consumed = 0;
        if (ber2ulong(parameters.position(), parameters.left(), &bits, &consumed) != 0)
            return 1;
        parameters.skip(consumed);
    }
    if (!parameters.atEnd() || !readInteger(info, &values[2]) || !info.atEnd())
        return 1;
    *valueBits = bits;
    return 0;
}
