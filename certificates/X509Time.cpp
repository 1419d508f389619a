/*
 * Decodes the two ASN.1 time types used in a certificate's validity into UTC QDateTime values.
 * ReadX509Time picks the parser by tag. Each parser first fixes the allowed text lengths, then
 * walks the text with Digits, which accepts only ASCII digits in fixed-width fields and exact
 * literal characters. A malformed field or an impossible date yields a null QDateTime, which
 * ReadX509Time turns into std::out_of_range.
 */
#include "certificates/X509Time.h"

#include "Asn1/Asn1Reader.h"

#include <stdexcept>

namespace {

const int kUtcTime = 0x17;
const int kGeneralizedTime = 0x18;

// A strict cursor over the time text: fixed-width decimal fields, then literal characters.
class Digits {
public:
    explicit Digits(const ByteArray_constSlice& text) : text(text) {}

    // Consumes exactly width digits or nothing: on a short text or a non-digit, pos and out stay
    // unchanged. pos never passes the text's size, so the subtraction cannot wrap.
    bool read(size_t width, int& out)
    {
        if (width > text.size() - pos)
            return false;
        int value = 0;
        for (size_t i = 0; i < width; ++i) {
            const unsigned char c = text[pos + i];
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        pos += width;
        out = value;
        return true;
    }

    bool literal(char c)
    {
        if (pos >= text.size() || text[pos] != static_cast<unsigned char>(c))
            return false;
        ++pos;
        return true;
    }

    size_t remaining() const { return text.size() - pos; }

private:
    const ByteArray_constSlice text;
    size_t pos = 0;
};

// QDate and QTime reject impossible values such as month 13, 31 April or hour 24; either rejection
// returns the null QDateTime that callers test for.
QDateTime utc(int year, int month, int day, int hour, int minute, int second, int msec)
{
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, msec);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

// YYMMDDhhmmZ (11) or YYMMDDhhmmssZ (13). The century is chosen before the date is validated, so that
// 29 February of a leap year in 2000-2049 is accepted.
QDateTime parseUtcTime(const ByteArray_constSlice& text)
{
    // The length alone decides whether seconds follow; the lengths add up exactly, so nothing can
    // remain after the 'Z'.
    if (text.size() != 11 && text.size() != 13)
        return QDateTime();
    Digits digits(text);
    int year, month, day, hour, minute, second = 0;
    if (!digits.read(2, year) || !digits.read(2, month) || !digits.read(2, day) || !digits.read(2, hour) ||
        !digits.read(2, minute))
        return QDateTime();
    if (text.size() == 13 && !digits.read(2, second))
        return QDateTime();
    if (!digits.literal('Z'))
        return QDateTime();
    // "490101000000Z" gives 2049 and "500101000000Z" gives 1950.
    year += year < 50 ? 2000 : 1900;
    return utc(year, month, day, hour, minute, second, 0);
}

// YYYYMMDDhhmmssZ (15) or YYYYMMDDhhmmss.fZ with one to three fraction digits (17 to 19). The fraction is
// a decimal fraction of a second: ".5" is 500 ms.
QDateTime parseGeneralizedTime(const ByteArray_constSlice& text)
{
    // Length 16 is excluded, since it would be a dot with no fraction digit.
    if (text.size() != 15 && (text.size() < 17 || text.size() > 19))
        return QDateTime();
    Digits digits(text);
    int year, month, day, hour, minute, second, msec = 0;
    if (!digits.read(4, year) || !digits.read(2, month) || !digits.read(2, day) || !digits.read(2, hour) ||
        !digits.read(2, minute) || !digits.read(2, second))
        return QDateTime();
    if (text.size() >= 17) {
        // The 14 digits, the dot and the 'Z' take 16 characters, so the rest is the fraction: 18
        // characters give 2 fraction digits.
        const size_t fractionDigits = text.size() - 16;
        int fraction;
        if (!digits.literal('.') || !digits.read(fractionDigits, fraction))
            return QDateTime();
        // Scales the fraction to milliseconds: ".25" gives 25*10 = 250 ms, ".5" gives 500 ms and
        // ".125" gives 125 ms.
        msec = fraction * (fractionDigits == 1 ? 100 : fractionDigits == 2 ? 10 : 1);
    }
    if (!digits.literal('Z'))
        return QDateTime();
    return utc(year, month, day, hour, minute, second, msec);
}

} // namespace

QDateTime ReadX509Time(asn1::Asn1Reader& reader)
{
    // Any tag other than UTCTime is read as a GeneralizedTime.
    if (reader.PeekTag(kUtcTime)) {
        const QDateTime time = parseUtcTime(reader.GetBytes(kUtcTime));
        if (!time.isValid())
            throw std::out_of_range("UTCTime has invalid format");
        return time;
    }
    const QDateTime time = parseGeneralizedTime(reader.GetBytes(kGeneralizedTime));
    if (!time.isValid())
        throw std::out_of_range("GeneralizedTime has invalid format");
    return time;
}
