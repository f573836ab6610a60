// The date and time built-ins. A date is a double counting days since 30 December 1899 00:00 UTC, the fraction
// being the time of day: date = (t + 0.5) / 86400 + 25569 for t seconds since 1 January 1970 00:00 UTC (the half
// second makes the way back, t = trunc((date - 25569) × 86400), land on the same second); fractions of a second
// are not kept.
//
// One process-wide switch (local time at start; date_set_timezone) chooses whether calendar fields are read and
// written in local time (the C library's localtime and mktime, so the TZ environment variable rules) or in UTC.
// Calendar times exist from 1 January 1970 00:00:00 to 31 December 3000 23:59:59 in the selected zone: a date
// outside converts to no calendar time, and making a calendar time outside gives -1 seconds. Out-of-range fields
// are normalised when a calendar time is made (a 13th month is January of the next year, day 0 the last day of
// the month before).
// Main thread.
#pragma once

#include <cstdint>
#include <ctime>

// Registers the date built-ins (the misc group).
void Function_Date_Register();

// The calendar time of now in the selected zone (all fields 0 should the clock lie outside the calendar's
// range); the current_* built-in variables read it.
std::tm Date_CurrentTm();
// ((days of the months before month in that year) + day - 1) × 86400 + hour × 3600 + minute × 60 + second, with
// February 29 days in leap years; 0 for a negative year. month is 1..12.
int32_t Date_SecondsIntoYear(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);
