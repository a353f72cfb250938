// A table's columns, each declared once: its header, and its text in a row. The study's
// CSV files and the report page's tables write their header and every row from one list
// of them, so that a header never parts from its value.
#pragma once

#include <functional>
#include <string>
#include <vector>

template <typename Row>
struct Column {
    std::string header;
    std::function<std::string(const Row&)> text;
};
template <typename Row>
using Columns = std::vector<Column<Row>>;

template <typename Row>
std::vector<std::string> column_headers(const Columns<Row>& columns) {
    std::vector<std::string> headers;
    headers.reserve(columns.size());
    for (const Column<Row>& column : columns) {
        headers.push_back(column.header);
    }
    return headers;
}

// The texts of `row`, a text per column in the columns' order.
template <typename Row>
std::vector<std::string> column_texts(const Columns<Row>& columns, const Row& row) {
    std::vector<std::string> texts;
    texts.reserve(columns.size());
    for (const Column<Row>& column : columns) {
        texts.push_back(column.text(row));
    }
    return texts;
}

// Appends the columns of `Part` to those of `Row`: each takes its text from the part of
// a row that `part_of` gives (a `const Part&`).
template <typename Row, typename Part, typename PartOf>
void append_columns(Columns<Row>& columns, const Columns<Part>& part_columns, PartOf part_of) {
    for (const Column<Part>& column : part_columns) {
        columns.push_back({column.header, [text = column.text, part_of](const Row& row) {
                               return text(part_of(row));
                           }});
    }
}
