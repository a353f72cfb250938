// Comma-separated values as spreadsheets and statistics packages read them: a field
// with a comma, a quote or a line break is quoted, its quotes doubled.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The field as it stands in a line.
std::string csv_field(const std::string& text);
// A line of fields, ended by "\n".
std::string csv_line(const std::vector<std::string>& fields);
// Every row of `text`; nothing when a quoted field is not closed.
std::optional<std::vector<std::vector<std::string>>> parse_csv(const std::string& text);
