// The panels' texts, colours and numbers, checked as pure functions.
#include <gtest/gtest.h>

#include <cstdio>

#include <cmath>
#include <limits>

#include "src/ui/logic/format.h"

using namespace ui_format;

namespace {

// The input is a coordinate in units of 1e-8 degree. Whole degrees and minutes are cut off and the
// seconds rounded to one decimal: 4551250000 is 45.5125°, 0.5125 * 60 gives 30.75 minutes, and
// 0.75 * 60 gives 45.0 seconds. Below zero each nonzero part carries its own minus sign, while a
// part that is zero is written without one.
TEST(UiFormat, DegreesMinutesSeconds) {
    struct Case {
        int64_t e8;
        const char* text;
    } cases[] = {
        {0, "0° 0' 0.0s"},                    // before the first readings
        {4551250000, "45° 30' 45.0s"},        // 45.5125°
        {-12345678900, "-123° -27' -24.4s"},  // south/west: every part negative
        {-51250000, "0° -30' -45.0s"},        // no whole degree: its zero has no sign
        {-100000000, "-1° 0' 0.0s"},          // whole degree: no "-0.0" seconds
        {17999990000, "179° 59' 59.6s"},
        {100000000LL * 40000, "32767° 0' 0.0s"},  // degrees saturate at int16
        {-100000000LL * 40000, "-32768° 0' 0.0s"},
    };
    for (const Case& c : cases) EXPECT_EQ(dms_text(c.e8), c.text) << c.e8;
}

// Reads the text back and adds the parts up, which works only because each nonzero part has its
// own sign: -51250000 gives 0 - 30/60 - 45/3600 = -0.5125. The value -8999999999 lies just short
// of -90°, where the seconds, about 59.99996, round to 60.0 when printed; the sum agrees whether
// or not that is carried into the minutes.
TEST(UiFormat, NegativeDmsPartsAddUpToTheCoordinate) {
    for (const int64_t e8 : {-12345678900LL, -51250000LL, -8999999999LL, -1LL * 4012345678}) {
        const std::string t = dms_text(e8);
        int d = 0, m = 0;
        float s = 0.0f;
        // Without all three numbers the unread ones would stay zero and pass the sign checks
        // below, so a failed parse ends the test here.
        ASSERT_EQ(std::sscanf(t.c_str(), "%d° %d' %fs", &d, &m, &s), 3) << t;
        // Zero is allowed because a coordinate under one degree has no whole degrees to carry the
        // sign.
        EXPECT_LE(d, 0);
        EXPECT_LE(m, 0);
        EXPECT_LE(s, 0.0f);
        // The tolerance is half of the last printed digit, 0.05 second, turned into degrees.
        EXPECT_NEAR(d + m / 60.0 + s / 3600.0, e8 / 1e8, 0.05 / 3600.0) << t;
    }
}

TEST(UiFormat, ReadingTexts) {
    EXPECT_EQ(altitude_text(0.0f), "0.0");
    EXPECT_EQ(altitude_text(123.46f), "123.5");
    // -12.25 is exact in binary, so this is a true tie, and the expected text rounds it to the
    // even digit, as printf does.
    EXPECT_EQ(altitude_text(-12.25f), "-12.2");
    EXPECT_EQ(pressure_kpa_text(0.0f), "0.000");
    // The input is in pascals and the text in kilopascals with three decimals, so one pascal is
    // the last digit shown.
    EXPECT_EQ(pressure_kpa_text(101325.0f), "101.325");
    EXPECT_EQ(pressure_kpa_text(12345.6f), "12.346");
    // A reading that is not a number shows as such instead of being replaced by a zero.
    EXPECT_EQ(altitude_text(std::numeric_limits<float>::quiet_NaN()), "nan");
}

// The sign survives rounding to zero: -0.005 rad is about -0.29° and reads "-0°". The last two
// cases sit on either side of half a degree, 0.498° and 0.504°.
TEST(UiFormat, WholeDegrees) {
    struct Case {
        float radians;
        const char* text;
    } cases[] = {
        {0.0f, "0°"},        {-0.0f, "-0°"},        {-0.005f, "-0°"},
        {0.7853982f, "45°"}, {-1.5707964f, "-90°"}, {3.1415927f, "180°"},
        {0.0087f, "0°"},     {0.0088f, "1°"},  // 0.504°: rounds half away from zero
    };
    for (const Case& c : cases) EXPECT_EQ(whole_degrees_text(c.radians), c.text) << c.radians;
}

// The signs matter here: as numbers -0.0 and 0.0 compare equal, so only the text can tell them
// apart.
TEST(UiFormat, FirstFrameAttitudeIsMinusZeroPitchAndRoll) {
    const AttitudeTexts t = attitude_texts(Quaternion::new_identity());
    EXPECT_EQ(t.pitch, "-0°");
    EXPECT_EQ(t.roll, "-0°");
    EXPECT_EQ(t.yaw, "0°");
}

// The warn_only flag softens just one state, a sensor that is not connected, from red to light
// red; the text stays the same with either setting.
TEST(UiFormat, SensorStatusTextAndColour) {
    struct Case {
        SensorStatus status;
        bool warn_only;
        const char* text;
        Rgb colour;
    } cases[] = {
        {SensorStatus::Pass, false, "Pass", kLightGreen},
        {SensorStatus::Pass, true, "Pass", kLightGreen},
        {SensorStatus::CalibrationProblem, false, "Calibration problem", kLightRed},
        {SensorStatus::CalibrationProblem, true, "Calibration problem", kLightRed},
        {SensorStatus::NotConnected, false, "Not connected", kRed},
        {SensorStatus::NotConnected, true, "Not connected", kLightRed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sensor_status_text(c.status), c.text);
        EXPECT_EQ(sensor_status_colour(c.status, c.warn_only), c.colour) << c.text << c.warn_only;
    }
}

// The main bar maps 172..1811 onto 0..1 and clamps outside it: 992 gives (992 - 172) / 1639. The
// aux step is the value divided by 64 with the remainder dropped, so 992 gives 15, and it is not
// limited to 1.
TEST(UiFormat, ChannelBars) {
    struct Case {
        uint16_t value;
        float main, aux;
    } cases[] = {
        // clang-format off
        {0, 0.0f, 0.0f},       {63, 0.0f, 0.0f},
        {64, 0.0f, 1.0f},      {100, 0.0f, 1.0f},
        {171, 0.0f, 2.0f},     {172, 0.0f, 2.0f},
        {992, 820.0f / 1639.0f, 15.0f},
        {1000, 828.0f / 1639.0f, 15.0f},
        {1811, 1.0f, 28.0f},   {2000, 1.0f, 31.0f},
        {65535, 1.0f, 1023.0f},
        // clang-format on
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(main_bar_fraction(c.value), c.main) << c.value;
        EXPECT_FLOAT_EQ(aux_bar_step(c.value), c.aux) << c.value;
    }
    // Once clamped, the aux step acts as a switch: empty up to 63, full from 64 on.
    EXPECT_EQ(clamp_fraction(aux_bar_step(63)), 0.0f);
    EXPECT_EQ(clamp_fraction(aux_bar_step(64)), 1.0f);
    EXPECT_EQ(clamp_fraction(aux_bar_step(1000)), 1.0f);
    EXPECT_EQ(clamp_fraction(-0.5f), 0.0f);
}

// Each pair of neighbouring values pins one edge of a colour band. RSSI is a magnitude here, so a
// larger number is a weaker signal and moves towards red.
TEST(UiFormat, RssiAndQualityColours) {
    const std::pair<uint8_t, Rgb> rssi[] = {
        {0, kLightGreen},   {50, kLightGreen}, {51, kLightYellow},
        {70, kLightYellow}, {71, kLightRed},   {255, kLightRed},
    };
    // The cast makes a failure print a number, since a uint8_t would be streamed as a character.
    for (const auto& [v, colour] : rssi) EXPECT_EQ(rssi_colour(v), colour) << int(v);
    // Quality runs the other way, higher being better, but only up to 100: a value above that is
    // no valid percentage and gets the same light red as a poor link.
    const std::pair<uint8_t, Rgb> quality[] = {
        {0, kLightRed},    {69, kLightRed},    {70, kLightYellow}, {94, kLightYellow},
        {95, kLightGreen}, {100, kLightGreen}, {101, kLightRed},   {255, kLightRed},
    };
    for (const auto& [q, colour] : quality) EXPECT_EQ(quality_colour(q), colour) << int(q);
}

// The inputs all differ, so two swapped fields would show up. The uplink RSSI values are stored
// positive and printed with a minus sign, while the downlink RSSI is printed as it is stored.
TEST(UiFormat, LinkStatsColumns) {
    LinkStats s;
    s.uplink_rssi_1 = 50;
    s.uplink_rssi_2 = 71;
    s.uplink_link_quality = 94;
    s.uplink_snr = -10;
    s.rf_mode = 4;
    s.uplink_tx_power = 3;
    s.downlink_rssi = 90;
    s.downlink_link_quality = 101;
    s.downlink_snr = 7;
    const LinkColumns cols = link_columns(s);
    const LinkColumn expected[] = {
        {"Uplink RSSI 1 (dBm)", "-50", kLightGreen},
        {"Uplink RSSI 2", "-71", kLightRed},
        {"Link qual", "94", kLightYellow},
        {"Uplink SNR", "-10", std::nullopt},
        {"RF mode", "4", std::nullopt},
        {"Uplink Tx pwr", std::string(tx_power_text(3)), std::nullopt},
        {"Downlink RSSI", "90", std::nullopt},
        {"Downlink link qual", "101", kLightRed},
        {"Downlink SNR", "7", std::nullopt},
    };
    // The columns are compared by position, so their order is part of what is checked.
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(cols.columns[i].name, expected[i].name);
        EXPECT_EQ(cols.columns[i].value, expected[i].value) << expected[i].name;
        EXPECT_EQ(cols.columns[i].colour, expected[i].colour) << expected[i].name;
    }
    for (int i = 1; i < 9; ++i) EXPECT_EQ(link_column_gap(i), i == 5 ? 26.0f : 16.0f) << i;
}

// The minus sign is put in front of the RSSI number even when it is 0. The same zero gives
// opposite colours: light green as an RSSI, light red as a link quality.
TEST(UiFormat, FirstLinkStatsRecordIsAllZero) {
    const LinkColumns cols = link_columns(LinkStats{});
    EXPECT_EQ(cols.columns[0].value, "-0");
    EXPECT_EQ(cols.columns[0].colour, kLightGreen);
    EXPECT_EQ(cols.columns[1].value, "-0");
    EXPECT_EQ(cols.columns[2].colour, kLightRed);
    EXPECT_EQ(cols.columns[7].colour, kLightRed);
    EXPECT_EQ(cols.columns[5].value, "(Unknown)");
}

// The codes are not in order of power: 7 is 250mW but 8 is 50mW. A code without a known power
// gives "(Unknown)" instead of failing.
TEST(UiFormat, TxPowerTextsInTheLinkRow) {
    const std::pair<uint8_t, const char*> cases[] = {
        {0, "(Unknown)"}, {1, "10mW"}, {2, "25mW"},      {3, "100mW"},       {4, "(Unknown)"},
        {7, "250mW"},     {8, "50mW"}, {9, "(Unknown)"}, {255, "(Unknown)"},
    };
    for (const auto& [code, text] : cases) {
        LinkStats s;
        s.uplink_tx_power = code;
        EXPECT_EQ(link_columns(s).columns[5].value, text) << int(code);
    }
}

TEST(UiFormat, HeaderTexts) {
    // A Config that holds no device kind gives an empty text, not a label with nothing after it.
    EXPECT_EQ(device_kind_text(Config{}), "");
    EXPECT_EQ(device_kind_text(Config{ConfigGnss{}}), "Device connected: GNSS");
    EXPECT_EQ(device_kind_text(Config{ConfigRx{}}), "Device connected: Control receiver");
    EXPECT_EQ(connection_text(false), "Connection: USB");
    EXPECT_EQ(connection_text(true), "Connection: serial CAN");
}

}  // namespace

namespace {

// Advice is chosen by the exact wording of the reason, case included: "Permission denied" gets
// advice, "permission denied" does not. The reason itself stays in the line either way.
TEST(UiFormat, WhyNoNodeAnswers) {
    const std::string port = "/dev/ttyACM0";
    struct Case {
        const char* reason;  // the system's description of the open error
        const char* line;
    } cases[] = {
        {"Permission denied",
         "Cannot open /dev/ttyACM0. Permission denied: install the udev rule or add yourself to "
         "the dialout group \u2014 see README"},
        {"Operation not permitted",
         "Cannot open /dev/ttyACM0. Operation not permitted: install the udev rule or add "
         "yourself to the dialout group \u2014 see README"},
        {"Device or resource busy",
         "Cannot open /dev/ttyACM0. Device or resource busy: another program has the port open"},
        {"Input/output error",
         "Cannot open /dev/ttyACM0. Input/output error: unplug the node and plug it in again"},
        // A reason without advice is passed on in the system's own words.
        {"Unsupported baud rate", "Cannot open /dev/ttyACM0. Unsupported baud rate"},
        {"permission denied", "Cannot open /dev/ttyACM0. permission denied"},
    };
    for (const Case& c : cases) EXPECT_EQ(open_failure_line(port, c.reason), c.line) << c.reason;
    EXPECT_EQ(silent_port_line(port), "Found /dev/ttyACM0, but the device does not answer");

    // A tick that failed on the open port: what came back.
    const auto problem = [](LinkProblem::Kind kind, const char* reason, uint8_t arrived,
                            uint8_t asked) {
        LinkProblem p;
        p.kind = kind;
        std::snprintf(p.port.data(), p.port.size(), "/dev/ttyACM0");
        // The reason goes through "%s" so that a percent sign in it is not taken as a format, and
        // snprintf cuts it to the array's size with a terminating zero.
        std::snprintf(p.reason.data(), p.reason.size(), "%s", reason);
        p.arrived = arrived;
        p.asked = asked;
        return p;
    };
    // A silent tick on an open port gives the same sentence as silent_port_line.
    EXPECT_EQ(failing_port_line(problem(LinkProblem::Kind::Silent, "", 0, 0)),
              "Found /dev/ttyACM0, but the device does not answer");
    // The byte counts appear in the text for this kind of problem only.
    EXPECT_EQ(failing_port_line(problem(LinkProblem::Kind::CutShort, "", 6, 16)),
              "Found /dev/ttyACM0, but its answer stopped short: 6 of 16 bytes came");
    EXPECT_EQ(failing_port_line(
                  problem(LinkProblem::Kind::Refused, "Incorrect message start byte", 0, 0)),
              "Found /dev/ttyACM0, and the device answers, but its answer was refused: Incorrect "
              "message start byte");
}

TEST(UiFormat, PlotCaptions) {
    // The numbers after the flag are the current value, the minimum and the maximum, and the last
    // argument is the count of decimals for all three: with 1, 413.24 becomes 413.2.
    EXPECT_EQ(plot_caption("Altitude (m)", true, 412.34f, 410.9f, 413.24f, 1),
              "Altitude (m): 412.3 (min 410.9, max 413.2)");
    EXPECT_EQ(plot_caption("Uplink SNR", true, -3.0f, -7.0f, 12.0f, 0),
              "Uplink SNR: -3 (min -7, max 12)");
    // With the flag false the numbers are left out, so the zeros passed here cannot be mistaken
    // for readings.
    EXPECT_EQ(plot_caption("Ch 1", false, 0.0f, 0.0f, 0.0f, 0), "Ch 1: no data yet");
}

}  // namespace
