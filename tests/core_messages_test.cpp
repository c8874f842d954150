/*
 * Pins the serial frames byte for byte: start byte 0x45, device code, message type, payload, then
 * a CRC over everything before it, so a frame is its payload plus four bytes. Requests and saves
 * go through send_payload into a VectorSink, which records the bytes and counts the writes, while
 * node answers come from frame and encode_frame. The last test runs check_config_answer over
 * 16-byte answers and compares the fault, or the accepted payload, with a table.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "shared/send_payload.h"
#include "tests/core_byte_sink.h"
#include "usb_messages/usb_messages.h"

using namespace usb_messages;
using Bytes = std::vector<uint8_t>;

namespace {

// Stops before the terminating zero, which would otherwise change the checksum.
Bytes ascii(const char* s) { return Bytes(s, s + std::strlen(s)); }

TEST(Crc, CheckValuesAndTable) {
    EXPECT_EQ(CRC_TABLE[1], 0xAB);
    // Entry 2 follows from entry 1: 0xAB shifted left is 0x56 with a bit carried out, and the
    // carry folds 0xAB back in, so 0x56 ^ 0xAB = 0xFD.
    EXPECT_EQ(CRC_TABLE[2], 0xFD);
    const Bytes digits = ascii("123456789");
    EXPECT_EQ(calc_crc(CRC_TABLE, digits, 9), 0x64);
    const Bytes abc = ascii("abc");
    EXPECT_EQ(calc_crc(CRC_TABLE, abc, 3), 0xCA);
    EXPECT_EQ(calc_crc(CRC_TABLE, abc, 0), 0);
    // Only the first n bytes count.
    EXPECT_EQ(calc_crc(CRC_TABLE, ascii("abcXYZ"), 3), 0xCA);
}

TEST(CrcDeathTest, CountBeyondDataStops) {
    const Bytes abc = ascii("abc");
    // The call runs in a child process, which has to die with "contract" in its error output; the
    // test process itself carries on.
    EXPECT_DEATH((void)calc_crc(CRC_TABLE, abc, 4), "contract");
}

TEST(MsgTypeTable, ValuesSizesAndConversion) {
    // Indexed by type value; 0 means the type has no payload.
    const size_t sizes[16] = {0, 12, 9, 12, 9, 25, 0, 5, 0, 0, 0, 4, 0, 0, 0, 40};
    // The counter is wider than a byte because a uint8_t would wrap from 255 to 0 and the loop
    // would not end.
    for (unsigned b = 0; b < 256; ++b) {
        const auto t = try_from_primitive(static_cast<uint8_t>(b));
        if (b < 16) {
            ASSERT_TRUE(t.has_value()) << b;
            EXPECT_EQ(val(*t), b);
            EXPECT_EQ(payload_size(*t), sizes[b]) << b;
        } else {
            EXPECT_FALSE(t.has_value()) << b;
        }
    }
}

struct FrameCase {
    MsgType type;
    Bytes expected;
};

TEST(SendPayload, RequestFrames) {
    // Without a payload a frame is four bytes, the last being the CRC of the first three.
    const FrameCase cases[] = {
        {MsgType::ReqConfig, {0x45, 0x00, 0x00, 0x45}},
        {MsgType::ReqChannelData, {0x45, 0x00, 0x06, 0xE9}},
        {MsgType::ReqLinkStats, {0x45, 0x00, 0x08, 0xE7}},
        {MsgType::CalImu, {0x45, 0x00, 0x09, 0x4C}},
        {MsgType::ReqStatusGnss, {0x45, 0x00, 0x0A, 0x1A}},
        {MsgType::ReqReadings, {0x45, 0x00, 0x0E, 0x4B}},
    };
    for (const auto& c : cases) {
        VectorSink sink;
        ASSERT_TRUE(send_payload<kRequestFrameSize>(c.type, {}, sink));
        EXPECT_EQ(sink.bytes, c.expected) << int(val(c.type));
        // The frame has to go out in one write, not piece by piece.
        EXPECT_EQ(sink.writes, 1);
    }
}

TEST(SendPayload, SaveFramesCarryPayloadAndCrc) {
    // SaveConfigRx takes nine payload bytes, so the tenth is left out and the frame is 3 + 9 + 1 =
    // 13 bytes.
    const Bytes rx = {0x0A, 0x00, 0x01, 0x03, 0x02, 0x06, 0x01, 0x00, 0x01, 0xEE /*ignored*/};
    VectorSink sink;
    ASSERT_TRUE(send_payload<MsgType::SaveConfigRx>(rx, sink));
    ASSERT_EQ(sink.bytes.size(), 13u);
    EXPECT_THAT(Bytes(sink.bytes.begin(), sink.bytes.begin() + 12),
                testing::ElementsAre(0x45, 0x00, 0x04, 0x0A, 0x00, 0x01, 0x03, 0x02, 0x06, 0x01,
                                     0x00, 0x01));
    // The CRC sits at index 12, so a count of 12 covers bytes 0 to 11 and leaves out the CRC
    // itself.
    EXPECT_EQ(sink.bytes[12], calc_crc(CRC_TABLE, sink.bytes, 12));

    const Bytes gnss(12, 0x11);
    VectorSink sink16;
    ASSERT_TRUE(send_payload<MsgType::SaveConfigGnss>(gnss, sink16));
    ASSERT_EQ(sink16.bytes.size(), 16u);
    EXPECT_EQ(sink16.bytes[2], 0x03);
    EXPECT_EQ(sink16.bytes[15], calc_crc(CRC_TABLE, sink16.bytes, 15));
}

TEST(SendPayloadDeathTest, BrokenContractStops) {
    VectorSink sink;
    // SaveConfigGnss needs 12 payload bytes and a 16-byte frame. The first call has only 5 bytes
    // to send; the second has enough, but a 13-byte frame leaves room for just 9.
    const Bytes short_payload(5, 0);
    EXPECT_DEATH((void)send_payload<16>(MsgType::SaveConfigGnss, short_payload, sink), "contract");
    const Bytes payload(12, 0);
    EXPECT_DEATH((void)send_payload<13>(MsgType::SaveConfigGnss, payload, sink), "contract");
}

// The frames a node answers with, from the encoder the simulated nodes use.
TEST(EncodeFrame, NodeAnswers) {
    const Bytes status = {0x00, 0x01, 0x02, 0x07};
    EXPECT_THAT(frame<MsgType::StatusGnss>(kDeviceCodeGnss, status),
                testing::ElementsAre(0x45, 0x02, 0x0B, 0x00, 0x01, 0x02, 0x07, 0x1D));
    // Into a longer buffer: the frame is the front part; the rest is left alone.
    std::array<uint8_t, 12> out;
    // The filler makes a write past the nine frame bytes show up in the comparison below.
    out.fill(0xEE);
    const Bytes stats = {0x46, 0x48, 0x64, 0xF6, 0x03};
    const auto f = encode_frame(kDeviceCodeRx, MsgType::LinkStats, stats, out);
    // The result is a view into the caller's buffer, so it is valid only as long as that buffer.
    EXPECT_EQ(f.data(), out.data());
    ASSERT_EQ(f.size(), 9u);
    EXPECT_THAT(out, testing::ElementsAre(0x45, 0x03, 0x07, 0x46, 0x48, 0x64, 0xF6, 0x03, 0xDE,
                                          0xEE, 0xEE, 0xEE));
}

// --- configuration answer check ---

struct CheckCase {
    const char* name;
    Bytes head;                        // first bytes; the rest of the 16 are 0x5A
    std::optional<AnswerFault> fault;  // nullopt: passes
    const char* text;                  // the failure's text
    const char* printed;               // the line the link prints for it, or nullptr
    // Read only for rows that pass, so failing rows leave this and the length at their defaults.
    NodeKind kind = NodeKind::Gnss;
    size_t payload_len = 0;
};

// The head must not exceed 16 bytes, or the copy would run past the array.
std::array<uint8_t, 16> answer_of(const Bytes& head) {
    std::array<uint8_t, 16> a;
    a.fill(0x5A);
    std::copy(head.begin(), head.end(), a.begin());
    return a;
}

TEST(ConfigAnswerCheck, Outcomes) {
    using F = AnswerFault;
    constexpr const char* kSize = "Incorrect payload size";
    // The size rows follow from the 16-byte answer, which leaves 12 bytes for payload: readings
    // (40) and channels (25) are too long. A Gnss device needs 12, so the Rx type's 9 is too
    // short, while an Rx device needs only 9 and so also passes with a 12-byte type. Where several
    // bytes are wrong, the start byte is the fault reported.
    const CheckCase cases[] = {
        // clang-format off
        {"gnss passes whatever the crc", {0x45, 0x02, 0x01}, {}, "", nullptr, NodeKind::Gnss, 12},
        {"gnss answering with a save type", {0x45, 0x02, 0x03}, {}, "", nullptr, NodeKind::Gnss, 12},
        {"rx", {0x45, 0x03, 0x02}, {}, "", nullptr, NodeKind::Rx, 9},
        {"rx code with a 12-byte type", {0x45, 0x03, 0x01}, {}, "", nullptr, NodeKind::Rx, 12},
        {"start byte", {0x44, 0x02, 0x01}, F::StartByte, "Incorrect message start byte", nullptr},
        {"start byte first", {0x00, 0x09, 0xFF}, F::StartByte, "Incorrect message start byte", nullptr},
        {"type 16", {0x45, 0x02, 0x10}, F::UnknownType, "Incorrect message type", nullptr},
        {"type 255", {0x45, 0x02, 0xFF}, F::UnknownType, "Incorrect message type", nullptr},
        {"readings too long", {0x45, 0x02, 0x0F}, F::PayloadTooLong, kSize,
         "Payload len too high; likely serial data corruption"},
        {"channels too long", {0x45, 0x03, 0x05}, F::PayloadTooLong, kSize,
         "Payload len too high; likely serial data corruption"},
        {"gnss with rx type", {0x45, 0x02, 0x02}, F::GnssPayloadTooShort, kSize,
         "PL size too low. Likely lserial data corruption."},
        {"gnss with request", {0x45, 0x02, 0x00}, F::GnssPayloadTooShort, kSize,
         "PL size too low. Likely lserial data corruption."},
        {"rx with status type", {0x45, 0x03, 0x0B}, F::RxPayloadTooShort, kSize, nullptr},
        {"device code 0", {0x45, 0x00, 0x01}, F::DeviceCode, "Incorrect device-specific code", nullptr},
        {"device code 1", {0x45, 0x01, 0x01}, F::DeviceCode, "Incorrect device-specific code", nullptr},
        {"device code 4", {0x45, 0x04, 0x02}, F::DeviceCode, "Incorrect device-specific code", nullptr},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = answer_of(c.head);
        // Each capture must be ended by GetCapturedStdout before the next pass starts another.
        testing::internal::CaptureStdout();
        const auto result = check_config_answer(a);
        // The check only reports; printing is the link's.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        if (c.fault) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().fault, *c.fault);
            EXPECT_STREQ(result.error().text, c.text);
            if (c.printed) {
                EXPECT_STREQ(diagnostic_line(*c.fault), c.printed);
            } else {
                EXPECT_EQ(diagnostic_line(*c.fault), nullptr);
            }
        } else {
            ASSERT_TRUE(result.ok());
            const auto& ok = result.value();
            EXPECT_EQ(ok.kind, c.kind);
            EXPECT_EQ(ok.payload.size(), c.payload_len);
            // The payload is checked in place.
            EXPECT_EQ(ok.payload.data(), a.data() + 3);
        }
    }
}

}  // namespace
