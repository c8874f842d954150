// A short text kept in place: at most N - 1 bytes and a NUL, in a plain
// array, so that a value holding it copies and compares without allocating.
// A longer text is cut to fit (at a byte, not at a character).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

template <size_t N>
class FixedText {
    static_assert(N > 0);

  public:
    FixedText() = default;
    explicit FixedText(std::string_view text) { assign(text); }

    void assign(std::string_view text) {
        bytes_.fill('\0');
        text.copy(bytes_.data(), std::min(text.size(), N - 1));
    }
    FixedText& operator=(std::string_view text) {
        assign(text);
        return *this;
    }

    // Up to the first NUL, or the whole array when it has none (a buffer
    // written through data() that filled it).
    std::string_view view() const {
        return std::string_view(bytes_.data(),
                                std::find(bytes_.begin(), bytes_.end(), '\0') - bytes_.begin());
    }
    std::string str() const { return std::string(view()); }
    bool empty() const { return bytes_[0] == '\0'; }

    // The array itself, NUL-terminated while it was written through assign.
    char* data() { return bytes_.data(); }
    const char* data() const { return bytes_.data(); }
    static constexpr size_t size() { return N; }

    bool operator==(const FixedText&) const = default;

  private:
    std::array<char, N> bytes_{};
};
