// Settings texts fed arbitrary bytes: a file read on its own, compared with
// nodes of either kind and applied, and pasted into the edits. Nothing
// crashes, the lists stay short, every setting is a row or missing exactly
// once, only ticked rows the controls take reach the edits, and a paste and a
// file take the same values from a text that names each setting once.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "src/settings/files.h"
#include "src/settings/settings.h"

namespace {

using namespace node_settings;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool by_line(const std::vector<Refusal>& rs) {
    return std::is_sorted(rs.begin(), rs.end(),
                          [](const Refusal& a, const Refusal& b) { return a.line < b.line; });
}

void check_file(const FileSettings& f) {
    check(file_refusal_lines(f).size() <= 6, "a file's refusals are capped");
    if (f.refused) {
        check(is_none(f.config) && f.values.empty() && f.missing.empty() && f.refusals.empty(),
              "a refused text gives nothing else");
        return;
    }
    check(!is_none(f.config), "a read text has a kind");
    check(by_line(f.refusals) && by_line(f.unknown) && by_line(f.duplicates),
          "lists in line order");
    const Config blank =
        std::holds_alternative<ConfigGnss>(f.config) ? Config{ConfigGnss{}} : Config{ConfigRx{}};
    for (const Setting s : settings_of(f.config)) {
        const auto named = std::count_if(f.values.begin(), f.values.end(),
                                         [&](const FileValue& v) { return v.setting == s; });
        const auto missing = std::count(f.missing.begin(), f.missing.end(), s);
        check(named + missing == 1, "each setting is named once or missing");
        if (missing)
            check(value_in(row(s), f.config) == value_in(row(s), blank), "missing: default");
    }
    check(f.values.size() + f.missing.size() == settings_of(f.config).size(),
          "no setting of another kind");
    for (const FileValue& v : f.values) {
        check(!v.lines.empty() && std::is_sorted(v.lines.begin(), v.lines.end()),
              "lines ascending");
        if (v.lines.size() > 1) {
            check(!v.value && !v.why.empty(), "a name given twice is refused");
        } else if (v.offered) {
            check(v.value && value_in(row(v.setting), f.config) == v.value, "taken values held");
        } else {
            check(!v.why.empty(), "a refusal says why");
        }
    }
}

void check_compare(const FileSettings& f, std::string_view text, const Config& stored) {
    const Comparison c = compare_with_file(f, stored, stored);
    if (c.refused) {
        check(c.rows.empty() && c.missing.empty() && c.unknown.empty(), "refused: no rows");
        return;
    }
    check(c.rows.size() == settings_of(stored).size(), "a row per setting");
    std::vector<CompareRow> all = c.rows;
    for (CompareRow& r : all) {
        check(!r.ticked || (r.differs && !r.refused), "ticked rows differ and are taken");
        check(!r.differs || r.file, "a differing row has a file value");
        r.ticked = true;
    }
    // Everything the file may give, ticked and applied, against a paste.
    const Config applied = apply_selected(all, stored);
    for (const CompareRow& r : all) {
        const auto v = value_in(row(r.setting), applied);
        check(v == (r.refused || !r.file ? r.stored : *r.file), "only taken values are applied");
    }
    const PasteResult p = paste_settings(text, stored, stored);
    check(!p.refused, "a text compared is pasted");
    if (f.duplicates.empty()) check(p.config == applied, "paste and file take the same values");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)text_problem(text);
    const FileSettings f = parse_settings_file(text);
    check_file(f);

    ConfigGnss odd;  // values the controls do not offer, as a node may hold
    odd.common.node_id = 200;
    odd.common.can_bitrate = CanBitrate::B8M;
    odd.mag_rate = 200;
    for (const Config& stored : {Config{ConfigGnss{}}, Config{ConfigRx{}}, Config{odd}}) {
        check_compare(f, text, stored);
        const PasteResult p = paste_settings(text, stored, stored);
        check(paste_lines(p).size() <= 7, "a paste's lines are capped");
        if (p.refused) check(p.config == stored, "a refused paste changes nothing");
    }
    const PasteResult none = paste_settings(text, Config{}, Config{});
    check(none.refused.has_value(), "nothing pastes into no node");
    return 0;
}
