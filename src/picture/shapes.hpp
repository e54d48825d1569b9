#pragma once

#include "picture/canvas.hpp"

namespace loopcheck {

// Pixel (c, r) covers the unit square [c, c+1) x [r, r+1) and shapes are placed on pixel centres
// (c + 0.5, r + 0.5). Both shapes are anti-aliased by the exact area they cover in each pixel and
// touch only pixels of the canvas band.

// A band `width` pixels wide centred on the segment between the centres of `from` and `to`, with
// square-cut ends that stop at the centres; a zero-length segment draws nothing.
void draw_segment(Canvas& canvas, Pixel from, Pixel to, double width, Rgb colour);

// A filled disc of `radius` pixels around the centre of `centre`.
void fill_circle(Canvas& canvas, Pixel centre, double radius, Rgb colour);

}  // namespace loopcheck
