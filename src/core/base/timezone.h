#pragma once
// The device's time zone as an IANA name, for the cloud upload.

#include <QString>

namespace vorela {

// The zone name for the current local UTC offset.
QString deviceTimezone();
// The zone name for an offset from UTC in whole minutes; "Asia/Shanghai" when the offset is
// not one of the known ones.
QString deviceTimezoneFor(int offsetMinutes);

} // namespace vorela
