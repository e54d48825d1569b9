#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "picture/canvas.hpp"
#include "picture/font.hpp"

namespace loopcheck {

// Draws one line of UTF-8 text with the top-left corner of its text box at `anchor`. On failure,
// if `failed_at` is not null it receives the byte offset of the character that failed;
// everything before it has been drawn.
Status draw_text(Canvas& canvas, Font& font, Pixel anchor, std::string_view text, Rgb colour,
                 std::size_t* failed_at = nullptr);

// The pixels draw_text may change for the same text, on a canvas of any size; nothing when no
// glyph has ink. Fails where draw_text would.
Result<std::optional<PixelBox>> text_footprint(Font& font, Pixel anchor, std::string_view text);

// How much of a text drawn_length lays out: up to where the rest is known to lie right of the
// canvas and to render, or all of it, the plain way, to check the other against.
enum class TextWalk { kUpToTheEdge, kWhole };

// The bytes of `text` up to the end of the last character whose glyph reaches into columns
// [0, width) when the text is drawn at `anchor`: on a canvas that wide, drawing just those draws
// what drawing all of it draws. Fails where draw_text would, with `failed_at` set as draw_text
// sets it.
Result<std::size_t> drawn_length(Font& font, Pixel anchor, std::string_view text, int width,
                                 std::size_t* failed_at = nullptr,
                                 TextWalk walk = TextWalk::kUpToTheEdge);

}  // namespace loopcheck
