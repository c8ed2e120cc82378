// Label text fitting: wrapping, shrinking and cutting with an ellipsis, measured with the
// drawer's font metrics and cached until something that changes the result changes.
#include "platform/Resources.h"
#include "platform/ui/Localization.h"
#include "platform/ui/Node.h"
#include "platform/ui/TextIcons.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace Quaverly::Utils::UI {

namespace {

constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";  // U+2026

// Steps over one UTF-8 character by skipping continuation bytes (10xxxxxx): from the first of the
// bytes E4 B8 AD it returns i + 3. Before the end it moves by at least one byte, so loops built on
// it finish on malformed text too.
size_t NextBoundary(std::string_view s, size_t i) {
    if (i >= s.size()) return s.size();
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    return i;
}

// The end of the character or icon placeholder that starts at `i`: an icon is never cut.
size_t NextUnit(std::string_view s, size_t i) {
    if (size_t n = i < s.size() && s[i] == '{' ? TextIcons::TokenAt(s, i) : 0) return i + n;
    return NextBoundary(s, i);
}

// Calls `piece(text, nullptr)` for each run of text and `piece({}, icon)` for each icon of
// `line`, in order.
template <typename F>
void ForEachPiece(std::string_view line, F&& piece) {
    size_t start = 0;
    for (size_t i = 0; i < line.size();) {
        const TextIcon* icon = nullptr;
        const size_t n = line[i] == '{' ? TextIcons::TokenAt(line, i, &icon) : 0;
        if (n == 0) {
            ++i;
            continue;
        }
        if (i > start) piece(line.substr(start, i - start), nullptr);
        piece(std::string_view(), icon);
        i += n;
        start = i;
    }
    if (start < line.size()) piece(line.substr(start), nullptr);
}

// Decodes without validating; bytes past the end read as 0, so a cut-off character does not read
// beyond the view. E4 B8 AD gives 0x4000 | 0xE00 | 0x2D = 0x4E2D.
uint32_t CodePointAt(std::string_view s, size_t i) {
    auto b = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    uint32_t c = b(i);
    if (c < 0x80) return c;
    if ((c & 0xE0) == 0xC0) return ((c & 0x1F) << 6) | (b(i + 1) & 0x3F);
    if ((c & 0xF0) == 0xE0) return ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    return ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
}

// CJK scripts and what follows them break between any two characters.
bool Breakable(uint32_t cp) { return cp >= 0x2E80; }

std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Measures in layout units: text is measured at its pixel size and divided by `unit`, so with unit
// 2 a run 100 pixels wide is 50 units. `unit` must not be 0, which Fit rules out before building
// one.
struct Measurer {
    Drawer& drawer;
    std::string_view font;
    float px;    // font size in pixels
    float unit;  // pixels per unit
    float Width(std::string_view text) const {
        if (text.empty()) return 0;
        if (!TextIcons::AnyIn(text)) return drawer.MeasureText(font, px, text).width / unit;
        float w = 0;
        ForEachPiece(text, [&](std::string_view run, const TextIcon* icon) {
            w += icon ? px * TextIcons::SIZE : drawer.MeasureText(font, px, run).width;
        });
        return w / unit;
    }
    float LineHeight() const {
        float h = drawer.MeasureText(font, px, "Ag").height / unit;
        return h > 0 ? h : px / unit;
    }
};

// The longest start of `line` that fits `width` with an ellipsis after it.
std::string CutWithEllipsis(const Measurer& m, std::string_view line, float width) {
    std::vector<size_t> cuts;  // byte ends of each code point prefix
    for (size_t i = 0; i < line.size();) {
        i = NextUnit(line, i);
        cuts.push_back(i);
    }
    // Binary search on the number of units kept, assuming width grows with it. `mid` rounds up so
    // that `lo = mid` makes progress: with lo 3 and hi 4, rounding down would try 3 forever. When
    // nothing fits, lo ends at 0 and the ellipsis stands alone, even if it is wider than `width`.
    int lo = 0, hi = static_cast<int>(cuts.size());  // count of code points kept
    while (lo < hi) {
        int mid = (lo + hi + 1) / 2;
        std::string trial = TrimRight(std::string(line.substr(0, cuts[mid - 1]))) + std::string(ELLIPSIS);
        if (m.Width(trial) <= width) lo = mid;
        else hi = mid - 1;
    }
    std::string kept = lo > 0 ? TrimRight(std::string(line.substr(0, cuts[lo - 1]))) : std::string();
    return kept + std::string(ELLIPSIS);
}

// Breaks a word wider than the line at code points.
void BreakWord(const Measurer& m, std::string_view word, float width, std::vector<std::string>& lines,
               std::string& line) {
    // Full pieces go to `lines`; the last stays in `line` so that following text can join it. With
    // characters 10 wide and a width of 25, "abcde" adds "ab" and "cd" and leaves "e".
    size_t start = 0;
    while (start < word.size()) {
        size_t end = start, best = start;
        while (end < word.size()) {
            size_t next = NextUnit(word, end);
            // The first unit of a piece is taken even when it is too wide; without that `start`
            // would not move and the outer loop would not end.
            if (m.Width(word.substr(start, next - start)) > width && best > start) break;
            best = end = next;
        }
        std::string piece(word.substr(start, best - start));
        start = best;
        if (start < word.size()) lines.push_back(piece);
        else line = piece;
    }
}

// Greedy wrapping: a segment joins the current line if the result still fits, otherwise it starts
// a new one. Runs of spaces shrink to one, and spaces at a paragraph's start or at a break are
// dropped. A paragraph yields at least one line, so "a\n\nb" keeps its blank line.
std::vector<std::string> Wrap(const Measurer& m, std::string_view text, float width) {
    std::vector<std::string> lines;
    size_t p = 0;
    while (true) {
        size_t nl = text.find('\n', p);
        std::string_view para = text.substr(p, nl == std::string_view::npos ? std::string_view::npos : nl - p);
        // Segments: a run of non-space, non-CJK characters, or one CJK character; `space`
        // says the segment followed a space.
        std::string line;
        size_t i = 0;
        bool pendingSpace = false;
        while (i < para.size()) {
            if (para[i] == ' ') {
                pendingSpace = true;
                ++i;
                continue;
            }
            size_t j = i;
            if (Breakable(CodePointAt(para, i))) {
                j = NextBoundary(para, i);
            } else {
                while (j < para.size() && para[j] != ' ' && !Breakable(CodePointAt(para, j))) j = NextBoundary(para, j);
            }
            std::string_view seg = para.substr(i, j - i);
            std::string trial = line.empty() ? std::string(seg) : line + (pendingSpace ? " " : "") + std::string(seg);
            if (m.Width(trial) <= width || (line.empty() && m.Width(seg) <= width)) {
                line = std::move(trial);
            } else {
                if (!line.empty()) lines.push_back(line);
                line.clear();
                if (m.Width(seg) <= width) line = std::string(seg);
                else BreakWord(m, seg, width, lines, line);
            }
            pendingSpace = false;
            i = j;
        }
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        p = nl + 1;
    }
    return lines;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t p = 0;
    while (true) {
        size_t nl = text.find('\n', p);
        lines.emplace_back(text.substr(p, nl == std::string_view::npos ? std::string_view::npos : nl - p));
        if (nl == std::string_view::npos) break;
        p = nl + 1;
    }
    return lines;
}

// How many whole lines fit, at least one: height 50 with lines of 20 gives 2. An infinite height
// cannot be cast to int, so it becomes a limit too large to matter; the small tolerance keeps
// 2.9999 from counting as 2.
int LinesIn(float height, float lineHeight) {
    if (!std::isfinite(height)) return 1 << 20;
    return std::max(1, static_cast<int>(std::floor(height / lineHeight + 1e-3f)));
}

struct Attempt {
    std::vector<std::string> lines;
    float lineHeight = 0;
    bool fits = false;
};

}  // namespace

// Text set directly replaces a localized one: with the key gone, ApplyLocalization leaves it
// alone. The cached layout needs no reset, since Fit compares the text.
void Label::SetText(std::string value) {
    localizationKey.clear();
    text = std::move(value);
}

void Label::ApplyLocalization() {
    if (!localizationKey.empty()) text = Localization::Instance().Get(localizationKey);
}

std::string Label::ResolvedFont() const {
    std::string base(FontSet::Resolve(font));
    if (!bold) return base;
    // The bold face sits beside the regular one ("Fonts/fontLatinBold"); looked up once.
    static std::map<std::string, bool, std::less<>> hasBold;
    auto it = hasBold.find(base);
    if (it == hasBold.end()) it = hasBold.emplace(base, Resources::Exists(base + "Bold")).first;
    return it->second ? base + "Bold" : base;
}

// Lays the text out in units, before the node's world scale, and keeps the result together with
// lineHeight and lineWidths for Draw to scale. The returned reference is to the label's own cache,
// so the next Fit with a changed key or text overwrites it.
const Label::Fitted& Label::Fit(Drawer& drawer, float unit) {
    Vector2 ws = WorldScale();
    // Dividing the scale out keeps line breaks the same while a node is scaled: 200 wide at scale
    // 2 fits as 100. A scale of 0 gives 0, which counts as no limit below.
    float boxW = ws.x != 0 ? WorldRect().w / ws.x : 0;
    float boxH = ws.y != 0 ? WorldRect().h / ws.y : 0;
    // Held to 1/64 unit, so that a scale animation's rounding does not refit every frame.
    boxW = std::round(boxW * 64) / 64;
    boxH = std::round(boxH * 64) / 64;
    // No width or height: that side does not limit the text.
    if (boxW <= 0) boxW = std::numeric_limits<float>::infinity();
    if (boxH <= 0) boxH = std::numeric_limits<float>::infinity();
    // Anything else that comes to affect the layout must join this key, or an outdated result is
    // returned.
    FitKey key{ResolvedFont(), fontSize, minFontSize, boxW, boxH, unit, wrap, maxLines, overflow};
    if (key == fitKey && fittedFor == text) return fitted;
    fitKey = key;
    fittedFor = text;
    fitted = {};
    lineWidths.clear();
    if (text.empty() || unit <= 0 || fontSize <= 0) {
        fitted.fontSize = fontSize;
        lineHeight = 0;
        return fitted;
    }

    // Lays the text out at one size and checks line count, then height, then width. The 1e-3
    // margins absorb rounding, so a text exactly as wide as its box still fits.
    auto attempt = [&](float size) {
        Measurer m{drawer, key.font, size * unit, unit};
        Attempt a;
        a.lineHeight = m.LineHeight();
        a.lines = wrap ? Wrap(m, text, boxW) : SplitLines(text);
        int allowed = maxLines > 0 ? maxLines : wrap ? LinesIn(boxH, a.lineHeight) : 1 << 20;
        a.fits = static_cast<int>(a.lines.size()) <= allowed;
        if (a.fits && wrap && maxLines <= 0 && a.lines.size() > 1) a.fits = a.lines.size() * a.lineHeight <= boxH + 1e-3f;
        // Shrinking also brings a text taller than its box down to the box.
        if (a.fits && overflow == Overflow::Shrink) a.fits = a.lines.size() * a.lineHeight <= boxH + 1e-3f;
        for (const auto& l : a.lines)
            if (a.fits && m.Width(l) > boxW + 1e-3f) a.fits = false;
        return a;
    };

    float size = fontSize;
    Attempt a = attempt(size);
    if (!a.fits && overflow == Overflow::Shrink && minFontSize < fontSize) {
        float lo = std::max(minFontSize, 0.5f), hi = fontSize;
        Attempt best = attempt(lo);
        // During the search `best` holds the layout for `lo`, the largest size known to fit.
        // Between 20 and 40 the range halves seven times, to about 0.16. If even the smallest size
        // does not fit, that size is kept and the text may be cut below.
        if (best.fits) {
            // Largest fitting size, to a quarter unit.
            while (hi - lo > 0.25f) {
                float mid = (lo + hi) * 0.5f;
                Attempt t = attempt(mid);
                if (t.fits) {
                    lo = mid;
                    best = std::move(t);
                } else {
                    hi = mid;
                }
            }
        }
        size = lo;
        a = std::move(best);
    }
    Measurer m{drawer, key.font, size * unit, unit};
    if (!a.fits && overflow != Overflow::Overflow) {
        int allowed = maxLines > 0 ? maxLines : wrap ? LinesIn(boxH, a.lineHeight) : static_cast<int>(a.lines.size());
        if (static_cast<int>(a.lines.size()) > allowed) {
            a.lines.resize(allowed);
            // The last kept line gets an ellipsis even if it is short enough itself, to show that
            // text is left out. `allowed` is at least 1 here, so there is a last line.
            std::string& last = a.lines.back();
            last = CutWithEllipsis(m, last, boxW);
            fitted.cut = true;
        }
        for (auto& l : a.lines)
            if (m.Width(l) > boxW + 1e-3f) {
                l = CutWithEllipsis(m, l, boxW);
                fitted.cut = true;
            }
    }
    fitted.lines = std::move(a.lines);
    fitted.fontSize = size;
    lineHeight = a.lineHeight;
    for (const auto& l : fitted.lines) {
        float w = m.Width(l);
        lineWidths.push_back(w);
        fitted.width = std::max(fitted.width, w);
    }
    fitted.height = fitted.lines.size() * lineHeight;
    return fitted;
}

// Applies the world scale that Fit left out: size 20, unit 2 and scale 1.5 give 60 pixels.
// Vertical scale sets the glyph size, while horizontal scale enters only the line width used for
// alignment. Fit has to run first, since fitKey.font, lineHeight and lineWidths come from it.
void Label::Draw(Drawer& drawer, const DrawContext& context) {
    if (text.empty()) return;
    Color c = color.WithAlpha(color.a * context.opacity);
    if (c.a <= 0) return;
    const Fitted& f = Fit(drawer, context.unit);
    if (f.lines.empty()) return;
    Vector2 ws = WorldScale();
    Rect box = ToPixels(WorldRect(), context);
    float px = f.fontSize * context.unit * ws.y;
    if (px <= 0) return;
    float lineH = lineHeight * context.unit * ws.y;
    float blockH = lineH * f.lines.size();
    // A block taller than its box sticks out evenly when centred: with box 50 and block 60 it
    // starts 5 pixels above the box.
    float y = valign == VAlign::Top ? box.y : valign == VAlign::Bottom ? box.y + box.h - blockH : box.y + (box.h - blockH) * 0.5f;
    // `y` advances in the loop header, so an empty line skipped by `continue` still takes its
    // height.
    for (size_t i = 0; i < f.lines.size(); ++i, y += lineH) {
        if (f.lines[i].empty()) continue;
        float w = lineWidths[i] * context.unit * ws.x;
        float x = align == HAlign::Left ? box.x : align == HAlign::Right ? box.x + box.w - w : box.x + (box.w - w) * 0.5f;
        if (!TextIcons::AnyIn(f.lines[i])) {
            drawer.DrawText(fitKey.font, px, f.lines[i], x, y, c);
            continue;
        }
        // Icons stand on the line's baseline, one font size square, in their own colour.
        const float side = px * TextIcons::SIZE;
        const float bottom = y + drawer.TextAscent(fitKey.font, px) + px * TextIcons::BELOW_BASELINE;
        ForEachPiece(f.lines[i], [&](std::string_view run, const TextIcon* icon) {
            if (icon) {
                // c.a already includes the context opacity, so icons fade with the text: 0.8 at
                // 0.5 gives 0.4.
                drawer.DrawImage(icon->image, Rect{x, bottom - side, side, side}, icon->color.WithAlpha(icon->color.a * c.a));
                x += side;
            } else {
                drawer.DrawText(fitKey.font, px, run, x, y, c);
                x += drawer.MeasureText(fitKey.font, px, run).width;
            }
        });
    }
}

std::unique_ptr<Node> Label::CloneEmpty() const {
    auto p = std::make_unique<Label>(name);
    p->text = text;
    p->localizationKey = localizationKey;
    p->font = font;
    p->fontSize = fontSize;
    p->minFontSize = minFontSize;
    p->align = align;
    p->valign = valign;
    p->wrap = wrap;
    p->maxLines = maxLines;
    p->overflow = overflow;
    p->bold = bold;
    return p;
}

}  // namespace Quaverly::Utils::UI

namespace Quaverly::Utils::UI {

namespace {
std::map<std::string, TextIcon, std::less<>>& IconTable() {
    static std::map<std::string, TextIcon, std::less<>> table;
    return table;
}
}  // namespace

void TextIcons::Set(std::string_view name, TextIcon icon) { IconTable().insert_or_assign(std::string(name), std::move(icon)); }

// std::map keeps its elements in place, so the pointer stays valid when other icons are added,
// until Clear.
const TextIcon* TextIcons::Find(std::string_view name) {
    auto it = IconTable().find(name);
    return it == IconTable().end() ? nullptr : &it->second;
}

void TextIcons::Clear() { IconTable().clear(); }

// Returns the token's length with both braces, 4 for "{up}" if `up` is registered, or 0 when there
// is no closing brace or no such icon; `*icon` is written only on success.
size_t TextIcons::TokenAt(std::string_view text, size_t at, const TextIcon** icon) {
    if (at >= text.size() || text[at] != '{') return 0;
    const size_t end = text.find('}', at + 1);
    if (end == std::string_view::npos) return 0;
    const TextIcon* found = Find(text.substr(at + 1, end - at - 1));
    if (!found) return 0;
    if (icon) *icon = found;
    return end - at + 1;
}

bool TextIcons::AnyIn(std::string_view text) {
    if (IconTable().empty()) return false;
    // The search resumes one character after a failed brace, so "{{up}" still finds the icon at
    // the second one.
    for (size_t at = text.find('{'); at != std::string_view::npos; at = text.find('{', at + 1))
        if (TokenAt(text, at)) return true;
    return false;
}

}  // namespace Quaverly::Utils::UI
