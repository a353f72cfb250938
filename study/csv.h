// Comma-separated values as spreadsheets and statistics packages read them: a field
// with a comma, a quote or a line break is quoted, its quotes doubled. A table is written
// from its columns, each declared once with its header and the field it takes from a row.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The field as it stands in a line.
std::string csv_field(const std::string& text);
// A line of fields, ended by "\n".
std::string csv_line(const std::vector<std::string>& fields);
// Every row of `text`; nothing when a quoted field is not closed.
std::optional<std::vector<std::vector<std::string>>> parse_csv(const std::string& text);

// A column of a table whose rows are `Row`s: its header, and its field in a row.
template <typename Row>
struct CsvColumn {
    std::string header;
    std::function<std::string(const Row&)> field;
};
template <typename Row>
using CsvColumns = std::vector<CsvColumn<Row>>;

template <typename Row>
std::vector<std::string> csv_headers(const CsvColumns<Row>& columns) {
    std::vector<std::string> headers;
    headers.reserve(columns.size());
    for (const CsvColumn<Row>& column : columns) {
        headers.push_back(column.header);
    }
    return headers;
}

// The line of `row`: a field per column, in the columns' order.
template <typename Row>
std::string csv_row(const CsvColumns<Row>& columns, const Row& row) {
    std::vector<std::string> fields;
    fields.reserve(columns.size());
    for (const CsvColumn<Row>& column : columns) {
        fields.push_back(column.field(row));
    }
    return csv_line(fields);
}

// Appends the columns of `Part` to those of `Row`: each takes its field from the part of
// a row that `part_of` gives (a `const Part&`).
template <typename Row, typename Part, typename PartOf>
void append_columns(CsvColumns<Row>& columns, const CsvColumns<Part>& part_columns,
                    PartOf part_of) {
    for (const CsvColumn<Part>& column : part_columns) {
        columns.push_back({column.header, [field = column.field, part_of](const Row& row) {
                               return field(part_of(row));
                           }});
    }
}

// The header line, then a line per row.
template <typename Row>
std::string csv_table(const CsvColumns<Row>& columns, const std::vector<Row>& rows) {
    std::string out = csv_line(csv_headers(columns));
    for (const Row& row : rows) {
        out += csv_row(columns, row);
    }
    return out;
}
