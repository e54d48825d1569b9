#pragma once

#include <cstdint>
#include <string>

#include "picture/raster/canvas.hpp"

// The worked example and the colours of the picture, as the end-to-end tests expect them.
namespace loopcheck::testing_support {

inline const std::string kWorkedExample = "1:2\n2:3\n3:1,4\n4:1\n1,2,3,4\n";

// The report text of the worked example and the blank line printed after it.
inline const std::string kWorkedExampleReport =
    "List of loops:\n"
    " \xe2\x80\xa2 Loop (1, 2, 3, 1) is a cycle\n"
    " \xe2\x80\xa2 Loop (1, 2, 3, 4, 1) is a cycle\n"
    "\n";

// Everything a run of the worked example prints before it draws.
inline const std::string kWorkedExampleOutputBeforeDrawing =
    "Starting...\n"
    "Testing Path: 1 2 3 1 \n"
    "Is A Good Loop \n\n"
    "Testing Path: 1 2 3 4 1 \n"
    "Is A Good Loop \n\n"
    "Testing Path: 2 3 4 2 \n"
    "path list is not a complete / viable line to make a cicle\n\n" +
    kWorkedExampleReport;

// Three report lines.
constexpr std::uint32_t kWorkedExampleHeight = 1020;

// The graph area is 800 pixels square, and the picture 800 pixels wide.
constexpr int kSide = 800;

constexpr Rgb kBackground{38, 38, 36};
constexpr Rgb kEdge{72, 72, 68};
constexpr Rgb kLoop{217, 119, 87};
constexpr Rgb kLabel{250, 249, 245};

}  // namespace loopcheck::testing_support
