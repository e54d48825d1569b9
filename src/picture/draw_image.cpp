#include "picture/draw_image.hpp"

#include <utility>

#include "picture/graph_area.hpp"
#include "picture/layout.hpp"
#include "picture/picture_constants.hpp"
#include "picture/picture_file.hpp"

namespace loopcheck {

Status draw_image(ThreadPool& pool, PictureFonts& fonts, NodeList nodes,
                  std::span<const std::uint64_t> path, std::span<const LoopWindow> good_loops,
                  const Report& report, Writer& out) {
  Positions positions = layout_circle(nodes);
  const auto height = picture_height(report.line_count());
  if (!height) return height.error();
  Picture picture{Canvas(kPictureWidth, 0, kGraphAreaHeight, kBackgroundColour),
                  ReportPanel(report), height.value()};

  Status drawn;
  {
    // The graph area: its bands drawn as jobs while the report panel is laid out.
    GraphAreaDrawing area(pool, picture.graph_area, kBackgroundColour, fonts, nodes,
                          std::move(positions), path, good_loops);
    drawn = area.labels();
    // The report panel: its lines laid out, to be painted band by band as the file is written.
    if (drawn) drawn = draw_report_panel(picture.panel, fonts);
    if (Status composed = area.finish(); drawn) drawn = composed;
  }
  // The area's bands and scene, and the records, go before the file's pieces are coded.
  { const NodeList released = std::move(nodes); }
  // The file, once the picture is drawn: a tall picture's rows in pieces. A picture that was not
  // drawn whole is still written as far as it was drawn; the first failure is the one to report.
  const Status saved = save_picture(pool, picture, kPictureFile);
  if (!drawn) return drawn;
  if (!saved) return saved;
  out.print("Graph saved to graph.png\n");
  return {};
}

}  // namespace loopcheck
