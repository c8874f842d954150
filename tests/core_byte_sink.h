// An in-memory byte sink for framing tests.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct VectorSink {
    std::vector<uint8_t> bytes;
    int writes = 0;
    bool write_all(std::span<const uint8_t> b) {
        ++writes;
        bytes.insert(bytes.end(), b.begin(), b.end());
        return true;
    }
};
