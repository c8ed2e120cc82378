#include "platform/CsvReader.h"

namespace Quaverly::Utils {

CsvReader::CsvReader(std::string_view text) : text(text) {
    if (this->text.substr(0, 3) == "\xEF\xBB\xBF") position = 3;
}

bool CsvReader::Next(std::vector<std::string>& fields) {
    fields.clear();
    unterminated = false;
    while (position < text.size()) {
        // Skip blank lines (a line holding nothing but carriage returns counts as blank).
        size_t probe = position;
        while (probe < text.size() && text[probe] == '\r') ++probe;
        if (probe < text.size() && text[probe] == '\n') {
            position = probe + 1;
            ++line;
            continue;
        }
        if (probe == text.size()) {
            position = probe;
            return false;
        }
        break;
    }
    if (position >= text.size()) return false;

    recordLine = line;
    std::string field;
    bool inQuotes = false;
    while (position < text.size()) {
        const char c = text[position++];
        if (c == '\r') continue;
        if (inQuotes) {
            if (c == '"') {
                if (position < text.size() && text[position] == '"') {
                    field += '"';
                    ++position;
                } else {
                    inQuotes = false;
                }
            } else {
                if (c == '\n') ++line;
                field += c;
            }
            continue;
        }
        if (c == '"') {
            // A quote opens quoting only at the start of a field; elsewhere it is a plain character.
            if (field.empty()) {
                inQuotes = true;
                continue;
            }
            field += c;
        } else if (c == ',') {
            fields.push_back(std::move(field));
            field.clear();
        } else if (c == '\n') {
            ++line;
            fields.push_back(std::move(field));
            return true;
        } else {
            field += c;
        }
    }
    unterminated = inQuotes;
    fields.push_back(std::move(field));
    return true;
}

std::vector<std::vector<std::string>> CsvReader::ReadAll(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    CsvReader reader(text);
    std::vector<std::string> fields;
    while (reader.Next(fields)) records.push_back(fields);
    return records;
}

namespace {
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}
}  // namespace

CsvHeader::CsvHeader(const std::vector<std::string>& names) : columnCount(names.size()) {
    for (size_t i = 0; i < names.size(); ++i)
        positions.emplace(std::string(Trim(names[i])), static_cast<int>(i));
}

int CsvHeader::IndexOf(std::string_view name) const {
    const auto it = positions.find(std::string(name));
    return it == positions.end() ? -1 : it->second;
}

const std::string* CsvHeader::Field(const std::vector<std::string>& row, std::string_view name) const {
    const int index = IndexOf(name);
    if (index < 0 || static_cast<size_t>(index) >= row.size()) return nullptr;
    return &row[static_cast<size_t>(index)];
}

}  // namespace Quaverly::Utils
