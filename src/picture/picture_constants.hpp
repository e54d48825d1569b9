#pragma once
// The picture's sizes and colours, and the rule that sizes it by the report.

#include <cstdint>
#include <string>

#include "common/result.hpp"
#include "picture/raster/canvas.hpp"

namespace loopcheck {

inline constexpr int kPictureWidth = 800;
// Rows 0 to 799 hold the graph; the report panel lies below.
inline constexpr int kGraphAreaHeight = 800;

inline constexpr double kEdgeWidth = 4;
inline constexpr double kLoopWidth = 5;
inline constexpr double kMarkerRadius = 30;
// A marker's label box starts this far left of and above the marker's centre.
inline constexpr int kLabelOffset = 10;

// Report line i is anchored at column 20, row 830 + 40 i.
inline constexpr int kReportColumn = 20;
inline constexpr int kFirstReportRow = 830;
inline constexpr int kReportLineSpacing = 40;

inline constexpr Rgb kBackgroundColour{38, 38, 36};
inline constexpr Rgb kEdgeColour{72, 72, 68};
inline constexpr Rgb kLoopColour{217, 119, 87};
inline constexpr Rgb kLabelColour{250, 249, 245};

// 900 + 40 rows per line of the report, or an error when PNG cannot hold that many rows.
inline Result<std::uint32_t> picture_height(std::uint64_t report_lines) {
  constexpr std::uint64_t kMaxPngRows = 0x7FFFFFFF;
  if (report_lines > (kMaxPngRows - 900) / 40) {
    return Error{"image encoding: a report of " + std::to_string(report_lines) +
                 " lines needs a picture taller than PNG allows (2147483647 rows)"};
  }
  return static_cast<std::uint32_t>(900 + 40 * report_lines);
}

}  // namespace loopcheck
