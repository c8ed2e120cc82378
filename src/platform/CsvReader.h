#pragma once
// Reader of comma-separated tables (the song catalog, the localization and achievement tables).
// Fields may be double-quoted; inside quotes a doubled quote is one quote character and commas
// and line breaks are part of the field. Carriage returns are dropped everywhere, so files
// saved with Windows line ends read the same. Blank lines are skipped.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Quaverly::Utils {

class CsvReader {
public:
    // The text must outlive the reader. A leading UTF-8 byte order mark is skipped.
    explicit CsvReader(std::string_view text);

    // Reads the next record into fields; false when the text is used up.
    bool Next(std::vector<std::string>& fields);
    // 1-based number of the line on which the last record read began (for diagnostics).
    size_t LineNumber() const { return recordLine; }
    // True when the last record read ended inside an open quote (the text was cut short).
    bool UnterminatedQuote() const { return unterminated; }

    // Every record of the text.
    static std::vector<std::vector<std::string>> ReadAll(std::string_view text);

private:
    std::string_view text;
    size_t position = 0;
    size_t line = 1;
    size_t recordLine = 0;
    bool unterminated = false;
};

// The header row of a table: column names and their positions.
class CsvHeader {
public:
    CsvHeader() = default;
    // Names are taken as written, less surrounding spaces; a repeated name keeps its first position.
    explicit CsvHeader(const std::vector<std::string>& names);

    size_t Size() const { return columnCount; }
    bool Has(std::string_view name) const { return IndexOf(name) >= 0; }
    // Position of the column, or -1.
    int IndexOf(std::string_view name) const;
    // The named field of a row, or nullptr when the column or the field is missing.
    const std::string* Field(const std::vector<std::string>& row, std::string_view name) const;

private:
    std::unordered_map<std::string, int> positions;
    size_t columnCount = 0;
};

}  // namespace Quaverly::Utils
