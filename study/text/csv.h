// Comma-separated values as spreadsheets and statistics packages read them: a field
// with a comma, a quote or a line break is quoted, its quotes doubled. A table is written
// from its columns (table_columns.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "text/table_columns.h"

// The field as it stands in a line.
std::string csv_field(const std::string& text);
// A line of fields, ended by "\n".
std::string csv_line(const std::vector<std::string>& fields);
// Every row of `text`; nothing when a quoted field is not closed.
std::optional<std::vector<std::vector<std::string>>> parse_csv(const std::string& text);

// The header line of `columns`.
template <typename Row>
std::string csv_header(const Columns<Row>& columns) {
    return csv_line(column_headers(columns));
}

// The line of `row`: a field per column, in the columns' order.
template <typename Row>
std::string csv_row(const Columns<Row>& columns, const Row& row) {
    return csv_line(column_texts(columns, row));
}

// The header line, then a line per row.
template <typename Row>
std::string csv_table(const Columns<Row>& columns, const std::vector<Row>& rows) {
    std::string out = csv_header(columns);
    for (const Row& row : rows) {
        out += csv_row(columns, row);
    }
    return out;
}
