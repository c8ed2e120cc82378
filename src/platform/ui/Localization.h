#pragma once
// The localization table: text by key in the current language, loaded from CSV text whose
// first row is "key" followed by one column per language name ("English", "Japanese", ...).
// Fields may be quoted ("a, b" and "" for a quote) and span lines.
#include <functional>
#include <initializer_list>
#include <utility>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Quaverly::Utils::UI {

class Node;

class Localization {
public:
    static Localization& Instance();
    // Tests: back to an empty table.
    static void Reset();

    // Replaces the table with this CSV text (not merged). False when it has no header row or no
    // language column; the old table is kept then.
    bool LoadCsv(std::string_view csv);
    const std::vector<std::string>& Languages() const { return languages; }
    bool HasLanguage(std::string_view language) const;
    // The current language; setting one the table does not have keeps the current one (false).
    const std::string& CurrentLanguage() const { return current; }
    bool SetLanguage(std::string_view language);

    // Text of `key` in the current language; the English text when that one is empty; the
    // key itself when the table does not have it (so a missing text shows, and is logged once).
    std::string Get(std::string_view key) const;
    bool Has(std::string_view key) const;
    // Text of `key` in one language, empty when missing.
    std::string Get(std::string_view key, std::string_view language) const;
    std::vector<std::string> Keys() const;
    // Text of `key` for a count `n`: "<key>_one" when n is 1, else "<key>_other" (a language
    // without plural forms gives both the same text), else `key` itself; every "{n}" in it
    // becomes the number.
    std::string Plural(std::string_view key, long long n) const;
    // `text` with every "{name}" of `values` replaced (word order is the language's own).
    static std::string Fill(std::string text, std::initializer_list<std::pair<std::string_view, std::string>> values);

    // Called after the language or the table changed (screens refresh their code-set texts).
    void AddListener(const void* owner, std::function<void()> listener);
    void RemoveListener(const void* owner);
    // Gives every label under `root` made with a localization key its text in the current
    // language.
    static void Apply(Node& root);

private:
    void Notify();
    std::vector<std::string> languages;
    std::map<std::string, std::vector<std::string>, std::less<>> rows;  // key -> text per language
    std::string current;
    std::vector<std::pair<const void*, std::function<void()>>> listeners;
};

// Shorthand for Localization::Instance().Get(key).
std::string Tr(std::string_view key);
// Shorthand for Localization::Instance().Plural(key, n) with further placeholders filled.
std::string TrCount(std::string_view key, long long n,
                    std::initializer_list<std::pair<std::string_view, std::string>> values = {});

}  // namespace Quaverly::Utils::UI
