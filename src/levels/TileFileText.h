#pragma once
// The text of a tile file, written and read in steps so that a long song's file fits the frame
// budget. The text is exactly what the JSON serializer makes of a SongTileData (compact form,
// same numbers, same escapes); the reader takes that form quickly and leaves every other
// spelling of the same JSON (spaces, other number forms, other key orders) to the general
// parser.
#include "levels/TileData.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quaverly::Keyfall {

class TileFileWriter {
public:
    // Writes `tiles` by reference: the list must not change until Done(). With asciiOnly, the
    // song's texts are narrowed to 7-bit ASCII as the tile cache stores them (the rest of the
    // text is ASCII anyway).
    TileFileWriter(const SongTileData& header, const std::vector<TileData>& tiles, bool asciiOnly = false);

    // Writes up to `maxTiles` more tiles (and the closing part after the last); true when the
    // text is complete.
    bool Step(size_t maxTiles);
    bool Done() const { return done; }
    size_t TilesWritten() const { return next; }
    std::string& Text() { return text; }

    // The whole text at once.
    static std::string Write(const SongTileData& data, bool asciiOnly = false);

private:
    const std::vector<TileData>& tiles;
    std::string text;
    std::string tail;
    size_t next = 0;
    bool done = false;
};

class TileFileReader {
public:
    enum class Status {
        Working,   // more steps needed
        Done,      // Take() gives the tile sequence
        Rejected,  // not a usable tile sequence (malformed, or values no tile can have)
    };

    explicit TileFileReader(std::string text);

    // Reads up to `maxTiles` more tiles. Text in a form the quick reader does not take is
    // handed to the general JSON parser in one go.
    Status Step(size_t maxTiles);
    Status State() const { return status; }
    // Where reading stopped: tiles read so far and the tile count is not known in advance, so
    // this is the share of the text read.
    float Progress() const;
    // The sequence after Done (once); null otherwise.
    std::optional<SongTileData> Take();
    // Why the text was rejected (empty otherwise).
    const std::string& Reason() const { return reason; }

    // The whole text at once.
    static std::optional<SongTileData> Read(std::string text, std::string* reason = nullptr);

private:
    bool Begin();
    bool ReadTile();
    bool Finish();
    void Fallback();
    void Reject(std::string why);

    std::string text;
    size_t pos = 0;
    bool begun = false;
    Status status = Status::Working;
    SongTileData data;
    std::shared_ptr<NoteArena> notes;  // the notes of every tile read, in one place
    std::string reason;
};

// Whether every value of the sequence is one a prepared tile can have: tile types that
// preparation makes (Normal or LongNote, sub-type Normal, Dual or Big), no negative time,
// length, delay or score, note numbers 0 to 127 and volumes 0 to 1. `why` names the first
// offending value.
bool IsPlayableTileData(const SongTileData& data, std::string* why = nullptr);

}  // namespace Quaverly::Keyfall
