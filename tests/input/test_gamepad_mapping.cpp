// The gamepad mapping database: rows parsed, written back, found by GUID and evaluated.
#include "input/GamepadMapping.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Checks the mapping code from both ends: single rows are parsed and inspected or evaluated
// directly, while tables and texts go into the shared database and are looked up there. A row from
// Parse belongs to its Row, which frees it through GamepadMapping_Free. Rows added by
// GamepadMapping_ParseText or GamepadMapping_ParseTable are not owned by the test; the fixture
// empties the database after each test, so that counts and newest-first lookups start from
// nothing.
struct RowDeleter {
    void operator()(GamepadMapping* row) const { GamepadMapping_Free(row); }
};
using Row = std::unique_ptr<GamepadMapping, RowDeleter>;

// A refused row comes back as null and makes an empty Row, which the tests check as false;
// unique_ptr does not call its deleter for null.
Row Parse(const std::string& text)
{
    return Row(GamepadMapping_ParseRow(text.c_str()));
}

class GamepadMappingTest : public testing::Test {
protected:
    void TearDown() override { GamepadMapping_FreeAll(); }
};

TEST_F(GamepadMappingTest, ARowWritesBackInOutputOrderWithThePlatformThirdAndATrailingComma)
{
    // The fields are given out of output order, with platform last and spelled "Linux", so the
    // expected text can only come from the writer's own order and its lower-case name.
    Row row = Parse("030000005e0400008e02000010010000,Pad One,start:b7,+rightx:b2,lefty:a1~,dpleft:h0.8,a:b0,"
                    "-rightx:b3,leftx:-a4,platform:Linux");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->ToString(), "030000005e0400008e02000010010000,Pad One,platform:linux,a:b0,start:b7,dpleft:h0.8,"
                               "leftx:-a4,lefty:a1~,+rightx:b2,-rightx:b3,");
    // The written text must parse to a row that writes the same text again, which shows that
    // signs, "~", hat masks and the trailing comma survive the round trip.
    Row again = Parse(row->ToString());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ToString(), row->ToString());
}

TEST_F(GamepadMappingTest, ValuesSetTheirEntries)
{
    struct Case {
        const char* field;
        int32_t input;
        // Values stand in the order kind, index, hatMask, flags. For "h0.8" that is hat 0 with
        // mask 8; hatMask stays -1 for axes and buttons, and an unset entry has -1 in both
        // numbers.
        GamepadMappingEntry expected;
    };
    const Case cases[] = {
        {"lefty:a1~", GMI_LEFTY, {GMK_AXIS, 1, -1, kGamepadMappingInverted}},
        // "~" counts only right after a one-digit index.
        {"lefty:a12~", GMI_LEFTY, {GMK_AXIS, 12, -1, 0}},
        {"dpleft:h0.8", GMI_DPLEFT, {GMK_HAT, 0, 8, 0}},
        {"leftx:+a3", GMI_LEFTX, {GMK_AXIS, 3, -1, kGamepadMappingPositive}},
        {"LeftTrigger:-b14", GMI_LEFTTRIGGER, {GMK_BUTTON, 14, -1, kGamepadMappingNegative}},
        {"leftx:", GMI_LEFTX, {GMK_NONE, -1, -1, 0}},
        {"nosuchkey:b1", GMI_A, {GMK_NONE, -1, -1, 0}},
    };
    for (const Case& c : cases) {
        Row row = Parse(std::string("guid,name,") + c.field + ",");
        ASSERT_TRUE(row) << c.field;
        // For the unknown key, input is GMI_A, an entry that the row never names, so the check
        // shows that it stayed unset.
        const GamepadMappingEntry& e = row->entries[c.input];
        EXPECT_EQ(e.kind, c.expected.kind) << c.field;
        EXPECT_EQ(e.index, c.expected.index) << c.field;
        EXPECT_EQ(e.hatMask, c.expected.hatMask) << c.field;
        EXPECT_EQ(e.flags, c.expected.flags) << c.field;
    }
}

TEST_F(GamepadMappingTest, AFieldWithoutAColonEndsTheRowAndFewerThanTwoCommasFail)
{
    // "a:b0" is read before "garbage" ends the row, so it keeps its button, while "b:b1" and the
    // Mac platform are never reached and the platform keeps its Linux default.
    Row row = Parse("guid,name,a:b0,garbage,b:b1,platform:Mac OS X");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->entries[GMI_A].kind, GMK_BUTTON);
    EXPECT_EQ(row->entries[GMI_B].kind, GMK_NONE);
    EXPECT_EQ(row->platform, kGamepadPlatformLinux); // the platform field came after the end
    // This text has one comma and the next has none; both the GUID and the name must be closed by
    // a comma before a row is made.
    EXPECT_FALSE(Parse("guid,name"));
    EXPECT_FALSE(Parse("guid"));
}

// Short values and indices past 32 bits are reported and read nothing past the value.
TEST_F(GamepadMappingTest, MalformedValuesAreReportedAndLeaveTheEntryUnset)
{
    // The values stop at different points: no index, no dot, no mask, a lone sign, an unknown
    // kind. 4294967296 is 2^32, which would wrap to button 0 if it were cut to 32 bits.
    for (const char* value : {"a", "b", "h", "h0", "h0.", "+", "x3", "b4294967296", "h1.99999999999"}) {
        ConsoleCapture console;
        Row row = Parse(std::string("guid,name,a:") + value + ",b:b1");
        ASSERT_TRUE(row) << value;
        // The whole console text is compared, so exactly one report is allowed, and it must quote
        // the value without the ",b:b1" behind it.
        EXPECT_EQ(console.Text(), std::string("Unable to parse gamepad mapping value - ") + value) << value;
        EXPECT_EQ(row->entries[GMI_A].kind, GMK_NONE) << value;
        // A bad value costs only its own entry; the row goes on with the next field.
        EXPECT_EQ(row->entries[GMI_B].kind, GMK_BUTTON) << value;
    }
}

TEST_F(GamepadMappingTest, TextAddsItsRowsAndSkipsCommentsBlankLinesAndBadLines)
{
    // Both line endings are mixed on purpose, and "bad line" has no comma, so two of the lines
    // become rows.
    const std::string text = "# a comment\r\n\r\nguid1,One,a:b0,platform:Linux,\r\nbad line\nguid2,Two,a:b1,\n";
    EXPECT_EQ(GamepadMapping_ParseText(text.data(), text.size()), 2);
    EXPECT_EQ(GamepadMapping_Count(), 2);
    ASSERT_TRUE(GamepadMapping_First());
    EXPECT_EQ(GamepadMapping_First()->name, "Two"); // newest first
    EXPECT_TRUE(GamepadMapping_First()->inDatabase);
    EXPECT_EQ(GamepadMapping_ParseText(nullptr, 0), 0);
}

TEST_F(GamepadMappingTest, LookupTakesTheNewestLinuxRowAndRetriesWithoutChecksumThenVersion)
{
    // Bus 03, checksum 4cac, vendor 045e, product 028e, version 0110.
    const uint8_t guid[16] = {0x03, 0x00, 0x4c, 0xac, 0x5e, 0x04, 0x00, 0x00,
                              0x8e, 0x02, 0x00, 0x00, 0x10, 0x01, 0x00, 0x00};
    // The first row equals the device's GUID in every byte but is for Mac, so it is passed over.
    // The second has zeros for both checksum and version, and matches only on the last retry.
    const char* rows[] = {
        "03004cac5e0400008e02000010010000,Mac,a:b0,platform:Mac OS X,",
        "030000005e0400008e02000000000000,No version,a:b0,platform:Linux,",
        nullptr,
    };
    GamepadMapping_ParseTable(rows);
    ASSERT_TRUE(GamepadMapping_FindByGUID(guid));
    EXPECT_EQ(GamepadMapping_FindByGUID(guid)->name, "No version");

    // With the checksum zeroed, the device reads 030000005e0400008e02000010010000. That is tried
    // before the version is dropped, so "Versioned" wins over "No version". The Mac row with the
    // same GUID is newer, yet does not hide it.
    const char* more[] = {
        "030000005e0400008e02000010010000,Versioned,a:b0,platform:Linux,",
        "030000005e0400008e02000010010000,Versioned on Mac,a:b0,platform:Mac OS X,",
        nullptr,
    };
    GamepadMapping_ParseTable(more);
    EXPECT_EQ(GamepadMapping_FindByGUID(guid)->name, "Versioned");

    // No platform field is given, so the row counts as Linux, and a match on the full GUID comes
    // before either retry.
    const char* exact[] = {"03004cac5e0400008e02000010010000,Exact,a:b0,", nullptr};
    GamepadMapping_ParseTable(exact);
    EXPECT_EQ(GamepadMapping_FindByGUID(guid)->name, "Exact");
    // The same GUID in capitals and "linux" in small letters must still match; of two equal rows
    // the newer is taken.
    const char* later[] = {"03004CAC5E0400008E02000010010000,Later,a:b0,platform:linux", nullptr};
    GamepadMapping_ParseTable(later);
    EXPECT_EQ(GamepadMapping_FindByGUID(guid)->name, "Later");

    const uint8_t other[16] = {0x05};
    EXPECT_EQ(GamepadMapping_FindByGUID(other), nullptr);
}

TEST_F(GamepadMappingTest, OutputsSumTheirSourcesWithinTheirRanges)
{
    // The signed keys "+leftx" and "-leftx" each feed one half of the same output, so button 1
    // gives 1, button 3 gives -1, and both together sum to 0.
    Row row = Parse("guid,name,+leftx:b1,-leftx:b3,lefttrigger:a2,dpup:h0.1,righty:a0~,-lefty:h0.4,b:b40,");
    ASSERT_TRUE(row);
    struct Case {
        int32_t input;
        std::vector<float> buttons, axes;
        std::vector<int32_t> hats;
        float expected;
    };
    // Hat 9 is 8 + 1, so it still contains mask 1: the mask is tested by its bits and not for
    // equality. Stick outputs reach from -1 to 1, but the trigger goes from 0 to 1, and a missing
    // axis leaves it at 0.
    const Case cases[] = {
        {GMI_LEFTX, {0, 0, 0, 0}, {}, {}, 0.0f},
        {GMI_LEFTX, {0, 1, 0, 0}, {}, {}, 1.0f},
        {GMI_LEFTX, {0, 0, 0, 1}, {}, {}, -1.0f},
        {GMI_LEFTX, {0, 1, 0, 1}, {}, {}, 0.0f},
        {GMI_LEFTTRIGGER, {}, {0, 0, -1}, {}, 0.0f},
        {GMI_LEFTTRIGGER, {}, {0, 0, 1}, {}, 1.0f},
        {GMI_LEFTTRIGGER, {}, {0, 0}, {}, 0.0f}, // axis 2 missing
        {GMI_RIGHTY, {}, {0.5f}, {}, -0.5f},    // inverted
        {GMI_DPUP, {}, {}, {1}, 1.0f},
        {GMI_DPUP, {}, {}, {9}, 1.0f}, // up-left
        {GMI_DPUP, {}, {}, {4}, 0.0f},
        {GMI_LEFTY, {}, {}, {4}, -1.0f},
        {GMI_LEFTY, {}, {}, {0}, 0.0f},
        {GMI_B, {1, 1}, {}, {}, 0.0f}, // button 40 beyond the device
        {GMI_COUNT, {1, 1, 1, 1}, {}, {}, 0.0f},
    };
    for (const Case& c : cases) {
        // data() of an empty vector may be null, so a count of 0 has to be enough to keep that
        // array from being read.
        float value = getMappedPadValueForMappingInput(row.get(), c.input, c.axes.data(), int32_t(c.axes.size()),
                                                       c.buttons.data(), int32_t(c.buttons.size()), c.hats.data(),
                                                       int32_t(c.hats.size()));
        EXPECT_FLOAT_EQ(value, c.expected) << GamepadMapping_InputName(c.input);
    }
}

TEST_F(GamepadMappingTest, MarksNameTheDeviceInputsTheRowReads)
{
    Row row = Parse("guid,name,a:b0,b:b2,x:b9,leftx:a1,lefttrigger:+a3,dpup:h0.1,");
    ASSERT_TRUE(row);
    // The arrays start at 7 so that an element left unwritten would show; unread inputs must be
    // set to 0. Button 9 and axis 3 lie past the given counts and must not be written, and the hat
    // marks neither array.
    uint8_t buttons[4] = {7, 7, 7, 7};
    uint8_t axes[3] = {7, 7, 7};
    GamepadMapping_MarkButtons(row.get(), buttons, 4);
    GamepadMapping_MarkAxes(row.get(), axes, 3);
    EXPECT_EQ(std::vector<uint8_t>(buttons, buttons + 4), (std::vector<uint8_t>{1, 0, 1, 0}));
    EXPECT_EQ(std::vector<uint8_t>(axes, axes + 3), (std::vector<uint8_t>{0, 1, 0}));
}

} // namespace
