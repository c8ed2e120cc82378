/*
 * Keeps a table of texts by key and language, loaded from CSV, and serves them to the UI. LoadCsv
 * replaces the table and SetLanguage picks the column; both then call Notify so that listeners can
 * refresh what they show. Lookups go through one shared instance, and Tr and TrCount are shortcuts
 * to it. The set of missing keys already logged lives outside the instance, so Reset clears both.
 */
#include "platform/ui/Localization.h"

#include "platform/CsvReader.h"
#include "platform/Log.h"
#include "platform/ui/Node.h"

#include <memory>
#include <set>

namespace Quaverly::Utils::UI {

namespace {

std::unique_ptr<Localization>& Storage() {
    static std::unique_ptr<Localization> instance;
    return instance;
}

std::set<std::string, std::less<>>& LoggedMissing() {
    static std::set<std::string, std::less<>> keys;
    return keys;
}

}  // namespace

Localization& Localization::Instance() {
    auto& s = Storage();
    if (!s) s = std::make_unique<Localization>();
    return *s;
}

// The next Instance() call builds a new, empty object. References taken earlier dangle after this.
void Localization::Reset() {
    Storage().reset();
    LoggedMissing().clear();
}

// The header's first cell is ignored and the rest name the languages. The new table is built in
// locals, so returning false leaves the old one untouched.
bool Localization::LoadCsv(std::string_view csv) {
    auto records = CsvReader::ReadAll(csv);
    if (records.empty() || records[0].size() < 2) return false;
    std::vector<std::string> langs(records[0].begin() + 1, records[0].end());
    for (auto& l : langs)
        while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) l.pop_back();
    std::map<std::string, std::vector<std::string>, std::less<>> table;
    for (size_t r = 1; r < records.size(); ++r) {
        auto& rec = records[r];
        if (rec.empty() || rec[0].empty()) continue;
        std::vector<std::string> texts(rec.begin() + 1, rec.end());
        // Pads short rows and cuts long ones to the number of languages: with English and German,
        // "play,Play" becomes {"Play", ""}. A repeated key keeps its last row.
        texts.resize(langs.size());
        table[rec[0]] = std::move(texts);
    }
    languages = std::move(langs);
    rows = std::move(table);
    LoggedMissing().clear();
    // front() is valid because the header was checked to hold at least one language.
    if (!HasLanguage(current)) current = HasLanguage("English") ? "English" : languages.front();
    Notify();
    return true;
}

bool Localization::HasLanguage(std::string_view language) const {
    for (const auto& l : languages)
        if (l == language) return true;
    return false;
}

// Choosing the current language again succeeds without notifying anyone.
bool Localization::SetLanguage(std::string_view language) {
    if (!HasLanguage(language)) return false;
    if (current == language) return true;
    current = std::string(language);
    Notify();
    return true;
}

// Returns empty for an unknown key, an unknown language and a blank text alike.
std::string Localization::Get(std::string_view key, std::string_view language) const {
    auto row = rows.find(key);
    if (row == rows.end()) return {};
    for (size_t i = 0; i < languages.size(); ++i)
        if (languages[i] == language) return i < row->second.size() ? row->second[i] : std::string();
    return {};
}

std::string Localization::Get(std::string_view key) const {
    if (rows.find(key) == rows.end()) {
        // A missing text shows its key; said once per key.
        if (LoggedMissing().insert(std::string(key)).second) Log::Warning("Localization: no text for key \"{}\"", key);
        return std::string(key);
    }
    // A blank text falls back to English; if that is blank too, the result is empty, not the key.
    std::string text = Get(key, current);
    if (text.empty() && current != "English") text = Get(key, "English");
    return text;
}

bool Localization::Has(std::string_view key) const { return rows.find(key) != rows.end(); }

std::string Localization::Plural(std::string_view key, long long n) const {
    std::string form(key);
    form += n == 1 ? "_one" : "_other";
    // Falls back from "_one" to "_other", then to the bare key. With only "songs_other" = "{n}
    // songs", n = 1 gives "1 songs".
    if (!Has(form)) form = n == 1 && Has(std::string(key) + "_other") ? std::string(key) + "_other" : std::string(key);
    return Fill(Get(form), {{"n", std::to_string(n)}});
}

std::string Localization::Fill(std::string text, std::initializer_list<std::pair<std::string_view, std::string>> values) {
    for (const auto& [name, value] : values) {
        // Searching on from behind the inserted value also ends the loop when a value contains its
        // own mark, such as "{n}" for n.
        const std::string mark = "{" + std::string(name) + "}";
        // Replaced left to right, never inside a value just put in.
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
            text.replace(at, mark.size(), value);
    }
    return text;
}

std::vector<std::string> Localization::Keys() const {
    std::vector<std::string> out;
    for (const auto& [k, v] : rows) out.push_back(k);
    return out;
}

void Localization::AddListener(const void* owner, std::function<void()> listener) {
    listeners.emplace_back(owner, std::move(listener));
}

// Removes all listeners registered under this owner.
void Localization::RemoveListener(const void* owner) {
    std::erase_if(listeners, [&](const auto& l) { return l.first == owner; });
}

void Localization::Notify() {
    // A listener may add or remove listeners: call a copy, skipping those removed meanwhile.
    auto copy = listeners;
    // Listeners added during this round are not in the copy, so they first run at the next one.
    for (auto& [owner, fn] : copy) {
        bool still = false;
        for (const auto& l : listeners)
            if (l.first == owner) still = true;
        if (still && fn) fn();
    }
}

// Refreshes the labels of a whole tree, each parent before its children.
void Localization::Apply(Node& root) {
    if (auto* l = dynamic_cast<Label*>(&root)) l->ApplyLocalization();
    for (const auto& c : root.Children()) Apply(*c);
}

std::string Tr(std::string_view key) { return Localization::Instance().Get(key); }

// Plural has already filled {n}, so `values` only needs the other marks.
std::string TrCount(std::string_view key, long long n, std::initializer_list<std::pair<std::string_view, std::string>> values) {
    return Localization::Fill(Localization::Instance().Plural(key, n), values);
}

}  // namespace Quaverly::Utils::UI
