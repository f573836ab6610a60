/*
 * Exercises the date built-ins by name, as a script would reach them. Date values are day counts
 * whose fraction is the time of day, and the switch behind date_set_timezone decides whether
 * fields are read as local time or UTC, so a test settles zone and mode before it makes or reads a
 * date. The fixture pins TZ and the time locale, and its helpers turn fields into dates and dates
 * back into fields. The last test needs none of this and calls a C++ function directly.
 */
#include "script/Function_Date.h"

#include "support/BuiltinCall.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Central European time with daylight saving (last Sunday of March 02:00 to last Sunday of October 03:00), as a
// POSIX rule so that no zone database is needed.
const char kCentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// The date built-ins under a fixed TZ and LC_TIME "C"; the zone switch and the environment are restored after.
class DateBuiltins : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        Function_Date_Register();
        // The old TZ and locale are copied into strings because later setenv and setlocale calls
        // may overwrite the storage these pointers refer to.
        const char* tz = std::getenv("TZ");
        m_hadTz = tz != nullptr;
        m_savedTz = tz ? tz : "";
        m_savedTimeLocale = std::setlocale(LC_TIME, nullptr);
        std::setlocale(LC_TIME, "C");
        UseZone("UTC0");
    }
    void TearDown() override
    {
        // The switch goes back to local time before the base fixture is torn down, because this
        // still needs a working Call.
        Call("date_set_timezone", {Num(0)});
        if (m_hadTz)
            setenv("TZ", m_savedTz.c_str(), 1);
        else
            unsetenv("TZ");
        // The C library takes in a changed TZ when tzset runs, so it follows both branches.
        tzset();
        std::setlocale(LC_TIME, m_savedTimeLocale.c_str());
        BuiltinTest::TearDown();
    }

    // Changes what local time means but leaves the switch alone, so the effect shows only in local
    // mode.
    void UseZone(const char* tz)
    {
        setenv("TZ", tz, 1);
        tzset();
    }
    // 0 local time, 1 UTC.
    void Mode(int utc) { Call("date_set_timezone", {Num(utc)}); }

    // Expects a number and no error, so calls that are meant to raise one use Call directly.
    // Another kind of result gives NaN, which fails a comparison with any expected number as well.
    double N(const char* name, std::initializer_list<const RValue*> args)
    {
        const RValue& v = Call(name, args);
        EXPECT_EQ(v.Kind(), VALUE_NUMBER) << name;
        EXPECT_EQ(error, "") << name;
        return v.Kind() == VALUE_NUMBER ? v.val : NAN;
    }
    // The fields are taken in the mode in force at the call, so the same arguments can give
    // another day count after Mode or UseZone.
    double Create(int y, int mo, int d, int h, int mi, int s)
    {
        return N("date_create_datetime", {Num(y), Num(mo), Num(d), Num(h), Num(mi), Num(s)});
    }
    double Field(const char* name, double date) { return N(name, {Num(date)}); }

    // Tells an unset TZ from an empty one; m_savedTz is "" in both cases, but TearDown must unset
    // the first and set the second.
    bool m_hadTz = false;
    std::string m_savedTz;
    std::string m_savedTimeLocale;
};

TEST_F(DateBuiltins, DateValueOfTheFirstSecondIsHalfASecondIn)
{
    Mode(1);
    // 25569 is the day number of 1 January 1970, and half a second is 0.5 / 86400 = 0.00000578704
    // of a day.
    EXPECT_EQ(Create(1970, 1, 1, 0, 0, 0), 25569.00000578704);
    EXPECT_EQ(Field("date_get_hour", 25569.00000578704), 0);
    EXPECT_EQ(Field("date_get_second", 25569.00000578704), 0);
    EXPECT_EQ(Field("date_get_hour", 25569.5), 12);
    EXPECT_EQ(Field("date_get_day_of_year", 25569.5), 1);
}

TEST_F(DateBuiltins, FieldsOfACreatedDateRoundTrip)
{
    Mode(1);
    double d = Create(2024, 2, 29, 13, 45, 7);
    // 29 February is day 31 + 29 = 60. The hour of the year counts the 59 full days before it, 59
    // * 24 + 13 = 1429; the minute is 1429 * 60 + 45 = 85785 and the second 85785 * 60 + 7 =
    // 5147107. Weekdays count from Sunday as 0, so Thursday is 4.
    const struct {
        const char* name;
        double value;
    } fields[] = {
        {"date_get_year", 2024},         {"date_get_month", 2},          {"date_get_day", 29},
        {"date_get_hour", 13},           {"date_get_minute", 45},        {"date_get_second", 7},
        {"date_get_weekday", 4},         {"date_get_day_of_year", 60},   {"date_get_hour_of_year", 1429},
        {"date_get_minute_of_year", 85785}, {"date_get_second_of_year", 5147107}, {"date_get_week", 8},
        {"date_days_in_month", 29},      {"date_days_in_year", 366},     {"date_leap_year", 1},
    };
    for (const auto& f : fields)
        EXPECT_EQ(Field(f.name, d), f.value) << f.name;
    // Building the date again from its own fields must give the very same double, so the
    // comparison is exact.
    EXPECT_EQ(Create(int(Field("date_get_year", d)), int(Field("date_get_month", d)), int(Field("date_get_day", d)),
                     int(Field("date_get_hour", d)), int(Field("date_get_minute", d)), int(Field("date_get_second", d))),
              d);
    EXPECT_EQ(Text(Call("date_date_string", {Num(d)})), "02/29/24");
    EXPECT_EQ(Text(Call("date_time_string", {Num(d)})), "13:45:07");
    EXPECT_EQ(Text(Call("date_datetime_string", {Num(d)})), "Thu Feb 29 13:45:07 2024");
}

TEST_F(DateBuiltins, CalendarRangeIs1970To3000)
{
    Mode(1);
    double last = Create(3000, 12, 31, 23, 59, 59);
    EXPECT_EQ(Field("date_get_year", last), 3000);
    EXPECT_EQ(Field("date_get_year", last + 1), -1) << "after 3000 there is no calendar time";
    // Creating a date outside the range raises an error, with the same text at both ends, whereas
    // reading a field of such a date returns a fallback value.
    for (int year : {3001, 1969, 1800}) {
        Call("date_create_datetime", {Num(year), Num(1), Num(1), Num(0), Num(0), Num(0)});
        EXPECT_EQ(error, "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect") << year;
    }
    // Day 0 is 30 December 1899, which makes 1 January 1900 day 2, 1 February day 33 and 15
    // February day 47.
    const double february1900 = 47; // 15 February 1900
    // The fallback depends on the function: some give -1, others 0, and date_days_in_year gives
    // the length of a common year. Scripts can tell these apart, so the values must stay as they
    // are.
    const struct {
        const char* name;
        double failed;
    } failures[] = {
        {"date_get_year", -1},        {"date_get_month", -1},        {"date_get_week", -1},
        {"date_get_weekday", -1},     {"date_get_day_of_year", 0},   {"date_get_second_of_year", 0},
        {"date_days_in_month", 0},    {"date_days_in_year", 365},    {"date_leap_year", 0},
        {"date_is_today", 0},         {"date_date_of", -1},          {"date_time_of", -1},
    };
    for (const auto& f : failures) {
        EXPECT_EQ(Field(f.name, february1900), f.failed) << f.name;
        EXPECT_EQ(Field(f.name, NAN), f.failed) << f.name << " of NaN";
    }
    EXPECT_EQ(N("date_inc_day", {Num(february1900), Num(1)}), -1);
    // The start is valid, but the result would be 23:59:59 on 31 December 1969, so the range
    // applies to the shifted date too.
    EXPECT_EQ(N("date_inc_second", {Num(Create(1970, 1, 1, 0, 0, 0)), Num(-1)}), -1) << "made before 1970";
    for (const char* text : {"date_date_string", "date_time_string", "date_datetime_string"})
        EXPECT_EQ(Text(Call(text, {Num(february1900)})), "invalid time") << text;
}

TEST_F(DateBuiltins, MonthLengthsWeeksAndShifts)
{
    Mode(1);
    // 2000 is a leap year because 400 divides it; 2100 is divisible by 100 but not by 400, so its
    // February has 28 days.
    EXPECT_EQ(Field("date_days_in_month", Create(2000, 2, 10, 0, 0, 0)), 29);
    EXPECT_EQ(Field("date_days_in_month", Create(2100, 2, 10, 0, 0, 0)), 28);
    EXPECT_EQ(Field("date_days_in_year", Create(2100, 6, 1, 0, 0, 0)), 365);
    // The week is the day of the year, counted from 1, divided by 7 and rounded down: 6 / 7 gives
    // 0 and 7 / 7 gives 1. It does not depend on the weekday.
    EXPECT_EQ(Field("date_get_week", Create(2023, 1, 6, 12, 0, 0)), 0);
    EXPECT_EQ(Field("date_get_week", Create(2023, 1, 7, 0, 0, 0)), 1);
    EXPECT_EQ(Field("date_get_day_of_year", Create(2023, 1, 1, 23, 59, 59)), 1);
    EXPECT_EQ(Field("date_get_day_of_year", Create(2023, 12, 31, 0, 0, 0)), 365);

    // A shift changes one field and then lets the date overflow into the next. 31 January plus a
    // month is 31 February, which becomes 3 March in 2023 and 2 March in the leap year 2024. 25
    // January plus 40 days is 65 January: less 31 and 29, that is 5 March. 01:00 less 61 minutes
    // is 23:59 the day before, of which the hour is checked.
    const struct {
        const char* name;
        double n;
        int y, mo, d, h, mi, s; // the start
        int ey, emo, ed, eh;    // the shifted date's fields
    } shifts[] = {
        {"date_inc_month", 1, 2023, 1, 31, 8, 0, 0, 2023, 3, 3, 8},
        {"date_inc_month", 1, 2024, 1, 31, 8, 0, 0, 2024, 3, 2, 8},
        {"date_inc_month", 14, 2023, 11, 15, 0, 0, 0, 2025, 1, 15, 0},
        {"date_inc_year", 1, 2024, 2, 29, 0, 0, 0, 2025, 3, 1, 0},
        {"date_inc_week", -2, 2024, 3, 5, 6, 0, 0, 2024, 2, 20, 6},
        {"date_inc_day", 40, 2024, 1, 25, 0, 0, 0, 2024, 3, 5, 0},
        {"date_inc_hour", 25, 2024, 12, 31, 0, 0, 0, 2025, 1, 1, 1},
        {"date_inc_minute", -61, 2024, 1, 1, 1, 0, 0, 2023, 12, 31, 23},
        {"date_inc_second", 3600, 2024, 1, 1, 0, 0, 0, 2024, 1, 1, 1},
    };
    for (const auto& s : shifts) {
        double shifted = N(s.name, {Num(Create(s.y, s.mo, s.d, s.h, s.mi, s.s)), Num(s.n)});
        EXPECT_EQ(Field("date_get_year", shifted), s.ey) << s.name << " " << s.n;
        EXPECT_EQ(Field("date_get_month", shifted), s.emo) << s.name << " " << s.n;
        EXPECT_EQ(Field("date_get_day", shifted), s.ed) << s.name << " " << s.n;
        EXPECT_EQ(Field("date_get_hour", shifted), s.eh) << s.name << " " << s.n;
    }
    EXPECT_EQ(N("date_inc_day", {Num(Create(2024, 1, 1, 0, 0, 0)), Num(2147483647)}), -1)
        << "a shift beyond the field's range has no calendar time";
}

TEST_F(DateBuiltins, ValidDatetime)
{
    // An impossible date gives 0 without an error, unlike date_create_datetime. The cases sit on
    // the edges of the fields, such as hour 24, minute 60, month 0 and day 0. No mode is chosen
    // here, because under the zone UTC0 local time and UTC agree.
    const struct {
        int y, mo, d, h, mi, s;
        double valid;
    } cases[] = {
        {2024, 2, 29, 23, 59, 59, 1}, {2023, 2, 29, 0, 0, 0, 0}, {1969, 12, 31, 0, 0, 0, 0},
        {2024, 1, 1, 24, 0, 0, 0},    {1970, 1, 1, 0, 0, 0, 1},  {2000, 2, 29, 0, 0, 0, 1},
        {1900 + 200, 2, 29, 0, 0, 0, 0}, {2024, 13, 1, 0, 0, 0, 0}, {2024, 0, 1, 0, 0, 0, 0},
        {2024, 4, 31, 0, 0, 0, 0},    {2024, 4, 30, 0, 60, 0, 0}, {2024, 4, 30, 0, 0, 60, 0},
        {-5, 1, 1, 0, 0, 0, 0},       {2024, 1, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(N("date_valid_datetime", {Num(c.y), Num(c.mo), Num(c.d), Num(c.h), Num(c.mi), Num(c.s)}), c.valid)
            << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
}

TEST_F(DateBuiltins, ComparingAndSpans)
{
    Mode(1);
    // Only the whole days count here, so two times on day 25569 are equal; date_compare_datetime
    // tells the same pair apart.
    EXPECT_EQ(N("date_compare_date", {Num(25569.9), Num(25569.1)}), 0);
    EXPECT_EQ(N("date_compare_datetime", {Num(25569.9), Num(25569.1)}), 1);
    EXPECT_EQ(N("date_compare_datetime", {Num(1), Num(2)}), -1);
    EXPECT_EQ(N("date_compare_datetime", {Num(NAN), Num(2)}), -1);
    EXPECT_EQ(N("date_compare_datetime", {Num(2), Num(2)}), 0);
    EXPECT_EQ(N("date_compare_time", {Num(25569.25), Num(25570.75)}), -1) << "06:00 before 18:00";
    // The first date lies ten days later, but just the time of day is compared: 18:00 comes after
    // 06:00.
    EXPECT_EQ(N("date_compare_time", {Num(25580.75), Num(25570.25)}), 1);
    EXPECT_EQ(N("date_compare_time", {Num(25580.5), Num(25570.5)}), 0);
    EXPECT_EQ(N("date_compare_time", {Num(10), Num(25570.0)}), -1) << "no calendar time: before every time";

    // Spans have no sign, so 14 and 0 are 2 weeks apart in either order. An average year of 365.25
    // days makes a month 365.25 / 12 = 30.4375 days.
    const struct {
        const char* name;
        double d1, d2, span;
    } spans[] = {
        {"date_month_span", 0, 30.4375, 1}, {"date_year_span", 0, 365.25, 1}, {"date_week_span", 14, 0, 2},
        {"date_day_span", 3, 1, 2},         {"date_hour_span", 1, 1.5, 12},   {"date_minute_span", 0, 1, 1440},
        {"date_second_span", 2, 1, 86400},
    };
    for (const auto& s : spans)
        EXPECT_DOUBLE_EQ(N(s.name, {Num(s.d1), Num(s.d2)}), s.span) << s.name;
}

TEST_F(DateBuiltins, DateOfTimeOfAndTheZoneSwitch)
{
    Mode(1);
    double d = Create(2024, 5, 17, 18, 30, 15);
    // date_date_of keeps the day and sets the time to midnight; date_time_of keeps the time and
    // moves it to 1 January 1970.
    EXPECT_EQ(N("date_date_of", {Num(d)}), Create(2024, 5, 17, 0, 0, 0));
    EXPECT_EQ(N("date_time_of", {Num(d)}), Create(1970, 1, 1, 18, 30, 15));

    EXPECT_EQ(N("date_set_timezone", {Num(5)}), 0);
    EXPECT_EQ(N("date_get_timezone", {}), 1) << "any non-zero selects UTC";
    Mode(0);
    EXPECT_EQ(N("date_get_timezone", {}), 0);
}

TEST_F(DateBuiltins, LocalTimeWithDaylightSaving)
{
    UseZone(kCentralEurope);
    Mode(0);
    // Both dates are made in local mode and read again in UTC: the value stays the same and only
    // the reading changes.
    double summer = Create(2024, 7, 1, 12, 0, 0);
    double winter = Create(2024, 1, 1, 12, 0, 0);
    EXPECT_EQ(Field("date_get_hour", summer), 12);
    Mode(1);
    EXPECT_EQ(Field("date_get_hour", summer), 10) << "two hours ahead of UTC in summer";
    EXPECT_EQ(Field("date_get_hour", winter), 11) << "one hour in winter";
    Mode(0);

    // The day the clocks go forward has 23 hours: a day later at the same local time is 23/24 of a day on.
    double before = Create(2024, 3, 30, 12, 0, 0);
    // The calendar day is raised by one and the local time kept. Adding 24 hours instead would
    // give 13:00 after the change.
    double after = N("date_inc_day", {Num(before), Num(1)});
    EXPECT_EQ(Field("date_get_hour", after), 12);
    EXPECT_NEAR(N("date_hour_span", {Num(before), Num(after)}), 23, 1e-6);
    EXPECT_EQ(Field("date_get_hour", Create(2024, 3, 31, 2, 30, 0)), 3) << "the missing hour is normalised";

    // Local midnight of 1 January 1970 is still 1969 in UTC.
    Call("date_create_datetime", {Num(1970), Num(1), Num(1), Num(0), Num(0), Num(0)});
    EXPECT_EQ(error, "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
    // 01:00 in this zone is midnight UTC, the first second that has a date value.
    EXPECT_EQ(Create(1970, 1, 1, 1, 0, 0), 25569.00000578704);
    EXPECT_EQ(N("date_time_of", {Num(Create(2024, 5, 5, 0, 30, 0))}), -1)
        << "00:30 on 1 January 1970 here lies before the UTC epoch";
}

TEST_F(DateBuiltins, NowInTheSelectedZone)
{
    Mode(1);
    std::time_t now = std::time(nullptr);
    double current = N("date_current_datetime", {});
    // The clock is read twice, so the readings can differ slightly; the margin is two seconds,
    // expressed in days.
    EXPECT_NEAR(current, (double(now) + 0.5) / 86400 + 25569, 2.0 / 86400);
    std::tm utc{};
    gmtime_r(&now, &utc);
    EXPECT_EQ(Field("date_get_year", current), utc.tm_year + 1900);
    EXPECT_EQ(Field("date_is_today", current), 1);
    EXPECT_EQ(Field("date_is_today", current - 1), 0);
    EXPECT_EQ(Date_CurrentTm().tm_year, utc.tm_year);
}

TEST(DateSecondsIntoYear, SumsTheMonthsBefore)
{
    // 1 March follows 31 + 29 = 60 days in 2024 and 31 + 28 = 59 in 2023. On 1 January just the
    // time counts: 3600 + 120 + 3 = 3723.
    EXPECT_EQ(Date_SecondsIntoYear(2024, 3, 1, 0, 0, 0), 60 * 86400);
    EXPECT_EQ(Date_SecondsIntoYear(2023, 3, 1, 0, 0, 0), 59 * 86400);
    EXPECT_EQ(Date_SecondsIntoYear(2023, 1, 1, 1, 2, 3), 3723);
    EXPECT_EQ(Date_SecondsIntoYear(-1, 5, 5, 5, 5, 5), 0);
}

} // namespace
