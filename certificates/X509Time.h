#pragma once
#include <QDateTime>

namespace asn1 {
class Asn1Reader;
}

// Reads one Time (RFC 5280 4.1.2.5): a UTCTime "YYMMDDhhmm[ss]Z" or a GeneralizedTime "YYYYMMDDhhmmss[.f]Z"
// with one to three fraction digits. The digits are taken as UTC and the result carries the UTC time spec.
// A two-digit year below 50 lies in 2000-2049, otherwise in 1950-1999. No time-zone offsets.
QDateTime ReadX509Time(asn1::Asn1Reader& reader);
