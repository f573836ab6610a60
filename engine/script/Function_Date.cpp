/*
 * Does date arithmetic for scripts by turning a floating-point day count into a std::tm, working
 * on its fields and turning it back. Reading goes through DateArg, DateToCalendar and
 * SecondsToCalendar; writing goes through MakeDate, CalendarToSeconds and DateFromSeconds, and
 * g_utc picks the zone in both directions. Field readers, shifts and spans are driven by tables: a
 * handler template is instantiated for each row and finds it by a compile-time index. A date
 * without a calendar time is answered with a fallback value or text; only F_DateCreateDatetime
 * reports an error.
 */
#include "script/Function_Date.h"

#include "core/RValue.h"
#include "script/Builtin_Args.h"
#include "script/Code_Function.h"
#include "script/Function_String.h"
#include "script/Script_Error.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <utility>

namespace {

constexpr double kEpochDay = 25569.0; // days from 30 December 1899 to 1 January 1970
constexpr double kSecondsPerDay = 86400.0;
constexpr int kLastYear = 3000 - 1900; // tm_year of the calendar's last year
constexpr size_t kTextBytes = 1024;
const char kInvalidTime[] = "invalid time";

// False means local time, true UTC. It is read at each conversion, so a switch changes how
// existing dates are shown but not the numbers scripts already hold.
bool g_utc = false;

const int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsLeapYear(int64_t year)
{
    return year % 4 == 0 && (year % 400 == 0 || year % 100 != 0);
}

// month0 counts from 0 and indexes the table unchecked, so it must already lie in 0..11. February
// 2024 gives 28 + 1 = 29.
int32_t DaysInMonth(int64_t year, int32_t month0)
{
    return kMonthDays[month0] + (month0 == 1 && IsLeapYear(year) ? 1 : 0);
}

// Seconds to calendar time in the selected zone; false outside the calendar's range.
bool SecondsToCalendar(int64_t seconds, std::tm* out)
{
    if (seconds < 0)
        return false;
    std::time_t t = std::time_t(seconds);
    std::tm* converted = g_utc ? gmtime_r(&t, out) : localtime_r(&t, out);
    // Both library calls return null when they fail. When only the year test fails, out has
    // already been filled, so callers must go by the result and not by the fields.
    return converted && out->tm_year <= kLastYear;
}

// Calendar time to seconds in the selected zone, letting the library decide daylight saving; the fields are
// normalised in place. -1 outside the calendar's range.
int64_t CalendarToSeconds(std::tm* calendar)
{
    // A std::tm that came from a date carries that date's daylight flag. Without the reset, a
    // winter noon shifted into summer could be read with the winter offset and come out an hour
    // off.
    calendar->tm_isdst = -1;
    std::time_t t = g_utc ? timegm(calendar) : std::mktime(calendar);
    // Tested after the call, when the fields are normalised: month 13 of 3000 has become January
    // 3001 and is refused. The test for t < 0 also catches the library's failure value of -1.
    if (t < 0 || calendar->tm_year > kLastYear)
        return -1;
    return int64_t(t);
}

double DateFromSeconds(int64_t seconds)
{
    // Near day 45000 a double steps by about 0.6 microseconds, so a bare whole second could come
    // back slightly short and be truncated to the one before. With the half second, 86400 becomes
    // about 25570.0000058 and returns as 86400.5, cut to 86400.
    return (double(seconds) + 0.5) / kSecondsPerDay + kEpochDay;
}

// The calendar time of a date; false when it has none (outside the range, NaN or infinite).
bool DateToCalendar(double date, std::tm* out)
{
    double seconds = (date - kEpochDay) * kSecondsPerDay;
    // The comparison is negated so that NaN, which compares false with everything, is refused too.
    // The bound lies below the int64_t maximum of about 9.22e18, because converting a larger
    // double to an integer is undefined.
    if (!(std::fabs(seconds) < 9.0e18))
        return false;
    return SecondsToCalendar(int64_t(seconds), out);
}

// The date of a calendar time, or -1 when it lies outside the calendar's range.
double MakeDate(std::tm* calendar)
{
    int64_t seconds = CalendarToSeconds(calendar);
    return seconds < 0 ? -1.0 : DateFromSeconds(seconds);
}

bool DateArg(RValue* args, int n, std::tm* out)
{
    return DateToCalendar(ZZGR(args, n), out);
}

int32_t SecondsIntoYear(const std::tm& c, int32_t dayOffset)
{
    return Date_SecondsIntoYear(c.tm_year + 1900, c.tm_mon + 1, c.tm_mday + dayOffset, c.tm_hour, c.tm_min,
                                c.tm_sec);
}

// The offset of 1 makes the count start at 1. For 1 February at noon the sum is (31 + 2 - 1) ×
// 86400 + 43200, and the division drops the time of day to leave 32.
int32_t DayOfYear(const std::tm& c)
{
    return SecondsIntoYear(c, 1) / 86400;
}

// --- making, converting and the zone

void F_DateCurrentDatetime(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    result = DateFromSeconds(int64_t(std::time(nullptr)));
}

void F_DateCreateDatetime(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    std::tm calendar{};
    calendar.tm_year = ZZGI32(args, 0) - 1900;
    // Years before 1900 are held at 1900. That still ends in the error below unless a large month,
    // day or time carries the result past 1970.
    if (calendar.tm_year < 0)
        calendar.tm_year = 0;
    calendar.tm_mon = ZZGI32(args, 1) - 1;
    calendar.tm_mday = ZZGI32(args, 2);
    calendar.tm_hour = ZZGI32(args, 3);
    calendar.tm_min = ZZGI32(args, 4);
    calendar.tm_sec = ZZGI32(args, 5);
    int64_t seconds = CalendarToSeconds(&calendar);
    if (seconds < 0) {
        Runtime_Error("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
        return;
    }
    result = DateFromSeconds(seconds);
}

void F_DateValidDatetime(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    int32_t year = ZZGI32(args, 0);
    int32_t month = ZZGI32(args, 1);
    int32_t day = ZZGI32(args, 2);
    int32_t hour = ZZGI32(args, 3);
    int32_t minute = ZZGI32(args, 4);
    int32_t second = ZZGI32(args, 5);
    // The month range is tested before DaysInMonth runs, because && stops at the first false and
    // the table has twelve entries. Nothing is normalised here: 30 February is refused, while
    // F_DateCreateDatetime rolls it over into March.
    bool valid = year >= 1970 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month - 1) &&
                 hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
    result = valid ? 1.0 : 0.0;
}

void F_DateDateOf(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    std::tm c{};
    if (!DateArg(args, 0, &c)) {
        result = -1.0;
        return;
    }
    c.tm_hour = c.tm_min = c.tm_sec = 0;
    result = MakeDate(&c);
}

void F_DateTimeOf(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    std::tm c{};
    if (!DateArg(args, 0, &c)) {
        result = -1.0;
        return;
    }
    // Keeps the clock reading and moves it to 1 January 1970, a Thursday, hence weekday 4. mktime
    // and timegm ignore the weekday and the day of the year on input, so those two only keep the
    // struct consistent.
    c.tm_year = 70;
    c.tm_mon = 0;
    c.tm_mday = 1;
    c.tm_wday = 4;
    c.tm_yday = 0;
    result = MakeDate(&c);
}

void F_DateSetTimezone(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    g_utc = ZZGI32(args, 0) != 0;
    result = 0.0;
}

void F_DateGetTimezone(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
{
    result = g_utc ? 1.0 : 0.0;
}

// --- fields: the value of a converted date, or the row's answer when it has no calendar time

struct FieldRow {
    const char* name;
    int32_t (*value)(const std::tm& c);
    double failed;
};

// The field is a template argument, so each instance is a plain function whose address fits
// FieldRow::value. Offset turns the library's count into the script's: tm_mon 0 becomes month 1,
// tm_year 124 becomes 2024.
template <int std::tm::*Field, int Offset>
int32_t TmField(const std::tm& c)
{
    return c.*Field + Offset;
}

template <int32_t Divisor>
int32_t TimeOfYear(const std::tm& c)
{
    return SecondsIntoYear(c, 0) / Divisor;
}

// The day of the year starts at 1, so 1 to 6 January give week 0, 7 January gives 1, and 31
// December gives 365 / 7 = 52.
int32_t Week(const std::tm& c)
{
    return DayOfYear(c) / 7;
}

int32_t MonthLength(const std::tm& c)
{
    return DaysInMonth(c.tm_year + 1900, c.tm_mon);
}

int32_t YearLength(const std::tm& c)
{
    return IsLeapYear(c.tm_year + 1900) ? 366 : 365;
}

int32_t LeapYear(const std::tm& c)
{
    return IsLeapYear(c.tm_year + 1900) ? 1 : 0;
}

int32_t IsToday(const std::tm& c)
{
    std::tm now = Date_CurrentTm();
    return c.tm_year == now.tm_year && c.tm_mon == now.tm_mon && c.tm_yday == now.tm_yday;
}

const FieldRow kFieldRows[] = {
    {"date_get_year", TmField<&std::tm::tm_year, 1900>, -1},
    {"date_get_month", TmField<&std::tm::tm_mon, 1>, -1},
    {"date_get_week", Week, -1},
    {"date_get_day", TmField<&std::tm::tm_mday, 0>, -1},
    {"date_get_hour", TmField<&std::tm::tm_hour, 0>, -1},
    {"date_get_minute", TmField<&std::tm::tm_min, 0>, -1},
    {"date_get_second", TmField<&std::tm::tm_sec, 0>, -1},
    {"date_get_weekday", TmField<&std::tm::tm_wday, 0>, -1},
    {"date_get_day_of_year", DayOfYear, 0},
    {"date_get_hour_of_year", TimeOfYear<3600>, 0},
    {"date_get_minute_of_year", TimeOfYear<60>, 0},
    {"date_get_second_of_year", TimeOfYear<1>, 0},
    {"date_days_in_month", MonthLength, 0},
    {"date_days_in_year", YearLength, 365},
    {"date_leap_year", LeapYear, 0},
    {"date_is_today", IsToday, 0},
};

template <size_t I>
void F_DateField(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const FieldRow& row = kFieldRows[I];
    std::tm c{};
    result = DateArg(args, 0, &c) ? double(row.value(c)) : row.failed;
}

// --- shifting: n added to one field, then the calendar time is made again (and normalised)

struct ShiftRow {
    const char* name;
    int std::tm::*field;
    int64_t step;
};

const ShiftRow kShiftRows[] = {
    {"date_inc_year", &std::tm::tm_year, 1}, {"date_inc_month", &std::tm::tm_mon, 1},
    {"date_inc_week", &std::tm::tm_mday, 7}, {"date_inc_day", &std::tm::tm_mday, 1},
    {"date_inc_hour", &std::tm::tm_hour, 1}, {"date_inc_minute", &std::tm::tm_min, 1},
    {"date_inc_second", &std::tm::tm_sec, 1},
};

template <size_t I>
void F_DateShift(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const ShiftRow& row = kShiftRows[I];
    std::tm c{};
    bool converted = DateArg(args, 0, &c);
    // Summed in 64 bits, where an int field plus 7 times a 32-bit count cannot overflow; the range
    // is tested before the sum is narrowed to int. After a failed conversion the sum is discarded.
    int64_t shifted = int64_t(c.*row.field) + row.step * ZZGI32(args, 1);
    if (!converted || shifted < INT_MIN || shifted > INT_MAX) {
        result = -1.0;
        return;
    }
    c.*row.field = int(shifted);
    // MakeDate carries the excess: 31 January 2023 plus one month is 31 February, which becomes 3
    // March.
    result = MakeDate(&c);
}

// --- comparing and measuring

double CompareNumbers(double a, double b)
{
    return a == b ? 0.0 : a > b ? 1.0 : -1.0;
}

void F_DateCompareDatetime(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    result = CompareNumbers(ZZGR(args, 0), ZZGR(args, 1));
}

// The whole-day parts: each date truncated to a 32-bit integer, the day number in UTC whatever the zone.
void F_DateCompareDate(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    result = CompareNumbers(ZZGI32(args, 0), ZZGI32(args, 1));
}

// A date without a calendar time has no time of day: it counts as before every time.
int32_t SecondOfDay(RValue* args, int n)
{
    std::tm c{};
    return DateArg(args, n, &c) ? c.tm_hour * 3600 + c.tm_min * 60 + c.tm_sec : -1;
}

void F_DateCompareTime(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    // Held in a variable so that argument 0 is converted before argument 1; the order in which a
    // call's arguments are evaluated is unspecified.
    int32_t first = SecondOfDay(args, 0);
    result = CompareNumbers(first, SecondOfDay(args, 1));
}

struct SpanRow {
    const char* name;
    double perDay;
};

const SpanRow kSpanRows[] = {
    {"date_year_span", 0.0027378507871321013}, // the double nearest 1 / 365.25
    {"date_month_span", 0.03285420944558522},  // the double nearest 1 / 30.4375
    {"date_week_span", 0.14285714285714285},   // the double nearest 1 / 7
    {"date_day_span", 1},
    {"date_hour_span", 24},
    {"date_minute_span", 1440},
    {"date_second_span", 86400},
};

template <size_t I>
void F_DateSpan(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    const SpanRow& row = kSpanRows[I];
    double first = ZZGR(args, 0);
    // The order of the two dates does not matter and fractions are kept: dates 1.5 days apart give
    // 36 hours. No calendar conversion takes place, so the zone has no effect.
    result = std::fabs(first - ZZGR(args, 1)) * row.perDay;
}

// --- text in the locale's forms

void F_DateDateString(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    std::tm c{};
    char text[kTextBytes] = {};
    if (!DateArg(args, 0, &c)) {
        String_SetResult(&result, kInvalidTime, std::strlen(kInvalidTime));
        return;
    }
    size_t n = std::strftime(text, sizeof text, "%x", &c);
    String_SetResult(&result, text, n);
}

// Printed as wide text, then converted to the locale's multibyte form.
template <const wchar_t* Format>
void F_DateWideString(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
{
    std::tm c{};
    if (!DateArg(args, 0, &c)) {
        String_SetResult(&result, kInvalidTime, std::strlen(kInvalidTime));
        return;
    }
    wchar_t wide[kTextBytes] = {};
    // After a return of 0 the buffer's contents are unspecified, so it is terminated by hand
    // before wcstombs reads it.
    if (std::wcsftime(wide, kTextBytes, Format, &c) == 0)
        wide[0] = L'\0';
    char text[kTextBytes] = {};
    // One byte is held back so that the text stays zero-terminated. A character without a
    // multibyte form makes wcstombs return size_t(-1), which becomes an empty string.
    size_t n = std::wcstombs(text, wide, kTextBytes - 1);
    String_SetResult(&result, text, n == size_t(-1) ? 0 : n);
}

const wchar_t kTimeFormat[] = L"%X";
const wchar_t kDateTimeFormat[] = L"%c";

struct Registration {
    const char* name;
    BuiltinHandler handler;
    int32_t argc;
};

const Registration kDateBuiltins[] = {
    {"date_current_datetime", F_DateCurrentDatetime, 0},
    {"date_create_datetime", F_DateCreateDatetime, 6},
    {"date_valid_datetime", F_DateValidDatetime, 6},
    {"date_compare_datetime", F_DateCompareDatetime, 2},
    {"date_compare_date", F_DateCompareDate, 2},
    {"date_compare_time", F_DateCompareTime, 2},
    {"date_date_of", F_DateDateOf, 1},
    {"date_time_of", F_DateTimeOf, 1},
    {"date_datetime_string", F_DateWideString<kDateTimeFormat>, 1},
    {"date_date_string", F_DateDateString, 1},
    {"date_time_string", F_DateWideString<kTimeFormat>, 1},
    {"date_set_timezone", F_DateSetTimezone, 1},
    {"date_get_timezone", F_DateGetTimezone, 0},
};

// One built-in per row of the field, shift and span tables.
template <size_t... I>
void RegisterFields(std::index_sequence<I...>)
{
    (Function_Add(kFieldRows[I].name, F_DateField<I>, 1, 0), ...);
}

template <size_t... I>
void RegisterShifts(std::index_sequence<I...>)
{
    (Function_Add(kShiftRows[I].name, F_DateShift<I>, 2, 0), ...);
}

template <size_t... I>
void RegisterSpans(std::index_sequence<I...>)
{
    (Function_Add(kSpanRows[I].name, F_DateSpan<I>, 2, 0), ...);
}

} // namespace

void Function_Date_Register()
{
    for (const Registration& row : kDateBuiltins)
        Function_Add(row.name, row.handler, row.argc, 0);
    RegisterShifts(std::make_index_sequence<std::size(kShiftRows)>());
    RegisterFields(std::make_index_sequence<std::size(kFieldRows)>());
    RegisterSpans(std::make_index_sequence<std::size(kSpanRows)>());
}

std::tm Date_CurrentTm()
{
    std::tm now{};
    // A failed conversion may still have filled some fields, for example with a year past 3000, so
    // they are cleared again.
    if (!SecondsToCalendar(int64_t(std::time(nullptr)), &now))
        now = std::tm{};
    return now;
}

int32_t Date_SecondsIntoYear(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second)
{
    if (year < 0)
        return 0;
    int32_t days = 0;
    // Adds the full months before the given one; the cap at 12 keeps the index inside the table.
    // For 1 March 2024 at midnight the days are 31 + 29 = 60 and the result is 60 × 86400 =
    // 5184000.
    for (int32_t m = 0; m < month - 1 && m < 12; ++m)
        days += DaysInMonth(year, m);
    return (days + day - 1) * 86400 + hour * 3600 + minute * 60 + second;
}
