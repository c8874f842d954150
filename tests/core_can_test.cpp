#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "can_protocol/can_protocol.h"

namespace {

TEST(CanId, Packing) {
    struct Case {
        protocol::CanId id;
        uint32_t value;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0},
        {{5, 3110, 69}, 0x050C2645},
        {{0, 0, 200}, 72},                   // only the low seven bits of the node id
        {{0xFF, 0xFFFF, 0xFF}, 0x1FFFFF7F},  // bit 7 and bits 31..29 stay 0
    };
    for (const auto& c : cases) EXPECT_EQ(c.id.value(), c.value);
    EXPECT_EQ(messages::id(messages::MsgType::Type3110), 3110);
}

TEST(AdapterFrame, Bytes) {
    EXPECT_THAT(protocol::adapter_frame(),
                testing::ElementsAre(0x35, 0x45, 0x26, 0x0C, 0x05, 0x00));
}

}  // namespace
