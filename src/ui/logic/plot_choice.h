// What the user chose about the plots, for this run only: how far back they
// reach, whether they stand still, and which values are plotted besides those
// every node of its kind shows. Pure.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "src/ui/logic/history.h"

namespace ui_history {

// Plotted for every node of its kind: the GNSS node's altitude, pressure and
// attitude; the receiver's uplink RSSIs, link quality, SNR and channels 1 to 4.
bool always_plotted(Value v);
// The plots every node of `kind` shows, in order.
std::span<const Value> standard_plots(NodeKind kind);

// A plot's caption name, its unit after a value (empty: none), its decimals,
// and whether it is an angle that goes round.
struct PlotFace {
    std::string_view name;
    std::string_view unit;
    int decimals = 0;
    Scale scale = Scale::Linear;
};
PlotFace plot_face(Value v);

// The hover readout: how long before the plots' right edge the sample was
// read, and its value in the plot's units, e.g. "12.3 s before now" and
// "402.1 m"; while paused, "before the pause".
std::string readout_time(double seconds_before, bool paused);
std::string readout_value(Value v, double value);

class PlotChoice {
  public:
    // Plots added beside the standard ones, at most, for each kind of node.
    static constexpr size_t kMostAdded = 8;

    Span span() const { return span_; }
    void set_span(Span span) { span_ = span; }

    // Paused, the plots end at the instant they were paused at, while the
    // history goes on filling; resumed, they end at now again.
    bool paused() const { return paused_; }
    void pause(Instant at) {
        paused_ = true;
        paused_at_ = at;
    }
    void resume() { paused_ = false; }
    // Where the plots end, when the history ends at `now`.
    Instant end(Instant now) const { return paused_ ? paused_at_ : now; }

    // Added plots, in the order they were added (of both kinds).
    const std::vector<Value>& added() const { return added_; }
    bool is_added(Value v) const;
    // Whether `v` can be added now: not always plotted, and fewer than
    // kMostAdded of its kind added.
    bool can_add(Value v) const;
    // Adds `v`, or removes it when added. False when it could do neither.
    bool toggle(Value v);

  private:
    Span span_ = Span::Seconds60;
    bool paused_ = false;
    Instant paused_at_{};
    std::vector<Value> added_;
};

}  // namespace ui_history
