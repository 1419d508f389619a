#pragma once

#include <QDateTime>
#include <QString>

// A certificate time, which the parser delivers in UTC, as the user reads it: converted to local time and
// written in the system locale's long date-and-time format.
QString localLongDateText(const QDateTime& utc);
