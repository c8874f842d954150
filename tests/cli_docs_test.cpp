// The exit statuses of nodeward-cli are one table: each command's --help lists
// the statuses it can end with, and the manual and the README list the same
// statuses as the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/exit_status.h"

namespace {

std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The whole numbers in a text: the manual's "130 and 143" holds 130 and 143.
std::set<int> numbers_in(const std::string& text) {
    std::set<int> out;
    size_t at = text.find_first_of("0123456789");
    while (at != std::string::npos) {
        const size_t end = text.find_first_not_of("0123456789", at);
        out.insert(std::stoi(text.substr(at, end - at)));
        at = text.find_first_of("0123456789", end);
    }
    return out;
}

// Every number the table's rows stand for, of `command`'s rows or of all.
std::set<int> table_statuses(std::optional<cli::Command> command = std::nullopt) {
    std::set<int> out;
    for (const cli::ExitStatusRow& row : cli::exit_statuses()) {
        if (command && !row.applies_to(*command)) continue;
        for (int n : row.numbers)
            if (n >= 0) out.insert(n);
    }
    return out;
}

// The statuses under the manual's EXIT STATUS heading: the line after each .TP.
std::set<int> manual_statuses() {
    std::set<int> out;
    bool in_section = false;
    bool after_tp = false;
    for (const std::string& line : lines_of(NODEWARD_SOURCE_DIR "/man/nodeward-cli.1")) {
        if (line.starts_with(".SH")) in_section = line.find("EXIT STATUS") != std::string::npos;
        if (!in_section) continue;
        if (after_tp) out.merge(numbers_in(line));
        after_tp = line == ".TP";
    }
    return out;
}

// The first column of the README's table of statuses.
std::set<int> readme_statuses() {
    const auto lines = lines_of(NODEWARD_SOURCE_DIR "/README.md");
    std::set<int> out;
    auto line = std::find(lines.begin(), lines.end(), "| status | means |");
    EXPECT_NE(line, lines.end());
    // The rows after the header's and its rule's lines.
    for (line = line == lines.end() ? line : line + 2; line != lines.end(); ++line) {
        if (!line->starts_with("|")) break;
        out.merge(numbers_in(line->substr(1, line->find('|', 1) - 1)));
    }
    return out;
}

// The statuses the "Exit status:" footer of `args --help` names: the number
// that opens each of its parts, both signals' for the last.
std::set<int> help_statuses(const std::string& args) {
    const std::string command = std::string(NODEWARD_CLI_BIN) + " " + args + " --help";
    FILE* p = popen(command.c_str(), "r");
    EXPECT_NE(p, nullptr);
    if (!p) return {};
    std::string out;
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << out;
    const size_t at = out.find("Exit status: ");
    EXPECT_NE(at, std::string::npos) << out;
    if (at == std::string::npos) return {};
    std::string footer = out.substr(at + 13);
    footer = footer.substr(0, footer.find(".\n"));
    std::set<int> statuses;
    std::istringstream parts(footer);
    std::string part;
    while (std::getline(parts, part, ';')) {
        const auto first = numbers_in(part.substr(0, part.find_first_not_of(" 0123456789")));
        if (part.find("128 + the signal's number") != std::string::npos) {
            statuses.insert({130, 143});
        } else if (!first.empty()) {
            statuses.insert(*first.begin());
        }
    }
    return statuses;
}

TEST(ExitStatuses, TheManualAndTheReadmeListTheTablesStatuses) {
    const std::set<int> expected = {0, 1, 2, 3, 4, 5, 6, 130, 143};
    EXPECT_EQ(table_statuses(), expected);
    EXPECT_EQ(manual_statuses(), table_statuses());
    EXPECT_EQ(readme_statuses(), table_statuses());
}

TEST(ExitStatuses, EachCommandsHelpListsItsOwn) {
    EXPECT_EQ(help_statuses(""), table_statuses());
    for (cli::Command c : cli::kCommands) {
        SCOPED_TRACE(cli::command_name(c));
        EXPECT_EQ(help_statuses(std::string(cli::command_name(c))), table_statuses(c));
    }
    // A few that a script relies on.
    EXPECT_EQ(help_statuses("export"), (std::set<int>{0, 2}));
    EXPECT_TRUE(help_statuses("apply").contains(1));
    EXPECT_FALSE(help_statuses("show").contains(1));
    EXPECT_TRUE(help_statuses("watch").contains(5));
}

}  // namespace
