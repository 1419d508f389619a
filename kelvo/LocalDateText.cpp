#include "kelvo/LocalDateText.h"

#include <QLocale>
#include <QTimeZone>

QString localLongDateText(const QDateTime& utc)
{
    // The parser marks its times as UTC already; saying so again keeps a time that carries no zone from
    // being read as local time.
    QDateTime time = utc;
    time.setTimeZone(QTimeZone::utc());
    return QLocale::system().toString(time.toLocalTime(), QLocale::LongFormat);
}
