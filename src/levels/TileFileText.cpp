/*
 * Writes and reads the compact text of a song's tiles in steps, without a JSON tree for the tiles
 * in the usual case. The writer prepares the head and tail at once and then appends tiles until
 * the tail closes the text. The reader runs Begin, ReadTile and Finish over one shared position,
 * expecting the exact keys and order the writer emits. At the first mismatch it drops that attempt
 * and parses the whole text with the general JSON parser. Both routes end in the same value check,
 * IsPlayableTileData. The narrowing of text to ASCII is here too.
 */
#include "levels/TileFileText.h"

#include "data/JsonFields.h"
#include "levels/SaveBinarySongDataSystem.h"
#include "platform/FloatText.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace Quaverly::Keyfall {
using Json = nlohmann::ordered_json;
using namespace std::string_view_literals;

namespace {

// ----- writing -----

// A float exactly as the serializer prints it: the shortest text of the float, read as a
// double, printed as the shortest text of that double (which is not always the float's own
// shortest text). Whole numbers below 2^24 take a short cut, other values go through a small
// cache: volumes, lengths and delays repeat throughout a song.
class FloatWriter {
public:
    // JSON has no form for NaN or infinity, so they become null, which the quick reader does not
    // take as a number.
    void Append(std::string& out, float value) {
        if (!std::isfinite(value)) {
            out.append("null");
            return;
        }
        const float magnitude = std::fabs(value);
        // Below 2^24 a whole value fits an int32_t and has at most 8 digits, so sign, digits and
        // ".0" need no more than 11 of the 16 characters. For example, 120 gives "120.0".
        if (magnitude < 16777216.0f && magnitude == std::floor(magnitude)) {
            char buffer[16];
            char* p = buffer;
            // signbit also sees negative zero, which is written as "-0.0"; a comparison with 0
            // would lose the sign.
            if (std::signbit(value)) *p++ = '-';
            p = std::to_chars(p, buffer + sizeof buffer, static_cast<int32_t>(magnitude)).ptr;
            *p++ = '.';
            *p++ = '0';
            out.append(buffer, p);
            return;
        }
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        // Each value has one possible slot, picked by folding its bits; a different value landing
        // there overwrites the entry.
        Entry& entry = cache[(bits ^ (bits >> 13) ^ (bits >> 22)) & (CACHE_SIZE - 1)];
        // Length 0 marks a slot never filled. The full bits are compared, since different floats
        // can share a slot.
        if (entry.length == 0 || entry.bits != bits) {
            // Going through the float's shortest text keeps 0.1f as "0.1"; a plain cast to double
            // would print 0.10000000149011612.
            const double asDouble = Utils::FloatText::ShortestAsDouble(value);
            // The library's own number printer, so the text equals that of the general serializer.
            // It adds no terminating zero, hence the stored length.
            char* end = nlohmann::detail::to_chars(entry.text, entry.text + sizeof entry.text, asDouble);
            entry.bits = bits;
            entry.length = static_cast<uint8_t>(end - entry.text);
        }
        out.append(entry.text, entry.length);
    }

private:
    // Must stay a power of two, because the slot index is masked with CACHE_SIZE - 1.
    static constexpr size_t CACHE_SIZE = 1024;
    struct Entry {
        uint32_t bits = 0;
        uint8_t length = 0;
        char text[40];
    };
    std::array<Entry, CACHE_SIZE> cache{};
};

// The longest 64-bit value takes 20 characters, so to_chars cannot run out of room here.
void AppendInt(std::string& out, int64_t value) {
    char buffer[24];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, written.ptr);
}

// ReadTile matches these keys, their order and the lack of spaces literally. A change on one side
// only would send every file with notes to the slower general parser.
void AppendNote(std::string& out, FloatWriter& floats, const NoteData& note) {
    out.append("{\"timeAppear\":"sv);
    floats.Append(out, note.timeAppear);
    out.append(",\"nodeID\":"sv);
    AppendInt(out, note.nodeID);
    out.append(",\"duration\":"sv);
    floats.Append(out, note.duration);
    out.append(",\"durationInTick\":"sv);
    AppendInt(out, note.durationInTick);
    out.append(",\"tickAppear\":"sv);
    AppendInt(out, note.tickAppear);
    out.append(",\"volume\":"sv);
    floats.Append(out, note.volume);
    out.push_back('}');
}

void AppendTile(std::string& out, FloatWriter& floats, const TileData& tile) {
    out.append("{\"notes\":["sv);
    bool first = true;
    for (const auto& note : tile.notes) {
        if (!first) out.push_back(',');
        first = false;
        // A null note is written as a default one, so the list keeps its length.
        AppendNote(out, floats, note ? *note : NoteData{});
    }
    out.append("],\"type\":"sv);
    AppendInt(out, static_cast<int32_t>(tile.type));
    out.append(",\"subType\":"sv);
    AppendInt(out, static_cast<int32_t>(tile.subType));
    out.append(",\"soundDelay\":"sv);
    floats.Append(out, tile.soundDelay);
    out.append(",\"startTime\":"sv);
    floats.Append(out, tile.startTime);
    out.append(",\"startTimeInTicks\":"sv);
    floats.Append(out, tile.startTimeInTicks);
    out.append(",\"durationInTicks\":"sv);
    AppendInt(out, tile.durationInTicks);
    out.append(",\"duration\":"sv);
    floats.Append(out, tile.duration);
    out.append(",\"score\":"sv);
    AppendInt(out, tile.score);
    out.push_back('}');
}

// One writer's cache per thread of use; the game has one thread, the writer no state worth
// sharing beyond it.
FloatWriter& Floats() {
    // Built on a thread's first use and kept until the thread ends. The cache affects only speed,
    // never the text, so a writer may be stepped without regard to what was written before.
    static thread_local FloatWriter writer;
    return writer;
}

// ----- reading -----

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The quick reader's cursor: every miss means "not the usual form", never "broken file"; the
// general parser decides then.
struct Cursor {
    std::string_view text;
    // Refers to the reader's own position, so even a temporary Cursor moves the reader on. A
    // sequence of reads that fails midway leaves the position where it stopped; nothing rewinds
    // it, as the general parser starts again from the beginning.
    size_t& pos;

    template <size_t N>
    bool Literal(const char (&expected)[N]) {
        // N counts the literal's terminating zero, which is not part of the text.
        constexpr size_t length = N - 1;
        if (text.size() - pos < length || std::memcmp(text.data() + pos, expected, length) != 0) return false;
        pos += length;
        return true;
    }
    bool Peek(char c) const { return pos < text.size() && text[pos] == c; }

    // One JSON number, scanned once: its digits as an integer while they fit, and where the
    // decimal point leaves them.
    struct Number {
        size_t start = 0;
        bool negative = false;
        bool integral = true;   // no fraction, no exponent
        bool exponent = false;
        uint64_t digits = 0;
        int significant = 0;    // digits after leading zeros
        int power = 0;          // value = digits x 10^power (without exponent)
    };
    // Reads one number by the JSON grammar and moves the position only on success. "-12.50" gives
    // negative, digits 1250, significant 4 and power -2; "0.05" gives digits 5, significant 1 and
    // power -2.
    bool Scan(Number& n) {
        n.start = pos;
        size_t p = pos;
        const size_t size = text.size();
        const char* t = text.data();
        if (p < size && t[p] == '-') n.negative = true, ++p;
        // Up to 19 digits always fit 64 unsigned bits. Further ones are dropped: a dropped whole
        // digit raises the power by one, while a dropped fraction digit changes nothing.
        auto digit = [&](char c, bool fraction) {
            if (n.digits != 0 || c != '0') ++n.significant;
            if (n.significant <= 19) {
                n.digits = n.digits * 10 + static_cast<uint64_t>(c - '0');
                if (fraction) --n.power;
            } else if (!fraction) {
                ++n.power;
            }
        };
        if (p >= size) return false;
        // JSON allows no digit after a leading zero. For "012" the scan ends after the 0, and the
        // literal expected next then fails.
        if (t[p] == '0') {
            ++p;
        } else if (t[p] >= '1' && t[p] <= '9') {
            while (p < size && IsDigit(t[p])) digit(t[p++], false);
        } else {
            return false;
        }
        if (p < size && t[p] == '.') {
            n.integral = false;
            ++p;
            if (p >= size || !IsDigit(t[p])) return false;
            while (p < size && IsDigit(t[p])) digit(t[p++], true);
        }
        // Exponent digits are only stepped over and do not enter the power, so Float has to
        // convert such numbers from their text.
        if (p < size && (t[p] == 'e' || t[p] == 'E')) {
            n.integral = false;
            n.exponent = true;
            ++p;
            if (p < size && (t[p] == '+' || t[p] == '-')) ++p;
            if (p >= size || !IsDigit(t[p])) return false;
            while (p < size && IsDigit(t[p])) ++p;
        }
        pos = p;
        return true;
    }

    // An integer field: written in integer form and within 32 bits.
    bool Int(int32_t& out) {
        Number n;
        // Ten digits stay far inside 64 bits, so the negation below cannot overflow and the range
        // test sees the true value. A form such as "5.0" is refused even though it is whole.
        if (!Scan(n) || !n.integral || n.significant > 10) return false;
        const int64_t value = n.negative ? -static_cast<int64_t>(n.digits) : static_cast<int64_t>(n.digits);
        if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return false;
        out = static_cast<int32_t>(value);
        return true;
    }
    // A float field, converted as the general reader does: integer forms through a 64-bit
    // integer (so "-0" is 0), others as the nearest double, then to float.
    bool Float(float& out) {
        static constexpr double POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        Number n;
        if (!Scan(n)) return false;
        double value;
        if (n.integral) {
            // Any 18-digit number fits a signed 64-bit integer; a longer one might not.
            if (n.significant > 18) return false;  // beyond 64 bits perhaps: the general reader
            const int64_t whole = n.negative ? -static_cast<int64_t>(n.digits) : static_cast<int64_t>(n.digits);
            value = static_cast<double>(whole);
        } else if (!n.exponent && n.significant <= 15 && -n.power <= 22) {
            // Digits and power of ten are exact doubles: one division rounds correctly, the
            // same as a full conversion.
            value = static_cast<double>(n.digits) / POWERS[-n.power];
            if (n.negative) value = -value;
        } else {
            // Converts the original characters, from the sign to the last exponent digit, since
            // the collected digits may be cut short.
            const auto r = Utils::FloatText::FromChars(text.data() + n.start, text.data() + pos, value);
            if (r.ec != std::errc()) return false;
        }
        // The largest float is 2^128 - 2^104, and half a step above it lies 2^103 further. From
        // that midpoint on, rounding to float would give infinity; anything below still rounds to
        // the largest float.
        const double limit = static_cast<double>(std::numeric_limits<float>::max()) + std::ldexp(1.0, 103);
        if (!std::isfinite(value) || std::fabs(value) >= limit) return false;
        out = static_cast<float>(value);
        return true;
    }
};

// The end of the JSON object starting at `pos` (just past its closing brace), or npos. Only
// braces outside strings count; the object's content is checked by the JSON parser later.
size_t ObjectEnd(std::string_view text, size_t pos) {
    // The JSON parser expects its input to hold one value and nothing more, so the song object has
    // to be cut out before it can be parsed alone.
    if (pos >= text.size() || text[pos] != '{') return std::string_view::npos;
    int depth = 0;
    bool inString = false;
    for (size_t p = pos; p < text.size(); ++p) {
        const char c = text[p];
        if (inString) {
            // Skips the escaped character, so that \" does not end the string.
            if (c == '\\') ++p;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // Brackets and braces share one depth count, and only the kind of the last one is
            // checked. A mismatch further inside is left to the parser.
            if (--depth == 0) return c == '}' ? p + 1 : std::string_view::npos;
        }
    }
    // The text ended inside the object or inside a string.
    return std::string_view::npos;
}

// ----- the general reader -----

// A number field of the general form must hold a value its type can take: a value out of
// range, a string or null would otherwise silently become 0.
template <class T>
bool FieldFits(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return true;  // missing: the default
    if constexpr (std::is_same_v<T, float>) return JsonFields::ToFloat(*it).has_value();
    else return JsonFields::ToInteger<T>(*it).has_value();
}

bool TileJsonFits(const Json& tile, std::string& why) {
    // The comma operator stores the reason and then returns false; the checks below use the same
    // form.
    if (!tile.is_object()) return why = "a tile is not an object", false;
    // A missing notes key is allowed and gives a tile without notes.
    if (auto it = tile.find("notes"); it != tile.end()) {
        if (!it->is_array()) return why = "a tile's notes are not a list", false;
        for (const Json& note : *it) {
            if (!note.is_object()) return why = "a note is not an object", false;
            if (!FieldFits<float>(note, "timeAppear") || !FieldFits<int32_t>(note, "nodeID") ||
                !FieldFits<float>(note, "duration") || !FieldFits<int32_t>(note, "durationInTick") ||
                !FieldFits<int32_t>(note, "tickAppear") || !FieldFits<float>(note, "volume"))
                return why = "a note field is not a number of its type", false;
        }
    }
    if (!FieldFits<int32_t>(tile, "type") || !FieldFits<int32_t>(tile, "subType") ||
        !FieldFits<float>(tile, "soundDelay") || !FieldFits<float>(tile, "startTime") ||
        !FieldFits<float>(tile, "startTimeInTicks") || !FieldFits<int32_t>(tile, "durationInTicks") ||
        !FieldFits<float>(tile, "duration") || !FieldFits<int32_t>(tile, "score"))
        return why = "a tile field is not a number of its type", false;
    return true;
}

std::optional<SongTileData> ParseGeneral(std::string_view text, std::string& why) {
    // With exceptions off, malformed text gives a discarded value instead of throwing. Unlike the
    // quick reader, this accepts white space and any order of keys.
    Json json = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return why = "not JSON", std::nullopt;
    if (!json.is_object()) return why = "not a JSON object", std::nullopt;
    auto song = json.find("songDataModel");
    auto tiles = json.find("titledata");
    if (song == json.end() || !song->is_object()) return why = "no song", std::nullopt;
    if (tiles == json.end() || !tiles->is_array()) return why = "no tile list", std::nullopt;
    // All tiles are checked before any is converted, because from_json would quietly put defaults
    // in place of bad fields.
    for (const Json& tile : *tiles)
        if (!TileJsonFits(tile, why)) return std::nullopt;
    SongTileData data;
    from_json(json, data);
    return data;
}

// Lets a check store its reason and return false in one statement; callers that want no reason
// pass null.
bool Fail(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return false;
}

}  // namespace

// ----- TileFileWriter -----

TileFileWriter::TileFileWriter(const SongTileData& header, const std::vector<TileData>& tiles, bool asciiOnly)
    : tiles(tiles) {
    // The header supplies the song and the three closing numbers; its own tile list is not read,
    // as the tiles come in separately.
    std::string song = JsonFields::Serialize(header.songDataModel);
    // Only the song's text can hold characters outside ASCII, since the rest is fixed keys and
    // numbers. Replacing them after serializing is harmless to the JSON: "?" needs no escaping.
    if (asciiOnly) song = SaveBinarySongDataSystem::EncodeAscii(song);
    // About 400 bytes a tile with its notes.
    text.reserve(song.size() + 64 + tiles.size() * 400);
    text.append("{\"songDataModel\":");
    text.append(song);
    text.append(",\"titledata\":[");
    // The closing part is fixed now, so later steps need only the tiles.
    tail.append("],\"BPM\":");
    Floats().Append(tail, header.BPM);
    tail.append(",\"tickPerQuarterNote\":");
    AppendInt(tail, header.tickPerQuarterNote);
    tail.append(",\"denominator\":");
    AppendInt(tail, header.denominator);
    tail.push_back('}');
}

// Appends up to maxTiles tiles, at least one even when asked for 0, so repeated calls reach the
// end. Once true is returned, the text is complete and further calls change nothing. An empty tile
// list is finished by the first call.
bool TileFileWriter::Step(size_t maxTiles) {
    if (done) return true;
    FloatWriter& floats = Floats();
    const size_t end = std::min(tiles.size(), next + std::max<size_t>(maxTiles, 1));
    for (; next < end; ++next) {
        // The comma depends on the tile's index, not on its place in this step, so the list stays
        // correct across step boundaries.
        if (next > 0) text.push_back(',');
        AppendTile(text, floats, tiles[next]);
    }
    if (next == tiles.size()) {
        text.append(tail);
        done = true;
    }
    return done;
}

std::string TileFileWriter::Write(const SongTileData& data, bool asciiOnly) {
    TileFileWriter writer(data, data.titledata, asciiOnly);
    // One step covers the whole list, and it also appends the tail when the list is empty.
    writer.Step(data.titledata.size());
    return std::move(writer.text);
}

// ----- TileFileReader -----

TileFileReader::TileFileReader(std::string text) : text(std::move(text)) {}

float TileFileReader::Progress() const {
    // Finished states have fixed values: 1 when done, 0 when rejected. Empty text gives 0 and so
    // avoids a division by zero.
    if (status != Status::Working || text.empty()) return status == Status::Done ? 1.0f : 0.0f;
    return static_cast<float>(pos) / static_cast<float>(text.size());
}

void TileFileReader::Reject(std::string why) {
    status = Status::Rejected;
    reason = std::move(why);
    // Drops the tiles read so far, so a rejected reader holds no partial song.
    data = {};
}

// Parses the text again from its start, whatever the quick reader had reached, and always leaves
// the reader Done or Rejected. It runs to the end in one call, so the step that gets here is not
// bounded by its tile count.
void TileFileReader::Fallback() {
    std::string why;
    auto parsed = ParseGeneral(text, why);
    if (!parsed) return Reject(why);
    if (!IsPlayableTileData(*parsed, &why)) return Reject(why);
    // Replaces whatever the quick reader had already collected.
    data = std::move(*parsed);
    status = Status::Done;
}

bool TileFileReader::Begin() {
    Cursor c{text, pos};
    if (!c.Literal("{\"songDataModel\":")) return false;
    const size_t songEnd = ObjectEnd(text, pos);
    if (songEnd == std::string::npos) return false;
    // Only the song goes through the JSON parser. Malformed content gives a discarded value, which
    // is not an object and so fails the next test.
    Json song = Json::parse(text.begin() + static_cast<std::ptrdiff_t>(pos),
                            text.begin() + static_cast<std::ptrdiff_t>(songEnd), nullptr, false);
    if (!song.is_object()) return false;
    // Duplicate keys and the like are the general parser's business.
    from_json(song, data.songDataModel);
    // The parser worked on its own range, so the position is moved past the song by hand; the
    // cursor sees the change through its reference.
    pos = songEnd;
    if (!c.Literal(",\"titledata\":[")) return false;
    // A text of 1,048,576 bytes reserves 4096 + 16 = 4112 tiles; a longer list still grows as
    // needed.
    data.titledata.reserve(text.size() / 256 + 16);  // a tile with its notes takes 150 bytes or more
    begun = true;
    return true;
}

// Reads one tile in the writer's exact form and adds it to the list only when it is complete.
// Needs the note arena, which Step creates after Begin has succeeded.
bool TileFileReader::ReadTile() {
    Cursor c{text, pos};
    TileData tile;
    if (!c.Literal("{\"notes\":[")) return false;
    tile.notes.reserve(4);  // most tiles sound one to four notes: one allocation
    if (!c.Peek(']')) {
        for (;;) {
            NoteData note;
            if (!c.Literal("{\"timeAppear\":") || !c.Float(note.timeAppear) || !c.Literal(",\"nodeID\":") ||
                !c.Int(note.nodeID) || !c.Literal(",\"duration\":") || !c.Float(note.duration) ||
                !c.Literal(",\"durationInTick\":") || !c.Int(note.durationInTick) || !c.Literal(",\"tickAppear\":") ||
                !c.Int(note.tickAppear) || !c.Literal(",\"volume\":") || !c.Float(note.volume) || !c.Literal("}"))
                return false;
            tile.notes.push_back(NoteArena::Add(notes, note));
            // After a comma the loop demands another note, so a trailing comma counts as a
            // mismatch.
            if (!c.Literal(",")) break;
        }
    }
    int32_t type = 0, subType = 0;
    if (!c.Literal("],\"type\":") || !c.Int(type) || !c.Literal(",\"subType\":") || !c.Int(subType) ||
        !c.Literal(",\"soundDelay\":") || !c.Float(tile.soundDelay) || !c.Literal(",\"startTime\":") ||
        !c.Float(tile.startTime) || !c.Literal(",\"startTimeInTicks\":") || !c.Float(tile.startTimeInTicks) ||
        !c.Literal(",\"durationInTicks\":") || !c.Int(tile.durationInTicks) || !c.Literal(",\"duration\":") ||
        !c.Float(tile.duration) || !c.Literal(",\"score\":") || !c.Int(tile.score) || !c.Literal("}"))
        return false;
    // Any 32-bit number can be held by the enum, so unknown types pass here and are refused by
    // IsPlayableTileData at the end.
    tile.type = static_cast<TileType>(type);
    tile.subType = static_cast<TileType>(subType);
    data.titledata.push_back(std::move(tile));
    return true;
}

bool TileFileReader::Finish() {
    Cursor c{text, pos};
    // Starts at the closing bracket of the tile list, which Step has seen but not consumed.
    if (!c.Literal("],\"BPM\":") || !c.Float(data.BPM) || !c.Literal(",\"tickPerQuarterNote\":") ||
        !c.Int(data.tickPerQuarterNote) || !c.Literal(",\"denominator\":") || !c.Int(data.denominator) ||
        !c.Literal("}"))
        return false;
    // Only white space may follow, as for any JSON text.
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
        ++pos;
    return pos == text.size();
}

// Reads up to maxTiles tiles, at least one, and finishes in the pass that finds the closing
// bracket. With three tiles and steps of 2, the first call reads two; the second reads the third,
// meets the bracket and is done. With exactly two tiles, the first call still returns Working.
TileFileReader::Status TileFileReader::Step(size_t maxTiles) {
    if (status != Status::Working) return status;
    if (!begun) {
        if (!Begin()) {
            Fallback();
            return status;
        }
        notes = NoteArena::Create();
    }
    for (size_t n = 0; n < std::max<size_t>(maxTiles, 1); ++n) {
        // Looked for before the comma, so an empty list ends here at once.
        if (Cursor{text, pos}.Peek(']')) {
            if (!Finish()) {
                Fallback();
                return status;
            }
            std::string why;
            // Values are checked once, over the whole song, after the last tile.
            if (!IsPlayableTileData(data, &why)) Reject(why);
            else status = Status::Done;
            return status;
        }
        // Every tile but the first needs a comma before it; an empty list so far marks the first.
        if (!data.titledata.empty() && !Cursor{text, pos}.Literal(",")) {
            Fallback();
            return status;
        }
        if (!ReadTile()) {
            Fallback();
            return status;
        }
    }
    return status;
}

std::optional<SongTileData> TileFileReader::Take() {
    if (status != Status::Done) return std::nullopt;
    // Leaving Done makes a second call return null instead of a moved-from song.
    status = Status::Rejected;  // taken
    reason = "already taken";
    return std::move(data);
}

std::optional<SongTileData> TileFileReader::Read(std::string text, std::string* why) {
    TileFileReader reader{std::move(text)};
    while (reader.Step(std::numeric_limits<size_t>::max()) == Status::Working) {
    }
    // Asked before Take, which turns Done into Rejected and would make a good read report a
    // reason.
    if (reader.State() == Status::Rejected && why) *why = reader.Reason();
    return reader.Take();
}

// ----- the cache file's characters -----
// Here rather than with the rest of the cache, so that the text and its narrowing to ASCII
// can be used (and fuzzed) without the file system.

std::string SaveBinarySongDataSystem::EncodeAscii(std::string_view utf8) {
    std::string out;
    // The result is never longer than the input: even the two marks for a large character replace
    // four bytes.
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        // Length of a well-formed sequence starting here, or 0.
        size_t length = 0;
        uint32_t cp = 0;
        // Other lead bytes start no valid sequence: stray continuation bytes, C0 and C1, and
        // anything above F4. The two bytes C3 A9 give code point E9 and become one "?".
        if (b >= 0xC2 && b <= 0xDF) length = 2, cp = b & 0x1F;
        else if (b >= 0xE0 && b <= 0xEF) length = 3, cp = b & 0x0F;
        else if (b >= 0xF0 && b <= 0xF4) length = 4, cp = b & 0x07;
        // A sequence cut off by the end of the text is malformed too.
        bool valid = length != 0 && i + length <= utf8.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto c = static_cast<unsigned char>(utf8[i + k]);
            if ((c & 0xC0) != 0x80) valid = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Refuses characters coded in more bytes than they need, surrogates, and values beyond the
        // Unicode range.
        if (valid && ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                      (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
            valid = false;
        if (!valid) {
            out.push_back('?');
            ++i;
            continue;
        }
        out.append(cp >= 0x10000 ? "??" : "?");
        i += length;
    }
    return out;
}

std::string SaveBinarySongDataSystem::DecodeAscii(const std::vector<uint8_t>& bytes) {
    std::string out(bytes.size(), '\0');
    const uint8_t* from = bytes.data();
    char* to = out.data();
    // Without a branch, so that the loop works on many bytes at a time.
    for (size_t i = 0; i < bytes.size(); ++i) to[i] = static_cast<char>(from[i] < 0x80 ? from[i] : '?');
    return out;
}

void SaveBinarySongDataSystem::NarrowToAscii(std::string& text) {
    // Seen as unsigned, because where char is signed a byte above 127 would be negative and pass
    // the comparison.
    auto* bytes = reinterpret_cast<unsigned char*>(text.data());
    for (size_t i = 0; i < text.size(); ++i) bytes[i] = bytes[i] < 0x80 ? bytes[i] : static_cast<unsigned char>('?');
}

// ----- values -----

bool IsPlayableTileData(const SongTileData& data, std::string* why) {
    // Stops at the first bad value and names its tile, counted from 0. A song without tiles
    // passes.
    for (size_t i = 0; i < data.titledata.size(); ++i) {
        const TileData& tile = data.titledata[i];
        const std::string at = "tile " + std::to_string(i) + ": ";
        if (tile.type != TileType::Normal && tile.type != TileType::LongNote)
            return Fail(why, at + "type " + std::to_string(static_cast<int32_t>(tile.type)));
        if (tile.subType != TileType::Normal && tile.subType != TileType::Dual && tile.subType != TileType::Big)
            return Fail(why, at + "sub-type " + std::to_string(static_cast<int32_t>(tile.subType)));
        // Written as "not at least 0" rather than "below 0", so that NaN is refused as well.
        if (!(tile.startTime >= 0.0f) || !(tile.startTimeInTicks >= 0.0f) || !(tile.duration >= 0.0f) ||
            !(tile.soundDelay >= 0.0f) || tile.durationInTicks < 0)
            return Fail(why, at + "negative time or length");
        if (tile.score < 0) return Fail(why, at + "negative score");
        for (const auto& note : tile.notes) {
            if (!note) return Fail(why, at + "missing note");
            if (note->nodeID < 0 || note->nodeID > 127) return Fail(why, at + "note number " + std::to_string(note->nodeID));
            // NaN fails both comparisons and is refused like a value out of range.
            if (!(note->volume >= 0.0f && note->volume <= 1.0f)) return Fail(why, at + "note volume out of 0..1");
            if (!(note->timeAppear >= 0.0f) || !(note->duration >= 0.0f) || note->durationInTick < 0 ||
                note->tickAppear < 0)
                return Fail(why, at + "negative note time or length");
        }
    }
    return true;
}

}  // namespace Quaverly::Keyfall
