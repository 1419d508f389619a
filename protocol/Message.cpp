/*
 * Turns received bytes into a Message. Parse reads a message in clear (an LE32 type, then DER),
 * and ParseEncrypted first opens an envelope with EncTrans. Both hand the SEQUENCE to ReadAsn1,
 * which fills a multimap from element tag to raw contents. The typed getters all go through
 * getSingleValue, so they share its first-arrival rule and its error. Every refusal is an
 * std::out_of_range, which fail logs with the source line; GetMessageType throws without logging.
 */
#include "protocol/Message.h"

#include "Asn1/Asn1Reader.h"
#include "cpp_modules/StringUtil.h"
#include "logging/SimpleLogManager.h"
#include "protocol/EncTrans.h"

#include <QDebug>

#include <stdexcept>

using Qoz::Torvi::Logging::ITorviLogger;
using Qoz::Torvi::Logging::SimpleLogManager;

namespace {

ITorviLogger* const logger = SimpleLogManager::GetInstance().GetLogger("protocol/Message.cpp");

constexpr size_t kTypeLength = 4;
constexpr int kSequenceTag = 0x30;
constexpr int kConstructedBit = 0x20;

// Logs under the caller's line number before throwing, so each refusal appears in the log and also
// reaches the caller as std::out_of_range.
[[noreturn]] void fail(int line, std::string const& text)
{
    logger->Error(line, text.c_str());
    throw std::out_of_range(text);
}

} // namespace

Message Message::Parse(ByteArray_constSlice const& data)
{
    if (data.size() <= 3)
        fail(__LINE__, "Message too short");
    Message message;
    // The type is the little-endian word at offset 0, and the DER reader starts right after it, at
    // kTypeLength.
    message.type_ = readLendianInt(data, 0);
    asn1::Asn1Reader reader(data, kTypeLength);
    message.ReadAsn1(reader);
    return message;
}

Message Message::ParseEncrypted(ByteArray_constSlice const& envelope, unsigned expectedSequenceNumber,
                                ByteArray_constSlice const& sessionKey)
{
    Message message;
    unsigned type = 0;
    // Decrypt reports the envelope's inner type through the reference, and the reader then runs
    // over the member copy of the decrypted bytes.
    message.plaintext = EncTrans::Decrypt(type, expectedSequenceNumber, envelope, sessionKey);
    message.type_ = type;
    asn1::Asn1Reader reader(message.plaintext);
    message.ReadAsn1(reader);
    return message;
}

unsigned Message::GetMessageType(ByteArray_constSlice const& data)
{
    if (data.size() <= 3)
        throw std::out_of_range("Message too short");
    return readLendianInt(data, 0);
}

void Message::ReadAsn1(asn1::Asn1Reader& reader)
{
    asn1::Asn1Reader sequence = reader.CheckTagAndGetSubReader(kSequenceTag);
    while (!sequence.IsEnd()) {
        int const tag = sequence.ReadTag();
        // A constructed element such as A1 03 02 01 05 is stored under 0xA1 with the value 05;
        // CheckEnd refuses a second inner element.
        if (tag & kConstructedBit) {
            // [n] { inner }: keep the inner element's contents; its own tag is not compared with anything.
            asn1::Asn1Reader element = sequence.GetSubReader();
            element.ReadTag();
            ByteArray_constSlice const value = element.ReadValue();
            element.CheckEnd();
            values.emplace(tag, ByteArray(value));
        } else {
            values.emplace(tag, ByteArray(sequence.ReadValue()));
        }
    }
    // Both ends are checked: nothing may follow the last element inside the SEQUENCE, and nothing
    // may follow the SEQUENCE in the message.
    sequence.CheckEnd();
    reader.CheckEnd();
}

bool Message::hasValue(int tag) const
{
    return values.find(tag) != values.end();
}

ByteArray_constSlice Message::getSingleValue(int tag) const
{
    // multimap keeps equal keys in insertion order and find() may return any of them; lower_bound gives the
    // first that arrived.
    auto const found = values.lower_bound(tag);
    if (found == values.end() || found->first != tag)
        fail(__LINE__, "No such tag: 0x" + byteToHex(static_cast<unsigned char>(tag & 0xFF)));
    return found->second;
}

uint32_t Message::getShortInt(int tag) const
{
    ByteArray_constSlice const value = getSingleValue(tag);
    size_t const n = value.size();
    if (n == 0)
        fail(__LINE__, "Integer-encoding may not be empty");
    // A single byte is returned as it is, so 0x80..0xFF give 128..255 rather than being refused as
    // negative.
    if (n == 1)
        return value[0];
    if (n >= 6)
        fail(__LINE__, "Integer too large");
    if (value[0] & 0x80)
        fail(__LINE__, "Does not handle negative integers");
    // Five bytes are allowed only as a zero pad in front of a value with its top bit set: 00 FF FF
    // FF FF gives 0xFFFFFFFF, and the loop skips the pad.
    if (n == 5 && value[0] != 0)
        fail(__LINE__, "Integer too large");
    uint32_t result = 0;
    for (size_t i = n == 5 ? 1 : 0; i < n; ++i)
        result = (result << 8) | value[i];
    return result;
}

bool Message::getBoolean(int tag) const
{
    ByteArray_constSlice const value = getSingleValue(tag);
    if (value.size() != 1)
        fail(__LINE__, "Boolean was not a single byte");
    return value[0] != 0;
}

QString Message::getQStringFromUtf8(int tag) const
{
    ByteArray_constSlice const value = getSingleValue(tag);
    size_t length = 0;
    // Without a zero byte, the whole value is decoded.
    while (length < value.size() && value[length] != 0)
        ++length;
    return QString::fromUtf8(reinterpret_cast<const char*>(value.data()), qsizetype(length));
}

int Message::getSequenceCount(int tag) const
{
    ByteArray_constSlice const value = getSingleValue(tag);
    asn1::Asn1Reader reader(value);
    int count = 0;
    // An empty value counts as 0 elements.
    while (!reader.IsEnd()) {
        reader.ReadTag();
        reader.SkipElement();
        ++count;
    }
    return count;
}

void Message::Print() const
{
    for (auto const& [tag, value] : values)
        qDebug() << QString::fromStdString(intToHex(tag)) << QString::fromStdString(value.toHex(true));
}
