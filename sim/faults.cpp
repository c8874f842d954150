/*
 * Applies the set faults to one answer in a fixed order, each step working on the bytes the step
 * before left.
 */
#include "sim/faults.h"

namespace sim {

std::optional<Delivery> deliver(const Faults& faults, std::vector<uint8_t> answer) {
    if (answer.empty() || faults.silent) return std::nullopt;
    if (faults.garbage) answer = *faults.garbage;
    if (faults.drop_byte && *faults.drop_byte < answer.size())
        answer.erase(answer.begin() + static_cast<long>(*faults.drop_byte));
    // With drop_byte 1 and cut_short 3, ABCDE goes out as ACD: the cut counts what is left after
    // the drop.
    if (faults.cut_short && *faults.cut_short < answer.size()) answer.resize(*faults.cut_short);
    answer.insert(answer.begin(), faults.stray.begin(), faults.stray.end());
    return Delivery{faults.delay, std::move(answer)};
}

}  // namespace sim
